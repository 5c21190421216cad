// SPDX-License-Identifier: GPL-3.0-or-later

#include "net/Pop3Refusal.h"

#include "core/Pop3Text.h"

// The returned text is a copy, so it may outlive the exception.
std::string EPop3Refusal::Reason() const
{
    return std::string(ovrilo::WithoutTrailingLineEnds(Message()));
}
