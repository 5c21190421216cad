// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes bytes in the Q encoding of RFC 2047, every byte as =XX, for test inputs and for
// failure messages that must show bytes unambiguously.

#include <string>

inline std::string QEncoded(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back('=');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}
