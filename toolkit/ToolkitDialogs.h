// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes, the error box and the per-message failure guard.

#include <QString>
#include <functional>
#include <string>

namespace tk {

// The application title: caption of every message box and error box.
inline constexpr const char* kTitle = "Ovrilo";

enum class BoxKind { Message, Error };

// Shows a modal box and returns when it is dismissed. Tests replace it to answer boxes
// without a user; the default shows a real QMessageBox.
using MessageBoxFunction =
    std::function<void(BoxKind kind, const QString& caption, const QString& text)>;

// Installs `fn` (an empty function restores the default) and returns the previous one.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction fn);

// The one-sentence message box: caption "Ovrilo", no icon, one OK button. `big5` is a
// text of the program in the Big5 code page.
void ShowMessage(const std::string& big5);

// The text of the error box for a failure message: "." is added when the last
// character sorts after ".".
QString ErrorBoxText(const std::string& big5Message);

// The error box: caption "Ovrilo", error icon, one OK button.
void ShowError(const std::string& big5Message);

// Runs one handler; a failure that escapes it is shown in the error box, and the
// program goes on with the next event.
void Guard(const std::function<void()>& handler);

// Ends the process at once with exit status 0 (the exit command, the missing account
// file). Tests replace it; the default flushes and exits.
using HaltFunction = std::function<void()>;
HaltFunction SetHaltFunction(HaltFunction fn);
void Halt();

}  // namespace tk

class QCloseEvent;
namespace tk {
// Runs a window's close query: the window closes when the query leaves `canClose` true;
// a failure in the query is shown and keeps the window open.
void CloseQuery(QCloseEvent* event, const std::function<void(bool& canClose)>& query);
}  // namespace tk
