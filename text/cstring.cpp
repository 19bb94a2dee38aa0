/*
 * Implements a copy-on-write UTF-16 string whose object holds just a pointer to its units, with
 * the reference count, length and capacity in a header directly before them. Copying adds a
 * reference. A change first goes through Reserve, which hands back a buffer with a single owner,
 * and then writes the units, the length and the terminator. Text obtained from GetBuffer follows
 * the same path, with ReleaseBuffer setting the length afterwards. Failures are thrown as
 * CAtlException, except in the noexcept functions, which return a neutral result.
 */
#include "text/cstring.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include "platform/platform.h"

// Buffers carry a header in front of their units. The empty string shares one
// static header whose count is never changed, so empty strings never allocate.
struct CString::Header {
    std::atomic<int> refs;
    int length;
    int capacity;  // units, terminator excluded
    // The units start right behind the header, in the same allocation.
    char16_t* units() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
};

namespace {

// Mirrors Header followed by its units, so that header() also works on the empty text. It is
// recognised by its address, and its count is neither raised nor lowered.
struct EmptyBuffer {
    std::atomic<int> refs{-1};
    int length = 0;
    int capacity = 0;
    char16_t zero[2] = {0, 0};
};
EmptyBuffer emptyBuffer;

char16_t* EmptyUnits() noexcept { return emptyBuffer.zero; }

// Null counts as empty text. A length above INT_MAX / 2 gives -1, since this function cannot
// throw; CheckedLength turns that into an exception.
int UnitLength(const char16_t* text) noexcept {
    if (!text) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    const std::ptrdiff_t n = p - text;
    return n > INT_MAX / 2 ? -1 : static_cast<int>(n);
}

int CheckedLength(const char16_t* text) {
    const int n = UnitLength(text);
    if (n < 0) throw CAtlException(hresult::InvalidArg);
    return n;
}

}  // namespace

static_assert(sizeof(EmptyBuffer) >= sizeof(std::atomic<int>) + 2 * sizeof(int));

CString::Header* CString::header() const noexcept {
    // The shared empty text must look like any other buffer from its units.
    static_assert(sizeof(Header) == offsetof(EmptyBuffer, zero) && alignof(Header) <= alignof(EmptyBuffer));
    return reinterpret_cast<Header*>(data_) - 1;
}

CString::CString() noexcept : data_(EmptyUnits()) {}

// The pointer must be valid before SetString runs, which reads the current header.
CString::CString(const char16_t* text) : data_(EmptyUnits()) { SetString(text, CheckedLength(text)); }

CString::CString(const char16_t* text, int length) : data_(EmptyUnits()) { SetString(text, length); }

CString::CString(const char* ansiText) : data_(EmptyUnits()) {
    if (!ansiText || !*ansiText) return;
    // With -1 as the input length the count includes the terminator: three letters need 4 units,
    // so GetBuffer is asked for 3 and adds the fourth itself.
    const int needed = platform::MultiByteToWide(platform::CodePageAnsi, ansiText, -1, nullptr, 0);
    if (needed <= 1) return;
    char16_t* buffer = GetBuffer(needed - 1);
    const int written = platform::MultiByteToWide(platform::CodePageAnsi, ansiText, -1, buffer, needed);
    // A failed conversion leaves an empty text.
    ReleaseBuffer(written > 0 ? written - 1 : 0);
}

CString::CString(const CString& other) noexcept : data_(other.data_) {
    // Relaxed order is enough, because the other string already holds a reference that keeps the
    // buffer alive.
    if (data_ != EmptyUnits()) header()->refs.fetch_add(1, std::memory_order_relaxed);
}

CString::CString(CString&& other) noexcept : data_(other.data_) { other.data_ = EmptyUnits(); }

CString& CString::operator=(const CString& other) noexcept {
    if (data_ != other.data_) {
        // The copy takes the new reference, and after the swap its destructor gives up the old
        // one.
        CString copy(other);
        std::swap(data_, copy.data_);
    }
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    // The source ends up with this string's former text; it is not emptied.
    std::swap(data_, other.data_);
    return *this;
}

