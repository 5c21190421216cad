// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/HeaderMbox.h"

#include <gtest/gtest.h>

#include "core/TriageVerdict.h"

namespace {

// Checks how a fetched header becomes one mbox entry and how a filter score or a server check
// turns into a fate and its record text.
TEST(HeaderMbox, OneEntryPerHeaderWithStuffingUndoneAndFromEscaped)
{
    std::string mbox;
    ovrilo::triage::AppendMboxEntry(mbox, {"Subject: hi\r\n", "From: a@b.example", "..dotted",
                                           "From the body that is no header", "."});
    // "..dotted" loses one dot, a line starting "From " gains ">" while "From:" stays, and the
    // lone "." becomes the blank line.
    EXPECT_EQ(mbox,
              "From -\n"
              "Subject: hi\nFrom: a@b.example\n.dotted\n>From the body that is no header\n\n");
}

TEST(TriageVerdict, ScoreDecidesOnlyWhenTheFilterCanTell)
{
    using ovrilo::TriageFate;
    // A negative score means none is known, so it must not count as a low one.
    EXPECT_EQ(ovrilo::FateOfScore(-1), TriageFate::Undecided);
    EXPECT_EQ(ovrilo::FateOfScore(0.0F), TriageFate::Keep);
    EXPECT_EQ(ovrilo::FateOfScore(0.49F), TriageFate::Keep);
    EXPECT_EQ(ovrilo::FateOfScore(0.5F), TriageFate::Unsure);
    EXPECT_EQ(ovrilo::FateOfScore(0.9F), TriageFate::Junk);
    ovrilo::TriageVerdict dmarc{
        ovrilo::TriageFate::Junk, ovrilo::TriageCause::ServerCheck, 0, "dmarc=fail", "paypal.com",
        "mx.example.net"};
    EXPECT_EQ(ovrilo::RecordVerdictText(dmarc), "junk: dmarc=fail for paypal.com (mx.example.net)");
}

}  // namespace
