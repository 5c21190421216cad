// SPDX-License-Identifier: GPL-3.0-or-later
// The deletion record: its lines and their escapes, reading back a record a crash cut
// short, trimming by age and by size, and appending to a real file.

#include "core/DeletionRecord.h"
#include "core/DeletionRecordFile.h"
#include "core/Errors.h"
#include "tests/support/FileTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ovrilo;
using ovrilo::test::Slurp;
using ovrilo::test::Spit;

namespace {

// 2026-05-04T10:15:30+02:00
constexpr std::time_t kMay4 = 1777882530;
// Offsets are in seconds east of UTC, so kMay4, 08:15:30 in UTC, is written as 10:15:30+02:00.
constexpr int kTwoHours = 7200;
constexpr std::time_t kDay = 86400;

// Fills each field with a value of its own, so that two fields swapped in writing or reading show
// up. The Date text is the message's own and has nothing to do with the time of deletion.
DeletionEntry Entry(std::string subject, std::time_t when = kMay4)
{
    DeletionEntry e;
    e.when = when;
    e.offsetSeconds = kTwoHours;
    e.status = std::string(kConfirmed);
    e.verdict = std::string(kUntickedByHand);
    e.account = "Home";
    e.host = "mail.example.com:110";
    e.user = "joe";
    e.number = 3;
    e.size = 2048;
    e.date = "Tue, 15 Dec 2026 09:30:00 +0000";
    e.from = "Sender <sender@example.com>";
    e.subject = std::move(subject);
    e.messageId = "<a1@example.com>";
    return e;
}

// Compares field by field so that a failure names the field. A field added to DeletionEntry has to
// be added here and in Entry(), or the round trips would not notice its loss.
void ExpectSame(const DeletionEntry& a, const DeletionEntry& b)
{
    EXPECT_EQ(a.when, b.when);
    EXPECT_EQ(a.offsetSeconds, b.offsetSeconds);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.account, b.account);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.messageId, b.messageId);
}

}  // namespace

TEST(DeletionLine, HasTheDocumentedShape)
{
    // Spelled out byte by byte because the round trips cannot see a change made to writer and
    // reader alike, while records already on disk would no longer be readable.
    EXPECT_EQ(FormatDeletionLine(Entry("Hello")),
              "2026-05-04T10:15:30+02:00\tdeleted\tunticked by hand\tHome\tmail.example.com:110\t"
              "joe\t3\t2048\tTue, 15 Dec 2026 09:30:00 +0000\tSender <sender@example.com>\t"
              "Hello\t<a1@example.com>\n");
}

// A text that could break the line format, and its escaped form.
struct RoundTripCase {
    const char* name;
    std::string value;    // put into every text field
    std::string escaped;  // how it reads in the line
};
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeletionLineRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(DeletionLineRoundTrip, EveryFieldComesBackAsItWas)
{
    const RoundTripCase& c = GetParam();
    DeletionEntry e = Entry(c.value);
    // Entry() has already put the value into the subject; this covers the other text fields. The
    // status keeps its fixed word.
    e.account = e.host = e.user = e.date = e.from = e.messageId = e.verdict = c.value;
    const std::string line = FormatDeletionLine(e);
    // One message, one line, twelve fields.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    // Tabs separate the fields, so there must be one fewer than fields, which also proves that a
    // tab inside a value was escaped.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), kDeletionFields - 1) << line;
    // The tabs on both sides make sure the whole field is matched, not a part of a longer one. For
    // the empty value this looks for two tabs in a row.
    EXPECT_NE(line.find("\t" + c.escaped + "\t"), std::string::npos) << line;
    // The parser takes a line without its LF, so the last character is cut off.
    const std::optional<DeletionEntry> back = ParseDeletionLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back) << line;
    ExpectSame(*back, e);
}

// Backslashes are doubled so that the two characters "\t" in a subject stay distinct from a real
// tab. The control-byte row needs its explicit length of 5, because the text would otherwise end
// at the NUL. Characters beyond ASCII are written unescaped.
const RoundTripCase kRoundTrips[] = {
    {"plain", "Hello there", "Hello there"},
    {"tab", "a\tb", "a\\tb"},
    {"newlines", "line1\r\nline2\nend", "line1\\r\\nline2\\nend"},
    {"backslashes", "C:\\new\\table\\", "C:\\\\new\\\\table\\\\"},
    {"escape_lookalike", "\\t is not a tab", "\\\\t is not a tab"},
    {"control_bytes", std::string("a\0b\x1b\x7f", 5), "a\\x00b\\x1B\\x7F"},
    {"chinese_and_emoji", "會議通知 🎉 Ünïcödé", "會議通知 🎉 Ünïcödé"},
    {"empty", "", ""},
};
INSTANTIATE_TEST_SUITE_P(, DeletionLineRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// One moment, the offset it is shown in, and its text in the record.
struct TimeCase {
    const char* name;
    std::time_t when;
    int offset;
    const char* text;
};
void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name;
}
class RecordTimeTable : public testing::TestWithParam<TimeCase> {};

