#include "playlist/text_lines.h"

#include <cstring>

TextLines::TextLines(platform::InputFile& file, std::size_t readSize) : file_(file), buffer_(new char[readSize ? readSize : 1]), capacity_(readSize ? readSize : 1) {}

// Reads the next block; false when nothing more can come. A 0x1A byte ends
// the text where it stands.
bool TextLines::Fill() {
    begin_ = end_ = 0;
    if (ended_) return false;
    const std::ptrdiff_t got = file_.Read(buffer_.get(), capacity_);
    if (got <= 0) {
        failed_ = got < 0;
        ended_ = true;
        return false;
    }
    end_ = static_cast<std::size_t>(got);
    if (const void* eof = std::memchr(buffer_.get(), 0x1A, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer_.get());
        ended_ = true;
    }
    // A read that starts with 0x1A brings no text.
    return end_ != 0;
}

std::string_view TextLines::WithoutTerminatingCr(std::string_view line) noexcept {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool TextLines::Next(std::string_view& line) {
    carry_.clear();
    carryPending_ = false;
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            // The last line needs no LF; nothing at all means no line.
            if (!carryPending_) return false;
            carryPending_ = false;
            line = carry_;
            return true;
        }
        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        if (const void* lf = std::memchr(start, '\n', available)) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            begin_ += length + 1;
            if (!carryPending_) {
                line = WithoutTerminatingCr(std::string_view(start, length));
            } else {
                carry_.append(start, length);
                carryPending_ = false;
                line = WithoutTerminatingCr(carry_);
            }
            return true;
        }
        carry_.append(start, available);
        carryPending_ = true;
        begin_ = end_;
    }
}
