// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/TrainingLedger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using ovrilo::triage::Mark;
using ovrilo::triage::TTrainingLedger;

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Keys are any bytes: spaces, line ends, '%' and 8-bit text come back as they went in,
// from a folder the ledger created for its owner alone.
TEST(TrainingLedger, RoundTripsAnyKeyInAFolderOfItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data/ovrilo/trained");
    const std::string odd("<a b%41\n\r\x7f\xc3\xa9@x>\t123", 20);
    const std::string nul("id\0with nul", 11);
    {
        TTrainingLedger ledger(path);
        EXPECT_EQ(ledger.MarkOf("<1@x> 300"), Mark::None);
        ASSERT_TRUE(ledger.Set("<1@x> 300", Mark::Spam));
        ASSERT_TRUE(ledger.Set(odd, Mark::Ham));
        ASSERT_TRUE(ledger.Set(nul, Mark::Spam));
        ASSERT_TRUE(ledger.Set("<2@x> 10", Mark::Ham));
        ASSERT_TRUE(ledger.Set("<2@x> 10", Mark::None));  // forgotten
        ASSERT_TRUE(ledger.Set("<1@x> 300", Mark::Ham));  // moved
    }
    TTrainingLedger again(path);
    EXPECT_EQ(again.Size(), 3u);
    EXPECT_EQ(again.MarkOf("<1@x> 300"), Mark::Ham);
    EXPECT_EQ(again.MarkOf(odd), Mark::Ham);
    EXPECT_EQ(again.MarkOf(nul), Mark::Spam);
    EXPECT_EQ(again.MarkOf("<2@x> 10"), Mark::None);
    EXPECT_EQ(ModeOf(dir.path() + "/data/ovrilo"), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
    // Only the ledger in the folder: no temporary file left behind.
    EXPECT_EQ(QDir(dir.path() + "/data/ovrilo").entryList(QDir::Files | QDir::Hidden),
              QStringList{"trained"});
}

// A ledger that cannot be written says so and keeps what it had, on disk and in memory.
TEST(TrainingLedger, AFailedSaveLosesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/trained");
    TTrainingLedger ledger(path);
    ASSERT_TRUE(ledger.Set("kept", Mark::Spam));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A non-empty folder where the file goes: rename() must fail (even for root).
    TTrainingLedger blocked(dir.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("blocked/inside")));
    EXPECT_FALSE(blocked.Set("new", Mark::Ham));
    EXPECT_EQ(blocked.MarkOf("new"), Mark::None);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"trained"});
    // A folder that cannot be made: the existing ledger is untouched.
    QFile plain(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    TTrainingLedger nowhere(dir.path() + QStringLiteral("/plain/sub/trained"));
    EXPECT_FALSE(nowhere.Set("x", Mark::Spam));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(TTrainingLedger(path).MarkOf("kept"), Mark::Spam);
}

// Lines it cannot read (a foreign file, a line cut short) are skipped, the rest is kept.
TEST(TrainingLedger, SkipsLinesItCannotRead)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/trained");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ovrilo-trained 1\ns good\nx what\ns bad%4\nh\nh also%20good\ns cut%");
    file.close();
    TTrainingLedger ledger(path);
    EXPECT_EQ(ledger.Size(), 2u);
    EXPECT_EQ(ledger.MarkOf("good"), Mark::Spam);
    EXPECT_EQ(ledger.MarkOf("also good"), Mark::Ham);
}

// Bounded: beyond kMaxKeys the messages marked longest ago are forgotten first.
TEST(TrainingLedger, KeepsTheMostRecentlyMarked)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/trained");
    TTrainingLedger ledger(path);
    std::vector<std::pair<std::string, Mark>> many;
    for (size_t n = 0; n < TTrainingLedger::kMaxKeys; ++n)
        many.emplace_back("<" + std::to_string(n) + "@x> 1000", n % 2 ? Mark::Ham : Mark::Spam);
    ASSERT_TRUE(ledger.Set(many));
    ASSERT_TRUE(ledger.Set("<0@x> 1000", Mark::Spam));  // marked again: now the newest
    ASSERT_TRUE(ledger.Set("newest", Mark::Ham));
    TTrainingLedger again(path);
    EXPECT_EQ(again.Size(), TTrainingLedger::kMaxKeys);
    EXPECT_EQ(again.MarkOf("newest"), Mark::Ham);
    EXPECT_EQ(again.MarkOf("<0@x> 1000"), Mark::Spam);
    EXPECT_EQ(again.MarkOf("<1@x> 1000"), Mark::None);  // the oldest
    EXPECT_EQ(again.MarkOf("<2@x> 1000"), Mark::Spam);
}

TEST(TrainingLedger, DefaultPathFollowsXdgDataHome)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/somewhere");
    EXPECT_EQ(TTrainingLedger::DefaultPath(), QStringLiteral("/tmp/somewhere/ovrilo/trained"));
    qputenv("XDG_DATA_HOME", "relative");
    EXPECT_EQ(TTrainingLedger::DefaultPath(),
              QDir::homePath() + QStringLiteral("/.local/share/ovrilo/trained"));
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

}  // namespace