TEST_P(RecordTimeTable, FormatsAndParsesBack)
{
    const TimeCase& c = GetParam();
    EXPECT_EQ(RecordTime(c.when, c.offset), c.text);
    // Reading back has to give both parts: the moment itself, with the offset taken out of the
    // local time, and the offset, so that the line can be written the same way again.
    const auto back = ParseRecordTime(c.text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, c.when);
    EXPECT_EQ(back->second, c.offset);
}

// The western rows test negative offsets: -12600 seconds is "-03:30", and 08:15:30 less that gives
// 04:45:30. Midnight UTC on 1 January 2026 at -05:00 is 19:00 the day before, so day, month and
// year all step back.
const TimeCase kTimes[] = {
    {"east", kMay4, kTwoHours, "2026-05-04T10:15:30+02:00"},
    {"utc", kMay4, 0, "2026-05-04T08:15:30+00:00"},
    {"west_half_hour", kMay4, -(3 * 3600 + 1800), "2026-05-04T04:45:30-03:30"},
    {"day_before_in_the_west", 1767225600, -5 * 3600, "2025-12-31T19:00:00-05:00"},
    {"leap_day", 1709164800, 0, "2024-02-29T00:00:00+00:00"},
};
INSTANTIATE_TEST_SUITE_P(, RecordTimeTable, testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeletionLine, LinesThatAreNoEntryAreRefused)
{
    const std::string good = FormatDeletionLine(Entry("x"));
    // A view into the string above, without the LF, so that string has to live as long as the view
    // is used.
    const std::string_view body(good.data(), good.size() - 1);
    EXPECT_TRUE(ParseDeletionLine(body));
    EXPECT_TRUE(ParseDeletionLine(std::string(body) + "\r"));
    // Later fields after the twelve are room for what a later version adds.
    EXPECT_TRUE(ParseDeletionLine(std::string(body) + "\tlater field"));
    // The cuts leave nothing, the bare date, the time with the tab after it (25 + 1 characters),
    // and eleven of the twelve fields.
    for (size_t cut : {size_t{0}, size_t{10}, size_t{26}, body.rfind('\t')})
        EXPECT_FALSE(ParseDeletionLine(body.substr(0, cut))) << cut;
    // The time takes 25 characters, so the rest from 25 on starts with its tab. The line stays
    // whole but for the time: month 13 here, a word below.
    EXPECT_FALSE(ParseDeletionLine("2026-13-04T10:15:30+02:00" + std::string(body.substr(25))));
    EXPECT_FALSE(ParseDeletionLine("yesterday" + std::string(body.substr(25))));
}

TEST(DeletionRecordBytes, TornLastLineLeavesEveryEarlierEntryWhole)
{
    const std::string a = FormatDeletionLine(Entry("first"));
    const std::string b = FormatDeletionLine(Entry("second 第二"));
    const std::string c = FormatDeletionLine(Entry("third"));
    // Cut anywhere inside the third line, even inside a multi-byte character, and just
    // before its LF (every field there, the last one perhaps cut short).
    std::vector<size_t> cuts{c.size() - 1};
    // Every seventh byte is enough to land in many different fields; 0 stands for a crash before
    // anything of the third line was written.
    for (size_t cut = 0; cut < c.size(); cut += 7) cuts.push_back(cut);
    for (const size_t cut : cuts) {
        size_t skipped = 0;
        const std::vector<DeletionEntry> entries =
            ParseDeletionRecord(a + b + c.substr(0, cut), &skipped);
        ASSERT_EQ(entries.size(), 2u) << cut;
        EXPECT_EQ(entries[0].subject, "first");
        EXPECT_EQ(entries[1].subject, "second 第二");
        // A torn line counts as one skipped line. With a cut of 0 there is no third line, so
        // nothing was skipped.
        EXPECT_EQ(skipped, cut == 0 ? 0u : 1u) << cut;
    }
}

// ---------------------------------------------------------------------------------------
// Trimming.

std::string Lines(const std::vector<std::pair<std::string, std::time_t>>& entries)
{
    // Each entry brings its own time, which lets the trimming tests make old and new ones.
    std::string bytes;
    for (const auto& [subject, when] : entries) bytes += FormatDeletionLine(Entry(subject, when));
    return bytes;
}