CString& CString::operator=(const char16_t* text) {
    SetString(text, CheckedLength(text));
    return *this;
}

CString::~CString() { Release(); }

void CString::Release() noexcept {
    if (data_ == EmptyUnits()) return;
    Header* h = header();
    // The last owner must see what the others did with the buffer before it frees it, hence the
    // acquire and release order.
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(h);
    data_ = EmptyUnits();
}

int CString::GetLength() const noexcept { return header()->length; }

void CString::Empty() noexcept { Release(); }

// Makes the buffer this string's own with room for length units; keep copies
// the current text (up to length units) into the new buffer.
void CString::Reserve(int length, bool keep) {
    if (length < 0) throw CAtlException(hresult::InvalidArg);
    Header* h = header();
    // A count of one means no other string can see a change made in place.
    const bool own = data_ != EmptyUnits() && h->refs.load(std::memory_order_acquire) == 1;
    // The length and the text stay untouched here, even when keep is false.
    if (own && h->capacity >= length) return;
    if (length == 0 && !own) {
        Release();
        return;
    }
    int capacity = length;
    // With a capacity of 10, a request for 11 units gives 20 and a request for 50 gives 50. A
    // buffer that was shared gets just the requested size.
    if (own) {
        // Grow geometrically so that repeated appends stay linear.
        const int grown = h->capacity > INT_MAX / 2 ? INT_MAX : h->capacity * 2;
        if (grown > capacity) capacity = grown;
    }
    // Keeps the byte size of the whole allocation, header and terminator included, within INT_MAX.
    constexpr std::size_t maxUnits = (static_cast<std::size_t>(INT_MAX) - sizeof(Header)) / sizeof(char16_t) - 1;
    if (static_cast<std::size_t>(capacity) > maxUnits) {
        // Only a request that is itself too long fails; a capacity that grew past the limit by
        // doubling is cut back to it.
        if (static_cast<std::size_t>(length) > maxUnits) throw CAtlException(hresult::OutOfMemory);
        capacity = static_cast<int>(maxUnits);
    }
    auto* fresh = static_cast<Header*>(std::malloc(sizeof(Header) + (static_cast<std::size_t>(capacity) + 1) * sizeof(char16_t)));
    if (!fresh) throw CAtlException(hresult::OutOfMemory);
    // malloc returns raw memory, so the atomic has to be constructed in it.
    new (&fresh->refs) std::atomic<int>(1);
    fresh->capacity = capacity;
    int kept = 0;
    if (keep) {
        kept = h->length < length ? h->length : length;
        std::memcpy(fresh->units(), data_, static_cast<std::size_t>(kept) * sizeof(char16_t));
    }
    fresh->length = kept;
    fresh->units()[kept] = 0;
    // The old buffer goes only after its text was copied. An allocation that failed above has
    // thrown already and left the string as it was.
    Release();
    data_ = fresh->units();
}

void CString::SetString(const char16_t* text, int length) {
    if (length < 0 || (!text && length > 0)) throw CAtlException(hresult::InvalidArg);
    if (length == 0) {
        Empty();
        return;
    }
    // The text may lie inside this string's own buffer.
    if (data_ != EmptyUnits() && text >= data_ && text <= data_ + GetLength()) {
        // Reserve could free the buffer the text lies in, so the text is copied out first.
        CString copy(text, length);
        *this = std::move(copy);
        return;
    }
    Reserve(length, false);
    std::memcpy(data_, text, static_cast<std::size_t>(length) * sizeof(char16_t));
    header()->length = length;
    data_[length] = 0;
}

void CString::Append(const char16_t* text, int length) {
    if (length < 0 || (!text && length > 0)) throw CAtlException(hresult::InvalidArg);
    // Returns before Reserve, so a shared buffer stays shared.
    if (length == 0) return;
    const int old = GetLength();
    // Written as a subtraction because old + length could overflow an int.
    if (length > INT_MAX / 2 - old) throw CAtlException(hresult::OutOfMemory);
    if (text >= data_ && text <= data_ + old) {
        CString copy(text, length);
        Append(copy);
        return;
    }
    Reserve(old + length, true);
    std::memcpy(data_ + old, text, static_cast<std::size_t>(length) * sizeof(char16_t));
    header()->length = old + length;
    data_[old + length] = 0;
}

