// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CharsetLabel.h"

#include <algorithm>
#include <iterator>

namespace ovrilo {

namespace {

// Resolves a charset label in two steps: the label is trimmed and lower-cased, then looked up by
// binary search in a table sorted at compile time. The converter cell of the row found decides the
// kind of the result: an empty cell and two reserved names select special kinds, and any other
// text is passed on as an iconv name.
struct LabelRow {
    std::string_view label;
    std::string_view converter;
};

constexpr LabelRow kLabels[] = {
#include "core/CharsetLabelTable.inc"
};

// The search compares bytes, so a row out of byte order could be missed. Labels must also be lower
// case, since the name looked up has its capitals folded.
static_assert(std::is_sorted(std::begin(kLabels), std::end(kLabels),
                             [](const LabelRow& a, const LabelRow& b) {
                                 return a.label < b.label;
                             }),
              "the lookup halves the table");

// Names in the table that no iconv converter has.
constexpr std::string_view kHzName = "HZ";
constexpr std::string_view kUndecodableName = "REPLACEMENT";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string Normalized(std::string_view label)
{
    while (!label.empty() && IsBlank(label.front())) label.remove_prefix(1);
    while (!label.empty() && IsBlank(label.back())) label.remove_suffix(1);
    std::string name(label);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

CharsetConverter ResolveCharset(std::string_view label)
{
    std::string name = Normalized(label);
    const auto row = std::lower_bound(
        std::begin(kLabels), std::end(kLabels), name,
        [](const LabelRow& r, const std::string& n) { return r.label < std::string_view(n); });
    // lower_bound gives the first row not less than the name, which may be the end or a different
    // label, so both are tested.
    if (row == std::end(kLabels) || row->label != name)
        return {CharsetConverter::Kind::Unknown, std::move(name)};
    if (row->converter.empty()) return {CharsetConverter::Kind::Local, {}};
    if (row->converter == kHzName) return {CharsetConverter::Kind::Hz, {}};
    if (row->converter == kUndecodableName) return {CharsetConverter::Kind::Undecodable, {}};
    return {CharsetConverter::Kind::Iconv, std::string(row->converter)};
}

}  // namespace ovrilo
