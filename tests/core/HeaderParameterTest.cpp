// SPDX-License-Identifier: GPL-3.0-or-later
// Parameters of Content-Type and Content-Disposition values, as mailers write file names.

#include "core/HeaderParameter.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// Checks two header readers: one table of header values runs through ParameterText, and a few
// fixed strings through MediaType. Each row becomes its own test, pairing a value and a parameter
// name with the expected UTF-8 text, so a new mailer quirk needs only a new row.
struct ParameterCase {
    const char* name;
    std::string value;
    const char* parameter;
    // nullopt means the parameter is absent, which the comparison keeps apart from a parameter
    // present with empty text.
    std::optional<std::string> text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParameterCase; otherwise failures dump the row's raw bytes.
void PrintTo(const ParameterCase& c, std::ostream* os)
{
    *os << c.name;
}

// In Rfc2231Sections, pieces 0 and 2 end in * and are percent-decoded in the charset piece 0
// names, while piece 1 is taken literally: E4 B8 AD, "-part", E6 96 87 give 中-part文.pdf.
const ParameterCase kParameterCases[] = {
    {"Token", "attachment; filename=a.pdf", "filename", "a.pdf"},
    {"QuotedWithEscapes", "attachment; filename=\"a \\\"b\\\"; c.pdf\"", "filename",
     "a \"b\"; c.pdf"},
    {"NameIgnoresCase", "text/plain; CharSet=Big5", "charset", "Big5"},
    {"Absent", "text/plain; charset=big5", "name", std::nullopt},
    {"NotConfusedWithLongerName", "x/y; filenames=a; filename=b", "filename", "b"},
    {"EncodedWordsJoined", "application/pdf; name=\"=?big5?B?pKQ=?= =?big5?B?pOU=?=.pdf\"", "name",
     "中文.pdf"},
    {"Rfc2231Charset", "attachment; filename*=UTF-8''%E5%A0%B1%E5%91%8A.pdf", "filename",
     "報告.pdf"},
    {"Rfc2231Big5", "attachment; filename*=big5'zh'%A4%A4%A4%E5.pdf", "filename", "中文.pdf"},
    {"Rfc2231Sections",
     "attachment; filename*0*=UTF-8''%E4%B8%AD; filename*1=\"-part\"; filename*2*=%E6%96%87.pdf",
     "filename", "中-part文.pdf"},
    {"Rfc2231SectionsOutOfOrder", "attachment; filename*1=b.pdf; filename*0=a", "filename",
     "ab.pdf"},
    {"ExtendedWinsOverPlain", "attachment; filename=plain.pdf; filename*=UTF-8''ext.pdf",
     "filename", "ext.pdf"},
    {"CommentsSkipped", "attachment; (note) filename=(x)a.pdf", "filename", "a.pdf"},
    {"RawBig5", "attachment; filename=\"\xA4\xA4.doc\"", "filename", "中.doc"},
    {"FoldedQuotedValue", "attachment; filename=\"long\r\n name.pdf\"", "filename",
     "long name.pdf"},
    {"UnclosedQuote", "attachment; filename=\"cut", "filename", "cut"},
};

class ParameterTextTable : public testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterTextTable, Text)
{
    EXPECT_EQ(ovrilo::ParameterText(GetParam().value, GetParam().parameter), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, ParameterTextTable, testing::ValuesIn(kParameterCases),
                         [](const testing::TestParamInfo<ParameterCase>& info) {
                             // Row names become test names, so they must be unique and hold only
                             // ASCII letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(MediaType, TypeAndSubtypeOrNothing)
{
    EXPECT_EQ(ovrilo::MediaType(" Text/HTML; charset=utf-8"), "text/html");
    EXPECT_EQ(ovrilo::MediaType("multipart / mixed; boundary=x"), "multipart/mixed");
    // Without a slash there is no subtype, so the result is empty rather than "text".
    EXPECT_EQ(ovrilo::MediaType("text; charset=us-ascii"), "");
    EXPECT_EQ(ovrilo::MediaType("application-x-gzip; name=a.gz"), "");
    EXPECT_EQ(ovrilo::MediaType(""), "");
}

}  // namespace
