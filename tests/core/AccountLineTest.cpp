// SPDX-License-Identifier: GPL-3.0-or-later
// How the bytes of the account file become lines, items and fields.

#include "core/AccountFile.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using ovrilo::AccountFieldOfLine;
using ovrilo::SplitCommaText;
using ovrilo::SplitLines;
using ovrilo::ToMemoText;

namespace {

using Lines = std::vector<std::string>;

// Every byte of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N])
{
    // N counts the NUL that closes the literal, hence N - 1. Bytes("\0a") has N = 3 and gives two
    // bytes, where a plain conversion to std::string would stop at once and give none.
    return std::string(s, N - 1);
}

// What asking for one field gives: its text, or the list-index failure.
struct Field {
    // When set, EListError is expected and `text` is not looked at.
    bool fails = false;
    std::string text;
};
Field F(std::string text)
{
    return {false, std::move(text)};
}
const Field kFails{true, {}};

// One line with both views of it: the full list of items, and what asking for fields 0 to 3 gives.
struct FieldCase {
    const char* name;
    std::string line;
    Lines items;  // of the line after ";" became ","
    Field fields[4];
};

// Test listings show the row name, not the bytes of the row.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fields 0 to 2 fail when the line has too few items, while a missing field 3, the password, is
// empty text. Unquoted blanks separate too, so they shift the fields: "Home office;mailhost;joe;P"
// has five items, field 1 is "office", field 3 is "joe", and "P" is out of reach. One separator at
// the end adds nothing, two add one empty item. An unclosed quote swallows the rest of the line
// into a single item.
const FieldCase kFieldCases[] = {
    {"Semicolons",
     "Home;mailhost;joe;P",
     {"Home", "mailhost", "joe", "P"},
     {F("Home"), F("mailhost"), F("joe"), F("P")}},
    {"Commas",
     "Home,mailhost,joe,P",
     {"Home", "mailhost", "joe", "P"},
     {F("Home"), F("mailhost"), F("joe"), F("P")}},
    {"NoPassword",
     "Home;mailhost;joe",
     {"Home", "mailhost", "joe"},
     {F("Home"), F("mailhost"), F("joe"), F("")}},
    {"FinalSeparatorAddsNothing",
     "Home;mailhost;joe;",
     {"Home", "mailhost", "joe"},
     {F("Home"), F("mailhost"), F("joe"), F("")}},
    {"TwoFinalSeparatorsGiveEmptyItem",
     "Home;mailhost;joe;;",
     {"Home", "mailhost", "joe", ""},
     {F("Home"), F("mailhost"), F("joe"), F("")}},
    {"BlankSplitsUnquotedField",
     "Home office;mailhost;joe;P",
     {"Home", "office", "mailhost", "joe", "P"},
     {F("Home"), F("office"), F("mailhost"), F("joe")}},
    {"TabSplitsUnquotedField",
     "Home\tx;mailhost;joe;P",
     {"Home", "x", "mailhost", "joe", "P"},
     {F("Home"), F("x"), F("mailhost"), F("joe")}},
    {"QuotedBlank",
     "\"Home office\";mailhost;joe;P",
     {"Home office", "mailhost", "joe", "P"},
     {F("Home office"), F("mailhost"), F("joe"), F("P")}},
    {"BlanksAroundSeparatorsDropped",
     " Home ; mailhost ;joe;P  ",
     {"Home", "mailhost", "joe", "P"},
     {F("Home"), F("mailhost"), F("joe"), F("P")}},
    {"EmptyHost", "Home;;joe;P", {"Home", "", "joe", "P"}, {F("Home"), F(""), F("joe"), F("P")}},
    {"EmptyName",
     ";mailhost;joe;P",
     {"", "mailhost", "joe", "P"},
     {F(""), F("mailhost"), F("joe"), F("P")}},
    {"SemicolonInQuotesBecomesComma",
     "\"a;b\";mailhost;joe;P",
     {"a,b", "mailhost", "joe", "P"},
     {F("a,b"), F("mailhost"), F("joe"), F("P")}},
    {"DoubledQuoteInQuotes",
     "\"say \"\"hi\"\"\";mailhost;joe;P",
     {"say \"hi\"", "mailhost", "joe", "P"},
     {F("say \"hi\""), F("mailhost"), F("joe"), F("P")}},
    {"TextBehindClosingQuoteIsNewItem",
     "\"Home\"x;mailhost;joe;P",
     {"Home", "x", "mailhost", "joe", "P"},
     {F("Home"), F("x"), F("mailhost"), F("joe")}},
    {"QuoteInsideUnquotedItem",
     "Ho\"me;mailhost;joe;P",
     {"Ho\"me", "mailhost", "joe", "P"},
     {F("Ho\"me"), F("mailhost"), F("joe"), F("P")}},
    {"NoClosingQuote",
     "\"Home;mailhost;joe;P",
     {"Home,mailhost,joe,P"},
     {F("Home,mailhost,joe,P"), kFails, kFails, F("")}},
    {"ExtraItemIgnored",
     "Home;mailhost;joe;P;extra",
     {"Home", "mailhost", "joe", "P", "extra"},
     {F("Home"), F("mailhost"), F("joe"), F("P")}},
    {"TwoItems", "Home;mailhost", {"Home", "mailhost"}, {F("Home"), F("mailhost"), kFails, F("")}},
    {"OneItem", "Home", {"Home"}, {F("Home"), kFails, kFails, F("")}},
    {"EmptyLine", "", {}, {kFails, kFails, kFails, F("")}},
    {"BlanksOnly", " \t ", {}, {kFails, kFails, kFails, F("")}},
    // Big5 text: no trail byte is a separator, so a name in Chinese stays whole.
    {"Big5Name",
     "\xA4\xA4\xA4\xE5;mailhost;joe;P",
     {"\xA4\xA4\xA4\xE5", "mailhost", "joe", "P"},
     {F("\xA4\xA4\xA4\xE5"), F("mailhost"), F("joe"), F("P")}},
};

class AccountFieldTable : public testing::TestWithParam<FieldCase> {};

TEST_P(AccountFieldTable, ItemsAndEveryField)
{
    const FieldCase& c = GetParam();
    // SplitCommaText is given commas only, so the change of separator is made here. It does not
    // look at quotes, which is why the row with "a;b" in quotes expects "a,b".
    std::string commaLine = c.line;
    for (char& ch : commaLine)
        if (ch == ';') ch = ',';
    EXPECT_EQ(SplitCommaText(commaLine), c.items);

    // The fields are asked of the original line, semicolons included, because AccountFieldOfLine
    // has to deal with both separators itself.
    for (int field = 0; field < 4; ++field) {
        // Adds the field number to a failure message, which would otherwise name only the row.
        SCOPED_TRACE("field " + std::to_string(field));
        const Field& want = c.fields[field];
        if (want.fails) {
            // Caught by hand and not with EXPECT_THROW, because the message is checked as well as
            // the type.
            try {
                AccountFieldOfLine(c.line, field);
                ADD_FAILURE() << "no failure";
            } catch (const EListError& e) {
                EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(field) + ")");
            }
        } else {
            EXPECT_EQ(AccountFieldOfLine(c.line, field), want.text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, AccountFieldTable, testing::ValuesIn(kFieldCases),
                         [](const testing::TestParamInfo<FieldCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants each one unique, so a new row needs such a name.
                             return std::string(info.param.name);
                         });

TEST(AccountField, OutOfRangeIndexNamesTheIndex)
{
    EXPECT_THROW(
        {
            try {
                AccountFieldOfLine("Home;mailhost;joe;P", -1);
            } catch (const EListError& e) {
                EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
                // Thrown again after the message was checked, so that the EXPECT_THROW around it
                // can check the type.
                throw;
            }
        },
        EListError);
    // Four items have the indexes 0 to 3, so 5 is past the end; the empty text given for a missing
    // password must not reach this far.
    EXPECT_THROW(AccountFieldOfLine("Home;mailhost;joe;P", 5), EListError);
    // Field 3 of a short line is empty, but only field 3.
    EXPECT_THROW(AccountFieldOfLine("Home", 4), EListError);
}

TEST(CommaText, SeparatorRules)
{
    // A comma at the start has an empty item before it, unlike one at the end, which has none
    // behind it.
    EXPECT_EQ(SplitCommaText(",a"), (Lines{"", "a"}));
    // Blanks around a comma are dropped, so only the emptiness between the two commas remains, as
    // an item of its own.
    EXPECT_EQ(SplitCommaText("a , , b"), (Lines{"a", "", "b"}));
    EXPECT_EQ(SplitCommaText("a,"), (Lines{"a"}));
    // Control bytes count as blanks: 0x01 is skipped at the start and 0x1F separates the items.
    // The literal is in pieces because "\x01a" would be read as the single byte 0x1A.
    EXPECT_EQ(SplitCommaText("\x01"
                             "a\x1f"
                             "b "),
              (Lines{"a", "b"}));
    // An empty pair of quotes is one empty item, whereas an empty line has no items at all.
    EXPECT_EQ(SplitCommaText("\"\""), (Lines{""}));
    // After the opening quote comes a, then a doubled quote that stands for one, then the closing
    // quote.
    EXPECT_EQ(SplitCommaText("\"a\"\"\""), (Lines{"a\""}));
    EXPECT_EQ(SplitCommaText("\"a\"\""), (Lines{"a\""}));  // unclosed after a pair
    // The quote opens an item and the text ends there: one empty item and no failure.
    EXPECT_EQ(SplitCommaText("\""), (Lines{""}));
    // Bytes from 0x80 up are no blanks.
    EXPECT_EQ(SplitCommaText("a\xA0"
                             "b"),
              (Lines{"a\xA0"
                     "b"}));
}

struct LinesCase {
    const char* name;
    std::string text;
    Lines lines;
};

// Test listings show the row name, not the bytes of the row.
void PrintTo(const LinesCase& c, std::ostream* os)
{
    *os << c.name;
}

// A line end closes a line and does not open another, so "a\r\n" is one line and only a second CR
// LF adds an empty one. CR LF counts as one end, LF CR as two. A NUL ends the whole text and not
// just its line: in the row with the NUL in the middle, "d;h;u" is lost too.
const LinesCase kLinesCases[] = {
    {"Empty", "", {}},
    {"CrLf", "a;h;u;p\r\nb;h;u\r\n", {"a;h;u;p", "b;h;u"}},
    {"LfOnly", "a;h;u;p\nb;h;u\n", {"a;h;u;p", "b;h;u"}},
    {"CrOnly", "a;h;u;p\rb;h;u\r", {"a;h;u;p", "b;h;u"}},
    {"LastLineWithoutEnd", "a\r\nb", {"a", "b"}},
    {"TwoCrLfAtEndGiveEmptyLastLine", "a\r\n\r\n", {"a", ""}},
    {"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
    {"LineEndOnly", "\r\n", {""}},
    {"NulEndsText", Bytes("a\r\nb\0c\r\nd"), {"a", "b"}},
    {"NulAtStart", Bytes("\0a"), {}},
    {"NulEndsLineInTheMiddle", Bytes("a;h;u\r\nb;h\0;c\r\nd;h;u"), {"a;h;u", "b;h"}},
    {"MixedEnds", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
};

class SplitLinesTable : public testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesTable, Lines)
{
    EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitLinesTable, testing::ValuesIn(kLinesCases),
                         [](const testing::TestParamInfo<LinesCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SplitLines, OverLongLineIsKeptWhole)
{
    // Three times kMaxAccountLineBytes, to show that the splitting neither cuts such a line nor
    // breaks it in two.
    const std::string longLine(ovrilo::kMaxAccountLineBytes * 3, 'x');
    EXPECT_EQ(SplitLines("a\r\n" + longLine + "\r\nb"), (Lines{"a", longLine, "b"}));
    // The password behind the very long name is still found.
    EXPECT_EQ(AccountFieldOfLine(longLine + ";h;u;p", 3), "p");
}

// A blank line at the end of the file counts as a line but has no items, so even its name cannot
// be asked for. Code that walks over the lines must expect this failure.
TEST(SplitLines, EmptyLastLineFailsFieldZero)
{
    const Lines lines = SplitLines("Home;mailhost;joe;P\r\n\r\n");
    // Stops the test if the count is wrong, since lines[1] would otherwise be read past the end.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(AccountFieldOfLine(lines[0], 0), "Home");
    EXPECT_THROW(AccountFieldOfLine(lines[1], 0), EListError);
}

// Line ends are recognised as in SplitLines, but a NUL does not end the text here.
TEST(MemoText, LineEndsBecomeCrLf)
{
    EXPECT_EQ(ToMemoText("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(ToMemoText("a\rb"), "a\r\nb");
    // Text that already has CR LF comes out the same, so a repeated load and save does not add
    // line ends.
    EXPECT_EQ(ToMemoText("a\r\nb\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(ToMemoText("a\n\rb"), "a\r\n\r\nb");
    // LF and then CR LF are two ends, not three: the CR belongs to the LF behind it.
    EXPECT_EQ(ToMemoText("a\n\r\nb"), "a\r\n\r\nb");
    // A NUL stays, and so does everything after it: the editor shows it all.
    EXPECT_EQ(ToMemoText(Bytes("a\nb\0c\n")), Bytes("a\r\nb\0c\r\n"));
    EXPECT_EQ(ToMemoText(""), "");
    // Big5 bytes pass untouched.
    EXPECT_EQ(ToMemoText("\xA4\xA4\n"), "\xA4\xA4\r\n");
}

}  // namespace
