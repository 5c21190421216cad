#include "app/ToolkitWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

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
        // The hint must be in place before the window is mapped, which follows its show
        // event.
        if (watched == window_ && event->type() == QEvent::Show && owner_) {
            owner_->winId();  // the owner needs a native window to be named
            if (QWindow* handle = window_->windowHandle())
                handle->setTransientParent(owner_->windowHandle());
        }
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
    QWidget* window_;
    QPointer<QWidget> owner_;
};

}  // namespace

void BelongTo(QWidget* window, QWidget* owner)
{
    // X11 names a transient parent only for a window of the dialog type; the window's
    // frame and buttons stay what its other flags ask for.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    new TOwnerWatch(window, owner);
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
