// SPDX-License-Identifier: GPL-3.0-or-later
// The account file when the file system fails: a full disk during a save, a file that
// goes away between the existence check and the read. A failed save must leave the old
// file whole and no temporary file behind.

#include "core/AccountFile.h"
#include "core/Errors.h"
#include "tests/support/FileTesting.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

const std::string kOld = "Home;mailhost;joe;P\r\n";

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small file system of its own that can really run full (a tmpfs). Mounting needs
// CAP_SYS_ADMIN: where the test cannot mount, it says so and skips (a file size limit,
// tested in AccountFileTest, still covers a failing write everywhere).
class SmallDisk : public testing::Test {
protected:
    void Mount(const std::string& options)
    {
        std::string tmpl = (fs::temp_directory_path() / "ovrilo-full-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            fs::remove(dir_);
            dir_.clear();
            GTEST_SKIP() << "cannot mount a small tmpfs to fill up (" << why
                         << "; needs CAP_SYS_ADMIN): the full-disk save is not tested here";
        }
        mounted_ = true;
        file_ = dir_ / ovrilo::kAccountFileName;
    }
    void TearDown() override
    {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Fills the file system up: with bytes (one filler file until a write fails), or
    // with files (empty ones until no new file can be made).
    void FillUp(bool withFiles) const
    {
        if (!withFiles) {
            std::ofstream out(dir_ / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (out.write(block.data(), block.size()) && out.flush()) {
            }
            return;
        }
        for (int i = 0; i < 100000; ++i) {
            std::ofstream out(dir_ / ("filler" + std::to_string(i)), std::ios::binary);
            if (!out) return;
        }
    }

    fs::path dir_;
    fs::path file_;
    bool mounted_ = false;
};

struct FullCase {
    const char* name;
    const char* options;  // tmpfs mount options
    bool fillWithFiles;
    std::string error;  // the failure message, %s = the path
};

void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.name;
}

const FullCase kFullCases[] = {
    {"no_space_for_the_bytes", "size=64k", false, "Stream write error"},
    {"no_file_left_for_the_temporary_copy", "size=1m,nr_inodes=8", true, "Cannot create file %s"},
};

class FullDisk : public SmallDisk, public testing::WithParamInterface<FullCase> {};

TEST_P(FullDisk, SaveFailsClearlyAndLeavesTheOldFileWhole)
{
    const FullCase& c = GetParam();
    Mount(c.options);
    if (IsSkipped()) return;
    Spit(file_, kOld);
    FillUp(c.fillWithFiles);
    std::vector<std::string> before = Names(dir_);
    std::string error;
    try {
        SaveWholeFile(file_, kOld + std::string(256 * 1024, 'x'));
    } catch (const Exception& e) {
        error = e.Message();
    }
    std::string expected = c.error;
    if (const size_t at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, file_.string());
    EXPECT_EQ(error, expected);
    EXPECT_EQ(Slurp(file_), kOld);
    EXPECT_EQ(Names(dir_), before);  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, testing::ValuesIn(kFullCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The file changes between the existence check (made once, at start-up) and the read.

struct VanishCase {
    const char* name;
    void (*change)(const fs::path& file);
};

void PrintTo(const VanishCase& c, std::ostream* os)
{
    *os << c.name;
}

const VanishCase kVanishCases[] = {
    {"removed", [](const fs::path& f) { fs::remove(f); }},
    {"replaced_by_a_folder",
     [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
     }},
    {"replaced_by_a_dangling_link",
     [](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink(f.parent_path() / "gone.txt", f);
     }},
};

class VanishingFile : public testing::TestWithParam<VanishCase> {};

TEST_P(VanishingFile, ReadFailsWithTheOpenError)
{
    std::string tmpl = (fs::temp_directory_path() / "ovrilo-vanish-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const fs::path file = dir / ovrilo::kAccountFileName;
    Spit(file, kOld);
    EXPECT_TRUE(AccountFileExists(file));
    GetParam().change(file);
    try {
        ReadWholeFile(file);
        ADD_FAILURE() << "read a file that is gone";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + file.string());
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Changes, VanishingFile, testing::ValuesIn(kVanishCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
