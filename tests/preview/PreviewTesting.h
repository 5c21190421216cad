// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the preview tests share: texts written as UTF-8 in the source, as the test wants
// them and as another charset would carry them.

#include <iconv.h>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <cstring>

namespace previewtest {

inline QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The test's own text in another charset, written as UTF-8 in the source.
inline QByteArray In(const char* charset, const char* utf8)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    QByteArray out(static_cast<qsizetype>(strlen(utf8) * 4 + 16), '\0');
    char* in = const_cast<char*>(utf8);
    size_t inLeft = strlen(utf8);
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1)) << charset;
    iconv_close(cd);
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

}  // namespace previewtest
