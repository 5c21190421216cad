// SPDX-License-Identifier: GPL-3.0-or-later
// NthWord cuts every reply line of the POP3 client into fields: checked against a plain
// split, for every field number around the real ones. Input: one byte for the
// delimiter, then the text.

#include "FuzzCheck.h"
#include "net/Psock.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, char delimiter)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == delimiter)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string text(fuzz::AsText(data + 1, size - 1));
    const std::vector<std::string> fields = Split(text, delimiter);
    const int count = text.empty() ? 0 : static_cast<int>(fields.size());

    fuzz::Require(NthWord(text, delimiter, 0).empty(), "field 0 is empty");
    fuzz::Require(NthWord(text, delimiter, -1).empty(), "a negative field is empty");
    fuzz::Require(NthWord(text, delimiter, count + 1).empty(), "a field beyond the last is empty");
    std::string joined;
    for (int n = 1; n <= count; ++n) {
        const std::string field = NthWord(text, delimiter, n);
        fuzz::Require(field == fields[static_cast<size_t>(n - 1)], "field n is the n-th piece");
        if (n > 1) joined.push_back(delimiter);
        joined += field;
    }
    fuzz::Require(joined == text, "the fields and delimiters give the text back");
    return 0;
}
