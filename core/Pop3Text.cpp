// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pop3Text.h"

namespace ovrilo {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

// With "+OK 3 1200\r\n", a blank and n = 3, `start` moves to 4 and then to 6, and the result is
// "1200\r\n". Two delimiters in a row enclose an empty field, so a doubled blank shifts the
// numbers of the fields after it.
std::string NthWord(const std::string& text, char delimiter, int n)
{
    if (text.empty() || n < 1) return {};
    size_t start = 0;
    for (int field = 1; field < n; ++field) {
        const size_t at = text.find(delimiter, start);
        if (at == std::string::npos) return {};
        start = at + 1;
    }
    const size_t end = text.find(delimiter, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool IsPositiveReply(const std::string& reply)
{
    // Only the first field is looked at, and it need not be "+OK" alone.
    const size_t end = reply.find(' ');
    // Without a blank `end` is npos, and the whole reply is searched.
    return std::string_view(reply).substr(0, end).find("+OK") != std::string_view::npos;
}

std::string TopCommand(int64_t n, int lines)
{
    return "TOP " + std::to_string(n) + " " + std::to_string(lines);
}

std::string ListCommand(int64_t n)
{
    return "LIST " + std::to_string(n);
}

// A CR without an LF after it counts as part of the line. A line of only CR LF or LF has length 0.
size_t LengthWithoutLineEnd(std::string_view line)
{
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n')
        return line.size() - 2;
    if (!line.empty() && line.back() == '\n') return line.size() - 1;
    return line.size();
}

std::string_view WithoutTrailingLineEnds(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool IsEndLine(std::string_view line)
{
    // The length is tested first, so line[0] is read only when there is a character.
    return LengthWithoutLineEnd(line) == 1 && line[0] == '.';
}

// Only `text` is lowered here: a capital letter in `lowerTag` would never match. An empty tag
// matches every text.
bool StartsWithNoCase(std::string_view text, std::string_view lowerTag)
{
    // Header and capability names are case-insensitive (RFC 5322, 1.2.2; RFC 2449, 6).
    if (text.size() < lowerTag.size()) return false;
    for (size_t i = 0; i < lowerTag.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerTag[i]) return false;
    }
    return true;
}

bool HeaderScan::Add(std::string&& line)
{
    std::string text = std::move(line);
    text.resize(LengthWithoutLineEnd(text));
    // Counted before the line is sorted into a field, so lines of fields that nobody asked for
    // count as well.
    headerBytes_ += text.size() + sizeof(std::string);
    if (!text.empty() && IsBlank(text[0])) {
        // A continuation line (RFC 5322, 2.2.3): unfolding removes only the line break
        // before the blank, so the line is appended as it stands.
        Continue(text);
    } else {
        // Any line that is no continuation ends the current field; otherwise the folded lines of a
        // "To:" after the subject would be added to the subject.
        current_ = Field::None;
        if (StartsWithNoCase(text, "subject:")) {
            // 8 is the length of "subject:"; the blank after the colon stays, so "Subject: Hi"
            // gives " Hi". A later field of the same name replaces the value.
            fields_.subject = text.substr(8);
            current_ = Field::Subject;
        } else if (StartsWithNoCase(text, "from:")) {
            fields_.from = text.substr(5);
            current_ = Field::From;
        } else if (fields_.date && StartsWithNoCase(text, "date:")) {
            *fields_.date = text.substr(5);
            current_ = Field::Date;
        } else if (StartsWithNoCase(text, "message-id:")) {
            messageId_ = text.substr(11);
            current_ = Field::MessageId;
            UpdateMessageId();
        }
    }
    // Tested before the push, because the move takes the text away.
    const bool end = text == ".";
    fields_.header.push_back(std::move(text));
    return end;
}

void HeaderScan::Continue(const std::string& text)
{
    switch (current_) {
        case Field::Subject:
            fields_.subject += text;
            break;
        case Field::From:
            fields_.from += text;
            break;
        // The current field becomes Date only when fields_.date was given, so the pointer is not
        // null here.
        case Field::Date:
            *fields_.date += text;
            break;
        case Field::MessageId:
            // The raw value is kept apart from the published one, so that blanks are skipped and
            // the length is cut on the joined text. An empty "Message-ID:" followed by " <a@b>"
            // thus gives "<a@b>".
            messageId_ += text;
            UpdateMessageId();
            break;
        case Field::None:
            break;
    }
}

void HeaderScan::UpdateMessageId()
{
    // The blank after the colon (or before a folded identifier) is no part of it.
    size_t start = 0;
    while (start < messageId_.size() && IsBlank(messageId_[start])) ++start;
    fields_.messageId = messageId_.substr(start, kMaxMessageIdBytes);
}

}  // namespace ovrilo
