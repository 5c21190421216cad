// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview window: one message's headers, size, text and attachment names, read from
// a TOP reply. Non-modal and single: the main window stays usable, and previewing
// another message replaces the content.

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "core/FallbackCharset.h"

class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // owner: the main window; the preview stays above it without disabling it.
    explicit TPreviewWindow(QWidget* owner = nullptr);

    // Shows message `number`: From, To, Cc, Date, Subject, the size from LIST, the text,
    // then the attachment names. cutByLineLimit: the TOP line limit cut the text, which
    // is said at its end, with the "more" button enabled when canFetchMore.
    void ShowMessage(int number, qint64 size, const QByteArray& message, bool cutByLineLimit,
                     bool canFetchMore);
    // A failure shown in the window itself (the server's reply line, bytes as received,
    // or a local failure text), never a box that blocks.
    void ShowFailure(int number, const QByteArray& reason);
    // The message shown, 0 before the first.
    int Number() const { return number_; }
    // What raw 8-bit header text and undeclared text are read in from the next message on:
    // the session's (TForm1::FallbackCharset), so that the preview reads a header as its
    // row does. Big5, the local code page, until set.
    void SetFallbackCharset(std::string label) { fallback_ = std::move(label); }

    // The "more" button; the POP3 side fetches more lines and calls ShowMessage again.
    std::function<void()> OnMoreRequested;

    QLineEdit* fromValue;
    QLineEdit* toValue;
    QLineEdit* ccValue;
    QLineEdit* dateValue;
    QLineEdit* subjectValue;
    QLineEdit* sizeValue;
    QPlainTextEdit* textView;
    QLabel* cutNote;
    QPushButton* moreButton;
    QLabel* attachmentsCaption;
    QListWidget* attachmentList;

private:
    void ClearFields();
    void Present();

    int number_ = 0;
    std::string fallback_{ovrilo::kLocalFallbackCharset};
};
