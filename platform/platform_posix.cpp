// Stand-ins for the Windows functions that platform.h names, giving the same
// results, so the portable code reads files alike on both builds.
#include "platform/platform.h"
#include "platform/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwctype>
#include <new>
#include <string>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char16_t ReplacementCharacter = 0xFFFD;

// Writes converted units, or only counts them when there is no buffer, the
// way MultiByteToWideChar does with a capacity of 0.
class UnitSink {
public:
    UnitSink(char16_t* units, int capacity) noexcept : units_(units), capacity_(capacity) {}

    bool Put(char16_t unit) noexcept {
        if (units_ != nullptr) {
            if (count_ == capacity_) return false;
            units_[count_] = unit;
        }
        ++count_;
        return true;
    }

    bool PutCodePoint(char32_t codePoint) noexcept {
        if (codePoint < 0x10000) return Put(static_cast<char16_t>(codePoint));
        codePoint -= 0x10000;
        return Put(static_cast<char16_t>(0xD800 + (codePoint >> 10))) &&
               Put(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }

    int Count() const noexcept { return count_; }

private:
    char16_t* units_;
    int capacity_;
    int count_ = 0;
};

// What a lead byte promises: the sequence length and the range its second byte
// must fall in. The narrow ranges exclude overlong forms, surrogates and code
// points above U+10FFFF; length 0 marks a byte that cannot start a sequence.
struct LeadByte {
    int length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

LeadByte ClassifyLeadByte(unsigned char b) noexcept {
    if (b < 0x80) return {1, 0, 0};
    if (b < 0xC2) return {0, 0, 0};
    if (b < 0xE0) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b < 0xF0) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b < 0xF4) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Lenient UTF-8: each maximal ill-formed subpart becomes one U+FFFD and
// decoding resumes at the byte that broke the sequence.
bool DecodeUtf8(const unsigned char* bytes, int count, UnitSink& sink) noexcept {
    int i = 0;
    while (i < count) {
        const LeadByte lead = ClassifyLeadByte(bytes[i]);
        if (lead.length == 1) {
            if (!sink.Put(bytes[i])) return false;
            ++i;
            continue;
        }
        if (lead.length == 0) {
            if (!sink.Put(ReplacementCharacter)) return false;
            ++i;
            continue;
        }
        char32_t codePoint = bytes[i] & (0x7F >> lead.length);
        unsigned char low = lead.secondLow;
        unsigned char high = lead.secondHigh;
        int next = i + 1;
        while (next < i + lead.length && next < count && bytes[next] >= low &&
               bytes[next] <= high) {
            codePoint = (codePoint << 6) | (bytes[next] & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++next;
        }
        const bool complete = next == i + lead.length;
        if (!(complete ? sink.PutCodePoint(codePoint) : sink.Put(ReplacementCharacter))) {
            return false;
        }
        i = next;
    }
    return true;
}

// Windows-1252 as Windows maps it: 0x80-0x9F hold punctuation and letters,
// and the five bytes the code page leaves unassigned map to the C1 controls.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool DecodeWindows1252(const unsigned char* bytes, int count, UnitSink& sink) noexcept {
    for (int i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        const char16_t unit = (b >= 0x80 && b < 0xA0) ? Windows1252High[b - 0x80] : b;
        if (!sink.Put(unit)) return false;
    }
    return true;
}

// glibc's Unicode case tables, from a locale made once for the process.
locale_t CaseLocale() noexcept {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// Windows maps a unit only within its case pair: the target must map back to
// it. That keeps out one-way mappings such as dotless i to 'I', long s to 'S',
// the micro sign to mu, titlecase digraphs and the Kelvin sign to 'k'.
char16_t UpperUnit(char16_t unit) noexcept {
    const locale_t locale = CaseLocale();
    if (locale == locale_t{}) return (unit >= u'a' && unit <= u'z') ? unit - 0x20 : unit;
    const wint_t upper = towupper_l(unit, locale);
    if (upper > 0xFFFF || towlower_l(upper, locale) != unit) return unit;
    return static_cast<char16_t>(upper);
}

char16_t LowerUnit(char16_t unit) noexcept {
    const locale_t locale = CaseLocale();
    if (locale == locale_t{}) return (unit >= u'A' && unit <= u'Z') ? unit + 0x20 : unit;
    const wint_t lower = towlower_l(unit, locale);
    if (lower > 0xFFFF || towupper_l(lower, locale) != unit) return unit;
    return static_cast<char16_t>(lower);
}

// The UTF-8 form of a wide path; a lone surrogate has none.
bool PathToUtf8(const char16_t* path, std::string& out) noexcept {
    try {
        out.clear();
        for (const char16_t* p = path; *p != 0; ++p) {
            char32_t c = *p;
            if (c >= 0xD800 && c < 0xDC00) {
                if (p[1] < 0xDC00 || p[1] >= 0xE000) return false;
                c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
                ++p;
            } else if (c >= 0xDC00 && c < 0xE000) {
                return false;
            }
            AppendUtf8(out, c);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Opens a regular file for reading, as CreateFileW with OPEN_EXISTING would:
// directories fail there, and FIFOs and devices have no place in a playlist
// path. O_NONBLOCK keeps a FIFO without a writer from hanging the open; it is
// cleared again so that reads block as usual. Returns the descriptor or -1.
int OpenRegularFile(const char16_t* path, struct stat* status) noexcept {
    if (path == nullptr || !MayOpen(path)) return -1;
    std::string narrow;
    if (!PathToUtf8(path, narrow)) return -1;
    int fd;
    do {
        fd = open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int MultiByteToWide(unsigned codePage, const char* bytes, int byteCount, char16_t* units,
                    int unitCapacity) noexcept {
    if (bytes == nullptr || byteCount == 0 || unitCapacity < 0 ||
        (units == nullptr && unitCapacity != 0)) {
        return 0;
    }
    if (byteCount < 0) {
        const std::size_t length = std::char_traits<char>::length(bytes) + 1;
        if (length > static_cast<std::size_t>(INT_MAX)) return 0;
        byteCount = static_cast<int>(length);
    }
    UnitSink sink(unitCapacity == 0 ? nullptr : units, unitCapacity);
    const auto* input = reinterpret_cast<const unsigned char*>(bytes);
    bool converted;
    switch (codePage) {
    case CodePageUtf8:
        converted = DecodeUtf8(input, byteCount, sink);
        break;
    case CodePageAnsi:
    case CodePageThreadAnsi:
        converted = DecodeWindows1252(input, byteCount, sink);
        break;
    default:
        return 0;
    }
    return converted ? sink.Count() : 0;
}

void UpperCase(char16_t* units, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) units[i] = UpperUnit(units[i]);
}

void LowerCase(char16_t* units, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) units[i] = LowerUnit(units[i]);
}

// Windows-1252 has no lead bytes.
bool IsAnsiLeadByte(unsigned char) noexcept { return false; }

std::int32_t StrToInt(const char16_t* text) noexcept {
    if (text == nullptr) return 0;
    const bool negative = *text == u'-';
    if (negative) ++text;
    // Unsigned arithmetic wraps modulo 2^32 as StrToIntW's result does.
    std::uint32_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10U + static_cast<std::uint32_t>(*text - u'0');
    }
    if (negative) value = 0U - value;
    return static_cast<std::int32_t>(value);
}

bool InputFile::Open(const char16_t* path) noexcept {
    Close();
    struct stat status;
    const int fd = OpenRegularFile(path, &status);
    if (fd < 0) return false;
    handle_ = fd;
    left_ = static_cast<std::uint64_t>(status.st_size);
    detail::CountOpen();
    return true;
}

std::ptrdiff_t InputFile::Read(void* buffer, std::size_t size) noexcept {
    if (!IsOpen()) return -1;
    if (left_ == 0) return 0;
    if (size > left_) size = static_cast<std::size_t>(left_);
    if (size > static_cast<std::size_t>(SSIZE_MAX)) size = SSIZE_MAX;
    ssize_t got;
    do {
        got = read(static_cast<int>(handle_), buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    left_ -= static_cast<std::uint64_t>(got);
    return static_cast<std::ptrdiff_t>(got);
}

void InputFile::Close() noexcept {
    if (!IsOpen()) return;
    close(static_cast<int>(handle_));
    handle_ = invalid;
    left_ = 0;
}

void DebugMessage(const char16_t* text) noexcept {
    if (text == nullptr) return;
    try {
        std::string line = Utf8FromUtf16(text, std::char_traits<char16_t>::length(text));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (const std::bad_alloc&) {
        // No room for the note: it is lost, as it would be with no debugger.
    }
}

namespace detail {

bool SystemFileAttributes(const char16_t* path, std::uint32_t& attributes) noexcept {
    std::string narrow;
    struct stat status;
    if (!PathToUtf8(path, narrow) || stat(narrow.c_str(), &status) != 0) return false;
    attributes = 0;
    if (S_ISDIR(status.st_mode)) attributes |= AttributeDirectory;
    if ((status.st_mode & S_IWUSR) == 0) attributes |= AttributeReadOnly;
    if (attributes == 0) attributes = AttributeNormal;
    return true;
}

}  // namespace detail

bool FileSizeLow32(const char16_t* path, std::uint32_t& size) noexcept {
    struct stat status;
    const int fd = OpenRegularFile(path, &status);
    if (fd < 0) return false;
    close(fd);
    detail::CountOpen();
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(status.st_size));
    // GetFileSize cannot tell this value from its failure sign.
    if (low == 0xFFFFFFFFU) return false;
    size = low;
    return true;
}

}  // namespace platform