void CString::Append(const CString& other) {
    if (other.IsEmpty()) return;
    if (IsEmpty()) {
        *this = other;
        // The string now shares the other's buffer, and any capacity reserved here beforehand is
        // given up.
        return;
    }
    // The second reference keeps the source units alive while Append replaces this string's
    // buffer.
    CString keep(other);  // other may be this very string
    Append(keep.data_, keep.GetLength());
}

CString& CString::operator+=(const CString& other) {
    Append(other);
    return *this;
}

CString& CString::operator+=(const char16_t* text) {
    Append(text, CheckedLength(text));
    return *this;
}

CString& CString::operator+=(char16_t unit) {
    Append(&unit, 1);
    return *this;
}

int CString::Find(const char16_t* text, int start) const noexcept {
    const int length = GetLength();
    const int needle = UnitLength(text);
    // A start equal to the length is allowed, so that an empty needle is found at the very end.
    if (!text || start < 0 || start > length || needle < 0) return -1;
    if (needle == 0) return start;
    const char16_t first = text[0];
    // In a text of 5 units a needle of 2 is tried at 3 last, so the comparison stays inside the
    // text.
    for (int i = start; i + needle <= length; ++i) {
        if (data_[i] == first && std::memcmp(data_ + i, text, static_cast<std::size_t>(needle) * sizeof(char16_t)) == 0) return i;
    }
    return -1;
}

int CString::Find(char16_t unit, int start) const noexcept {
    const int length = GetLength();
    if (start < 0) return -1;
    for (int i = start; i < length; ++i)
        if (data_[i] == unit) return i;
    return -1;
}

CString CString::Left(int count) const {
    if (count < 0) count = 0;
    // The whole text is returned as another reference, without copying units.
    if (count >= GetLength()) return *this;
    return CString(data_, count);
}

int CString::Delete(int index, int count) {
    const int length = GetLength();
    // A negative index becomes 0 while count stays the same, so the units before the start are not
    // subtracted from it.
    if (index < 0) index = 0;
    if (count <= 0 || index >= length) return length;
    // For abcdef, index 4 and count 5 the count becomes 2, leaving abcd and returning 4.
    if (count > length - index) count = length - index;
    // The length does not grow; the call is there to unshare the buffer before units move.
    Reserve(length, true);
    std::memmove(data_ + index, data_ + index + count, static_cast<std::size_t>(length - index - count) * sizeof(char16_t));
    header()->length = length - count;
    data_[length - count] = 0;
    return length - count;
}

char16_t* CString::GetBuffer(int minLength) {
    const int length = GetLength();
    // Asking for less than the current length must not cut the text.
    if (minLength < length) minLength = length;
    if (minLength == 0) {
        // A writable buffer even for the empty text, so callers may write the terminator.
        Reserve(1, true);
        return data_;
    }
    Reserve(minLength, true);
    return data_;
}

void CString::ReleaseBuffer(int newLength) noexcept {
    // The shared empty buffer must not be written, not even its terminator.
    if (data_ == EmptyUnits()) return;
    Header* h = header();
    if (newLength < 0) {
        // The scan stops at the capacity if the caller wrote no zero. Nothing is unshared here, so
        // the buffer must come from GetBuffer with no copy made since.
        newLength = 0;
        while (newLength < h->capacity && data_[newLength]) ++newLength;
    }
    if (newLength > h->capacity) newLength = h->capacity;
    h->length = newLength;
    data_[newLength] = 0;
}

void CString::MakeUpper() {
    if (IsEmpty()) return;
    // The conversion works in place and would otherwise change every copy that shares the buffer.
    Reserve(GetLength(), true);
    platform::UpperCase(data_, static_cast<std::size_t>(GetLength()));
}

