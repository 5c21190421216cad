// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiFixture.h"

#include <unistd.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/Nmpop3.h"
#include "ui/SessionReview.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace uitest {

// Gives each UI test a temporary current directory, redirected data and settings folders, and
// hooks that stand in for message boxes and the end of the process. A test then creates the
// windows with StartWith() or CreateWindows() and reaches them through the globals Form1, Form2
// and Form3. The waiting helpers run the event loop inside the test's own call, so timers and
// window events are handled while the test waits. TearDown() deletes the windows before it takes
// the hooks and folders away.
ScratchDir::ScratchDir()
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ovrilo-ui-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    oldCwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    // The calls below report into ec instead of throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    // A test may have taken rights away from the folder; without them its entries could not be
    // removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ScratchDir::Read(const std::string& name) const
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// What a test changed in the environment, put back after it.
struct SavedVariable {
    // Only the pointer is kept, so the name must live until RestoreVariables(); a string literal
    // does.
    const char* name;
    // Tells a variable that was unset from one that was set but empty.
    bool set;
    std::string value;
};
std::vector<SavedVariable> savedVariables;

void SetForTest(const char* name, const std::string& value)
{
    const char* old = std::getenv(name);
    // The old value is copied before setenv, which may invalidate what getenv returned.
    savedVariables.push_back({name, old != nullptr, old ? old : ""});
    ::setenv(name, value.c_str(), 1);
}

void RestoreVariables()
{
    // Backwards, so that a variable set twice gets its first value back: after a, b, c the entries
    // hold a and b, and b is restored before a.
    for (auto it = savedVariables.rbegin(); it != savedVariables.rend(); ++it) {
        if (it->set)
            ::setenv(it->name, it->value.c_str(), 1);
        else
            ::unsetenv(it->name);
    }
    savedVariables.clear();
}

}  // namespace

// Sees the certificate dialog appear and answers it from the event loop of its wait.
class UiTest::DialogWatch : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so the dialog is found
    // without the test holding a pointer to it.
    explicit DialogWatch(UiTest& test) : test_(test) { qApp->installEventFilter(this); }
    ~DialogWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == "CertificateDialog") {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                ++test_.certificateDialogs;
                QPointer<QDialog> shown(dialog);
                // At the Show event the dialog is not yet waiting for input; a zero timer runs
                // once an event loop turns again. The QPointer becomes null should the dialog be
                // deleted before that or by the handler, hence the repeated checks.
                QTimer::singleShot(0, this, [this, shown] {
                    if (!shown) return;
                    // Keys reach the dialog as they would a user's: its window active.
                    shown->activateWindow();
                    EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
                    if (shown && test_.onCertificate)
                        test_.onCertificate(*shown);
                    else if (shown)
                        QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown.data(),
                                        Qt::Key_Escape);
                    // A handler that leaves the dialog open would hang the test in its wait.
                    if (shown && shown->isVisible()) {
                        ADD_FAILURE() << "the certificate dialog is still open";
                        shown->reject();
                    }
                });
            }
        }
        // The event is only watched: the base class returns false and it goes on to its receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    UiTest& test_;
};

UiTest::UiTest() = default;
UiTest::~UiTest() = default;

void UiTest::SetUp()
{
    dialogWatch_ = std::make_unique<DialogWatch>(*this);
    dir = std::make_unique<ScratchDir>();
    // The deletion record and the settings go to the scratch folder, never the real home.
    SetForTest("XDG_DATA_HOME", dir->Path() + "/data");
    SetForTest("XDG_CONFIG_HOME", dir->Path() + "/config");
    oldBox_ = tk::SetMessageBoxFunction(
        [this](tk::BoxKind kind, const QString& caption, const QString& text) {
            boxes.push_back({kind, caption, text});
            if (onBox) onBox(boxes.back());
        });
    // The hook returns to its caller, so code after a halt goes on running; CreateWindows() looks
    // at the count for that reason.
    oldHalt_ = tk::SetHaltFunction([this] { ++halts; });
}

