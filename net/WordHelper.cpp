// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/WordHelper.h"

#include "core/Pop3Text.h"

// Passes the call to ovrilo::NthWord; the qualifier keeps it from calling itself.
std::string NthWord(const std::string& text, char delimiter, int n)
{
    return ovrilo::NthWord(text, delimiter, n);
}
