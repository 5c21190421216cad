// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The handler types the line connection and the POP3 client call back through.

#include <QObject>
#include <functional>
#include <string>

using TNotifyEvent = std::function<void(QObject* Sender)>;
using THandlerEvent = std::function<void(bool& Handled)>;
using TOnHostResolved = std::function<void(QObject* Sender)>;
using TOnStatus = std::function<void(QObject* Sender, const std::string& Status)>;
