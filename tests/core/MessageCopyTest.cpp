// SPDX-License-Identifier: GPL-3.0-or-later
// The copies kept before a deletion: the size an account line asks for, the account's
// folder name, and Maildir delivery into a real folder; the record's field that names a
// copy.

#include "core/AccountLine.h"
#include "core/DeletionRecord.h"
#include "core/Errors.h"
#include "core/MessageCopy.h"
#include "tests/support/FileTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace ovrilo;
using ovrilo::test::Slurp;
using ovrilo::test::Spit;

namespace {

// A row whose bytes is nullopt expects the text to be refused.
struct SizeCase {
    const char* name;
    const char* text;
    std::optional<uint64_t> bytes;
};
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// K and M count in steps of 1024. The limit is inclusive: 256M is 268435456 bytes and passes, one
// byte more does not. The last row is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic and
// then look like a valid size.
const SizeCase kSizes[] = {
    {"PlainBytes", "100000", 100000},
    {"Kilobytes", "500K", 500 * 1024},
    {"MegabytesLowerCase", "2m", 2 * 1024 * 1024},
    {"OneGigabyteIsOverTheLimit", "1G", std::nullopt},
    {"TheLimitItself", "256M", 256ull << 20},
    {"OneByteOverTheLimit", "268435457", std::nullopt},
    {"Zero", "0", std::nullopt},
    {"Empty", "", std::nullopt},
    {"UnitAlone", "M", std::nullopt},
    {"Negative", "-5K", std::nullopt},
    {"Fraction", "1.5M", std::nullopt},
    {"Blank", " 2M", std::nullopt},
    {"UnknownUnit", "2T", std::nullopt},
    {"HugeNumberDoesNotWrap", "18446744073709551617", std::nullopt},
};

class ByteSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ByteSizes, AreReadOrRefused)
{
    EXPECT_EQ(ParseByteSize(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(, ByteSizes, testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeepCopiesOption, IsReadFromTheAccountLineAndRefusedWithItsItem)
{
    // Without the option the size is 0; the text "0" is itself refused by ParseByteSize.
    EXPECT_EQ(ParseAccountLine("H;h;u;pw").options.keepCopies, 0u);
    // The option name is matched in any case, and the option after it must still be read.
    const AccountLine a = ParseAccountLine("H;h;u;pw;Keep-Copies=2M;tls=stls");
    EXPECT_EQ(a.problem, "");
    EXPECT_EQ(a.options.keepCopies, 2u << 20);
    EXPECT_EQ(a.options.tls, TlsMode::Stls);
    // The problem text repeats the refused item with its value, so the user can find it in the
    // line.
    EXPECT_EQ(ParseAccountLine("H;h;u;pw;keep-copies=lots").problem,
              "Account option 'keep-copies=lots': keep-copies takes a size such as 2M, 500K or "
              "100000 (bytes), at most 256M");
    // Both values are good on their own; the repetition alone is the problem, so neither silently
    // wins.
    EXPECT_EQ(ParseAccountLine("H;h;u;pw;keep-copies=1M;keep-copies=2M").problem,
              "Account option 'keep-copies' is given twice");
}

struct FolderCase {
    const char* name;
    std::string account;
    std::string folder;
};
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Unsuited bytes become "%" and two hex digits. Only a leading dot is escaped, so "../../etc"
// turns into "%2E.%2F..%2Fetc", where the later dots stay because no slash is left to make them a
// path step. "%" is escaped too: otherwise the account "a%2Fb" would share a folder with "a/b". An
// empty name gives a lone "%", which cannot clash with an account called "%", as that one becomes
// "%25".
const FolderCase kFolders[] = {
    {"Plain", "Home", "Home"},
    {"ChineseAndBlanksStay", "公司 信箱", "公司 信箱"},
    {"SlashCannotClimb", "../../etc", "%2E.%2F..%2Fetc"},
    {"DotAlone", ".", "%2E"},
    {"DotDot", "..", "%2E."},
    {"PercentIsEscapedSoNamesStayApart", "a%2Fb", "a%252Fb"},
    {"ControlBytes", std::string("a\tb\x7f\0c", 6), "a%09b%7F%00c"},
    {"Backslash", "a\\b", "a%5Cb"},
    {"Empty", "", "%"},
};

class CopyFolderNames : public testing::TestWithParam<FolderCase> {};

TEST_P(CopyFolderNames, AreOneSafeFolderEach)
{
    const std::string name = CopyFolderName(GetParam().account);
    EXPECT_EQ(name, GetParam().folder);
    // These three hold for any row, whatever its expected folder says: the result must be a single
    // path component that neither stays in the parent folder nor climbs out of it.
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
}

INSTANTIATE_TEST_SUITE_P(, CopyFolderNames, testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// googletest builds a new fixture for each test, so every test works in its own temporary folder.
class MaildirTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ovrilo-copies-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }
    static mode_t Mode(const fs::path& p)
    {
        // Zeroed so that a failed stat yields mode 0, which matches none of the expected modes.
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // Drops the file type bits and keeps the permission, set-id and sticky bits, so that 0700
        // and 0600 can be compared exactly.
        return st.st_mode & 07777;
    }
    static size_t Files(const fs::path& p)
    {
        // The iterator leaves out "." and "..", so an empty folder counts 0. Subfolders are
        // counted but not entered.
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(p), fs::directory_iterator()));
    }
    fs::path root_;
};

