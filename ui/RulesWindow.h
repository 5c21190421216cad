// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pre-sorting rules' window: edits the rules file as plain text, as the account
// manager edits the account file, with the same whole-file save. Below the text, the
// lines that are not rules, by number and why, kept up to date while the user types: a
// refused line is left out and every other line still applies.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "toolkit/ToolkitWidgets.h"
#include "triage/TriageRules.h"

// The rules file's text as UTF-8 (read as the account file is read: UTF-8, or Big5 where
// it is no UTF-8); empty when there is none. Throws what ReadWholeFile throws for a file
// that exists and cannot be read.
std::string ReadRulesFile(const std::string& path);

// A refused line in the user's language: "Line 3: ...".
QString RuleProblemText(const ovrilo::triage::RuleError& error);

class TRulesWindow : public QWidget {
    Q_OBJECT
public:
    explicit TRulesWindow(QWidget* owner = nullptr);

    // Reads the rules file anew and shows the window.
    void Open();

    tk::TMemo* m1;
    QLabel* Label1;
    QListWidget* problems;
    QPushButton* Button1;  // save
    QPushButton* Button2;  // cancel

    void Button1Click();
    void Button2Click();

    // After a save: the rules as they now stand.
    std::function<void()> OnSaved;

private:
    void ShowProblems();

    QTimer recheck_;
};
