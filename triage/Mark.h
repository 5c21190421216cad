// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user's "mark as junk" / "mark as not junk" last told the learning filter about
// one message: shared by the filter's registration and the ledger that remembers it.

#include <cstdint>

namespace ovrilo::triage {

enum class Mark : std::uint8_t { None, Spam, Ham };

}  // namespace ovrilo::triage
