// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SecretWipe.h"

#include <string.h>

namespace ovrilo {

void WipeSecret(std::string& secret)
{
    // The whole buffer is the string's own only up to its size: grown to the capacity
    // (no new buffer), every byte it has is one explicit_bzero may write.
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace ovrilo
