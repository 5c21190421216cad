// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FailureReason.h"

#include "core/Errors.h"
#include "core/Pop3Text.h"

std::string FailureReason(std::exception_ptr failure)
{
    std::string reason;
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    return std::string(ovrilo::WithoutTrailingLineEnds(reason));
}