void CString::MakeLower() {
    if (IsEmpty()) return;
    Reserve(GetLength(), true);
    platform::LowerCase(data_, static_cast<std::size_t>(GetLength()));
}

namespace {

// Word for word as the class has always reported it, doubled % signs and all.
constexpr char16_t FloatingPointMessage[] =
    u"Floating point (%%e, %%f, %%g, and %%G) is not supported by the WTL::CString class.";

// Throws for the conversion whose text (flags, width, precision, size, then
// its letter) starts at `conversion`; one that takes a double gets the debug
// message first.
[[noreturn]] void RefuseConversion(std::u16string_view conversion) {
    // For %5.2f this skips 5.2 and lands on f. A format that ends before any letter gives npos and
    // throws without the message.
    const std::size_t letter = conversion.find_first_not_of(u"-+ #0123456789.*hlLjzt");
    if (letter != std::u16string_view::npos &&
        std::u16string_view(u"eEfFgGaA").find(conversion[letter]) != std::u16string_view::npos)
        platform::DebugMessage(FloatingPointMessage);
    throw CAtlException(hresult::InvalidArg);
}

// The tip formats only "%d" (and "%%"), so everything else in a format is
// refused rather than half supported. Walks the format once, writing into out
// unless it is null; returns the length either way.
int FormatInto(const char16_t* format, va_list args, char16_t* out) {
    // Wider than int, so the sum cannot overflow before the check at the end of each step.
    std::int64_t total = 0;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%' || p[1] == u'%') {
            // Steps over the first of two percent signs, so that one is written.
            if (*p == u'%') ++p;
            if (out) out[total] = *p;
            ++total;
        } else if (p[1] == u'd') {
            ++p;
            char digits[12];  // room for "-2147483648"
            const char* end = std::to_chars(std::begin(digits), std::end(digits), va_arg(args, int)).ptr;
            // to_chars writes no terminator; the digits are widened to UTF-16 units one by one.
            if (out) std::copy(static_cast<const char*>(digits), end, out + total);
            total += end - digits;
        } else {
            RefuseConversion(p + 1);
        }
        if (total > INT_MAX / 2) throw CAtlException(hresult::OutOfMemory);
    }
    return static_cast<int>(total);
}

}  // namespace

void CString::Format(const char16_t* format, ...) {
    if (!format) throw CAtlException(hresult::InvalidArg);
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    try {
        // Measured first, so that the text is written once into a buffer of
        // its size and a refused format leaves the string as it was.
        const int length = FormatInto(format, args, nullptr);
        CString result;
        if (length > 0) {
            // For "%d%%" and 50 the first pass gives 3 and this one writes 50%. ReleaseBuffer then
            // adds the terminator.
            FormatInto(format, again, result.GetBuffer(length));
            result.ReleaseBuffer(length);
        }
        *this = std::move(result);
    } catch (...) {
        // Both lists must be ended on this way out too.
        va_end(again);
        va_end(args);
        throw;
    }
    va_end(again);
    va_end(args);
}

bool operator==(const CString& a, const CString& b) noexcept {
    // Lengths are compared first, and units by count, so embedded zeros take part in the
    // comparison.
    return a.GetLength() == b.GetLength() &&
           std::memcmp(a.GetString(), b.GetString(), static_cast<std::size_t>(a.GetLength()) * sizeof(char16_t)) == 0;
}

bool operator==(const CString& a, const char16_t* b) noexcept {
    const int n = UnitLength(b);
    // Null equals the empty text. An overlong b has length -1, which matches no string, so memcmp
    // is not reached.
    return n == a.GetLength() && std::memcmp(a.GetString(), b ? b : u"", static_cast<std::size_t>(n) * sizeof(char16_t)) == 0;
}

CString operator+(const CString& a, const CString& b) {
    // Shares a's buffer at first; Append then writes into a new one, and a stays unchanged.
    CString result(a);
    result.Append(b);
    return result;
}

CString operator+(const CString& a, const char16_t* b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const char16_t* a, const CString& b) {
    CString result(a);
    result.Append(b);
    return result;
}
