// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <exception>

#include "core/AccountFile.h"
#include "core/AccountLine.h"
#include "core/CodePage.h"
#include "core/Errors.h"
#include "core/HostField.h"
#include "core/SecretWipe.h"
#include "core/TlsFingerprint.h"
#include "net/Nmpop3.h"
#include "secret/Keyring.h"
#include "secret/PassCommand.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitWindows.h"
#include "ui/CertificateDialog.h"
#include "ui/FailureReason.h"
#include "ui/FlagGuard.h"
#include "ui/OAuthTokens.h"
#include "ui/Unit1.h"

TForm2* Form2 = nullptr;

std::string TForm2::TimedOutReason()
{
    return "The server timed out: it sent nothing for " +
           std::to_string(kServerSilenceLimitMs / 1000) + " seconds";
}

using tk::B5;

namespace {

}  // namespace

std::string GetAccountField(int lineIndex, int fieldIndex)
{
    if (lineIndex < 0 || lineIndex >= Form2->li2.Count()) throw EListError(lineIndex);
    return ovrilo::AccountFieldOfLine(Form2->li2[lineIndex], fieldIndex);
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPen pen(Qt::gray);
    pen.setWidth(kPenWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    const int inset = kPenWidth / 2;
    p.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
}

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The process-wide reference is valid while the window is being built, so that its
    // creation handler can reach the window through it.
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromLatin1(tk::kTitle));
    setFixedSize(kClientWidth, kClientHeight);

    Shape1 = new TShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(0, 0, 209, 105);

    cb1 = new QComboBox(this);
    cb1->setObjectName(QStringLiteral("cb1"));
    cb1->setGeometry(8, 8, 193, 24);
    cb1->setEditable(true);
    cb1->setInsertPolicy(QComboBox::NoInsert);
    cb1->setCompleter(nullptr);

    Label1 = new QLabel(tk::T("密碼 :     "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 40, 45, 16);
    Label1->setAttribute(Qt::WA_TranslucentBackground);

    t1 = new QLineEdit(this);
    t1->setObjectName(QStringLiteral("t1"));
    t1->setGeometry(48, 40, 153, 24);
    t1->setEchoMode(QLineEdit::Password);
    t1->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    t1->installEventFilter(this);

    b1 = new QPushButton(tk::T("連上主機(&1)    "), this);
    b1->setObjectName(QStringLiteral("b1"));
    b1->setGeometry(16, 72, 97, 25);

    Button1 = new QPushButton(tk::T("取消(&2)   "), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(120, 72, 73, 25);

    setTabOrder(cb1, t1);
    setTabOrder(t1, b1);
    setTabOrder(b1, Button1);

    pop3 = new TNMPOP3(this);
    pop3->setObjectName(QStringLiteral("pop3"));
    pop3->Port = ovrilo::kPop3Port;
    pop3->ReportLevel = 0;
    pop3->Parse = false;
    pop3->DeleteOnRead = false;
    pop3->OnConnect = [this](QObject* sender) { pop3Connect(sender); };

    passCmd = new TPassCommand(this);
    passCmd->setObjectName(QStringLiteral("passCmd"));
    keyring = new TKeyring(this);
    keyring->setObjectName(QStringLiteral("keyring"));
    oauth = new TOAuthTokens(this);
    oauth->setObjectName(QStringLiteral("oauth"));
    connect(oauth, &TOAuthTokens::WaitingForBrowser, this, [this] {
        // Said in the dialog, where the user waits, and in the status bar.
        t1->setPlaceholderText(tk::T("等候瀏覽器登入..."));
        Form1->ShowConnectionState(tk::T("請在瀏覽器中登入%1...").arg(AccountName(selected_)));
    });

    connect(cb1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0) return;
        selected_ = index;
        tk::Guard([this] { cb1Change(); });
    });
    connect(cb1->lineEdit(), &QLineEdit::textEdited, this, [this] {
        // Typed text selects no entry; only a pick from the list does.
        selected_ = -1;
        tk::Guard([this] { cb1Change(); });
    });
    connect(b1, &QPushButton::clicked, this, [this] { tk::Guard([this] { b1Click(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { tk::Guard([this] { Button1Click(); }); });

    tk::CentreOnScreen(this);
    if (Form1) tk::BelongTo(this, Form1);

    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate()
{
    if (!ovrilo::AccountFileExists(ovrilo::kAccountFileName)) {
        tk::ShowMessage(B5("找不到設定檔!"));
        tk::Halt();
        return;
    }
    tk::Guard([this] {
        li2.LoadFromFile(ovrilo::kAccountFileName);
        FillAccountList();
    });
}

void TForm2::FillAccountList()
{
    FlagGuard filling(filling_);
    const QString typed = cb1->currentText();
    for (int i = 0; i < li2.Count(); ++i) {
        const std::string name = GetAccountField(i, 0);
        cb1->addItem(li2.Shown(name), QByteArray::fromStdString(name));
        // An editable combo selects its first entry by itself; the dialog's selection
        // stays "none" until the user picks one, and the typed text stays.
        cb1->setCurrentIndex(-1);
        cb1->setEditText(typed);
    }
}

std::string TForm2::EntryText(int index) const
{
    if (index < 0 || index >= cb1->count()) return {};
    return cb1->itemData(index).toByteArray().toStdString();
}

void TForm2::SelectAccount(int index)
{
    cb1->setCurrentIndex(index);
}

void TForm2::FormActivate()
{
    {
        FlagGuard filling(filling_);
        const QString typed = cb1->currentText();
        cb1->clear();
        cb1->setEditText(typed);
        selected_ = -1;
        ++keyringRead_;  // a keyring read still under way belongs to no chosen account now
    }
    li2.LoadFromFile(ovrilo::kAccountFileName);
    FillAccountList();
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) tk::Guard([this] { FormActivate(); });
    // Each opening starts in the account box, first in keyboard order, wherever the focus
    // was left when the dialog closed (on the cancel button, after a failed login).
    if (!event->spontaneous()) cb1->setFocus(Qt::OtherFocusReason);
}

void TForm2::cb1Change()
{
    t1->setText(li2.Shown(GetAccountField(selected_, 3)));
    ShowSecretSource();
    tk::SetFocus(t1);
}

void TForm2::ShowSecretSource()
{
    ++keyringRead_;  // a read still under way belongs to the account chosen before
    t1->setReadOnly(false);
    t1->setPlaceholderText(QString());
    t1->setToolTip(QString());
    if (selected_ < 0 || selected_ >= li2.Count()) return;
    const ovrilo::AccountLine account = ovrilo::ParseAccountLine(li2[selected_]);
    if (!account.problem.empty()) return;  // refused when the user connects
    if (!account.options.passCommand.empty()) {
        // The field is not used: nothing typed there could reach the server.
        t1->clear();
        t1->setReadOnly(true);
        t1->setPlaceholderText(tk::T("由指令提供密碼"));
        return;
    }
    if (account.options.oauth) {
        t1->clear();
        t1->setReadOnly(true);
        t1->setPlaceholderText(tk::T("由瀏覽器登入"));
        return;
    }
    if (!account.options.keyring) return;
    const std::optional<ovrilo::HostField> host = ovrilo::ParseHostField(account.host);
    if (!host || account.user.empty()) return;  // refused when the user connects
    t1->setPlaceholderText(tk::T("讀取鑰匙圈中..."));
    const int read = keyringRead_;
    keyring->Read(
        TKeyring::EntryKey(host->host, host->port, host->tls, account.options.tls, account.user),
        [this, read](TKeyring::ReadStatus status, const QString& password, const QString& detail) {
            if (read != keyringRead_) return;  // another account was chosen meanwhile
            t1->setPlaceholderText(QString());
            switch (status) {
                case TKeyring::ReadStatus::Found:
                    // What the user typed meanwhile stays.
                    if (t1->text().isEmpty()) t1->setText(password);
                    break;
                case TKeyring::ReadStatus::NotFound:
                    t1->setPlaceholderText(tk::T("登入後存入鑰匙圈"));
                    break;
                case TKeyring::ReadStatus::Unavailable:
                    t1->setPlaceholderText(tk::T("鑰匙圈無法使用"));
                    t1->setToolTip(QStringLiteral("No desktop keyring (Secret Service) "
                                                  "answered: ") +
                                   detail +
                                   QStringLiteral(". A typed password works; it is not "
                                                  "stored anywhere."));
                    break;
            }
        });
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Esc reaches the dialog from any of its controls that does not take it itself (an
    // open drop-down list closes first); it cancels as the cancel button does, a running
    // attempt included.
    if (tk::VirtualKey(event->key()) == tk::kVkEscape) {
        tk::Guard([this] { Button1Click(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == t1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        uint16_t vk = tk::VirtualKey(key->key());
        if (vk == tk::kVkReturn) {
            tk::Guard([&] { t1KeyDown(vk, key->modifiers()); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::t1KeyDown(uint16_t& key, Qt::KeyboardModifiers)
{
    if (key == tk::kVkReturn && b1->isEnabled()) b1Click();
}

void TForm2::b1Click()
{
    const int i = selected_;
    if (EntryText(i).empty()) {
        close();
        return;
    }
    // The account line, read once: every field and option below comes from the same bytes.
    if (i >= li2.Count()) throw EListError(i);
    const std::string line = li2[i];
    const std::string hostField = ovrilo::AccountFieldOfLine(line, 1);
    if (hostField.empty()) {
        tk::ShowMessage(B5("無主機位址!"));
        close();
        return;
    }
    if (ovrilo::AccountFieldOfLine(line, 2).empty()) {
        tk::ShowMessage(B5("無使用者帳號!"));
        close();
        return;
    }
    // Options after the password are checked before anything else is used: a line that
    // cannot be meant as written is refused before any connection is made.
    const ovrilo::AccountLine account = ovrilo::ParseAccountLine(line);
    if (!account.problem.empty()) throw Exception(account.problem);
    const SecretSource source = SecretSourceOf(account);
    if (source == SecretSource::Typed && t1->text().isEmpty()) {
        tk::ShowMessage(B5("無密碼!"));
        tk::SetFocus(t1);
        return;
    }
    const std::optional<ovrilo::HostField> host = ovrilo::ParseHostField(hostField);
    if (!host)
        throw Exception("'" + hostField +
                        "' is not a valid host (host, host:port or pop3s://host:port)");
    pop3->Host = host->host;
    pop3->Port = host->port;
    pop3->ImplicitTls = host->tls;
    pop3->TlsMode = account.options.tls;
    pop3->TlsFingerprint = account.options.tlsFingerprint;
    pop3->Auth = account.options.auth;
    UseCredentials(account, source == SecretSource::Typed);
    pop3->TimeOut = serverSilenceLimitMs;
    keyringEntry_ = account.options.keyring ? TKeyring::EntryKey(host->host, host->port, host->tls,
                                                                 account.options.tls, pop3->UserID)
                                            : std::string();
    keyringNote_.clear();

    cancelled_ = false;
    bool connecting = false;
    try {
        tk::TBusyCursor busy;
        b1->setEnabled(false);
        // The account and the password stay as they are while the attempt runs, so the
        // list and the status texts always belong to the account being logged in to.
        cb1->setEnabled(false);
        t1->setEnabled(false);
        FlagGuard attempt(attempting_);
        TakeSecret(account, source, false);
        connecting = true;
        try {
            pop3->Connect();
        } catch (const EPop3Refusal&) {
            if (!MayRenewSecret(source)) throw;
            connecting = false;
            TakeSecret(account, source, true);
            connecting = true;
            pop3->Connect();
        }
    } catch (...) {
        AttemptFailed(i, source, std::current_exception(), connecting);
        return;
    }
    cb1->setEnabled(true);
    t1->setEnabled(true);
    ForgetSecrets(source);
}

TForm2::SecretSource TForm2::SecretSourceOf(const ovrilo::AccountLine& account)
{
    if (!account.options.passCommand.empty()) return SecretSource::Command;
    if (account.options.oauth) return SecretSource::Browser;
    // Typed, or as the file or the keyring filled it in (ShowSecretSource).
    return SecretSource::Typed;
}

void TForm2::TakeSecret(const ovrilo::AccountLine& account, SecretSource source, bool renewed)
{
    // A command's output and a token go out as they are, to every method alike.
    switch (source) {
        case SecretSource::Typed:
            break;  // given with the user name (UseCredentials)
        case SecretSource::Command:
            pop3->Password = SecretFromCommand(account.options.passCommand);
            break;
        case SecretSource::Browser:
            pop3->Password = OAuthToken(account, renewed);
            break;
    }
}

bool TForm2::MayRenewSecret(SecretSource source) const
{
    // Refused before the login was through: the access token may have been revoked or
    // have run out early. A renewed one gets one more try.
    return source == SecretSource::Browser && !cancelled_ && pop3->LoginMethodUsed().empty();
}

void TForm2::AttemptFailed(int index, SecretSource source, std::exception_ptr failure,
                           bool connecting)
{
    // A refusal with a response code adds what it means and what to do.
    const std::string reason =
        connecting && pop3->TimedOut()
            ? TimedOutReason()
            : FailureDetails(failure, pop3->LoginDelaySeconds(), QDateTime::currentDateTime());
    cb1->setEnabled(true);
    t1->setEnabled(true);
    setEnabled(true);
    if (!cancelled_ && TrustCertificate(index, failure)) {
        // The line names the certificate now: the same attempt once more, with it. A
        // pinned certificate is never offered again, so this happens once at most. It
        // takes the typed password from the field again, and forgets it itself.
        b1Click();
        return;
    }
    ForgetSecrets(source);
    close();
    if (!cancelled_) {
        Form1->ShowConnectionState(tk::T("與%1連線失敗!").arg(AccountName(index)));
        // The panel's text stays the same for every failure; why this one failed (a
        // refused certificate above all) is where the user can find it.
        Form1->ShowConnectionDetails(reason);
    }
}

void TForm2::ForgetSecrets(SecretSource source)
{
    // Nothing signs in again with them: a certificate trusted after a refusal and a
    // renewed token each start from the account line, and a lost session is not
    // reconnected. The keyring was given its own copy of a typed password. A browser's
    // access token stays: the sign-in keeps it for the run anyway (TOAuthTokens), so that
    // the next login needs no browser, and wiping this copy would not take it out of
    // memory.
    if (source != SecretSource::Browser) ovrilo::WipeSecret(pop3->Password);
    ovrilo::WipeSecret(pop3->SaslPassword);
    t1->clear();
}

bool TForm2::TrustCertificate(int index, std::exception_ptr failure)
{
    const std::optional<ECertificateRejected> rejected = FailureAs<ECertificateRejected>(failure);
    if (!rejected) return false;
    const ovrilo::net::PeerCertificate& certificate = rejected->Certificate();
    if (!TCertificateDialog::Ask(this, AccountName(index), QString::fromStdString(pop3->Host),
                                 certificate) ||
        !certificate.Trustable())
        return false;
    try {
        // The file as it is now, with the option added to the account's own line: the
        // rest of it, its encoding and its line ends stay byte for byte.
        const std::string bytes = ovrilo::ReadWholeFile(ovrilo::kAccountFileName);
        ovrilo::SaveWholeFile(
            ovrilo::kAccountFileName,
            ovrilo::WithOptionAdded(bytes, static_cast<size_t>(index), li2[index],
                                    ovrilo::TlsFingerprintItem(certificate.sha256)));
        li2.LoadFromFile(ovrilo::kAccountFileName);
    } catch (const Exception& e) {
        tk::ShowError(e.Message());
        return false;
    }
    return true;
}

QString TForm2::AccountName(int index) const
{
    return li2.Shown(GetAccountField(index, 0));
}

void TForm2::UseCredentials(const ovrilo::AccountLine& account, bool typedPassword)
{
    const ovrilo::AuthMethod method = account.options.auth;
    using ovrilo::AccountFileEncoding;
    // What the file holds goes to USER, PASS and APOP as it stands, so a Big5 file signs
    // in byte for byte as it always did; the SASL mechanisms take UTF-8 (RFC 4422), so
    // for them it is converted, exactly or not at all.
    const auto asUtf8 = [this](const std::string& fileBytes) -> std::optional<std::string> {
        if (li2.Encoding() != AccountFileEncoding::Big5) return fileBytes;
        return ovrilo::Big5ToUtf8Exact(fileBytes);
    };
    const std::string& user = account.user;
    std::optional<std::string> saslUser = asUtf8(user);
    std::string password;
    // Empty: the SASL mechanisms take the secret the caller sets (a command's, a token).
    std::optional<std::string> saslPassword = std::string();
    if (typedPassword) {
        const std::string& stored = account.password;
        const QString typed = t1->text();
        if (!stored.empty() && typed == li2.Shown(stored)) {
            password = stored;
            saslPassword = asUtf8(stored);
        } else {
            // A typed password is UTF-8 everywhere: an ASCII one sends the same bytes as
            // ever, and no character is ever replaced on its way to the server.
            std::optional<std::string> utf8 = tk::Utf8Exact(typed);
            if (!utf8)
                throw Exception(
                    "The password holds a byte of the account file that is no "
                    "character; nothing was sent");
            password = *utf8;
            saslPassword = std::move(utf8);
        }
    }
    const bool sasl = method != ovrilo::AuthMethod::User && method != ovrilo::AuthMethod::Apop;
    if (sasl && (!saslUser || !saslPassword))
        throw Exception(std::string("The ") + (saslUser ? "password" : "user name") +
                        " in the account file holds bytes that are not Big5 text, so it "
                        "cannot be sent as the UTF-8 this login method takes; nothing was sent");
    pop3->UserID = user;
    ovrilo::WipeSecret(pop3->Password);
    pop3->Password = password;
    ovrilo::WipeSecret(password);
    pop3->SaslUserID = saslUser.value_or(std::string());
    ovrilo::WipeSecret(pop3->SaslPassword);
    pop3->SaslPassword = std::move(saslPassword).value_or(std::string());
}

void TForm2::Button1Click()
{
    close();
}

std::string TForm2::OAuthToken(const ovrilo::AccountLine& account, bool refused)
{
    const ovrilo::AccountOptions& o = account.options;
    TOAuthTokens::Account signIn;
    signIn.entry =
        TKeyring::EntryKey(pop3->Host, pop3->Port, pop3->ImplicitTls, o.tls, pop3->UserID);
    signIn.client = {QString::fromStdString(o.oauthClient), QString::fromStdString(o.oauthSecret),
                     QUrl(QString::fromStdString(o.oauthEndpoints.authorizeUrl)),
                     QUrl(QString::fromStdString(o.oauthEndpoints.tokenUrl)),
                     QString::fromStdString(o.oauthEndpoints.scope)};
    // The field says again where the token comes from once the wait is over, however it ends.
    struct Restore {
        QPointer<QLineEdit> field;
        ~Restore()
        {
            if (field) field->setPlaceholderText(tk::T("由瀏覽器登入"));
        }
    } restore{t1};
    std::string token = oauth->AccessToken(signIn, refused);
    keyringNote_ = oauth->Note();
    return token;
}

std::string TForm2::SecretFromCommand(const std::string& command)
{
    TPassCommand::Result result = passCmd->Run(command);
    switch (result.outcome) {
        case TPassCommand::Outcome::Secret:
            return std::move(result.secret);
        case TPassCommand::Outcome::Failed:
            throw Exception(result.failure);
        case TPassCommand::Outcome::Cancelled:
            break;
    }
    throw EAbortError("The password command was stopped");
}

void TForm2::CancelAttempt()
{
    if (!attempting_) return;
    cancelled_ = true;
    passCmd->Cancel();
    oauth->Cancel();
    pop3->Abort();
}

void TForm2::FormCloseQuery(bool&)
{
    Form1->setEnabled(true);
    b1->setEnabled(true);
    if (attempting_) {
        CancelAttempt();
    } else {
        tk::TBusyCursor busy;
        Form1->QuitSession();
    }
    Form1->ShowDisconnectedLook();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    tk::CloseQuery(event, [this](bool& canClose) { FormCloseQuery(canClose); });
}

std::string TForm2::SessionDescription() const
{
    const std::string tls = pop3->TlsDescription();
    std::string text;
    if (tls.empty())
        text = "POP3 not encrypted";
    else if (pop3->TlsMode == ovrilo::TlsMode::Stls)
        text = "POP3 with STLS, TLS (" + tls + "), certificate verified for " + pop3->Host;
    else
        text = "POP3 over TLS (" + tls + "), certificate verified for " + pop3->Host;
    // Verified, but by the user's own word rather than a CA's.
    if (!tls.empty() && !pop3->TlsFingerprint.empty())
        text += " as the one this account trusts (tls-fingerprint)";
    if (!pop3->LoginMethodUsed().empty()) text += "\nLogin: " + pop3->LoginMethodUsed();
    if (!keyringNote_.empty()) text += "\n" + keyringNote_;
    return text;
}

void TForm2::StoreInKeyring()
{
    if (keyringEntry_.empty()) return;
    const QString typed = t1->text();
    if (typed.isEmpty()) return;
    keyring->Write(keyringEntry_, typed, [this](bool stored, const QString& detail) {
        if (stored || !pop3->Connected()) return;
        // Said where the user looks for how the session went, and nowhere else: no box.
        keyringNote_ =
            "The password was not stored: no desktop keyring (Secret Service) "
            "answered: " +
            tk::Bytes(detail);
        Form1->ShowConnectionDetails(SessionDescription());
    });
}

void TForm2::pop3Connect(QObject*)
{
    // The login has succeeded: the typed password is worth keeping, whatever the list does.
    StoreInKeyring();
    Form1->SessionStarting();
    // Each row is built while the server answers for the next message (its command goes
    // out before GetSummary returns), so that building it adds nothing to the time the
    // list takes where commands go one at a time.
    // A wider counter: a count of INT_MAX from the server must not overflow it at the end.
    for (int64_t n = 1; n <= pop3->MessageCount(); ++n) {
        pop3->GetSummary(static_cast<int>(n), n < pop3->MessageCount());
        Form1->AddMessageRow(static_cast<int>(n), pop3->LastSummary());
    }
    Form1->ShowSessionOpen(tk::T("與%1連線中...").arg(AccountName(selected_)), SessionDescription(),
                           pop3->MessageCount());
    setEnabled(false);
    Form1->setEnabled(true);
    tk::SetFocus(Form1);
}
