// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/WindowPlacement.h"

namespace {

using ovrilo::DesktopPoint;
using ovrilo::DesktopRect;

struct PlacementCase {
    const char* name;
    DesktopRect screen;
    DesktopRect owner;
    DesktopRect keep;  // the owner's list
    int width;
    int height;
    DesktopPoint expected;
};
inline void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaceBesideTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceBesideTable, BesideTheOwnerElseCoveringTheLeastOfTheList)
{
    const PlacementCase& c = GetParam();
    const DesktopPoint at = ovrilo::PlaceBeside(c.screen, c.owner, c.keep, c.width, c.height);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
    // Wherever it goes, the window stays on the screen when it fits there.
    if (c.width <= c.screen.width) {
        EXPECT_GE(at.x, c.screen.left);
        EXPECT_LE(at.x + c.width, c.screen.Right());
    }
    if (c.height <= c.screen.height) {
        EXPECT_GE(at.y, c.screen.top);
        EXPECT_LE(at.y + c.height, c.screen.Bottom());
    }
}

// A main window of 554 x 450 with its list inside, and a preview of 642 x 545, frames
// included. One case a row, as a table reads.
// clang-format off
const PlacementCase kCases[] = {
    {"RightWhereTheScreenHasRoom", {0, 0, 1920, 1080}, {683, 300, 554, 450},
     {684, 330, 552, 395}, 642, 545, {1237, 300}},
    {"TopLevelWithTheOwnersAsFarAsTheScreenAllows", {0, 0, 1920, 1080}, {683, 600, 554, 450},
     {684, 630, 552, 395}, 642, 545, {1237, 535}},
    {"LeftWhenTheRightHasNoRoom", {0, 0, 1920, 1080}, {1300, 300, 554, 450},
     {1301, 330, 552, 395}, 642, 545, {658, 300}},
    {"ExactlyRoomOnTheRight", {0, 0, 1196, 900}, {0, 100, 554, 450}, {1, 130, 552, 395}, 642,
     545, {554, 100}},
    {"ScreenThatDoesNotStartAtZero", {64, 32, 1856, 1048}, {700, 20, 554, 450},
     {701, 50, 552, 395}, 642, 545, {1254, 32}},
    // 1280 x 900 with the main window centred: neither side has room; the top right
    // corner covers the least of the list (an equal width on the left, the right wins).
    {"NeitherSideCoversTheLeastOfTheList", {0, 0, 1280, 900}, {363, 225, 554, 450},
     {364, 255, 552, 395}, 642, 545, {638, 0}},
    {"BelowTheListWhereTheScreenIsTall", {0, 0, 1024, 1200}, {235, 0, 554, 450},
     {236, 30, 552, 400}, 642, 545, {382, 430}},
    {"LargerThanTheScreenStartsAtItsCorner", {0, 0, 800, 600}, {100, 100, 554, 450},
     {101, 130, 552, 395}, 1000, 700, {0, 0}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(, PlaceBesideTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
