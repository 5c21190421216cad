// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MessageHead.h"

namespace ovrilo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The line at `at` without its line end, and where the next line starts.
std::string_view LineAt(std::string_view text, size_t at, size_t& next)
{
    const size_t lf = text.find('\n', at);
    next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(at, next - at);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// A field name is printable ASCII without ":" (RFC 5322, 2.2); blanks between the name
// and the colon are the obsolete form (4.5) that old mailers still write.
std::optional<size_t> ColonOfField(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
    if (i == 0) return std::nullopt;
    size_t colon = i;
    while (colon < line.size() && IsBlank(line[colon])) ++colon;
    if (colon >= line.size() || line[colon] != ':') return std::nullopt;
    return colon;
}

}  // namespace

MessageHead ReadMessageHead(std::string_view message)
{
    MessageHead head;
    size_t at = message.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    size_t next = 0;
    // An mbox separator line in front of the header, as files of saved mail have it.
    if (message.substr(at).starts_with("From ")) {
        LineAt(message, at, next);
        at = next;
    }
    // Lines that begin with a blank before the first field continue nothing.
    while (at < message.size()) {
        const std::string_view line = LineAt(message, at, next);
        if (line.empty() || !IsBlank(line[0])) break;
        at = next;
    }
    head.headStart = head.headEnd = head.bodyStart = at;
    while (at < message.size()) {
        const std::string_view line = LineAt(message, at, next);
        if (line.empty()) {
            head.emptyLineSeen = true;
            head.bodyStart = next;
            return head;
        }
        if (IsBlank(line[0]) && !head.fields.empty()) {
            head.fields.back().value.append(line);
        } else if (const std::optional<size_t> colon = ColonOfField(line)) {
            std::string_view name = line.substr(0, *colon);
            while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
            head.fields.push_back({std::string(name), std::string(line.substr(*colon + 1))});
        } else {
            break;  // the body, without the empty line in front of it
        }
        at = head.headEnd = next;
    }
    head.bodyStart = at;
    return head;
}

std::optional<std::string> FieldValue(const MessageHead& head, std::string_view name)
{
    for (const MessageHeadField& field : head.fields)
        if (SameNoCase(field.name, name)) return field.value;
    return std::nullopt;
}

}  // namespace ovrilo
