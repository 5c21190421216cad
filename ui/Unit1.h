#pragma once
// The main window: the message list, its status bar and the program's menu.

#include <QMainWindow>
#include <cstdint>

#include "app/ToolkitWidgets.h"

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QMenuBar* tb1;
    tk::TStatusBar* tb2;
    tk::TListView* li1;
    QMenu* f0;
    tk::TMenuItem* f1;
    QMenu* l0;
    QMenu* a0;
    tk::TMenuItem* a1;
    tk::TMenuItem* l1;
    tk::TMenuItem* l2;
    tk::TMenuItem* l3;
    tk::TMenuItem* f2;
    QAction* N1;

    void f2Click();
    void a1Click();
    void FormResize();
    void l1Click();
    void FormCloseQuery(bool& canClose);
    void l3Click();
    void l2Click();
    void li1KeyDown(uint16_t& key, Qt::KeyboardModifiers shift);
    void f1Click();

    // Puts the menu, list and status bar into the look they have without a session.
    void ShowDisconnectedLook();
    // True while delete-unchecked or end-connection waits for the server.
    bool MailboxCommandRunning() const { return commandRunning_; }

    // Client size of the layout, at 96 pixels per inch.
    static constexpr int kClientWidth = 546;
    static constexpr int kClientHeight = 377;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EndConnection();
    // After a mailbox command's wait timed out: says so where the status bar keeps reasons.
    void ShowTimeOut();

    QWidget* client_;
    bool commandRunning_ = false;
    bool abortRequested_ = false;
};

extern TForm1* Form1;
