// SPDX-License-Identifier: GPL-3.0-or-later
// The header block of whole messages as real mail brings them.

#include "core/MessageHead.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ovrilo::FieldValue;
using ovrilo::ReadMessageHead;

TEST(MessageHead, FieldsUnfoldedAndBodyAfterTheEmptyLine)
{
    const std::string m = "Subject: one\r\n two\r\nFROM : a@x\r\n\r\nbody\r\n";
    const ovrilo::MessageHead head = ReadMessageHead(m);
    // Unfolding removes the line end but keeps the blank that starts the continuation. The blank
    // after the colon stays in the value too.
    EXPECT_EQ(FieldValue(head, "subject"), " one two");
    // The blank before the colon in "FROM :" is not part of the name, and names match in any case.
    EXPECT_EQ(FieldValue(head, "From"), " a@x");
    EXPECT_EQ(FieldValue(head, "Date"), std::nullopt);
    EXPECT_TRUE(head.emptyLineSeen);
    EXPECT_EQ(m.substr(head.bodyStart), "body\r\n");
}

TEST(MessageHead, WhatStandsBeforeTheFirstFieldIsSkipped)
{
    const std::string m =
        "\xEF\xBB\xBF"
        "From a@x Thu Dec  5 2002\n continued\nSubject: s\n\nb\n";
    const ovrilo::MessageHead head = ReadMessageHead(m);
    // The byte order mark, the mbox "From " line and its continuation lie before headStart.
    // headEnd falls after the last field's line end, so the empty line is outside the range.
    EXPECT_EQ(m.substr(head.headStart, head.headEnd - head.headStart), "Subject: s\n");
    EXPECT_EQ(FieldValue(head, "Subject"), " s");
    EXPECT_EQ(m.substr(head.bodyStart), "b\n");
}

TEST(MessageHead, BodyWithoutEmptyLineStartsAtTheFirstOtherLine)
{
    const std::string m = "Subject: s\r\nHello there\r\nContent-Type: text/html\r\n";
    const ovrilo::MessageHead head = ReadMessageHead(m);
    EXPECT_FALSE(head.emptyLineSeen);
    EXPECT_EQ(m.substr(head.bodyStart), "Hello there\r\nContent-Type: text/html\r\n");
    // It looks like a field, but "Hello there" has already ended the header, so it belongs to the
    // body.
    EXPECT_EQ(FieldValue(head, "Content-Type"), std::nullopt);
}

TEST(MessageHead, NoHeaderAtAllIsAllBody)
{
    const std::string m = "Just text.\r\n";
    const ovrilo::MessageHead head = ReadMessageHead(m);
    EXPECT_TRUE(head.fields.empty());
    // With no field found, nothing may be skipped: the body starts at the very first byte.
    EXPECT_EQ(head.bodyStart, 0u);
}

}  // namespace
