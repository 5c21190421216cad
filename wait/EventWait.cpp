// SPDX-License-Identifier: GPL-3.0-or-later
#include "wait/EventWait.h"

namespace ovrilo::net {

Wake EventWait::Run()
{
    if (reason_ != Wake::None) return reason_;
    loop_.exec();
    return reason_ == Wake::None ? Wake::Quit : reason_;
}

void EventWait::WakeUp(Wake reason)
{
    if (reason_ != Wake::Destroyed) reason_ = reason;
    loop_.quit();
}

}  // namespace ovrilo::net
