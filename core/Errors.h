// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failure family of the program. Every failure that reaches the user carries
// one message text, shown as it stands (the error box may add a final ".").

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// "List index out of bounds (%d)"
class EListError : public Exception {
public:
    explicit EListError(int index);
};

// "'%s' is not a valid integer value"
class EConvertError : public Exception {
    using Exception::Exception;
};

// "Cannot open file %s"
class EFOpenError : public Exception {
    using Exception::Exception;
};

// "Cannot create file %s", "Stream write error"
class EFCreateError : public Exception {
    using Exception::Exception;
};
class EWriteError : public Exception {
    using Exception::Exception;
};
