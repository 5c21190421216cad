// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace ovrilo {

namespace {

// `start` moved as little as needed for [start, start + length) to lie in [low, high);
// `low` when it cannot.
int Within(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

// How much of [low, high) the span [start, start + length) covers.
int64_t Covered(int start, int length, int low, int high)
{
    return std::max(0, std::min(start + length, high) - std::max(start, low));
}

}  // namespace

DesktopPoint PlaceBeside(const DesktopRect& screen, const DesktopRect& owner,
                         const DesktopRect& keep, int width, int height)
{
    const int level = Within(owner.top, height, screen.top, screen.Bottom());
    if (owner.Right() + width <= screen.Right())
        return {Within(owner.Right(), width, screen.left, screen.Right()), level};
    if (owner.left - width >= screen.left)
        return {Within(owner.left - width, width, screen.left, screen.Right()), level};

    // The covered area is the covered width times the covered height, each of which is
    // least at an edge of the screen or just beside an edge of `keep`. The candidates
    // come in the order of preference: the first of equal ones wins.
    DesktopPoint best{};
    int64_t least = -1;
    for (int x : {screen.Right() - width, keep.Right(), screen.left, keep.left - width}) {
        x = Within(x, width, screen.left, screen.Right());
        for (int y :
             {level, screen.top, keep.Bottom(), screen.Bottom() - height, keep.top - height}) {
            y = Within(y, height, screen.top, screen.Bottom());
            const int64_t covered = Covered(x, width, keep.left, keep.Right()) *
                                    Covered(y, height, keep.top, keep.Bottom());
            if (least < 0 || covered < least) {
                least = covered;
                best = {x, y};
            }
        }
    }
    return best;
}

}  // namespace ovrilo
