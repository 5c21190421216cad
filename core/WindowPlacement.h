// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a second window goes on the screen beside the window the user works in: beside
// it where the screen has room, else where it hides the least of what the user reads.
// Pixels on the desktop, frames included; a rectangle holds [left, left + width) and
// [top, top + height).

namespace ovrilo {

struct DesktopRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

struct DesktopPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DesktopPoint&) const = default;
};

// The top left corner for a window of `width` x `height` on `screen` (the part of the
// screen that windows may take) beside `owner`: right of it where the screen has room,
// else left of it, its top level with the owner's as far as the screen allows. Where
// neither side has room: the place on the screen that covers the least of `keep` (the
// part of the owner the user reads), nearest the right side on a tie. A window larger
// than the screen starts at the screen's top left corner.
DesktopPoint PlaceBeside(const DesktopRect& screen, const DesktopRect& owner,
                         const DesktopRect& keep, int width, int height);

}  // namespace ovrilo
