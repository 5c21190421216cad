// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows show of a failed operation: the exception's message, a server's reply
// line without its line end.
#include <exception>
#include <string>

std::string FailureReason(std::exception_ptr failure);
