// Threads that start together, for the checks of what concurrent first use
// shares.
#pragma once

#include <latch>
#include <thread>
#include <vector>

namespace testsupport {

// Runs run(i) for i in [0, threads) on threads of their own, released at
// once only when all of them stand ready, so that the calls overlap as far
// as the machine lets them; returns when every one has ended.
template <class Run>
void RaceOnThreads(int threads, Run run) {
    std::latch start(threads);
    std::vector<std::thread> running;
    running.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&start, &run, i] {
            start.arrive_and_wait();
            run(i);
        });
    }
    for (std::thread& thread : running) thread.join();
}

}  // namespace testsupport
