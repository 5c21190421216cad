#pragma once
// Helpers shared by the net tests.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "net/Psock.h"

namespace ovrilo::test {

// Runs `action` from the event loop after `ms`, as a user-interface event would run
// while a call of the client waits. It is dropped when `scope` goes first, so a test
// that ends early leaves nothing behind to fire in the next one.
inline void Later(QObject* scope, int ms, std::function<void()> action)
{
    QTimer::singleShot(ms, scope, std::move(action));
}

// Processes events until `done` holds or `ms` have passed; returns `done()`.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What `action` throws, as "<class>: <message>"; "" when it returns normally.
template <class F>
std::string ErrorOf(F&& action)
{
    try {
        action();
    } catch (const EAbortError& e) {
        return "EAbortError: " + e.Message();
    } catch (const ESockError& e) {
        return "ESockError: " + e.Message();
    } catch (const EConvertError& e) {
        return "EConvertError: " + e.Message();
    } catch (const Exception& e) {
        return "Exception: " + e.Message();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
    return {};
}

}  // namespace ovrilo::test
