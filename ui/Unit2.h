// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The connect dialog: picks an account, logs in and fills the main window's list.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <string>

#include "core/HeaderWord.h"
#include "core/SignInOptions.h"
#include "toolkit/ToolkitWidgets.h"

class TNMPOP3;
class TPassCommand;
class TKeyring;
class TOAuthTokens;
namespace ovrilo {
struct AccountLine;
}

// The dialog's gray frame.
class TShape : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    static constexpr int kPenWidth = 5;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    QComboBox* cb1;
    QPushButton* b1;
    tk::TListBoxLines li2;
    TNMPOP3* pop3;
    QLineEdit* t1;
    TShape* Shape1;
    QLabel* Label1;
    QPushButton* Button1;
    // Where an account's secret comes from when the line says so (passcmd=, keyring=yes).
    TPassCommand* passCmd;
    TKeyring* keyring;
    // The access tokens of accounts that sign in through the browser (oauth=).
    TOAuthTokens* oauth;

    void FormCloseQuery(bool& canClose);
    void FormCreate();
    void b1Click();
    void cb1Change();
    void pop3Connect(QObject* Sender);
    void Button1Click();
    void FormActivate();
    void t1KeyDown(uint16_t& key, Qt::KeyboardModifiers shift);

    // The selected entry of cb1, -1 when none: an entry counts as selected only when the
    // user picked it, not when its text was typed.
    int SelectedIndex() const { return selected_; }
    // Selects entry `index` as a pick from the drop-down list does.
    void SelectAccount(int index);

    // True while a login attempt (connect, login, filling the list) is under way.
    bool Attempting() const { return attempting_; }
    // Gives up the running attempt: the connection is dropped without waiting for the
    // server, and the attempt ends as cancelled.
    void CancelAttempt();

    static constexpr int kClientWidth = 210;
    static constexpr int kClientHeight = 107;

    // How long the program waits for a server that sends nothing, at each wait of a login
    // or a mailbox command: then the connection is dropped as timed out. Long enough for
    // a slow server on a slow link, short enough that a dead one does not hold the user.
    static constexpr int kServerSilenceLimitMs = 90'000;
    // The limit in use. Only tests change it.
    static inline int serverSilenceLimitMs = kServerSilenceLimitMs;
    // What the status bar's tooltip gives as the reason when a wait timed out.
    static std::string TimedOutReason();
    // How the session is protected and how the user signed in, for the status panel's
    // tooltip after a login. Holds no secret.
    std::string SessionDescription() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillAccountList();
    // The name of account line `index` as the user reads it.
    QString AccountName(int index) const;
    // Sets the user name and password of the client for `account`: as the file holds
    // them, or the password as typed (`typedPassword`; else TakeSecret sets the secret),
    // each also as the UTF-8 the SASL mechanisms take. Raises where the account's login
    // method needs UTF-8 that the file's bytes cannot give exactly.
    void UseCredentials(const ovrilo::AccountLine& account, bool typedPassword);
    // Where the secret of an attempt comes from, as the account line says.
    enum class SecretSource {
        Typed,    // t1: typed, or filled in from the file or the keyring (keyring=yes)
        Command,  // what the password command prints (passcmd=)
        Browser,  // an access token of the browser sign-in (oauth=)
    };
    static SecretSource SecretSourceOf(const ovrilo::AccountLine& account);
    // Gives the client the secret of a command or a browser sign-in; `renewed`: the
    // server refused the last token, a new one is wanted. Raises when there is none.
    void TakeSecret(const ovrilo::AccountLine& account, SecretSource source, bool renewed);
    // Whether a refused login gets one more try with a renewed secret.
    bool MayRenewSecret(SecretSource source) const;
    // After an attempt on line `index` with a secret from `source` failed with `failure`
    // (`connecting`: while the server was waited for): a certificate the user trusts now
    // gets the attempt once more; else the dialog closes and the status bar says why.
    void AttemptFailed(int index, SecretSource source, std::exception_ptr failure, bool connecting);
    // The attempt is over: the client's password (but a browser's token, see there) and
    // the password field are wiped.
    void ForgetSecrets(SecretSource source);
    std::string EntryText(int index) const;
    // Shows in t1 where the chosen account's secret comes from, and asks the keyring.
    void ShowSecretSource();
    // The secret that the account's password command prints; raises on its failure.
    std::string SecretFromCommand(const std::string& command);
    // After a login with a typed password of a keyring=yes account: stores it.
    void StoreInKeyring();
    // When `failure` refused the server's certificate: shows it, and when the user trusts
    // it, writes its fingerprint into line `index` of the account file (tls-fingerprint=).
    // True when the line holds it now; a file that cannot be written is said in the error
    // box, and false.
    bool TrustCertificate(int index, std::exception_ptr failure);
    // The access token of an oauth= account (see TOAuthTokens::AccessToken); the dialog
    // says meanwhile that it waits for the sign-in in the browser.
    std::string OAuthToken(const ovrilo::AccountLine& account, bool refused);

    int selected_ = -1;
    bool filling_ = false;
    bool attempting_ = false;
    bool cancelled_ = false;
    // Counts the keyring reads: a read whose account is no longer the chosen one is dropped.
    int keyringRead_ = 0;
    // The keyring entry of the attempt under way (keyring=yes accounts), empty otherwise.
    std::string keyringEntry_;
    // Why the keyring could not be used, for the tooltip after the login.
    std::string keyringNote_;
};

// Field `fieldIndex` of account line `lineIndex` of the dialog's account table.
// Throws EListError for a line or field that is not there.
std::string GetAccountField(int lineIndex, int fieldIndex);

extern TForm2* Form2;
