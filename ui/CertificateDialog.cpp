// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CertificateDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/TlsFingerprint.h"
#include "toolkit/ToolkitText.h"

using ovrilo::net::PeerCertificate;

namespace {

// Every text from the certificate is shown as plain text: a subject such as "<b>" is
// the certificate's owner's words, never markup.
QLabel* PlainLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    // Selectable, so that a fingerprint can be copied and compared; by mouse only, so that
    // the keys stay with the buttons.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Tests each problem bit on its own, so a certificate that is both expired and issued for another
// host gets two lines, joined by a line break. A changed key heads the list. The result is empty
// when none of these bits is set.
QString Reasons(const PeerCertificate& c, const QString& host)
{
    using namespace ovrilo::net;
    QStringList lines;
    if (c.problems & kCertChangedKey) {
        lines << tk::T("伺服器的金鑰變了，這可能表示有人在您與伺服器之間攔截連線。");
        lines << tk::T("它出示的憑證不是此帳號信任的那一個。");
    }
    if (c.problems & kCertSelfSigned)
        lines << tk::T("這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。");
    if (c.problems & kCertUnknownIssuer) lines << tk::T("簽發者不是受信任的憑證機構。");
    if (c.problems & kCertExpired) lines << tk::T("憑證已過期。");
    if (c.problems & kCertNotYetValid) lines << tk::T("憑證尚未生效。");
    if (c.problems & kCertWrongName) lines << tk::T("憑證不是發給這個主機（%1）的。").arg(host);
    if (c.problems & kCertOtherProblem)
        lines << tk::T("憑證有問題：%1").arg(QString::fromUtf8(c.otherProblem));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Two separate tests shape the dialog. The changed-key bit picks the heading, the fingerprint's
// label and the extra row for the trusted one; Trustable() decides the advice, whether a trust
// button exists and what the other button says. The buttons only end the dialog with accept or
// reject, and acting on the user's choice is left to the caller of Ask.
TCertificateDialog::TCertificateDialog(QWidget* parent, const QString& account, const QString& host,
                                       const PeerCertificate& c)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CertificateDialog"));
    setWindowTitle(tk::T("伺服器的憑證"));
    setModal(true);
    const bool changed = (c.problems & ovrilo::net::kCertChangedKey) != 0;

    auto* layout = new QVBoxLayout(this);
    QLabel* heading = PlainLabel(changed ? tk::T("警告：%1的伺服器金鑰變了！").arg(account)
                                         : tk::T("%1的伺服器出示的憑證未受信任。").arg(account),
                                 this, "heading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(PlainLabel(Reasons(c, host), this, "reason"));

    auto* form = new QFormLayout;
    // Only the value goes through PlainLabel, since it comes from the certificate; the name is the
    // dialog's own wording, and addRow makes its label.
    auto row = [&](const QString& name, const QString& value, const char* objectName) {
        QLabel* label = PlainLabel(value, this, objectName);
        form->addRow(name, label);
    };
    row(tk::T("主體："), QString::fromUtf8(c.subject), "subject");
    row(tk::T("簽發者："), QString::fromUtf8(c.issuer), "issuer");
    row(tk::T("有效期間："),
        tk::T("%1 至 %2").arg(QString::fromUtf8(c.notBefore), QString::fromUtf8(c.notAfter)),
        "validity");
    QStringList names;
    for (const std::string& name : c.names) names << QString::fromUtf8(name);
    row(tk::T("名稱："), names.isEmpty() ? tk::T("（無）") : names.join(QStringLiteral(", ")),
        "names");
    row(changed ? tk::T("伺服器這次的 SHA-256 指紋：") : tk::T("SHA-256 指紋："),
        QString::fromStdString(ovrilo::FingerprintText(c.sha256)), "fingerprint");
    // Both fingerprints stand one under the other, so the user can compare what the server sent
    // with what the account has stored.
    if (changed)
        row(tk::T("此帳號信任的 SHA-256 指紋："),
            QString::fromStdString(ovrilo::FingerprintText(c.pinnedSha256)), "pinned");
    layout->addLayout(form);

    QStringList advice;
    if (c.Trustable()) {
        advice << tk::T("請只在這個指紋與伺服器管理員告訴您的相符時才信任它。");
        advice << tk::T("信任後，此帳號只接受這一個憑證。");
    } else {
        advice << tk::T("連線已中止，沒有送出密碼。");
        // A changed key has a way out, through deleting the stored tls-fingerprint= and connecting
        // again; the other refusals offer no step to take here.
        if (changed) {
            advice << tk::T("若伺服器確實換了憑證，請先向管理員核對新的指紋，");
            advice << tk::T("再於帳號管理中刪除此帳號的 tls-fingerprint= 並重新連線。");
        } else {
            advice << tk::T("這種憑證無法在此信任。");
        }
    }
    layout->addWidget(PlainLabel(advice.join(QLatin1Char('\n')), this, "advice"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (c.Trustable()) {
        trust = new QPushButton(tk::T("信任此憑證(&T)"), this);
        trust->setObjectName(QStringLiteral("trust"));
        // Enter on the dialog never trusts: only a deliberate choice of this button does.
        trust->setAutoDefault(false);
        connect(trust, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(trust);
    }
    dontTrust = new QPushButton(c.Trustable() ? tk::T("不要信任(&N)") : tk::T("關閉(&C)"), this);
    dontTrust->setObjectName(QStringLiteral("dontTrust"));
    dontTrust->setDefault(true);
    connect(dontTrust, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(dontTrust);
    layout->addLayout(buttons);
    // Tab order follows creation, so the trust button, when there is one, comes before this one
    // and could otherwise take the focus first. With the focus here, Space refuses just as Enter
    // does.
    dontTrust->setFocus(Qt::OtherFocusReason);
    setMinimumWidth(560);
}

// exec runs its own event loop and returns when the dialog closes. Only the trust button is wired
// to accept, so Esc, the window's close box and the other button all give false.
bool TCertificateDialog::Ask(QWidget* parent, const QString& account, const QString& host,
                             const PeerCertificate& certificate)
{
    TCertificateDialog dialog(parent, account, host, certificate);
    return dialog.exec() == QDialog::Accepted;
}