std::vector<std::string> Subjects(std::string_view bytes)
{
    std::vector<std::string> subjects;
    // Lines that are no entry are left out here, so tests that care about them compare the bytes
    // instead.
    for (const DeletionEntry& e : ParseDeletionRecord(bytes)) subjects.push_back(e.subject);
    return subjects;
}

TEST(DeletionRecordTrim, DropsEntriesOlderThanTheAge)
{
    const std::time_t now = kMay4;
    // The limit itself still counts as young enough: "edge" is exactly 365 days old and stays,
    // "year" is one second older and goes.
    const std::string bytes = Lines({{"old", now - 400 * kDay},
                                     {"year", now - 365 * kDay - 1},
                                     {"edge", now - 365 * kDay},
                                     {"new", now - kDay}});
    const RecordLimits limits;  // 365 days, 32 MB
    EXPECT_TRUE(RecordNeedsTrim(bytes.size(), bytes, now, limits));
    const std::string kept = TrimDeletionRecord(bytes, now, limits);
    EXPECT_EQ(Subjects(kept), (std::vector<std::string>{"edge", "new"}));
    // One trim has to settle it, or the same record would be due for trimming again straight away.
    EXPECT_FALSE(RecordNeedsTrim(kept.size(), kept, now, limits));
}

TEST(DeletionRecordTrim, DropsTheOldestWholeLinesUntilItFits)
{
    const std::time_t now = kMay4;
    const std::string bytes = Lines({{"1", now}, {"2", now}, {"3", now}, {"4", now}});
    // The four lines differ in one digit alone, so they are equally long and a quarter of the
    // total is one line.
    const size_t line = bytes.size() / 4;
    RecordLimits limits;
    // Room for two and a half lines. Half a line is of no use, so two whole ones remain, and they
    // are the last two.
    limits.maxBytes = 2 * line + line / 2;
    EXPECT_TRUE(RecordNeedsTrim(bytes.size(), bytes, now, limits));
    const std::string kept = TrimDeletionRecord(bytes, now, limits);
    EXPECT_EQ(Subjects(kept), (std::vector<std::string>{"3", "4"}));
    // What is kept is the unchanged end of the old bytes, not entries written anew.
    EXPECT_EQ(kept, bytes.substr(2 * line));
    limits.maxBytes = bytes.size();
    // A record exactly as large as the limit is not yet too large.
    EXPECT_FALSE(RecordNeedsTrim(bytes.size(), bytes, now, limits));
}

TEST(DeletionRecordTrim, ALineThatIsNoEntryStaysUnlessTheSizeNeedsItsRoom)
{
    const std::time_t now = kMay4;
    const std::string bytes =
        Lines({{"old", now - 400 * kDay}}) + "a note\n" + Lines({{"new", now}}) + "cut sho";
    const std::string kept = TrimDeletionRecord(bytes, now, RecordLimits{});
    // The note has no time, so age cannot remove it. The cut-off end gets an LF, so that the next
    // line appended does not run into it.
    EXPECT_EQ(kept, "a note\n" + Lines({{"new", now}}) + "cut sho\n");
}

// ---------------------------------------------------------------------------------------
// The file.

