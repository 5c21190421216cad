// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text rules of POP3 replies (RFC 1939), apart from any connection: what a positive
// reply is, where a multi-line reply ends, the fields of a line, and how the header lines
// of a TOP reply fold into a summary.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

// Field n (1-based) of `text` split at every `delimiter`; the last field keeps the line
// end. Empty for an empty text, n < 1 or n beyond the number of fields.
std::string NthWord(const std::string& text, char delimiter, int n);

// Whether a reply is positive: its first blank-separated field holds "+OK" (so "+OK"
// directly followed by its line end counts too).
bool IsPositiveReply(const std::string& reply);

// The summary's commands for message `n`, without their line end: "TOP n LINES" (header
// and the first LINES body lines) and "LIST n" (its size).
std::string TopCommand(int64_t n, int lines);
std::string ListCommand(int64_t n);

// The length of the line without its line end: CR LF, or a bare LF.
size_t LengthWithoutLineEnd(std::string_view line);

// `text` without every CR and LF at its end: a failure text made of a reply line, for a
// status text or a tooltip.
std::string_view WithoutTrailingLineEnds(std::string_view text);

// Whether the line, line end removed, is the "." that ends a multi-line reply (RFC 1939,
// 3). A line that begins with a doubled point is no end.
bool IsEndLine(std::string_view line);

// Whether `text` starts with `lowerTag`, letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view lowerTag);

// Where HeaderScan leaves what it finds.
struct HeaderFields {
    std::string& subject;
    std::string& from;
    std::string& messageId;
    std::vector<std::string>& header;  // the lines as received, line ends removed, "." last
    std::string* date = nullptr;       // the Date value when given, as subject and from
};

// Folds the lines of a TOP response, one at a time, into the fields.
class HeaderScan {
public:
    // MessageId keeps at most this many bytes: an identifier is short (RFC 5322, 3.6.4),
    // a longer value is not one.
    static constexpr size_t kMaxMessageIdBytes = 256;

    explicit HeaderScan(HeaderFields fields) : fields_(fields) {}

    // `line` as read, line end included. True once the closing "." line is stored. The
    // line itself, line end cut off, is what the header keeps: no copy is made of it.
    bool Add(std::string&& line);

    // What the stored lines cost, each line's bytes and a string's own size: a flood of
    // empty lines counts as well as one of long lines.
    size_t HeaderBytes() const { return headerBytes_; }

private:
    enum class Field { None, Subject, From, MessageId, Date };

    void Continue(const std::string& text);
    void UpdateMessageId();

    HeaderFields fields_;
    Field current_ = Field::None;
    std::string messageId_;  // the unfolded value after the colon
    size_t headerBytes_ = 0;
};

}  // namespace ovrilo
