// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UnfoldedHeader.h"

namespace ovrilo {

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A field name (RFC 5322, 3.6.8): printable ASCII but the colon, at least one byte.
bool IsFieldName(std::string_view name)
{
    if (name.empty()) return false;
    for (char c : name)
        if (c <= ' ' || c > '~') return false;
    return true;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::vector<UnfoldedField> UnfoldHeader(const std::vector<std::string>& headerLines)
{
    std::vector<UnfoldedField> fields;
    bool open = false;  // whether a continuation line belongs to fields.back()
    for (const std::string& stored : headerLines) {
        std::string_view line = stored;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line == "." || line.empty()) break;
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
        if (line[0] == ' ' || line[0] == '\t') {
            if (open) fields.back().value += line;
            continue;
        }
        const size_t colon = line.find(':');
        // Some mailers write a blank before the colon (obsolete syntax, RFC 5322, 4.5).
        std::string_view name =
            colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        open = IsFieldName(name);
        if (open) fields.push_back({std::string(name), std::string(line.substr(colon + 1))});
    }
    return fields;
}

}  // namespace ovrilo
