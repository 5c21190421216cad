// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RulesWindow.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/AccountFile.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"

// Keeps the rules as plain text in a memo and explains the lines that do not parse. Open fills the
// memo from disk; from then on each change of the text restarts recheck_, whose timeout runs
// ShowProblems. That parses what the memo holds and lists each error in the words RuleProblemText
// gives it. Saving writes the file, refreshes the list, calls OnSaved and closes. ReadRulesFile
// stands apart from the window: it takes the rules from disk, so unsaved edits do not reach its
// callers.
std::string ReadRulesFile(const std::string& path)
{
    if (!ovrilo::AccountFileExists(path)) return {};
    const std::string bytes = ovrilo::ReadWholeFile(path);
    // Detection gets the bytes with any byte order mark still in place; the mark is dropped only
    // for the conversion.
    const ovrilo::AccountFileEncoding encoding = ovrilo::DetectAccountFileEncoding(bytes);
    return tk::QFromFile(ovrilo::WithoutByteOrderMark(bytes), encoding).toUtf8().toStdString();
}

// Qt::Window makes this a window of its own even with an owner, which still deletes it as its
// child.
TRulesWindow::TRulesWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("RulesWindow"));
    setWindowTitle(tk::T("分類規則"));
    resize(560, 380);

    m1 = new tk::TMemo(this);
    m1->setObjectName(QStringLiteral("m1"));
    m1->setLineWrapMode(QPlainTextEdit::NoWrap);

    Label1 = new QLabel(tk::T("一行一條規則，先符合者為準；# 開頭為註解"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);

    problems = new QListWidget(this);
    problems->setObjectName(QStringLiteral("problems"));
    problems->setMaximumHeight(90);
    problems->hide();

    Button1 = new QPushButton(tk::T("儲存(&S)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(tk::T("取消(&C)"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Label1, 1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m1, 1);
    layout->addWidget(problems);
    layout->addLayout(buttons);
    setTabOrder(m1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this,
            [this] { tk::Guard([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { tk::Guard([this] { Button2Click(); }); });
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    // A file of a few hundred lines reads in well under a millisecond; the pause only
    // keeps the list of problems from flickering while a word is being typed.
    recheck_.setSingleShot(true);
    recheck_.setInterval(300);
    connect(&recheck_, &QTimer::timeout, this, [this] { ShowProblems(); });
    // start() on a running timer begins the pause again: changes at 0, 200 and 400 ms lead to one
    // check, at 700 ms.
    connect(m1, &QPlainTextEdit::textChanged, this, [this] { recheck_.start(); });
}

void TRulesWindow::Open()
{
    // The window is reused, so without this a missing file would leave the text of the last visit
    // standing.
    m1->clear();
    if (ovrilo::AccountFileExists(ovrilo::kRulesFileName)) m1->LoadFromFile(ovrilo::kRulesFileName);
    ShowProblems();
    show();
    raise();
    activateWindow();
    m1->setFocus();
}

void TRulesWindow::ShowProblems()
{
    // Filling the memo in Open starts the timer too; a direct call makes that pending check
    // redundant.
    recheck_.stop();
    const auto rules = ovrilo::triage::TriageRules::Parse(m1->toPlainText().toUtf8().toStdString());
    problems->clear();
    for (const ovrilo::triage::RuleError& error : rules.Errors())
        problems->addItem(RuleProblemText(error));
    problems->setVisible(problems->count() > 0);
}

void TRulesWindow::Button1Click()
{
    // Written first, so that an OnSaved handler reading the file finds the new rules. An exception
    // here skips the rest and leaves the window open with its text. Refused lines do not prevent a
    // save.
    m1->SaveToFile(ovrilo::kRulesFileName);
    ShowProblems();
    if (OnSaved) OnSaved();
    close();
}

void TRulesWindow::Button2Click()
{
    // Only hides the window; unsaved text is dropped when Open next fills the memo.
    close();
}

QString RuleProblemText(const ovrilo::triage::RuleError& error)
{
    using Kind = ovrilo::triage::RuleErrorKind;
    const QString line = QString::number(error.line);
    const QString token = QString::fromUtf8(error.token);
    switch (error.kind) {
        case Kind::UnknownAction:
            return tk::T("第 %1 行：規則須以 keep 或 junk 開頭").arg(line);
        case Kind::UnknownCondition:
            return tk::T("第 %1 行：不認得的條件「%2」").arg(line, token);
        case Kind::MissingValue:
            return tk::T("第 %1 行：條件缺少值").arg(line);
        case Kind::BadValue:
            return tk::T("第 %1 行：條件不接受「%2」").arg(line, token);
        case Kind::BadNumber:
            return tk::T("第 %1 行：「%2」不是大小").arg(line, token);
        case Kind::BadRegex:
            return tk::T("第 %1 行：「%2」不是正規表示式").arg(line, token);
        case Kind::UnterminatedQuote:
            return tk::T("第 %1 行：引號沒有結束").arg(line);
        case Kind::TrailingWords:
            return tk::T("第 %1 行：規則之後多了「%2」").arg(line, token);
        case Kind::BadText:
            return tk::T("第 %1 行：不是 UTF-8 文字").arg(line);
        case Kind::LineTooLong:
            return tk::T("第 %1 行：太長").arg(line);
        case Kind::TooManyRules:
            return tk::T("第 %1 行起：規則太多，未採用").arg(line);
    }
    // Reached only by a kind that no case above names.
    return tk::T("第 %1 行：未採用").arg(line);
}