class DeletionRecordFileTest : public testing::Test {
protected:
    // mkdtemp writes the folder's name over the X's, so the template has to be a writable array.
    // Neither "data" nor "ovrilo" is created here: the first append has to make both levels.
    void SetUp() override
    {
        char tmpl[] = "/tmp/ovrilo-record-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        folder_ = root_ / "data" / "ovrilo";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path Record() const { return folder_ / kDeletionRecordName; }
    // The time is passed in and not taken from the clock, so that which entries are too old does
    // not depend on the day the test runs.
    void Append(const std::string& lines, std::time_t now = kMay4, RecordLimits limits = {})
    {
        AppendDeletionLines(folder_.string(), lines, now, limits);
    }
    static mode_t Mode(const fs::path& p)
    {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask drops the file type, which stat returns in the same number, and leaves the
        // permission bits.
        return st.st_mode & 07777;
    }
    fs::path root_;
    fs::path folder_;
};

TEST_F(DeletionRecordFileTest, FolderFromXdgDataHomeElseHome)
{
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the text getenv points to may change when the variable is set.
    // Afterwards the old pointer is used just to tell whether there was a value.
    const std::string keptData = oldData ? oldData : "";
    const std::string keptHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    EXPECT_EQ(DeletionRecordPath(), root_.string() + "/ovrilo/deleted.log");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(DeletionRecordFolder(), "/home/someone/.local/share/ovrilo");
    ::setenv("HOME", keptHome.c_str(), 1);
    // A variable that was not set has to be removed again; setting it to "" would not be the same
    // for tests that run later.
    if (oldData)
        ::setenv("XDG_DATA_HOME", keptData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(DeletionRecordFileTest, CreatesFolderAndFileForTheOwnerOnly)
{
    Append(Lines({{"one", kMay4}}));
    EXPECT_EQ(Mode(folder_), 0700u);
    EXPECT_EQ(Mode(Record()), 0600u);
    // Modes made wider by someone are narrowed again at the next append.
    fs::permissions(Record(), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Both modes were widened above; this append has to narrow the folder and the file and still
    // keep the line already there.
    Append(Lines({{"two", kMay4}}));
    EXPECT_EQ(Mode(folder_), 0700u);
    EXPECT_EQ(Mode(Record()), 0600u);
    EXPECT_EQ(Subjects(Slurp(Record())), (std::vector<std::string>{"one", "two"}));
}

TEST_F(DeletionRecordFileTest, AppendAfterATornLineStartsOnALineOfItsOwn)
{
    const std::string whole = Lines({{"one", kMay4}, {"two", kMay4}});
    // 40 bytes reach past the time (25), a tab, "deleted" and another tab into the verdict, so the
    // line breaks off at "untick".
    const std::string torn = Lines({{"three", kMay4}}).substr(0, 40);
    Append(whole);
    {
        // What a process killed in the middle of its write leaves.
        std::ofstream out(Record(), std::ios::binary | std::ios::app);
        out << torn;
    }
    size_t skipped = 0;
    EXPECT_EQ(ParseDeletionRecord(Slurp(Record()), &skipped).size(), 2u);
    EXPECT_EQ(skipped, 1u);
    Append(Lines({{"four", kMay4}}));
    const std::string bytes = Slurp(Record());
    // The torn text is kept and closed with an LF. Without that, "four" would continue the torn
    // line and be lost with it.
    EXPECT_EQ(bytes, whole + torn + "\n" + Lines({{"four", kMay4}}));
    EXPECT_EQ(Subjects(bytes), (std::vector<std::string>{"one", "two", "four"}));
}

TEST_F(DeletionRecordFileTest, TrimsByAgeAndSizeWhenOpenedForAppending)
{
    // The first append takes place 400 days earlier, when "old" is brand new, so it gets into the
    // file.
    Append(Lines({{"old", kMay4 - 400 * kDay}, {"a", kMay4}, {"b", kMay4}}), kMay4 - 400 * kDay);
    // Now "old" is 400 days old, past the default of 365, and this append has to drop it before
    // adding "c".
    Append(Lines({{"c", kMay4}}));
    EXPECT_EQ(Subjects(Slurp(Record())), (std::vector<std::string>{"a", "b", "c"}));
    // Trimming must not loosen the file's mode.
    EXPECT_EQ(Mode(Record()), 0600u);
    RecordLimits small;
    // Lines with subjects of one letter are equally long, so the bound is exactly two lines. Of a,
    // b and c, "a" has to go, and with "d" the file ends up one line above the bound.
    small.maxBytes = Lines({{"x", kMay4}}).size() * 2;
    Append(Lines({{"d", kMay4}}), kMay4, small);
    // Trimmed to the bound first, then the new line: the record stays near its bound.
    EXPECT_EQ(Subjects(Slurp(Record())), (std::vector<std::string>{"b", "c", "d"}));
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(DeletionRecordFileTest, AFolderThatCannotBeMadeFailsWithTheReason)
{
    fs::create_directories(root_ / "data");
    // A plain file takes the folder's place, so the folder cannot be made whatever rights the test
    // runs with.
    Spit(folder_, "a file where the folder should be");
    try {
        Append(Lines({{"one", kMay4}}));
        // Reached if nothing was thrown; without it a silent success would pass the test.
        FAIL() << "appended";
    } catch (const Exception& e) {
        // The message has to name the path, so that the user can find what is in the way.
        EXPECT_NE(e.Message().find(folder_.string()), std::string::npos) << e.Message();
    }
    // The file in the way must be neither replaced nor written to.
    EXPECT_EQ(Slurp(folder_), "a file where the folder should be");
}

TEST_F(DeletionRecordFileTest, ReadingAMissingRecordIsEmpty)
{
    // Not even the folder exists yet. Before the first deletion that is the normal state, so it
    // gives empty text and does not throw.
    EXPECT_EQ(ReadDeletionRecord(Record().string()), "");
    Append(Lines({{"one", kMay4}}));
    EXPECT_EQ(Subjects(ReadDeletionRecord(Record().string())), std::vector<std::string>{"one"});
}