void UiTest::DeleteWindows()
{
    // Deleting null does nothing, so this also works when start-up ended before Form3 was created,
    // and when a test has called it already.
    delete Form3;
    delete Form2;
    delete Form1;
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
}

void UiTest::TearDown()
{
    // Must come first: a box or halt raised while the windows are destroyed still reaches the
    // hooks and not the real functions.
    DeleteWindows();
    tk::SetMessageBoxFunction(oldBox_);
    tk::SetHaltFunction(oldHalt_);
    dialogWatch_.reset();
    RestoreVariables();
    dir.reset();
}

QStringList UiTest::ShownTexts() const
{
    QStringList shown;
    // Takes in hidden widgets too, so a text counts even when its window is closed.
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            shown << e->displayText() << e->placeholderText();
        if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
        shown << w->windowTitle() << w->toolTip() << w->statusTip();
    }
    if (Form1)
        for (int p = 0; p < 2; ++p) shown << Form1->tb2->PanelText(p);
    for (const Box& b : boxes) shown << b.caption << b.text;
    return shown;
}

void UiTest::StartWith(const std::string& accountFile)
{
    // Has to be in place before the windows are created, as a missing account file ends start-up.
    dir->Write("ovrilo.txt", accountFile);
    CreateWindows();
}

void UiTest::CreateWindows()
{
    Form1 = new TForm1();
    Form2 = new TForm2();
    if (halts) return;  // start-up ends here when the account file is missing
    Form3 = new TForm3();
    Form1->show();
    Form1->activateWindow();
}

void UiTest::Pump(int ms)
{
    QDeadlineTimer deadline(ms);
    // The body runs at least once, so Pump(0) still handles what is pending.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms > 0) QThread::msleep(1);
    } while (!deadline.hasExpired());
}

bool UiTest::WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds succeeds even with 0
    // ms, and the events of the last turn still count.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void UiTest::RunQueued(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        // Queued behind everything queued so far; events are run in the order queued.
        bool reached = false;
        // In the second round the timer is queued behind whatever the first round's events queued,
        // so each round reaches one level deeper.
        QTimer::singleShot(0, qApp, [&reached] { reached = true; });
        ASSERT_TRUE(WaitUntil([&reached] { return reached; }))
            << "the event loop did not come to what was queued";
    }
}

void UiTest::Watchdog(ovrilo::test::ScriptedServer& server, int ms)
{
    // Form1 is the timer's context, so the windows must exist by now, and deleting them cancels
    // the timer. At the default 8000 ms it fires within a WaitUntil() of 10000 ms, which runs
    // events.
    QTimer::singleShot(ms, Form1, [&server, ms] {
        ADD_FAILURE() << "The test still ran after " << ms
                      << " ms: the server is stopped and the client's wait ended";
        server.Stop();
        if (Form2) Form2->pop3->Abort();
    });
}

void ScriptedUiTest::Start(ovrilo::test::ScriptedServer& server)
{
    StartWith("Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw\r\n");
}

void ScriptedUiTest::Connect()
{
    Form1->l1->Click();
    Form2->SelectAccount(0);
    Form2->b1->click();
}

void ReviewUiTest::SetUp()
{
    UiTest::SetUp();
    // The interval is a static shared by all tests in the process, so a changed value would carry
    // over into the next one.
    oldKeepAlive_ = TSessionReview::KeepAliveMs;
}

void ReviewUiTest::TearDown()
{
    TSessionReview::KeepAliveMs = oldKeepAlive_;
    UiTest::TearDown();
}

void ReviewUiTest::SelectRow(int row)
{
    Form1->li1->clearSelection();
    const QModelIndex index = Form1->li1->model()->index(row, 0);
    // Select only adds to the selection, which is why it is cleared first.
    Form1->li1->selectionModel()->select(index,
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Form1->li1->setCurrentIndex(index);
}

}  // namespace uitest
