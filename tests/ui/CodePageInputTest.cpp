#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>

#include "platform/base/CodePage.h"
#include "platform/ui/CodePageInput.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Memo.h"
#include "tests/support/CzechText.h"
#include "tests/testmain/GuiTest.h"

using namespace platform;
using namespace platform::ui;
using platform::ui::test::PasteText;
using platform::ui::test::TypeText;

namespace {

const QString Czech = testsupport::CzechSentence().put;
// What code page 1252 holds of it, typed a letter at a time.
const QString CzechIn1252 = QString::fromUtf8("Píliš žluouký k úpl?");
const QString CzechRefused = testsupport::CzechSentence().saidIn1252;
const QString Western = QString::fromUtf8("Ærø café €5?");

// Shown before each input: a refusal replaces it with its own message.
const QString NothingSaid = QStringLiteral("(nothing said)");

// Texts in UTF-8, as a failure shows them.
std::string ShownTip() { return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string(); }

std::string TextOf(QWidget* control) {
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        return memo->toPlainText().toStdString();
    return static_cast<QLineEdit*>(control)->text().toStdString();
}

// Drags the text onto the control as the desktop does: the move and the drop
// follow only an accepted enter. True when the control took the drop.
bool Drop(QWidget* control, const QString& text) {
    QWidget* target = control;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        target = memo->viewport();
    QMimeData data;
    data.setText(text);
    const QPoint at(4, 4);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

void Compose(QWidget* control, const QString& text) {
    QInputMethodEvent composed(QString(), {});
    composed.setCommitString(text);
    QApplication::sendEvent(control, &composed);
}

// A letter at a time, or the whole text at once (a drop is one such).
enum class TKind { keyByKey, atOnce, dropped };

struct Way {
    const char* name;
    // Puts the text in; a drop says whether the control took it.
    std::function<bool(QWidget*, const QString&)> put;
    TKind kind;
    // Whether the user has it on a read-only control too: there the context
    // menu offers no Paste, and input methods are off.
    bool intoReadOnly;
};

const Way Ways[] = {
    {"typed", [](QWidget* c, const QString& t) { TypeText(c, t); return true; }, TKind::keyByKey, true},
    {"pasted with Ctrl+V", [](QWidget* c, const QString& t) { PasteText(c, t); return true; }, TKind::atOnce,
     true},
    {"pasted from the context menu",
     [](QWidget* c, const QString& t) {
         QApplication::clipboard()->setText(t);
         return QMetaObject::invokeMethod(c, "paste");
     },
     TKind::atOnce, false},
    {"dropped", Drop, TKind::dropped, true},
    {"composed by an input method", [](QWidget* c, const QString& t) { Compose(c, t); return true; },
     TKind::atOnce, false},
};

class CodePageInput : public ::testing::Test {
protected:
    CodePageInput() {
        TakeCodePageTextOnly(lineEdit);
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* control : Controls())
            layout->addWidget(control);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~CodePageInput() override { SetAnsiCodePage(saved); }

    std::vector<QWidget*> Controls() const { return {edit, lineEdit, memo}; }
    std::string Name(QWidget* control) const {
        return control == edit ? "TEdit" : control == memo ? "TMemo" : "a dialog's line edit";
    }
    // Empties the control, gives it the focus and shows that nothing has been said.
    void Prepare(QWidget* control) {
        if (auto* line = qobject_cast<QLineEdit*>(control))
            line->clear();
        else
            memo->clear();
        control->setFocus();
        QToolTip::showText(window.mapToGlobal(QPoint(0, 0)), NothingSaid);
    }

    int saved = AnsiCodePage();
    QWidget window;
    TEdit* edit = new TEdit;
    QLineEdit* lineEdit = new QLineEdit;  // a dialog's, made to take code-page text only
    TMemo* memo = new TMemo;
};

}  // namespace

TEST_F(CodePageInput, TextTheCodePageLacksIsRefusedWithAWordInEveryWayAndEveryControl) {
    struct Case {
        int codePage;
        const QString& text;
        // What a letter-at-a-time input leaves and says at its end, and what
        // an input of the whole text leaves and says.
        QString keyByKey;
        QString saidLast;
        QString whole;
        QString said;
    };
    const Case cases[] = {
        {1252, Czech, CzechIn1252, testsupport::RefusedIn1252("ě"), QString(), CzechRefused},
        {1252, Western, Western, NothingSaid, Western, NothingSaid},
        {1250, Czech, Czech, NothingSaid, Czech, NothingSaid},
    };
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        for (const Way& way : Ways) {
            for (QWidget* control : Controls()) {
                SCOPED_TRACE(testing::Message() << c.codePage << " " << c.text.toStdString() << ", " << way.name
                                                << ", " << Name(control));
                Prepare(control);
                const bool taken = way.put(control, c.text);
                const bool keyByKey = way.kind == TKind::keyByKey;
                const QString& left = keyByKey ? c.keyByKey : c.whole;
                EXPECT_EQ(TextOf(control), left.toStdString());
                EXPECT_EQ(ShownTip(), (keyByKey ? c.saidLast : c.said).toStdString());
                // A refused drop is not taken, so a text dragged away from elsewhere stays there.
                if (way.kind == TKind::dropped) {
                    EXPECT_EQ(taken, !left.isEmpty());
                }
            }
        }
    }
}

