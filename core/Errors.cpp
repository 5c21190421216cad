// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Errors.h"

// The index goes into the text, so 7 gives "List index out of bounds (7)".
EListError::EListError(int index)
    : Exception("List index out of bounds (" + std::to_string(index) + ")")
{
}
