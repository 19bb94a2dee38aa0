// Threads that start together, for the checks of what concurrent first use
// shares.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// A count that threads wait on until it reaches zero, on a mutex and a
// condition variable. Not std::latch or the C++20 semaphores: under Wine,
// under load, threads waiting on those (built on the run time's fallback
// for atomic waits) were seen to wait for ever.
class Countdown {
public:
    explicit Countdown(int count) : count_(count) {}
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    void CountDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--count_ <= 0) zero_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        zero_.wait(lock, [this] { return count_ <= 0; });
    }
    void ArriveAndWait() {
        CountDown();
        Wait();
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    int count_;
};

// Runs run(i) for i in [0, threads) on threads of their own, released at
// once only when all of them stand ready, so that the calls overlap as far
// as the machine lets them; returns when every one has ended.
template <class Run>
void RaceOnThreads(int threads, Run run) {
    Countdown start(threads);
    std::vector<std::thread> running;
    running.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&start, &run, i] {
            start.ArriveAndWait();
            run(i);
        });
    }
    for (std::thread& thread : running) thread.join();
}

}  // namespace testsupport
