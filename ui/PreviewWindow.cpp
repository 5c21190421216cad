// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PreviewWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Pop3Text.h"
#include "preview/MessagePreview.h"
#include "toolkit/ToolkitText.h"

namespace {

// A header of thousands of addresses is kept whole in its field, but the field need not
// hold more than anyone reads in one line.
constexpr qsizetype kMaxFieldText = 10000;

QLineEdit* NewField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    return field;
}

// Qt lays out a paragraph as a whole, in time that grows faster than its length: a text
// of one 4 MB line kept the window busy for minutes, one of 10,000-character lines took
// a fifth of a second. Longer lines are broken for display, at a blank near the end
// where there is one.
constexpr qsizetype kMaxDisplayLine = 10000;
constexpr qsizetype kBlankSearch = kMaxDisplayLine / 10;

QString WithBoundedLines(const QString& text)
{
    if (text.size() <= kMaxDisplayLine) return text;
    QString out;
    out.reserve(text.size() + text.size() / kMaxDisplayLine + 1);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype newline = text.indexOf(u'\n', i);
        const qsizetype end = newline < 0 ? n : newline;
        while (end - i > kMaxDisplayLine) {
            qsizetype cut = i + kMaxDisplayLine;
            for (qsizetype j = cut - 1; j > cut - kBlankSearch; --j) {
                if (text[j] == u' ' || text[j] == u'\t') {
                    cut = j + 1;
                    break;
                }
            }
            if (text[cut - 1].isHighSurrogate()) --cut;
            out += QStringView(text).mid(i, cut - i);
            out += u'\n';
            i = cut;
        }
        out += QStringView(text).mid(i, end - i);
        if (newline >= 0) out += u'\n';
        i = end + 1;
    }
    return out;
}

QString FieldText(const QString& text)
{
    QString line = text.left(kMaxFieldText);
    // One line each: a folded header or an embedded line break must not hide the rest.
    line.replace(QChar(u'\r'), QChar(u' ')).replace(QChar(u'\n'), QChar(u' '));
    return line;
}

}  // namespace

TPreviewWindow::TPreviewWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(tk::T("預覽郵件"));
    setWindowModality(Qt::NonModal);
    resize(640, 520);

    fromValue = NewField(this, "from");
    toValue = NewField(this, "to");
    ccValue = NewField(this, "cc");
    dateValue = NewField(this, "date");
    subjectValue = NewField(this, "subject");
    sizeValue = NewField(this, "size");

    auto* fields = new QFormLayout;
    fields->addRow(tk::T("寄件人:"), fromValue);
    fields->addRow(tk::T("收件人:"), toValue);
    fields->addRow(tk::T("副本:"), ccValue);
    fields->addRow(tk::T("日期:"), dateValue);
    fields->addRow(tk::T("主旨:"), subjectValue);
    fields->addRow(tk::T("大小:"), sizeValue);

    textView = new QPlainTextEdit(this);
    textView->setObjectName(QStringLiteral("text"));
    textView->setReadOnly(true);
    textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    cutNote = new QLabel(tk::T("（以下內容未下載）"), this);
    cutNote->setObjectName(QStringLiteral("cutNote"));
    moreButton = new QPushButton(tk::T("顯示更多(&M)"), this);
    moreButton->setObjectName(QStringLiteral("more"));
    auto* cutRow = new QHBoxLayout;
    cutRow->addWidget(cutNote);
    cutRow->addStretch(1);
    cutRow->addWidget(moreButton);

    attachmentsCaption = new QLabel(tk::T("附件:"), this);
    attachmentsCaption->setObjectName(QStringLiteral("attachmentsCaption"));
    attachmentList = new QListWidget(this);
    attachmentList->setObjectName(QStringLiteral("attachments"));
    attachmentList->setUniformItemSizes(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(textView, 1);
    layout->addLayout(cutRow);
    layout->addWidget(attachmentsCaption);
    layout->addWidget(attachmentList);

    connect(moreButton, &QPushButton::clicked, this, [this] {
        if (OnMoreRequested) OnMoreRequested();
    });
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    ClearFields();
}

void TPreviewWindow::Present()
{
    // A preview asked for while the window lies minimised comes back into view.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TPreviewWindow::ClearFields()
{
    for (QLineEdit* field : {fromValue, toValue, ccValue, dateValue, subjectValue, sizeValue})
        field->clear();
    textView->clear();
    cutNote->hide();
    moreButton->hide();
    moreButton->setEnabled(false);
    attachmentsCaption->hide();
    attachmentList->clear();
    attachmentList->hide();
}

void TPreviewWindow::ShowMessage(int number, qint64 size, const QByteArray& message,
                                 bool cutByLineLimit, bool canFetchMore)
{
    // "More" of the same message keeps the reader's place in the text.
    const int keptScroll = number == number_ ? textView->verticalScrollBar()->value() : 0;
    const TMessagePreview preview = ReadMessagePreview(message, fallback_);
    ClearFields();
    number_ = number;
    setWindowTitle(tk::T("預覽郵件 - 第 %1 封").arg(number));

    fromValue->setText(FieldText(preview.From));
    toValue->setText(FieldText(preview.To));
    ccValue->setText(FieldText(preview.Cc));
    dateValue->setText(FieldText(preview.Date));
    subjectValue->setText(FieldText(preview.Subject));
    sizeValue->setText(HumanSize(size));
    for (QLineEdit* field : {fromValue, toValue, ccValue, dateValue, subjectValue})
        field->setCursorPosition(0);

    textView->setPlainText(preview.Readable ? WithBoundedLines(preview.Text)
                                            : tk::T("（無法讀取這封郵件的內容）"));
    textView->verticalScrollBar()->setValue(keptScroll);
    textView->setFocus();

    cutNote->setVisible(cutByLineLimit);
    moreButton->setVisible(cutByLineLimit);
    moreButton->setEnabled(cutByLineLimit && canFetchMore);

    if (!preview.Attachments.isEmpty()) {
        attachmentList->addItems(preview.Attachments);
        // As tall as its names, up to a few rows: the text is what the window is for.
        const int rows = static_cast<int>(std::min<qsizetype>(preview.Attachments.size(), 5));
        attachmentList->setFixedHeight(rows * attachmentList->sizeHintForRow(0) +
                                       2 * attachmentList->frameWidth() + 2);
        attachmentsCaption->show();
        attachmentList->show();
    }
    Present();
}

void TPreviewWindow::ShowFailure(int number, const QByteArray& reason)
{
    ClearFields();
    number_ = number;
    setWindowTitle(tk::T("預覽郵件 - 第 %1 封").arg(number));
    const std::string_view shown =
        ovrilo::WithoutTrailingLineEnds(std::string_view(reason.constData(), reason.size()));
    const QByteArray line(shown.data(), static_cast<qsizetype>(shown.size()));
    textView->setPlainText(
        tk::T("無法預覽第 %1 封郵件:\n%2").arg(number).arg(DecodeUnlabelled(line, fallback_)));
    textView->setFocus();
    Present();
}
