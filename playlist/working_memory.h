// The large blocks a reading works in (its read buffer and the marks of a
// read), kept from one reading to the next. A heap gives the pages of a
// large freed block back to the system, so every reading would fault them in
// afresh: under Wine some 100 pages a tip at about 2 µs each, 0.2 ms of a
// 30 MB list's 4. The last block freed of each kind waits instead for the
// next reading, whichever thread it runs on: at most one read buffer and one
// set of marks (some 390 KiB) are held between readings, until ReleaseKept,
// which the DLL calls when it is unloaded.
#pragma once

#include <cstddef>
#include <type_traits>

namespace workmem {

enum class Kind { ReadBuffer, Marks };
inline constexpr std::size_t Kinds = 2;

// A kept block is taken when it holds the bytes asked for and at most half
// as many again; a larger block is never kept.
inline constexpr std::size_t MostKept = 512 * 1024;
constexpr bool Fits(std::size_t kept, std::size_t wanted) noexcept {
    return kept >= wanted && kept - wanted <= wanted / 2;
}

namespace detail {
// Bytes that may stand at the start of any object, as new's.
void* Take(Kind kind, std::size_t bytes);
void Give(Kind kind, void* block) noexcept;
}  // namespace detail

// `count` objects of a trivial type, their values unspecified, as new T[]'s.
template <typename T, Kind K>
class Array {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit Array(std::size_t count) : data_(static_cast<T*>(detail::Take(K, count * sizeof(T)))) {}
    ~Array() { detail::Give(K, data_); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    T* get() const noexcept { return data_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    T* data_;
};

// The size of the block of that kind held between readings; 0: none.
std::size_t KeptBytes(Kind kind) noexcept;
// Frees the blocks kept between readings; the next reading allocates again.
void ReleaseKept() noexcept;

}  // namespace workmem
