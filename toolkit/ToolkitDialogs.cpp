// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/Errors.h"
#include "toolkit/ToolkitText.h"

namespace tk {

namespace {

// The box is modal to whichever window is active at the time of the call; with none active the
// parent is null and the box stands alone. exec() runs a nested event loop, so timers and other
// events are still handled until it is dismissed.
void DefaultMessageBox(BoxKind kind, const QString& caption, const QString& text)
{
    QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                    text, QMessageBox::Ok, QApplication::activeWindow());
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

// Returns a reference to the one stored function, so SetMessageBoxFunction replaces it by
// assigning through the call.
MessageBoxFunction& BoxFunction()
{
    static MessageBoxFunction fn = DefaultMessageBox;
    return fn;
}

HaltFunction& HaltFn()
{
    static HaltFunction fn = [] {
        std::fflush(nullptr);
        std::exit(0);
    };
    return fn;
}

}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction fn)
{
    MessageBoxFunction old = BoxFunction();
    BoxFunction() = fn ? std::move(fn) : MessageBoxFunction(DefaultMessageBox);
    return old;
}

void ShowMessage(const std::string& big5)
{
    BoxFunction()(BoxKind::Message, QString::fromLatin1(kTitle), Q(big5));
}

QString ErrorBoxText(const std::string& big5Message)
{
    // Compared as bytes, as the message is held: the trail byte of a Big5 character
    // always sorts after ".", so a Chinese ending gets its full stop too.
    std::string text = big5Message;
    // Without the cast, a Big5 byte of 0x80 or more would be negative where char is signed and
    // would miss its full stop. "Failed" ends in 0x64, above 0x2E, and gains one; "Failed." and
    // "Failed!" (0x21) stay as they are.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return Q(text);
}

void ShowError(const std::string& big5Message)
{
    BoxFunction()(BoxKind::Error, QString::fromLatin1(kTitle), ErrorBoxText(big5Message));
}

void Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

HaltFunction SetHaltFunction(HaltFunction fn)
{
    HaltFunction old = HaltFn();
    // An empty function leaves the current one in place; it does not bring back the default,
    // unlike in SetMessageBoxFunction.
    if (fn) HaltFn() = std::move(fn);
    return old;
}

void Halt()
{
    HaltFn()();
}

}  // namespace tk

#include <QCloseEvent>

namespace tk {
void CloseQuery(QCloseEvent* event, const std::function<void(bool& canClose)>& query)
{
    bool canClose = true;
    bool done = false;
    Guard([&] {
        query(canClose);
        // Reached only when the query returns normally. Guard swallows the exception, so a query
        // that throws while canClose is still true is recognised by this flag alone.
        done = true;
    });
    if (done && canClose)
        event->accept();
    else
        event->ignore();
}
}  // namespace tk
