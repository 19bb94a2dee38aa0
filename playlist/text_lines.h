// Text-mode line reading on the raw bytes of a file, alike on every build:
// a line ends at LF, which is not part of it; a CR directly before the LF goes
// with it, a CR anywhere else stays; the byte 0x1A ends the file; the last
// line needs no LF. One sequential pass with large reads; a line is handed out
// without a copy unless it straddles two reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <memory>

#include "platform/platform.h"

class TextLines {
public:
    static constexpr std::size_t DefaultReadSize = 256 * 1024;

    explicit TextLines(platform::InputFile& file, std::size_t readSize = DefaultReadSize);

    // The next line, valid until the next call; false once the file (or the
    // text, at 0x1A) has ended or a read failed.
    bool Next(std::string_view& line);
    // True once no further line can come.
    bool Exhausted() const noexcept { return ended_ && begin_ == end_ && !carryPending_; }
    // Whether reading stopped at a read error rather than the file's end.
    bool Failed() const noexcept { return failed_; }

private:
    bool Fill();
    static std::string_view WithoutTerminatingCr(std::string_view line) noexcept;

    platform::InputFile& file_;
    // Not zero-filled: every byte is read before it is looked at.
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool carryPending_ = false;
    std::string carry_;  // the start of a line that straddles reads
};
