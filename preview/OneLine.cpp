// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/OneLine.h"

QString OneLine(QString text)
{
    // Only blanks, controls and line breaks count: unfolding (RFC 5322, 2.2.3) takes out
    // the line breaks and nothing else, and a Unicode space is a character of the text.
    auto blank = [](QChar c) {
        const char16_t u = c.unicode();
        return u <= 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    QString line;
    line.reserve(text.size());
    bool pending = false;
    for (QChar c : text) {
        if (blank(c)) {
            pending = !line.isEmpty();
            continue;
        }
        if (pending) line.append(u' ');
        pending = false;
        line.append(c);
    }
    return line;
}
