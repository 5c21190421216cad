// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pop3Capabilities.h"

#include <algorithm>

#include "core/Pop3Text.h"

namespace ovrilo {

namespace {

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

void Pop3Capabilities::Add(std::string_view line)
{
    line = line.substr(0, LengthWithoutLineEnd(line));
    // The name runs to the first blank (RFC 2449, 6: one capability a line, name first);
    // the arguments are the blank-separated words after it.
    std::vector<std::string> words;
    const size_t nameEnd = std::min(line.find_first_of(" \r\n"), line.size());
    words.push_back(Upper(line.substr(0, nameEnd)));
    size_t at = nameEnd;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        if (end > at) words.push_back(Upper(line.substr(at, end - at)));
        at = end;
    }
    const std::string& name = words[0];
    if (name == "PIPELINING")
        pipelining = true;
    else if (name == "STLS")
        stls = true;
    else if (name == "TOP")
        top = true;
    else if (name == "UIDL")
        uidl = true;
    else if (name == "USER")
        user = true;
    else if (name == "RESP-CODES")
        respCodes = true;
    else if (name == "LOGIN-DELAY")
        loginDelay = true;
    else if (name == "SASL")
        for (size_t i = 1; i < words.size(); ++i)
            if (!OffersSasl(words[i])) sasl.push_back(words[i]);
}

bool Pop3Capabilities::OffersSasl(std::string_view mechanism) const
{
    const std::string wanted = Upper(mechanism);
    return std::find(sasl.begin(), sasl.end(), wanted) != sasl.end();
}

}  // namespace ovrilo