TEST_F(MaildirTest, DeliversByteForByteIntoNewForTheOwnerOnly)
{
    // None of these folders exists yet; delivery has to create the whole chain.
    const fs::path maildir = root_ / "data" / "copies" / "Home";
    // CR LF as a server sends it, a bare LF, a NUL, no line end at the close.
    const std::string message = std::string("Subject: x\r\n\r\n.dot\r\nbare\nnul\0end", 32);
    const std::string first = DeliverToMaildir(maildir.string(), message);
    // The same bytes again: the second copy must get its own name and not replace the first.
    const std::string second = DeliverToMaildir(maildir.string(), message);
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), maildir / "new");
    EXPECT_EQ(Slurp(first), message);
    EXPECT_EQ(Slurp(second), message);
    // The empty sub names the Maildir itself, so the loop checks four folders.
    for (const char* sub : {"", "tmp", "new", "cur"}) EXPECT_EQ(Mode(maildir / sub), 0700u) << sub;
    // Parents made on the way must be closed to others as well, not only the Maildir.
    EXPECT_EQ(Mode(root_ / "data" / "copies"), 0700u);
    EXPECT_EQ(Mode(first), 0600u);
    // Maildir delivery writes in tmp and then moves the file to new; a leftover here would mean
    // the move was not completed.
    EXPECT_EQ(Files(maildir / "tmp"), 0u);
    EXPECT_EQ(Files(maildir / "new"), 2u);
    // Maildir names hold no ":" outside the flags and no "/".
    const std::string name = fs::path(first).filename().string();
    EXPECT_EQ(name.find(':'), std::string::npos);
    // S is the size in bytes. The message has 32, counting the NUL and both bytes of each CR LF.
    EXPECT_NE(name.find(",S=32"), std::string::npos) << name;
}

TEST_F(MaildirTest, AFolderThatCannotBeMadeFailsWithTheReasonAndLeavesNothing)
{
    // A plain file in place of a parent folder makes creation fail with "Not a directory", even
    // for root, whom missing permissions would not stop.
    Spit(root_ / "copies", "a file where the folder should be");
    try {
        DeliverToMaildir((root_ / "copies" / "Home").string(), "Subject: x\r\n\r\nbody\r\n");
        ADD_FAILURE() << "no failure";
    } catch (const EFCreateError& e) {
        // The message names the folder that was asked for, not the parent that blocked it.
        EXPECT_EQ(e.Message(), "Cannot create file " + (root_ / "copies" / "Home").string() +
                                   ": Not a directory");
    }
    EXPECT_EQ(Slurp(root_ / "copies"), "a file where the folder should be");
}

TEST_F(MaildirTest, NoDataFolderIsAFailureNotACopyElsewhere)
{
    // An empty path joined with "new" would be relative to the working directory, so it has to be
    // refused before anything is written.
    EXPECT_THROW(DeliverToMaildir("", "x"), EFCreateError);
}

TEST(DeletionLineCopy, IsAThirteenthFieldOnlyWhenTheAccountKeepsCopies)
{
    DeletionEntry e;
    e.status = std::string(kConfirmed);
    e.number = 1;
    e.subject = "s";
    const std::string without = FormatDeletionLine(e);
    // A line of n fields holds n - 1 tabs, so kDeletionFields - 1 tabs mean that no field for the
    // copy was added, not even an empty one.
    EXPECT_EQ(std::count(without.begin(), without.end(), '\t'), kDeletionFields - 1);
    // The last character is the line end, which is cut off before parsing here and below.
    EXPECT_EQ(ParseDeletionLine(without.substr(0, without.size() - 1))->copy, "");

    // The path holds a real tab. It must be written as a backslash and "t", or it would count as a
    // separator and split the path into two fields.
    e.copy = "/home/joe/.local/share/ovrilo/copies/Home\tx/new/1.M2P3Q4.host,S=5";
    const std::string with = FormatDeletionLine(e);
    EXPECT_EQ(std::count(with.begin(), with.end(), '\t'), kDeletionFields);
    EXPECT_NE(with.find("\t/home/joe/.local/share/ovrilo/copies/Home\\tx/new/"), std::string::npos);
    EXPECT_EQ(ParseDeletionLine(with.substr(0, with.size() - 1))->copy, e.copy);
    // A field after the copy, as a later version may write, is ignored.
    const std::optional<DeletionEntry> later =
        ParseDeletionLine(with.substr(0, with.size() - 1) + "\tsomething later");
    // Fatal, because the next lines dereference the result.
    ASSERT_TRUE(later);
    EXPECT_EQ(later->copy, e.copy);
    EXPECT_EQ(later->subject, "s");
}

}  // namespace
