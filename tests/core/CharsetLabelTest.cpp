// SPDX-License-Identifier: GPL-3.0-or-later
// Charset labels as mailers write them: every label of the web's encoding table, read
// by the decoder through an encoded word.

#include "core/CharsetLabel.h"
#include "core/HeaderWord.h"
#include "tests/core/QEncoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using ovrilo::CharsetConverter;
using ovrilo::ResolveCharset;

namespace {

// One encoding and all its labels. The probe is a character Big5 holds, in the bytes
// of that encoding, so a recognised label gives other bytes than a label kept raw.
struct LabelFamily {
    const char* name;
    std::string probe;
    std::string big5;
    std::vector<const char*> labels;
};

void PrintTo(const LabelFamily& f, std::ostream* os)
{
    *os << f.name;
}

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Rows: the encodings of the WHATWG Encoding Standard with every label it gives them,
// grouped by the converter they share here, plus the labels mailers write beyond it
// (cp936, ms950, utf-7, ...). ISO-8859-6 holds no character Big5 has: its Arabic letter
// becomes "?", where an unrecognised label would keep the byte.
const LabelFamily kFamilies[] = {
    {"Ibm866", "\xF8", "\xA2\x58", {"866", "cp866", "csibm866", "ibm866"}},
    {"Windows1252Latin1Ascii",
     "\xD7",
     "\xA1\xD1",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin-1",
      "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
    {"ArabicAlefHasNoBig5Place",
     "\xC7",
     "?",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
      "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
      "iso_8859-6", "iso_8859-6:1987"}},
    {"Big5AndUserDefinedKeepBytes",
     "\xA4\xA4\xFF",
     "\xA4\xA4\xFF",
     {"big5", "big5-hkscs", "big5hkscs", "cn-big5", "cp950", "csbig5", "ms950", "windows-950",
      "x-big5", "x-user-defined", "x-windows-950", "x-x-big5"}},
    {"GbkAndGb18030FourByte",
     "\x81\x36\xA6\x34",
     "\xA1\x45",
     {"chinese", "cp936", "csgb2312", "csiso58gb231280", "gb18030", "gb2312", "gb_2312",
      "gb_2312-80", "gbk", "iso-ir-58", "ms936", "windows-936", "x-gbk"}},
    {"Windows1250", "\xD7", "\xA1\xD1", {"cp1250", "windows-1250", "x-cp1250"}},
    {"Windows1251", "\xB0", "\xA2\x58", {"cp1251", "windows-1251", "x-cp1251"}},
    {"Windows1253", "\xB0", "\xA2\x58", {"cp1253", "windows-1253", "x-cp1253"}},
    {"Windows1254",
     "\xD7",
     "\xA1\xD1",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"Windows1255", "\xAA", "\xA1\xD1", {"cp1255", "windows-1255", "x-cp1255"}},
    {"Windows1256", "\xD7", "\xA1\xD1", {"cp1256", "windows-1256", "x-cp1256"}},
    {"Windows1257", "\xD7", "\xA1\xD1", {"cp1257", "windows-1257", "x-cp1257"}},
    {"Windows1258", "\xD7", "\xA1\xD1", {"cp1258", "windows-1258", "x-cp1258"}},
    {"EucKrUnifiedHangul",
     "\xF1\xE9",
     "\xA4\xA4",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    {"EucJp", "\xC3\xE6", "\xA4\xA4", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"Iso2022Jp", "\x1B$B\x43\x66\x1B(B", "\xA4\xA4", {"csiso2022jp", "iso-2022-jp"}},
    {"Iso2022Kr", "\x1B$)C\x0Eqi\x0F", "\xA4\xA4", {"csiso2022kr", "iso-2022-kr"}},
    {"Hebrew",
     "\xAA",
     "\xA1\xD1",
     {"csiso88598e", "csiso88598i", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e",
      "iso-8859-8-i", "iso-ir-138", "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988",
      "logical", "visual"}},
    {"Latin2",
     "\xD7",
     "\xA1\xD1",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {"Latin3",
     "\xD7",
     "\xA1\xD1",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
      "iso_8859-3:1988", "l3", "latin3"}},
    {"Latin4",
     "\xD7",
     "\xA1\xD1",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
      "iso_8859-4:1988", "l4", "latin4"}},
    {"Latin6",
     "\xB0",
     "\xA2\x58",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"Latin9",
     "\xD7",
     "\xA1\xD1",
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"Cyrillic",
     "\xFD",
     "\xA1\xB1",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
      "iso_8859-5", "iso_8859-5:1988"}},
    {"Greek",
     "\xB0",
     "\xA2\x58",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
      "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"Koi8R", "\x9C", "\xA2\x58", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"MacRoman", "\xA1", "\xA2\x58", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"ShiftJis",
     "\x92\x86",
     "\xA4\xA4",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {"Utf16Le",
     "\x2D\x4E",
     "\xA4\xA4",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"Utf7",
     "+Ti0-",
     "\xA4\xA4",
     {"csunicode11utf7", "unicode-1-1-utf-7", "unicode-2-0-utf-7", "utf-7", "x-unicode-2-0-utf-7"}},
    {"Thai",
     "\x85",
     "\xA1\x4B",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"HzGb2312", "~{VP~}", "\xA4\xA4", {"hz-gb-2312"}},
    {"Iso2022Cn", "\x1B$)A\x0EVP\x0F", "\xA4\xA4", {"iso-2022-cn"}},
    {"Iso2022CnExt", "\x1B$)A\x0EVP\x0F", "\xA4\xA4", {"iso-2022-cn-ext"}},
    {"Latin7", "\xD7", "\xA1\xD1", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"Latin8", "\xA7", "\xA1\xB1", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"Latin10", "\xB0", "\xA2\x58", {"iso-8859-16"}},
    {"Koi8U", "\x9C", "\xA2\x58", {"koi8-ru", "koi8-u"}},
    {"Replacement", "\xA4\xA4", "?", {"replacement"}},
    {"Utf8",
     "\xE4\xB8\xAD",
     "\xA4\xA4",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"Utf16Be", "\x4E\x2D", "\xA4\xA4", {"unicodefffe", "utf-16be"}},
    {"MacCyrillic", "\xA1", "\xA2\x58", {"x-mac-cyrillic", "x-mac-ukrainian"}},
};

class CharsetLabelFamily : public testing::TestWithParam<LabelFamily> {};

TEST_P(CharsetLabelFamily, EveryLabelIsRead)
{
    const LabelFamily& f = GetParam();
    const CharsetConverter first = ResolveCharset(f.labels.front());
    for (const char* label : f.labels) {
        SCOPED_TRACE(label);
        const CharsetConverter c = ResolveCharset(label);
        EXPECT_NE(c.kind, CharsetConverter::Kind::Unknown);
        EXPECT_EQ(c, first);
        EXPECT_EQ(ResolveCharset(" \t" + Upper(label) + "\r\n\f"), c);
        const std::string q = "?Q?" + QEncoded(f.probe) + "?=";
        EXPECT_EQ(DecodeHeaderWord("=?" + std::string(label) + q), f.big5);
        EXPECT_EQ(DecodeHeaderWord("=?" + Upper(label) + q), f.big5);
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, CharsetLabelFamily, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<LabelFamily>& info) {
                             return std::string(info.param.name);
                         });

TEST(CharsetLabel, NamesOutsideTheTable)
{
    // Unknown names stay unknown, spelled as given apart from case and blanks; so do
    // labels of the table with something more than blanks around them.
    EXPECT_EQ(ResolveCharset(" X-Unknown "),
              (CharsetConverter{CharsetConverter::Kind::Unknown, "x-unknown"}));
    for (const char* name : {"", "utf-8x", "utf 8", "latin 1", "gb2312 x", "\vutf-8"})
        EXPECT_EQ(ResolveCharset(name).kind, CharsetConverter::Kind::Unknown) << name;
}

// Mail labelled as the older, narrower charsets routinely carries the characters of the
// later supersets: GBK's 丟 (81 47) under gb2312, and all the names of the family read it.
class GbFamilyLabel : public testing::TestWithParam<const char*> {};

TEST_P(GbFamilyLabel, ReadsGbkCharacters)
{
    EXPECT_EQ(DecodeHeaderWord(std::string("=?") + GetParam() + "?B?gUc=?="), "\xA5\xE1");
}

INSTANTIATE_TEST_SUITE_P(Labels, GbFamilyLabel,
                         testing::Values("gb2312", "GB2312", "gbk", "x-gbk", "cp936", "gb18030",
                                         "GB_2312-80", "chinese"));

TEST(CharsetLabel, ByteOrderMarks)
{
    // A byte-order mark decides the byte order of a UTF-16 label and is no character;
    // a UTF-8 one shows nothing either.
    EXPECT_EQ(DecodeHeaderWord("=?utf-16?Q?=FE=FFN-?="), "\xA4\xA4");
    EXPECT_EQ(DecodeHeaderWord("=?utf-16be?Q?=FF=FE-N?="), "\xA4\xA4");
    EXPECT_EQ(DecodeHeaderWord("=?utf-16?Q?=FF=FE-N?="), "\xA4\xA4");
    EXPECT_EQ(DecodeHeaderWord("=?utf-8?Q?=EF=BB=BF=E4=B8=AD?="), "\xA4\xA4");
    EXPECT_EQ(DecodeHeaderWord("=?utf-16be?Q?=FE=FF?="), "");
}

TEST(CharsetLabel, HzEscapes)
{
    // "~~" is a tilde, "~" before a line end joins the lines, a lone "~" stays.
    EXPECT_EQ(DecodeHeaderWord("=?hz-gb-2312?Q?a~~b~{VP~}c~x?="),
              "a~b\xA4\xA4"
              "c~x");
    EXPECT_EQ(DecodeHeaderWord("=?hz-gb-2312?Q?a~=0Ab?="), "ab");
    // Cut off inside a character or before "~}": what is there is read, nothing more.
    EXPECT_EQ(DecodeHeaderWord("=?hz-gb-2312?Q?~{V?="), "V");
    EXPECT_EQ(DecodeHeaderWord("=?hz-gb-2312?Q?~{VP?="), "\xA4\xA4");
    EXPECT_EQ(DecodeHeaderWord("=?hz-gb-2312?Q?~?="), "~");
}

}  // namespace
