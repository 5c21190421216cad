// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Errors.h"
#include "core/IntText.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using ovrilo::ParseInt32;
using ovrilo::StrToInt;

namespace {

// A row whose value is nullopt expects a refusal. The text is a std::string so that it can carry a
// NUL byte.
struct IntCase {
    const char* name;
    std::string text;
    std::optional<int32_t> value;
};

// Test listings show the row name, not the bytes of the row.
void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << c.name;
}

// Spaces may stand before the sign but nowhere else, and a tab is refused even there. The
// EmbeddedNul row passes the length 3 because a plain literal would end at the NUL, and splits the
// literal so that "\0" and "2" are not read as one octal escape.
const IntCase kIntCases[] = {
    {"Zero", "0", 0},
    {"Plain", "42", 42},
    {"LeadingZeros", "007", 7},
    {"Plus", "+5", 5},
    {"Minus", "-5", -5},
    {"LeadingSpaces", "   12", 12},
    {"SpacesBeforeSign", "  -3", -3},
    {"Highest", "2147483647", 2147483647},
    {"Lowest", "-2147483648", INT32_MIN},
    {"JustAboveHighest", "2147483648", std::nullopt},
    {"JustBelowLowest", "-2147483649", std::nullopt},
    {"HugeNumber", "99999999999999999999999", std::nullopt},
    {"Empty", "", std::nullopt},
    {"SpacesOnly", "   ", std::nullopt},
    {"SignOnly", "-", std::nullopt},
    {"TwoSigns", "+-1", std::nullopt},
    {"SpaceAfterSign", "- 1", std::nullopt},
    {"TrailingSpace", "1 ", std::nullopt},
    {"TrailingLetter", "12a", std::nullopt},
    {"LeadingTab", "\t1", std::nullopt},
    {"Hex", "0x10", std::nullopt},
    {"Decimal", "1.5", std::nullopt},
    {"EmbeddedNul",
     std::string("1\0"
                 "2",
                 3),
     std::nullopt},
};

class ParseInt32Table : public testing::TestWithParam<IntCase> {};

TEST_P(ParseInt32Table, Value)
{
    // Comparing optionals checks refusal and value at once, since nullopt equals only nullopt.
    EXPECT_EQ(ParseInt32(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseInt32Table, testing::ValuesIn(kIntCases),
                         [](const testing::TestParamInfo<IntCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(StrToInt, ValueOrConvertError)
{
    EXPECT_EQ(StrToInt(" -17"), -17);
    try {
        StrToInt("12x");
        // Reached only when StrToInt returned. EXPECT_THROW alone would not let the message be
        // checked.
        ADD_FAILURE() << "no failure";
    } catch (const EConvertError& e) {
        // The message quotes the whole text, not just the letter that spoiled it.
        EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt(""), EConvertError);
}

}  // namespace
