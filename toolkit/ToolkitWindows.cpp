// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitWindows.h"

#include <xcb/xcb.h>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "core/WindowPlacement.h"

namespace tk {

namespace {

class TOwnerWatch : public QObject {
public:
    TOwnerWatch(QWidget* window, QWidget* owner) : QObject(window), window_(window), owner_(owner)
    {
        window->installEventFilter(this);
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show && owner_) {
            owner_->winId();  // the owner needs a native window to be named
            if (QWindow* handle = window_->windowHandle())
                handle->setTransientParent(owner_->windowHandle());
            // The window system's hint follows once the window is mapped: the platform
            // writes it itself only for windows of the dialog type, and those a window
            // manager may keep above every window of the program, owner or not.
            QTimer::singleShot(0, window_, [this] {
                if (owner_ && window_->isVisible()) SetTransientHint(owner_->winId());
            });
        }
        // Shown but disabled beside an enabled owner (the connect dialog after a login),
        // the window has nothing to ask of the user: it may go behind its owner again.
        if (watched == owner_ && event->type() == QEvent::EnabledChange && owner_->isEnabled() &&
            window_->isVisible() && !window_->isEnabled())
            ReleaseFromOwner();
        if (watched == owner_ && event->type() == QEvent::WindowActivate && !owner_->isEnabled()) {
            // After the window manager has finished with the click that activated the
            // owner; a later change of state is looked at again then.
            QTimer::singleShot(0, window_, [this] {
                if (!owner_ || owner_->isEnabled() || !window_->isVisible() ||
                    !window_->isEnabled())
                    return;
                window_->raise();
                window_->activateWindow();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void ReleaseFromOwner()
    {
        if (QWindow* handle = window_->windowHandle()) handle->setTransientParent(nullptr);
        SetTransientHint(0);
    }

    // WM_TRANSIENT_FOR (ICCCM 4.1.2.6) of the mapped window: `owner`, or none for 0. The
    // window manager follows a change at once. Nothing to do off X11.
    void SetTransientHint(WId owner)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        xcb_connection_t* c = x11->connection();
        const auto w = static_cast<xcb_window_t>(window_->winId());
        if (owner != 0) {
            const auto o = static_cast<xcb_window_t>(owner);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &o);
        } else {
            xcb_delete_property(c, w, XCB_ATOM_WM_TRANSIENT_FOR);
        }
        xcb_flush(c);
    }

    QWidget* window_;
    QPointer<QWidget> owner_;
};

ovrilo::DesktopRect DesktopRectOf(const QRect& r)
{
    return {r.left(), r.top(), r.width(), r.height()};
}

// What the window manager's frame adds around a shown window on each side.
QMargins FrameOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

class TBesideWatch : public QObject {
public:
    TBesideWatch(QWidget* window, QWidget* owner, QWidget* keep)
        : QObject(window), window_(window), owner_(owner), keep_(keep)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The program's showing, not the window manager's (a window brought back from
        // its icon stays where it was).
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous() &&
            owner_ && !userPlaced_) {
            // A hidden window keeps its place and size: one that is no longer where the
            // program put it was moved or resized by the user meanwhile.
            if (placed_.isValid() && window_->geometry() != placed_)
                userPlaced_ = true;
            else
                Place();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Place()
    {
        const QScreen* screen = owner_->screen();
        if (!screen) return;
        // A hidden window's own frame is not to be trusted: before its first showing it
        // has none, and once hidden again Qt may keep a half of the old one (a top-left
        // of 0,0 beside a negative bottom-right was seen), which put the window a frame's
        // width off. The window manager gives it a frame like the owner's.
        const QMargins frame = FrameOf(owner_);
        const QSize outer = window_->size().grownBy(frame);
        const QRect keep = keep_ ? QRect(keep_->mapToGlobal(QPoint(0, 0)), keep_->size()) : QRect();
        const ovrilo::DesktopPoint at = ovrilo::PlaceBeside(
            DesktopRectOf(screen->availableGeometry()), DesktopRectOf(owner_->frameGeometry()),
            DesktopRectOf(keep), outer.width(), outer.height());
        window_->setGeometry(
            QRect(QPoint(at.x + frame.left(), at.y + frame.top()), window_->size()));
        placed_ = window_->geometry();
    }

    QWidget* window_;
    QPointer<QWidget> owner_;
    QPointer<QWidget> keep_;
    QRect placed_;
    bool userPlaced_ = false;
};

}  // namespace

void CentreOnScreen(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void BelongTo(QWidget* window, QWidget* owner)
{
    new TOwnerWatch(window, owner);
}

void PlaceBeside(QWidget* window, QWidget* owner, QWidget* keep)
{
    new TBesideWatch(window, owner, keep);
}

TBusyCursor::TBusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

TBusyCursor::~TBusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace tk
