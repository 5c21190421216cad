// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Charset labels as mail programs write them, resolved to the converter that reads the
// bytes: the label table of the WHATWG Encoding Standard (shared by browsers and mail
// programs) plus the labels mailers write that it leaves out.

#include <string>
#include <string_view>

namespace ovrilo {

struct CharsetConverter {
    enum class Kind {
        Local,        // the bytes are kept: Big5 and its aliases, "x-user-defined"
        Iconv,        // name is the glibc iconv converter
        Hz,           // HZ (RFC 1843), which glibc lacks
        Undecodable,  // the label "replacement": the text is declared unreadable
        Unknown,      // no label of the table; name is the label, trimmed, lower case
    };
    Kind kind = Kind::Unknown;
    std::string name;

    // Two labels of the same converter read bytes the same way ("gb2312" and "GBK",
    // "utf8" and "UTF-8"), so their bytes may be joined before they are read.
    bool operator==(const CharsetConverter&) const = default;
};

// Letter case and surrounding blanks (space, TAB, CR, LF, FF) do not count.
CharsetConverter ResolveCharset(std::string_view label);

}  // namespace ovrilo
