// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit3.h"

#include <QCloseEvent>

#include "core/AccountFile.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitWindows.h"
#include "ui/Unit1.h"

// Builds the account editor window and moves text between its memo and the file named by
// ovrilo::kAccountFileName. A show requested by the program loads the file, Button1 saves and
// closes, Button2 just closes. Both buttons and the title bar's close button lead to closeEvent,
// which hands control back to Form1.
TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    // The process-wide reference is valid while the window is being built, so that its
    // creation handler can reach the window through it.
    Form3 = this;
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tk::T("帳號管理"));
    resize(kClientWidth, kClientHeight);

    m1 = new tk::TMemo(this);
    m1->setObjectName(QStringLiteral("m1"));
    m1->setGeometry(8, 8, 417, 201);

    Label1 = new QLabel(tk::T("格式 : 名稱;主機位址;帳號;密碼                           "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 216, 243, 16);

    Button1 = new QPushButton(tk::T("儲存(&S)  "), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(288, 216, 65, 25);

    Button2 = new QPushButton(tk::T("取消(&C)  "), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(360, 216, 65, 25);

    setTabOrder(m1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this,
            [this] { tk::Guard([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { tk::Guard([this] { Button2Click(); }); });

    tk::CentreOnScreen(this);
    if (Form1) tk::BelongTo(this, Form1);
}

void TForm3::FormActivate()
{
    m1->clear();
    m1->LoadFromFile(ovrilo::kAccountFileName);
}

void TForm3::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window;
    // reloading then would throw away unsaved edits.
    if (!event->spontaneous()) tk::Guard([this] { FormActivate(); });
}

void TForm3::Button1Click()
{
    // Saving comes first: if it throws, close() is not reached and the window stays open with the
    // typed text.
    m1->SaveToFile(ovrilo::kAccountFileName);
    close();
}

void TForm3::Button2Click()
{
    close();
}

void TForm3::FormCloseQuery(bool&)
{
    // This handler leaves canClose alone, so it never vetoes closing. Form1 is enabled first
    // because a disabled widget cannot take the focus.
    Form1->setEnabled(true);
    tk::SetFocus(Form1);
}

void TForm3::closeEvent(QCloseEvent* event)
{
    tk::CloseQuery(event, [this](bool& canClose) { FormCloseQuery(canClose); });
}
