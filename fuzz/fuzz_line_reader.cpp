// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader over arbitrary bytes arriving in arbitrary pieces: every line it hands
// out ends with its only LF and fits the limit, the lines are the received bytes in
// order, and nothing is handed out twice or lost before the end it reports.
//
// Input: byte 0 picks the piece sizes (a seed for a small generator), the rest is what
// the peer sends; the peer closes after the last byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "net/LineReader.h"

using ovrilo::net::kErrWouldBlock;
using ovrilo::net::LineReader;
using ovrilo::net::SysResult;
using ovrilo::net::Transport;
using ovrilo::net::Want;

namespace {

class PieceTransport final : public Transport {
public:
    PieceTransport(std::string_view bytes, uint8_t seed) : bytes_(bytes), state_(seed | 1u) {}

    Step Handshake() override { return Step::Done; }
    SysResult Receive(char* buffer, size_t length) override
    {
        state_ = state_ * 1103515245u + 12345u;
        // Now and then nothing has arrived yet.
        if ((state_ >> 16) % 5 == 0) return SysResult{-1, kErrWouldBlock};
        if (at_ == bytes_.size()) return SysResult{0, 0};
        const size_t piece = 1 + (state_ >> 8) % 4096;
        const size_t n = std::min({length, piece, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return SysResult{static_cast<long>(n), 0};
    }
    SysResult Send(const char*, size_t length) override
    {
        return SysResult{static_cast<long>(length), 0};
    }
    Want NextWait(Want plain) const override { return plain; }
    bool InputReady() const override { return false; }
    void Shutdown() override {}

private:
    std::string_view bytes_;
    size_t at_ = 0;
    uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string_view sent = fuzz::AsText(data + 1, size - 1);
    PieceTransport source(sent, data[0]);
    LineReader reader;
    size_t handedOut = 0;
    std::string line;
    for (;;) {
        int error = 0;
        const LineReader::Got got = reader.Next(source, line, error);
        if (got == LineReader::Got::WouldBlock) continue;
        if (got == LineReader::Got::Line) {
            fuzz::Require(!line.empty() && line.back() == '\n', "a line ends with LF");
            fuzz::Require(line.find('\n') == line.size() - 1, "a line holds one LF");
            fuzz::Require(line.size() <= LineReader::kMaxLine, "a line fits the limit");
            fuzz::Require(sent.substr(handedOut, line.size()) == line,
                          "lines are the bytes in order");
            handedOut += line.size();
            continue;
        }
        const std::string_view rest = sent.substr(handedOut);
        if (got == LineReader::Got::Closed) {
            fuzz::Require(rest.find('\n') == std::string_view::npos,
                          "no whole line is dropped at the close");
        } else {
            fuzz::Require(got == LineReader::Got::TooLong,
                          "only the close or a long line ends the reading");
            fuzz::Require(rest.substr(0, LineReader::kMaxLine).find('\n') == std::string_view::npos,
                          "too long only without a LF in the limit");
            fuzz::Require(rest.size() >= LineReader::kMaxLine, "too long only past the limit");
        }
        return 0;
    }
}
