// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The learning filter's results arrive as queued signals: the tests wait in an event
    // loop. A wordlist found by default must never be the user's own.
    QTemporaryDir wordlists;
    qputenv("BOGOFILTER_DIR", QFile::encodeName(wordlists.path() + "/default"));
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
