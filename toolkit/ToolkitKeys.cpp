// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitKeys.h"

#include <QKeyEvent>
#include <QPushButton>

namespace tk {

namespace {

bool IsEnter(const QKeyEvent& key)
{
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool TKeyConventions::IsAcceleratorKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (!(modifiers & Qt::AltModifier)) return false;
    // AltGr is a group switch on X11 and Ctrl+Alt where it is reported that way: a
    // character composed with it is text. Meta belongs to the desktop.
    if (modifiers & (Qt::ControlModifier | Qt::GroupSwitchModifier | Qt::MetaModifier))
        return false;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool TKeyConventions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    const auto& key = static_cast<const QKeyEvent&>(*event);

    // Every widget that takes typed text asks for input methods; a read-only one does
    // not, and has nothing to protect.
    if (widget->testAttribute(Qt::WA_InputMethodEnabled) && IsAcceleratorKey(key)) {
        event->accept();
        return true;
    }

    auto* button = qobject_cast<QPushButton*>(widget);
    if (button && IsEnter(key) && !button->autoDefault() && !button->isDefault() &&
        button->isEnabled()) {
        // A held Enter presses once, as a held Space does.
        if (!key.isAutoRepeat()) button->click();
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tk
