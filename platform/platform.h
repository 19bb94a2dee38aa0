// The few operating-system services the portable code needs. On Windows each
// function calls the system function named beside it; elsewhere it stands in
// for it with the same results, so that both builds read files alike.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
struct ISequentialStream;
#endif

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

// File attributes, numbered as Windows numbers them (FILE_ATTRIBUTE_*).
enum : std::uint32_t {
    AttributeReadOnly = 0x1,
    AttributeHidden = 0x2,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
    AttributeNormal = 0x80,
    AttributeSparseFile = 0x200,
    AttributeOffline = 0x1000,
    AttributeRecallOnOpen = 0x40000,
    AttributePinned = 0x80000,
    AttributeUnpinned = 0x100000,
    AttributeRecallOnDataAccess = 0x400000,
};

// A file whose data is not on this machine: a cloud file's placeholder,
// recalled when it is opened or read, or an offline file. Reading one for a
// tip would download it (and keep it on the disk), which no tip is worth:
// such a file is never opened, as if it could not be.
constexpr std::uint32_t DataElsewhere = AttributeOffline | AttributeRecallOnOpen | AttributeRecallOnDataAccess;

// GetFileAttributesExW(path, GetFileExInfoStandard): the attributes from the
// file's metadata alone, which opens nothing and recalls nothing. False when
// they cannot be read (a missing file). Elsewhere, from stat: the directory
// and read-only bits, else AttributeNormal.
bool FileAttributes(const char16_t* path, std::uint32_t& attributes) noexcept;

// Whether the file may be opened for a tip: its attributes can be read and
// none says its data is elsewhere. Every open of this layer asks first.
bool MayOpen(const char16_t* path) noexcept;

// Bytes taken front to back, as the readers take a file: a file by its path,
// or on Windows a stream the shell hands over. Not owned through this face.
class ByteSource {
public:
    // Bytes read into buffer; 0 at the end, -1 on an error.
    virtual std::ptrdiff_t Read(void* buffer, std::size_t size) noexcept = 0;

protected:
    ByteSource() noexcept = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
    ~ByteSource() = default;
};

// A file opened for sequential reading by its wide path, existing files only,
// with other programs free to read, write, rename and delete it meanwhile.
// Directories, devices and pipes do not open, nor a file that MayOpen
// refuses. Reads end at the size the file had when it was opened: one that
// grows meanwhile (being written, or served without end) costs no more than
// that; one that shrinks ends where it ends.
class InputFile final : public ByteSource {
public:
    InputFile() noexcept = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open(const char16_t* path) noexcept;
    // Bytes read into buffer; 0 at the end of the file (or of its size at
    // open), -1 on a read error.
    std::ptrdiff_t Read(void* buffer, std::size_t size) noexcept override;
    void Close() noexcept;
    bool IsOpen() const noexcept { return handle_ != invalid; }

private:
    static constexpr std::intptr_t invalid = -1;
    std::intptr_t handle_ = invalid;
    std::uint64_t left_ = 0;  // of the size at open
};

#ifdef _WIN32
// A stream as a byte source, read from where it stands up to `size` bytes
// (its size when it was handed over, as a file's reads end at its size at
// open), however long the stream then claims to be. A read asks the stream
// again after a short answer until it has what was asked or the stream ends
// (S_FALSE, or no bytes). A failing read, or one that claims more bytes than
// were asked (which cannot be trusted for anything), ends the source for
// good and is kept for Failure(). The stream is borrowed: it must outlive
// the source, which never releases it.
class StreamSource final : public ByteSource {
public:
    StreamSource(::ISequentialStream* stream, std::uint64_t size) noexcept : stream_(stream), left_(size) {}
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    std::ptrdiff_t Read(void* buffer, std::size_t size) noexcept override;
    // The HRESULT that ended the reads: the stream's own failure, or
    // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a read of more than asked;
    // 0 (S_OK) while none did.
    long Failure() const noexcept { return failure_; }

private:
    ::ISequentialStream* stream_;
    std::uint64_t left_;
    long failure_ = 0;
    bool ended_ = false;
};
#endif

// OutputDebugStringW: a note for whoever debugs the process. Elsewhere it goes
// to standard error as one line of UTF-8.
void DebugMessage(const char16_t* text) noexcept;

// The low 32 bits of the file's size, as GetFileSize reports them, from an
// open for reading that shares read, write and delete access. False when the
// file does not open (missing, a directory, held exclusively, refused by
// MayOpen) or the size is INVALID_FILE_SIZE.
bool FileSizeLow32(const char16_t* path, std::uint32_t& size) noexcept;

// For tests, which cannot give a file the attributes of a cloud placeholder
// (Wine accepts them but does not keep them; Linux has none).
namespace hooks {
// FileAttributes answers from source instead of the system until it is set
// back to nullptr. Not to be changed while files are being opened.
using AttributeSource = bool (*)(const char16_t* path, std::uint32_t& attributes) noexcept;
void SetAttributeSource(AttributeSource source) noexcept;
// How many files this layer has opened so far, each counted once its size
// is taken: what a read may cost is fixed by then.
std::uint64_t OpenCount() noexcept;
// Called on the opening thread each time a file is counted, until set back
// to nullptr: a test can change the file there, after its size is fixed and
// before it is read.
using OpenObserver = void (*)() noexcept;
void SetOpenObserver(OpenObserver observer) noexcept;
}  // namespace hooks

namespace detail {
// The system's own answer, for FileAttributes; and the count of opens.
bool SystemFileAttributes(const char16_t* path, std::uint32_t& attributes) noexcept;
void CountOpen() noexcept;
}  // namespace detail

}  // namespace platform
