// SPDX-License-Identifier: GPL-3.0-or-later
// The windows under the English translation: the main paths read in English, each
// menu's keys stay unambiguous, and the server's own lines are never translated.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>

#include "UiFixture.h"
#include "toolkit/ToolkitText.h"
#include "toolkit/ToolkitTranslation.h"
#include "toolkit/ToolkitWidgets.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;
namespace pt = ovrilo::test;
using std::chrono::milliseconds;

namespace {

// The letter after "&" in a text, lower-cased; none for a text without one.
QChar Mnemonic(const QString& text)
{
    // Stopping one short of the end keeps text[i + 1] in range, so an empty text or a lone "&" at
    // the end gives no key.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return text[i + 1].toLower();
        // "&&" stands for a literal ampersand, so both characters are passed over: in "A&&B&C" the
        // scan resumes at B and returns 'c'.
        ++i;
    }
    return {};
}

// Whether a text still holds a Han character: a text left untranslated.
bool HasHan(const QString& text)
{
    // The bound lies below the Han blocks and also catches full-width punctuation such as "！"
    // (U+FF01). Han characters stored as surrogate pairs count too, since each half is above
    // 0xD800. Accented Latin letters and "…" (U+2026) stay below it.
    for (QChar c : text)
        if (c.unicode() >= 0x3000) return true;
    return false;
}

}  // namespace

class EnglishTest : public ScriptedUiTest {
protected:
    void SetUp() override
    {
        // Goes in before the base set-up, so that every text looked up from then on is already
        // English.
        tk::InstallEnglish(*QCoreApplication::instance());
        ScriptedUiTest::SetUp();
    }
    void TearDown() override
    {
        ScriptedUiTest::TearDown();
        // The translation hangs on the application object, not on the fixture, so without this it
        // would outlast the test and change the texts later tests see.
        tk::RemoveTranslation(*QCoreApplication::instance());
    }
};

TEST_F(EnglishTest, EveryMenuReadsInEnglishWithOneKeyPerItem)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    QStringList titles;
    QSet<QChar> titleKeys;
    for (QAction* menu : Form1->tb1->actions()) {
        titles << menu->text();
        EXPECT_FALSE(titleKeys.contains(Mnemonic(menu->text()))) << menu->text().toStdString();
        titleKeys << Mnemonic(menu->text());
        // A fresh set for each menu: a key may recur in another menu, but not twice in the same
        // one.
        QSet<QChar> keys;
        for (QAction* item : menu->menu()->actions()) {
            // A separator has no text and so no key, which would fail the null check below.
            if (item->isSeparator()) continue;
            EXPECT_FALSE(HasHan(item->text())) << item->text().toStdString();
            const QChar key = Mnemonic(item->text());
            EXPECT_FALSE(key.isNull()) << item->text().toStdString();
            EXPECT_FALSE(keys.contains(key)) << item->text().toStdString();
            keys << key;
        }
    }
    EXPECT_EQ(titles, QStringList({"&File", "Mai&l", "&About"}));
    EXPECT_EQ(Form1->l2->text(), "&Delete unchecked messages");
    EXPECT_EQ(Form1->tb2->PanelText(0), "Messages: 0");
    EXPECT_EQ(Form1->tb2->PanelText(1), "Not connected");
    const tk::TListView* header = Form1->li1;
    EXPECT_EQ(QStringList({header->HeaderText(0), header->HeaderText(1), header->HeaderText(2)}),
              QStringList({"Subject", "From", "No."}));
}

