// The platform layer on Windows: each function is the system function that
// platform.h names beside it.
#include "platform/platform.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
// shlwapi.h names StrToIntW StrToInt as a macro, which would rename ours.
#undef StrToInt

#include <algorithm>

namespace platform {
namespace {

static_assert(sizeof(char16_t) == sizeof(wchar_t), "UTF-16 units are WCHARs");

LPWSTR Wide(char16_t* units) noexcept { return reinterpret_cast<LPWSTR>(units); }
LPCWSTR Wide(const char16_t* units) noexcept { return reinterpret_cast<LPCWSTR>(units); }

HANDLE AsHandle(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// The case functions take a DWORD count; longer buffers go in pieces.
void ConvertInPieces(DWORD(WINAPI* convert)(LPWSTR, DWORD), char16_t* units,
                     std::size_t count) noexcept {
    constexpr std::size_t piece = 0x40000000;
    while (count > 0) {
        const std::size_t now = std::min(count, piece);
        convert(Wide(units), static_cast<DWORD>(now));
        units += now;
        count -= now;
    }
}

// Opens an existing file for reading, once its attributes allow it.
// Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open; devices and
// pipes (NUL, a named pipe) are refused too, since a read from them may
// never return inside Explorer.
HANDLE OpenDiskFile(const char16_t* path, DWORD share) noexcept {
    if (path == nullptr || !MayOpen(path)) return INVALID_HANDLE_VALUE;
    const HANDLE h = CreateFileW(Wide(path), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

int MultiByteToWide(unsigned codePage, const char* bytes, int byteCount, char16_t* units,
                    int unitCapacity) noexcept {
    return MultiByteToWideChar(codePage, 0, bytes, byteCount, Wide(units), unitCapacity);
}

void UpperCase(char16_t* units, std::size_t count) noexcept {
    ConvertInPieces(CharUpperBuffW, units, count);
}

void LowerCase(char16_t* units, std::size_t count) noexcept {
    ConvertInPieces(CharLowerBuffW, units, count);
}

bool IsAnsiLeadByte(unsigned char byte) noexcept { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; }

std::int32_t StrToInt(const char16_t* text) noexcept {
    return text == nullptr ? 0 : StrToIntW(Wide(text));
}

bool InputFile::Open(const char16_t* path) noexcept {
    Close();
    // Delete sharing too: renaming or deleting a playlist never fails because
    // its tip is being read; the read then ends with what it has.
    const HANDLE h = OpenDiskFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    left_ = static_cast<std::uint64_t>(size.QuadPart);
    detail::CountOpen();
    return true;
}

std::ptrdiff_t InputFile::Read(void* buffer, std::size_t size) noexcept {
    if (!IsOpen()) return -1;
    if (left_ == 0) return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>({size, left_, 0x40000000}));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, wanted, &got, nullptr)) return -1;
    left_ -= got;
    return static_cast<std::ptrdiff_t>(got);
}

void InputFile::Close() noexcept {
    if (!IsOpen()) return;
    CloseHandle(AsHandle(handle_));
    handle_ = invalid;
    left_ = 0;
}

std::ptrdiff_t StreamSource::Read(void* buffer, std::size_t size) noexcept {
    if (failure_ != 0) return -1;
    if (stream_ == nullptr) {
        failure_ = E_POINTER;
        return -1;
    }
    // The answer counts in ptrdiff_t, a stream's reads in ULONG.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>({size, left_, 0x40000000}));
    std::size_t got = 0;
    while (got < wanted && !ended_) {
        const auto asked = static_cast<ULONG>(wanted - got);
        ULONG read = 0;
        const HRESULT hr = stream_->Read(static_cast<char*>(buffer) + got, asked, &read);
        if (FAILED(hr)) {
            failure_ = hr;
            return -1;
        }
        if (read > asked) {
            failure_ = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
            return -1;
        }
        got += read;
        ended_ = hr == S_FALSE || read == 0;
    }
    left_ -= got;
    return static_cast<std::ptrdiff_t>(got);
}

void DebugMessage(const char16_t* text) noexcept {
    if (text != nullptr) OutputDebugStringW(Wide(text));
}

namespace detail {

bool SystemFileAttributes(const char16_t* path, std::uint32_t& attributes) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data)) return false;
    attributes = data.dwFileAttributes;
    return true;
}

}  // namespace detail

bool FileSizeLow32(const char16_t* path, std::uint32_t& size) noexcept {
    // Sharing read, write and delete: a player that holds the file open for
    // writing neither hides the size nor is kept from saving meanwhile.
    const HANDLE h = OpenDiskFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD low = GetFileSize(h, nullptr);
    CloseHandle(h);
    detail::CountOpen();
    if (low == INVALID_FILE_SIZE) return false;
    size = low;
    return true;
}

}  // namespace platform
