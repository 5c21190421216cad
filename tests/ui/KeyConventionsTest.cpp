// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard conventions of every window: Alt with a character key is an accelerator of
// the window or nothing, never text; AltGr and input methods still type; Enter presses
// the focused push button. (tests/desktop/keyboard-and-preview types the same keys on a
// real X server, a German layout's AltGr among them.)

#include <gtest/gtest.h>
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include "UiFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;

namespace {

struct TextField {
    const char* name;
    void (*open)();
    QWidget* (*widget)();
    QString (*text)();
};

struct KeyCase {
    const char* name;
    Qt::Key key;  // Qt::Key_unknown: the text comes from an input method
    const char* text;
    Qt::KeyboardModifiers modifiers;
    bool types;
};

const TextField kFields[] = {
    {"AccountManagerEdit", [] { Form1->f1->Click(); }, []() -> QWidget* { return Form3->m1; },
     [] { return Form3->m1->toPlainText(); }},
    {"AccountBox", [] { Form1->l1->Click(); }, []() -> QWidget* { return Form2->cb1; },
     [] { return Form2->cb1->currentText(); }},
    {"PasswordField",
     [] {
         Form1->l1->Click();
         Form2->SelectAccount(0);
     },
     []() -> QWidget* { return Form2->t1; }, [] { return Form2->t1->text(); }},
};

const KeyCase kKeys[] = {
    {"AltLetter", Qt::Key_F, "f", Qt::AltModifier, false},
    {"AltShiftLetter", Qt::Key_X, "X", Qt::AltModifier | Qt::ShiftModifier, false},
    {"AltDigit", Qt::Key_3, "3", Qt::AltModifier, false},
    {"AltPunctuation", Qt::Key_Semicolon, ";", Qt::AltModifier, false},
    {"AltSpace", Qt::Key_Space, " ", Qt::AltModifier, false},
    // AltGr as X11 reports it, and as Ctrl+Alt where it is reported that way.
    {"AltGrGroupSwitch", Qt::Key_At, "@", Qt::GroupSwitchModifier, true},
    {"AltGrAsCtrlAlt", Qt::Key_At, "@", Qt::ControlModifier | Qt::AltModifier, true},
    {"PlainLetter", Qt::Key_F, "f", Qt::NoModifier, true},
    {"InputMethod", Qt::Key_unknown, "\xE5\xAE\xB6", Qt::NoModifier, true},
};

// Test names and failure messages show the cases by their names.
inline void PrintTo(const TextField& c, std::ostream* os)
{
    *os << c.name;
}
inline void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

// A key as the window system delivers it to the window that has the focus: the window's
// accelerators are tried first, then the focused widget gets it.
void Press(QWidget* focused, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QTest::sendKeyEvent(QTest::Click, focused->window()->windowHandle(), key, text, modifiers);
}

void Press(QWidget* focused, Qt::Key key, const char* text, Qt::KeyboardModifiers modifiers)
{
    Press(focused, key, QString::fromUtf8(text), modifiers);
}

}  // namespace

class TypedIntoField : public UiTest,
                       public ::testing::WithParamInterface<std::tuple<TextField, KeyCase>> {};

TEST_P(TypedIntoField, AltCharacterKeysNeverBecomeText)
{
    const auto& [field, key] = GetParam();
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    field.open();
    QWidget* widget = field.widget();
    ASSERT_TRUE(widget->isVisible());
    ASSERT_TRUE(WaitUntil([widget] { return QApplication::focusWidget() == widget; }, 2000))
        << "the field does not have the focus";
    const QString before = field.text();
    const QString typed = QString::fromUtf8(key.text);
    if (key.key == Qt::Key_unknown) {
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(widget, &commit);
    } else {
        Press(widget, key.key, typed, key.modifiers);
    }
    const QString after = field.text();
    if (key.types) {
        EXPECT_EQ(after.size(), before.size() + typed.size()) << after.toStdString();
        EXPECT_TRUE(after.contains(typed)) << after.toStdString();
    } else {
        EXPECT_EQ(after, before);
        // Nothing happened at all: in the account box a typed character deselects the
        // account, which fails with a box.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        EXPECT_EQ(Form2->SelectedIndex(), field.widget() == Form2->t1 ? 0 : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , TypedIntoField, ::testing::Combine(::testing::ValuesIn(kFields), ::testing::ValuesIn(kKeys)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The accelerators of each window still act from its text fields.
TEST_F(UiTest, AltAcceleratorsStillActFromTheTextFields)
{
    StartWith("Home;;joe;pw\r\n");
    Form1->f1->Click();
    ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() == Form3->m1; }, 2000));
    Form3->m1->insertPlainText("x");
    Press(Form3->m1, Qt::Key_S, "s", Qt::AltModifier);  // 儲存(&S)
    // An accelerator shows the button pressed for a moment before it clicks.
    EXPECT_TRUE(WaitUntil([] { return !Form3->isVisible(); }, 2000));
    EXPECT_EQ(dir->Read("ovrilo.txt"), "xHome;;joe;pw\r\n");

    Form1->f1->Click();
    ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() == Form3->m1; }, 2000));
    Form3->m1->insertPlainText("y");
    Press(Form3->m1, Qt::Key_C, "c", Qt::AltModifier);  // 取消(&C)
    EXPECT_TRUE(WaitUntil([] { return !Form3->isVisible(); }, 2000));
    EXPECT_EQ(dir->Read("ovrilo.txt"), "xHome;;joe;pw\r\n");

    dir->Write("ovrilo.txt", "Home;;joe;pw\r\n");
    Form1->l1->Click();
    ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() == Form2->cb1; }, 2000));
    Press(Form2->cb1, Qt::Key_2, "2", Qt::AltModifier);  // 取消(&2)
    EXPECT_TRUE(WaitUntil([] { return !Form2->isVisible(); }, 2000));

    Form1->l1->Click();
    Form2->SelectAccount(0);
    ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() == Form2->t1; }, 2000));
    Press(Form2->t1, Qt::Key_1, "1", Qt::AltModifier);  // 連上主機(&1)
    ASSERT_TRUE(WaitUntil([this] { return !boxes.empty(); }, 2000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("無主機位址!"));
}

// Enter on a focused push button presses it, as Space does.
TEST_F(UiTest, EnterPressesTheFocusedButton)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    Form1->l1->Click();
    Form2->Button1->setFocus();
    ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() == Form2->Button1; }, 2000));
    Press(Form2->Button1, Qt::Key_Return, "\r", Qt::NoModifier);
    EXPECT_FALSE(Form2->isVisible());  // 取消

    Form1->f1->Click();
    Form3->m1->insertPlainText("x");
    Form3->Button1->setFocus();
    ASSERT_TRUE(WaitUntil([] { return QApplication::focusWidget() == Form3->Button1; }, 2000));
    Press(Form3->Button1, Qt::Key_Enter, "\r", Qt::KeypadModifier);
    EXPECT_FALSE(Form3->isVisible());  // 儲存
    EXPECT_EQ(dir->Read("ovrilo.txt"), "xHome;127.0.0.1;joe;pw\r\n");
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}
