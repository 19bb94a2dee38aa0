#include "playlist/text_scan.h"

#include <cstring>

namespace scan {

TextReads::TextReads(platform::InputFile& file, std::size_t lookahead, std::size_t carry, std::size_t readSize)
    : file_(file),
      lookahead_(lookahead),
      carry_(carry),
      readSize_(readSize ? readSize : 1),
      // The bytes kept from one read to the next are a carried line or the
      // bytes around the last handled one; a read goes after them.
      capacity_(lookahead + (carry > Lookbehind ? carry : Lookbehind) + readSize_),
      buffer_(new char[capacity_ + BlockSize]) {
    // The padding is read by the last block's marks but never counted.
    std::memset(buffer_.get(), 0, capacity_ + BlockSize);
}

bool TextReads::Advance(std::size_t keep) {
    const std::size_t ready = Ready();
    if (keep > ready) keep = ready;
    std::memmove(buffer_.get(), buffer_.get() + keep, size_ - keep);
    size_ -= keep;
    const std::size_t wanted = ready - keep + 1;  // a byte beyond those handled
    while (!ended_ && Ready() < wanted) {
        std::size_t room = capacity_ - size_;
        if (room > readSize_) room = readSize_;
        const std::ptrdiff_t got = room ? file_.Read(buffer_.get() + size_, room) : -1;
        if (got <= 0) {
            failed_ = got < 0;
            ended_ = true;
            break;
        }
        size_ += static_cast<std::size_t>(got);
    }
    std::memset(buffer_.get() + size_, 0, BlockSize);
    return Ready() >= wanted;
}

}  // namespace scan
