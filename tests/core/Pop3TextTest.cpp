// SPDX-License-Identifier: GPL-3.0-or-later
// The text rules of POP3 replies, apart from any connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Pop3Text.h"

namespace {

// The two flags are the expected answers of two separate functions run on the same reply; both are
// false for an error reply or plain text.
struct ReplyCase {
    const char* name;
    std::string reply;
    bool positive;
    bool endLine;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// "+OK" counts anywhere in the first blank-separated field, in capitals only: "x+OKx rest" is
// positive, while " +OK" is not, as its first field is empty. The end line is one point followed
// by nothing, LF or CR LF. A CR alone does not complete it, and ".." is a line of text whose point
// was doubled by the server.
const ReplyCase kReplyCases[] = {
    {"ok_with_text", "+OK 2 320\r\n", true, false},
    {"ok_alone_with_line_end", "+OK\r\n", true, false},
    {"ok_with_bare_lf", "+OK\n", true, false},
    {"ok_inside_the_first_field", "x+OKx rest\r\n", true, false},
    {"ok_only_in_a_later_field", "-ERR +OK\r\n", false, false},
    {"err", "-ERR no such message\r\n", false, false},
    {"lowercase_is_no_ok", "+ok\r\n", false, false},
    {"empty", "", false, false},
    {"blank_first", " +OK\r\n", false, false},
    {"end_line", ".\r\n", false, true},
    {"end_line_bare_lf", ".\n", false, true},
    {"end_line_without_line_end", ".", false, true},
    {"doubled_point_is_no_end", "..\r\n", false, false},
    {"point_and_text_is_no_end", ".x\r\n", false, false},
    {"point_with_cr_only_is_no_end", ".\r", false, false},
};

class ReplyRules : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyRules, PositiveAndEndLine)
{
    const ReplyCase& c = GetParam();
    EXPECT_EQ(ovrilo::IsPositiveReply(c.reply), c.positive);
    EXPECT_EQ(ovrilo::IsEndLine(c.reply), c.endLine);
}

INSTANTIATE_TEST_SUITE_P(, ReplyRules, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three strings are what the scan must have collected once all lines are added.
struct ScanCase {
    const char* name;
    std::vector<std::string> lines;  // as read, the last one "."
    std::string subject, from, messageId;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

// Subject and From keep the blank after the colon, while the message id loses its leading blanks,
// even when it starts on a folded line. A continuation belongs to the field above it, so "
// Subject: no" under Received sets nothing. A later field of the same name replaces the earlier
// value: "a" and then "b" leaves " b". An id of 300 bytes is cut to kMaxMessageIdBytes.
const ScanCase kScanCases[] = {
    {"plain_fields",
     {"Subject: hello\r\n", "From: a@b\r\n", "Message-ID: <1@x>\r\n", "\r\n", ".\r\n"},
     " hello",
     " a@b",
     "<1@x>"},
    {"names_without_case",
     {"SUBJECT:x\r\n", "from:y\r\n", "Message-Id:   <2@x>\r\n", ".\r\n"},
     "x",
     "y",
     "<2@x>"},
    {"folded_values_keep_the_blank",
     {"Subject: one\r\n", "\ttwo\r\n", "Message-ID:\r\n", " <3@x>\r\n", ".\r\n"},
     " one\ttwo",
     "",
     "<3@x>"},
    {"continuation_of_another_field_is_ignored",
     {"Received: x\r\n", " Subject: no\r\n", ".\r\n"},
     "",
     "",
     ""},
    {"bare_lf_lines", {"Subject: lf\n", ".\n"}, " lf", "", ""},
    {"last_field_of_a_kind_wins", {"Subject: a\r\n", "Subject: b\r\n", ".\r\n"}, " b", "", ""},
    {"long_message_id_is_cut",
     {"Message-ID: " + std::string(300, 'i') + "\r\n", ".\r\n"},
     "",
     "",
     std::string(ovrilo::HeaderScan::kMaxMessageIdBytes, 'i')},
};

class HeaderScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HeaderScanTable, FoldsTheLinesIntoTheFields)
{
    const ScanCase& c = GetParam();
    std::string subject, from, messageId;
    std::vector<std::string> header;
    // The scan writes straight into these locals, so they have to be declared before it and
    // outlive it.
    ovrilo::HeaderScan scan({subject, from, messageId, header});
    // Add returns true for the end line alone, which in each row is the last one; true any earlier
    // would cut the header short.
    for (size_t i = 0; i < c.lines.size(); ++i)
        EXPECT_EQ(scan.Add(std::string(c.lines[i])), i + 1 == c.lines.size());
    EXPECT_EQ(subject, c.subject);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(messageId, c.messageId);
    // Fatal, because the loop below uses header's index on c.lines. The end line is stored as
    // well, so the counts are equal.
    ASSERT_EQ(header.size(), c.lines.size());
    for (size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ(header[i], c.lines[i].substr(0, ovrilo::LengthWithoutLineEnd(c.lines[i])));
}

INSTANTIATE_TEST_SUITE_P(, HeaderScanTable, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows' tooltips show the date: the one pass over the header hands it over, folded
// lines joined, the last Date winning as for the other fields.
TEST(HeaderScan, HandsOverTheDateWhenAsked)
{
    std::string subject, from, messageId, date;
    std::vector<std::string> header;
    // The date is handed over by pointer as an optional fifth target; the table test above leaves
    // it out.
    ovrilo::HeaderScan scan({subject, from, messageId, header, &date});
    // The second Date starts the value afresh, and the folded line is then added to it, not to the
    // first one.
    for (const char* line : {"Date: Mon, 1 Jan 2001 00:00:00 +0000\r\n", "Date: Wed,\r\n",
                             " 16 Dec 2026 05:05:00 +0000\r\n", "Subject: s\r\n", ".\r\n"})
        scan.Add(line);
    // "Wed," and " 16 Dec" join with the single blank that began the continuation.
    EXPECT_EQ(date, " Wed, 16 Dec 2026 05:05:00 +0000");
    EXPECT_EQ(subject, " s");
}

}  // namespace