// Keys held with Ctrl that the controls still type (a format mark, a key of
// the keypad, a key of another group of the layout) are refused like any
// other; one that the controls take as a command types nothing and says
// nothing.
TEST_F(CodePageInput, KeysTypedWithCtrlAreRefusedToo) {
    SetAnsiCodePage(1252);
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString said;
    };
    const Case cases[] = {
        {"Ctrl+Shift with a zero-width non-joiner", Qt::ControlModifier | Qt::ShiftModifier, QString(QChar(0x200C)),
         testsupport::RefusedIn1252("U+200C")},
        {"Ctrl with a right-to-left mark", Qt::ControlModifier, QString(QChar(0x200F)),
         testsupport::RefusedIn1252("U+200F")},
        {"Ctrl with a key of the keypad", Qt::ControlModifier | Qt::KeypadModifier, QString::fromUtf8("⎖"),
         testsupport::RefusedIn1252("⎖")},
        {"Ctrl with a key of another group", Qt::ControlModifier | Qt::GroupSwitchModifier, QString::fromUtf8("ř"),
         testsupport::RefusedIn1252("ř")},
        {"a command", Qt::ControlModifier, QString::fromUtf8("ř"), NothingSaid},
    };
    for (const Case& c : cases) {
        for (QWidget* control : Controls()) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << Name(control));
            Prepare(control);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, c.modifiers, c.text);
            QApplication::sendEvent(control, &press);
            EXPECT_EQ(TextOf(control), "");
            EXPECT_EQ(ShownTip(), c.said.toStdString());
        }
    }
}

TEST_F(CodePageInput, ReadOnlyControlsSayNothing) {
    SetAnsiCodePage(1252);
    edit->SetReadOnly(true);
    memo->setReadOnly(true);
    for (QWidget* control : {static_cast<QWidget*>(edit), static_cast<QWidget*>(memo)}) {
        for (const Way& way : Ways) {
            if (!way.intoReadOnly)
                continue;
            SCOPED_TRACE(testing::Message() << way.name << ", " << Name(control));
            Prepare(control);
            way.put(control, Czech);
            EXPECT_EQ(TextOf(control), "");
            EXPECT_EQ(ShownTip(), NothingSaid.toStdString());
        }
    }
}

TEST_F(CodePageInput, TheMessageNamesEveryCharacterSoThatItCanBeSeen) {
    SetAnsiCodePage(1252);
    struct Case {
        QString characters;
        QString named;
    };
    const Case cases[] = {
        {QString::fromUtf8("ř"), QString::fromUtf8("ř")},
        {QString::fromUtf8("😀ж"), QString::fromUtf8("😀, ж")},
        // Blanks, format and combining marks, lone surrogates: by their code.
        {QString(QChar(0x2003)) + QChar(0x200B) + QChar(0x030C) + QChar(0xD800), "U+2003, U+200B, U+030C, U+D800"},
        {QString::fromUtf8("ĀāĂăĄąĆćĈĉĊ"), QString::fromUtf8("Ā, ā, Ă, ă, Ą, ą, Ć, ć, Ĉ, ĉ, ...")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutsideCodePageMessage(c.characters).toStdString(),
                  ("Cannot use characters outside code page 1252: " + c.named).toStdString());
}
