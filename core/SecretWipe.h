// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Overwriting a secret held in memory once nothing needs it any more.
#include <string>

namespace ovrilo {

// Overwrites every byte `secret` has room for with zeros, the bytes past its end that an
// earlier, longer value left included, in a way the compiler does not drop; then
// `secret` is empty. Its buffer stays, so no copy of the bytes is left behind freed.
void WipeSecret(std::string& secret);

}  // namespace ovrilo
