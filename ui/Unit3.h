// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The account manager: edits the account file as plain text.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "toolkit/ToolkitWidgets.h"

// A plain text editor over the whole account file, with no parsing or checking of its lines: the
// text is written back when Button1 is clicked, and closing any other way leaves the file as it
// was.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    tk::TMemo* m1;
    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormActivate();
    void FormCloseQuery(bool& canClose);
    void Button2Click();
    void Button1Click();

    static constexpr int kClientWidth = 433;
    static constexpr int kClientHeight = 249;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

extern TForm3* Form3;
