// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and safely replacing the account file on a real file system.

#include "core/AccountFile.h"
#include "core/Errors.h"
#include "tests/support/FileTesting.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ovrilo::AccountFileExists;
using ovrilo::ReadWholeFile;
using ovrilo::SaveWholeFile;
using namespace ovrilo::test;

namespace {

// Runs the account file functions against real files in a fresh temporary folder for each test,
// and compares the bytes, the permission bits and the names left behind. The fixture makes the
// folder, lists it and deletes it again. Tests of refused access first hand the folder to an
// unprivileged user and then act as that user, because root passes permission checks. Write
// failures are forced with a low file size limit. After a failed save the old file must still be
// whole, with no temporary file beside it.
mode_t ModeOf(const fs::path& p)
{
    // Zeroed, so that a failing stat gives mode 0 and not a random value.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100640 becomes 0640.
    return st.st_mode & 07777;
}

class AccountFileDir : public testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "ovrilo-core-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so `tmpl` holds the real path only
        // after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ / ovrilo::kAccountFileName;
    }
    void TearDown() override
    {
        // A test may have left the folder read-only, and nothing could then be deleted from it
        // without root rights.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    // Every name in the folder, to see that no temporary file was left.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order; sorting lets tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Hands the folder (and everything in it) to the user AsUnprivilegedUser becomes.
    void GiveFolderAway() const
    {
        // Without root rights chown would fail, and the permission bits already bind the process.
        if (::geteuid() != 0) return;
        ASSERT_EQ(::chown(dir_.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
        // lchown changes a symbolic link itself and not the file it points to.
        for (const auto& e : fs::directory_iterator(dir_))
            ASSERT_EQ(::lchown(e.path().c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
    }

    fs::path dir_;
    fs::path file_;
};

// Every byte value, NULs and CRs included, goes through reading and saving unchanged.
std::string AllBytes()
{
    std::string s;
    // Appended one at a time, because a string built from a C literal would stop at the NUL that
    // comes first.
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s + "\r\n\xA4\xA4;host;joe;p\n";
}

TEST_F(AccountFileDir, ReadGivesEveryByte)
{
    Spit(file_, AllBytes());
    EXPECT_EQ(ReadWholeFile(file_), AllBytes());
    // An empty file is a valid one: it reads as empty text and raises nothing.
    Spit(file_, "");
    EXPECT_EQ(ReadWholeFile(file_), "");
}

TEST_F(AccountFileDir, ReadFailuresNameThePath)
{
    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing file, a folder and a FIFO (which must not hang the read) all fail alike.
    for (const fs::path& p : {dir_ / "missing.txt", folder, fifo}) {
        try {
            ReadWholeFile(p);
            ADD_FAILURE() << p << " was read";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + p.string());
        }
    }
}

TEST_F(AccountFileDir, UnreadableFileFailsToOpen)
{
    Spit(file_, "Home;mailhost;joe;P\r\n");
    // Write permission alone, so opening for reading must fail even for the owner.
    ASSERT_EQ(::chmod(file_.c_str(), 0200), 0);
    // Must come before the change of user, since only root may give files away. Without it the
    // 0700 folder itself would keep the user out, and the file's own mode would not be tested.
    GiveFolderAway();
    AsUnprivilegedUser user;
    ASSERT_TRUE(user.Ok());
    EXPECT_THROW(ReadWholeFile(file_), EFOpenError);
}

TEST_F(AccountFileDir, ExistsOnlyForRegularFiles)
{
    EXPECT_FALSE(AccountFileExists(file_));
    fs::create_directory(file_);
    EXPECT_FALSE(AccountFileExists(file_));
    fs::remove(file_);
    Spit(file_, "");
    EXPECT_TRUE(AccountFileExists(file_));
}

// A bare name has no folder part, so the save must manage without one when it replaces the file.
TEST_F(AccountFileDir, BareNameIsResolvedInCurrentFolder)
{
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const std::string bare = ovrilo::kAccountFileName;
    // Starts as the opposite of what is expected, so the check below cannot pass without a real
    // answer.
    bool exists = true;
    std::string read;
    // A failure is caught here so that the way back to the old folder is always reached; otherwise
    // later tests would run inside a deleted folder.
    try {
        exists = AccountFileExists(bare);
        SaveWholeFile(bare, "a;h;u\r\n");
        read = ReadWholeFile(bare);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.what();
    }
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(read, "a;h;u\r\n");
    EXPECT_EQ(Slurp(file_), "a;h;u\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{ovrilo::kAccountFileName});
}

TEST_F(AccountFileDir, NewFileIsOwnerOnly)
{
    // With no mask the 0600 must come from the save itself. A mask of 077 would turn a careless
    // 0666 into 0600 and hide the mistake.
    const mode_t oldMask = ::umask(0);
    SaveWholeFile(file_, AllBytes());
    ::umask(oldMask);
    EXPECT_EQ(Slurp(file_), AllBytes());
    EXPECT_EQ(ModeOf(file_), 0600u);
    EXPECT_EQ(Names(), std::vector<std::string>{ovrilo::kAccountFileName});
}

TEST_F(AccountFileDir, SaveReplacesAndKeepsPermissions)
{
    // Longer than the new text, so that a save which only wrote over the start would leave a
    // visible tail.
    Spit(file_, "old;content;that;is;longer than the new one\r\n");
    // Differs from the 0600 of a new file, which shows that the mode is taken over from the old
    // one.
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    SaveWholeFile(file_, "new");
    EXPECT_EQ(Slurp(file_), "new");
    EXPECT_EQ(ModeOf(file_), 0640u);
    SaveWholeFile(file_, "");
    EXPECT_EQ(Slurp(file_), "");
    EXPECT_EQ(Names(), std::vector<std::string>{ovrilo::kAccountFileName});
}

TEST_F(AccountFileDir, LoadAndSaveTurnsLineEndsIntoCrLf)
{
    // One LF, one lone CR and a last line without an end: the first two become CR LF, and the last
    // line gets none added.
    Spit(file_, "a;h;u;p\nb;h;u\rc;h;u");
    SaveWholeFile(file_, ovrilo::ToMemoText(ReadWholeFile(file_)));
    EXPECT_EQ(Slurp(file_), "a;h;u;p\r\nb;h;u\r\nc;h;u");
}

// Renaming a new file over the link would turn it into a regular file and leave the target old, so
// both the link and its target are checked.
TEST_F(AccountFileDir, SaveThroughLinkKeepsTheLink)
{
    const fs::path real = dir_ / "real.txt";
    Spit(real, "old");
    fs::create_symlink(real, file_);
    SaveWholeFile(file_, "new");
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(Slurp(real), "new");
    EXPECT_EQ(Names(), (std::vector<std::string>{ovrilo::kAccountFileName, "real.txt"}));
}

TEST_F(AccountFileDir, ReadOnlyFolderLeavesOldFileWhole)
{
    Spit(file_, "Home;mailhost;joe;P\r\n");
    GiveFolderAway();
    // Set after the folder was given away and before the change of user. Without write permission
    // on the folder no new file can be made in it, although the account file itself is writable.
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    {
        AsUnprivilegedUser user;
        ASSERT_TRUE(user.Ok());
        try {
            SaveWholeFile(file_, "changed");
            ADD_FAILURE() << "saved into a read-only folder";
        } catch (const EFCreateError& e) {
            // The message names the account file the user knows, not a temporary one.
            EXPECT_EQ(e.Message(), "Cannot create file " + file_.string());
        }
    }
    EXPECT_EQ(Slurp(file_), "Home;mailhost;joe;P\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{ovrilo::kAccountFileName});
}

TEST_F(AccountFileDir, FolderInPlaceOfFileCannotBeCreated)
{
    fs::create_directory(file_);
    EXPECT_THROW(SaveWholeFile(file_, "x"), EFCreateError);
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_THROW(SaveWholeFile((dir_ / "missing" / "ovrilo.txt").string(), "x"), EFCreateError);
    // The missing folder of the second save was not created on the way.
    EXPECT_EQ(Names(), std::vector<std::string>{ovrilo::kAccountFileName});
}

// Keeps the process's file size limit low while it lives: writing past it fails with
// EFBIG instead of the default fatal signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignored before the limit is lowered, so there is no moment when a write could end the
        // process.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit low = old_;
        // Only the soft limit goes down; the hard one stays, so the destructor can raise it again
        // without root rights.
        low.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    // Undone in reverse order: the limit is lifted first, and only then does the signal get its
    // old handling back.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool ok_ = false;
};

TEST_F(AccountFileDir, FailedWriteLeavesOldFileWhole)
{
    constexpr rlim_t kLimit = 16;
    // Written before the limit applies, as these 21 bytes would not fit into 16 either.
    Spit(file_, "Home;mailhost;joe;P\r\n");
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.Ok());
        try {
            // 64 bytes against a limit of 16: the write can begin but not finish, which leaves a
            // partial copy to clean up.
            SaveWholeFile(file_, std::string(kLimit * 4, 'x'));
            ADD_FAILURE() << "a write past the size limit succeeded";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error");
        }
    }
    EXPECT_EQ(Slurp(file_), "Home;mailhost;joe;P\r\n");
    EXPECT_EQ(ModeOf(file_), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{ovrilo::kAccountFileName});
}

}  // namespace