TEST_F(EnglishTest, DialogsAndBoxesReadInEnglish)
{
    // The line ends after the user name, leaving the password empty; the click on Connect further
    // down depends on that to raise its message box.
    StartWith("Home;127.0.0.1;joe\r\n");
    Form1->l1->Click();
    ASSERT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->b1->text(), "&Connect");
    EXPECT_EQ(Form2->Button1->text(), "Ca&ncel");
    EXPECT_NE(Mnemonic(Form2->b1->text()), Mnemonic(Form2->Button1->text()));
    // The dialog keeps the geometry its Chinese texts were laid out for: no English text
    // may be cut.
    const auto textWidth = [](const QWidget* w, QString text) {
        // The text is taken by value because remove() changes it in place. The "&" goes because it
        // marks the key and takes no width on screen.
        return w->fontMetrics().horizontalAdvance(text.remove('&'));
    };
    EXPECT_LE(textWidth(Form2->Label1, Form2->Label1->text()), Form2->Label1->width());
    for (const QPushButton* b : {Form2->b1, Form2->Button1})
        EXPECT_LT(textWidth(b, b->text()), b->width()) << b->text().toStdString();
    Form2->SelectAccount(0);
    Form2->b1->click();  // no password typed
    // Fatal on a mismatch, since the next lines index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No password!");
    EXPECT_EQ(boxes[0].caption, "Ovrilo");
    Form2->close();

    Form1->f1->Click();
    ASSERT_TRUE(Form3->isVisible());
    EXPECT_EQ(Form3->windowTitle(), "Accounts");
    EXPECT_EQ(Form3->Button1->text(), "&Save");
    EXPECT_EQ(Form3->Button2->text(), "&Cancel");
    EXPECT_LE(Form3->Label1->fontMetrics().horizontalAdvance(Form3->Label1->text()),
              Form3->Label1->width());
    Form3->close();
}

TEST_F(EnglishTest, ASessionReportsInEnglishAndShowsTheServersLineAsItIs)
{
    // Two sessions in one script: the first lists one message and ends with QUIT, the second is
    // accepted and refused at the greeting, after which a QUIT is still expected.
    pt::ScriptedServer server(
        pt::LoginDialogue("+OK 1 120\r\n") + pt::SummaryDialogue(1) +
        std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK bye\r\n")} +
        std::vector<pt::Step>{pt::Accept(), pt::Send("-ERR Mailbox is locked\r\n"),
                              pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")});
    Watchdog(server);
    Start(server);
    Connect();
    ASSERT_TRUE(WaitUntil([] { return Form1->li1->Count() == 1; }));
    EXPECT_EQ(Form1->tb2->PanelText(0), "Messages: 1");
    EXPECT_EQ(Form1->tb2->PanelText(1), "Connected to Home");
    Form1->l3->Click();
    // The second attempt must not start until the first session has ended, because the script
    // accepts its connection only after the first QUIT is answered.
    ASSERT_TRUE(WaitUntil([] { return Form1->tb2->PanelText(1) == "Not connected"; }));

    Connect();
    ASSERT_TRUE(WaitUntil([] { return Form1->tb2->PanelText(1) == "Could not connect to Home!"; }));
    // The panel shows the translated sentence, while the server's reply stands in the tooltip word
    // for word.
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(), "-ERR Mailbox is locked");
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
}

// What start-up installs for the locale in the environment, as a user's session sets it.
TEST(LocaleTranslation, EnglishUnderEveryLanguageButChineseAndNone)
{
    const char* const kVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    QMap<QByteArray, QByteArray> saved;
    // qgetenv gives a null array for an unset variable, which the last loop uses to tell "unset"
    // from "empty".
    for (const char* v : kVars) saved[v] = qgetenv(v);
    struct Case {
        const char* lang;
        const char* expected;
    } const kCases[] = {{"en_US.UTF-8", "No password!"},
                        {"de_DE.UTF-8", "No password!"},
                        {"ja_JP.UTF-8", "No password!"},
                        {"zh_TW.UTF-8", "無密碼!"},
                        {"zh_HK.UTF-8", "無密碼!"},
                        {"C", "無密碼!"},
                        {"POSIX", "無密碼!"}};
    for (const Case& c : kCases) {
        // The other three take precedence over LANG, so a value left from the real session would
        // hide the case under test.
        for (const char* v : kVars) qunsetenv(v);
        qputenv("LANG", c.lang);
        tk::InstallTranslation(*QCoreApplication::instance());
        // The lookup key is the Chinese source text itself, so the Chinese cases and C and POSIX
        // expect it back unchanged.
        EXPECT_EQ(tk::T("無密碼!"), QString::fromUtf8(c.expected)) << c.lang;
        // Without this, the English installed for ja_JP would still answer in the zh_TW case.
        tk::RemoveTranslation(*QCoreApplication::instance());
    }
    for (const char* v : kVars) saved[v].isNull() ? qunsetenv(v) : qputenv(v, saved[v]);
}
