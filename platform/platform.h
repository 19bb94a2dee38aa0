// The few operating-system services the portable code needs. On Windows each
// function calls the system function named beside it; elsewhere it stands in
// for it with the same results, so that both builds read files alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Code pages as MultiByteToWideChar names them.
enum : unsigned {
    CodePageAnsi = 0,        // CP_ACP: the system's ANSI code page (Windows-1252 off Windows)
    CodePageThreadAnsi = 3,  // CP_THREAD_ACP
    CodePageUtf8 = 65001,    // CP_UTF8
};

// MultiByteToWideChar(codePage, 0, ...): lenient, invalid input becomes U+FFFD.
// byteCount < 0 takes the bytes up to and including the first zero byte.
// unitCapacity 0 asks for the needed count. Returns units written (or needed),
// 0 on failure (for instance a buffer that is too small).
int MultiByteToWide(unsigned codePage, const char* bytes, int byteCount,
                    char16_t* units, int unitCapacity) noexcept;

// IsDBCSLeadByteEx(CP_ACP, byte): whether the byte starts a two-byte
// character in the ANSI code page, taking the byte after it along.
bool IsAnsiLeadByte(unsigned char byte) noexcept;

// CharUpperBuffW / CharLowerBuffW: unit by unit, in place.
void UpperCase(char16_t* units, std::size_t count) noexcept;
void LowerCase(char16_t* units, std::size_t count) noexcept;

// StrToIntW: an optional '-', then decimal digits up to the first non-digit;
// anything else first gives 0; overflow wraps modulo 2^32.
std::int32_t StrToInt(const char16_t* text) noexcept;

// A file opened for sequential reading by its wide path, existing files only,
// with other programs free to read, write, rename and delete it meanwhile.
// Directories, devices and pipes do not open.
class InputFile {
public:
    InputFile() noexcept = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open(const char16_t* path) noexcept;
    // Bytes read into buffer; 0 at the end of the file, -1 on a read error.
    std::ptrdiff_t Read(void* buffer, std::size_t size) noexcept;
    void Close() noexcept;
    bool IsOpen() const noexcept { return handle_ != invalid; }

private:
    static constexpr std::intptr_t invalid = -1;
    std::intptr_t handle_ = invalid;
};

// OutputDebugStringW: a note for whoever debugs the process. Elsewhere it goes
// to standard error as one line of UTF-8.
void DebugMessage(const char16_t* text) noexcept;

// The low 32 bits of the file's size, as GetFileSize reports them, from an
// open for reading that shares read, write and delete access. False when the
// file does not open (missing, a directory, held exclusively) or the size is
// INVALID_FILE_SIZE.
bool FileSizeLow32(const char16_t* path, std::uint32_t& size) noexcept;

}  // namespace platform
