// Counted UTF-16 string whose copies share one buffer until one of them is
// changed. Lengths count UTF-16 units, the terminator excluded.
#pragma once

#include <atomic>
#include <cstdint>

// Failure of the string class (and of the COM kit), carrying an HRESULT.
struct CAtlException {
    std::int32_t m_hr;
    explicit CAtlException(std::int32_t hr) noexcept : m_hr(hr) {}
    operator std::int32_t() const noexcept { return m_hr; }
};

namespace hresult {
constexpr std::int32_t OutOfMemory = static_cast<std::int32_t>(0x8007000EU);  // E_OUTOFMEMORY
constexpr std::int32_t InvalidArg = static_cast<std::int32_t>(0x80070057U);   // E_INVALIDARG
}  // namespace hresult

class CString {
public:
    CString() noexcept;
    CString(const char16_t* text);  // NOLINT: implicit, as texts are joined freely
    CString(const char16_t* text, int length);
    explicit CString(const char* ansiText);  // decoded in the ANSI code page
    CString(const CString& other) noexcept;
    CString(CString&& other) noexcept;
    CString& operator=(const CString& other) noexcept;
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char16_t* text);
    ~CString();

    int GetLength() const noexcept;
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    const char16_t* GetString() const noexcept { return data_; }
    operator const char16_t*() const noexcept { return data_; }  // NOLINT
    char16_t GetAt(int index) const noexcept { return data_[index]; }

    void Empty() noexcept;
    void SetString(const char16_t* text, int length);
    void Append(const char16_t* text, int length);
    void Append(const CString& other);
    CString& operator+=(const CString& other);
    CString& operator+=(const char16_t* text);
    CString& operator+=(char16_t unit);

    // Index of the first occurrence at or after start, or -1.
    int Find(const char16_t* text, int start = 0) const noexcept;
    int Find(char16_t unit, int start = 0) const noexcept;
    // The first count units: the whole text when count is above the length,
    // an empty text when it is negative.
    CString Left(int count) const;
    // Removes count units from index (clamped); returns the new length.
    int Delete(int index, int count = 1);

    // A writable, unshared buffer of at least minLength units (plus the
    // terminator); ReleaseBuffer sets the length, by scanning to the first
    // zero when newLength is negative.
    char16_t* GetBuffer(int minLength);
    char16_t* GetBuffer() { return GetBuffer(GetLength()); }
    void ReleaseBuffer(int newLength = -1) noexcept;

    void MakeUpper();  // CharUpperBuffW on an unshared buffer
    void MakeLower();  // CharLowerBuffW on an unshared buffer

    // printf's %d (an int) and %%, all that the tip's texts need. Any other
    // conversion throws E_INVALIDARG and leaves the string as it was; one of
    // a double (%e, %f, %g, %a in either case) gives a debug message first.
    void Format(const char16_t* format, ...);

    friend bool operator==(const CString& a, const CString& b) noexcept;
    friend bool operator==(const CString& a, const char16_t* b) noexcept;
    friend bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
    friend bool operator!=(const CString& a, const char16_t* b) noexcept { return !(a == b); }

private:
    struct Header;
    Header* header() const noexcept;
    void Attach(Header* h) noexcept;
    void Release() noexcept;
    void Reserve(int length, bool keep);  // unshared with room for length units

    char16_t* data_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char16_t* b);
CString operator+(const char16_t* a, const CString& b);
