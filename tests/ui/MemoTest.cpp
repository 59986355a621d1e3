/*
 * Checks that TMemo gives back each line break in the kind it was given (CR, LF or CR LF) through
 * SetText and Text, and stores breaks made by editing as CR LF. The fixture sets ANSI code page
 * 1250 and shows and focuses the memo. Its destructor restores the code page in force before. Each
 * case sets a text, edits it through simulated keys or cursor calls, and compares Text() with the
 * expected bytes.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>

#include <functional>

#include "platform/base/CodePage.h"
#include "platform/ui/Memo.h"

using namespace platform;
using namespace platform::ui;

namespace {

struct MemoFixture : ::testing::Test {
    MemoFixture() {
        // The test texts hold bytes above 127, so the code page must be set before any of them is
        // converted.
        SetAnsiCodePage(1250);
        memo.show();
        memo.setFocus();
    }
    ~MemoFixture() override { SetAnsiCodePage(saved); }
    // Puts the cursor at a position of the document (a line break counts one).
    void CursorAt(int position) {
        // textCursor() returns a copy, so moving it changes nothing until it is set back on the
        // memo.
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(position);
        memo.setTextCursor(cursor);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&memo, key, modifiers); }

    // Member initializers run before the constructor body, so this holds the code page from before
    // the fixture changed it.
    int saved = AnsiCodePage();
    TMemo memo;
};

}  // namespace

TEST_F(MemoFixture, EveryKindOfLineBreakComesBackAsGiven) {
    const AnsiString texts[] = {
        "",
        "one line",
        "a\r\nb",
        "a\nb",
        "a\rb",
        "\r",
        "\n",
        "\r\r\n\n\n\r",  // CR, CR LF, LF, LF, CR
        "end\r\n",
        "mixed\rlone\nbreaks\r\nand t\xF8i\xA0slova",
    };
    for (const AnsiString& text : texts) {
        SCOPED_TRACE(text);
        memo.SetText(text);
        EXPECT_EQ(memo.Text(), text);
    }
    // Each shows as a line of its own.
    memo.SetText("a\rb\nc\r\nd");
    EXPECT_EQ(memo.toPlainText(), "a\nb\nc\nd");
}

TEST_F(MemoFixture, TypedBreaksAreCrLfAndTheOthersKeepTheirKind) {
    struct Case {
        const char* name;
        AnsiString given;
        std::function<void()> edit;
        AnsiString stored;
    };
    // Positions count a break as one character. For "Enter inside a line", position 1 lies between
    // a and b in "ab\ncd\re", and Enter adds CR LF there. Backspace at 3 (the start of "cd")
    // removes the LF, and Delete at 5 (after d) removes the CR. Breaks put back by undo or pasted
    // also become CR LF.
    const Case cases[] = {
        {"Enter inside a line", "ab\ncd\re", [&] { CursorAt(1); Key(Qt::Key_Return); }, "a\r\nb\ncd\re"},
        {"Enter at the end", "ab\ncd", [&] { memo.moveCursor(QTextCursor::End); Key(Qt::Key_Return); },
         "ab\ncd\r\n"},
        {"Shift+Enter", "ab\rcd", [&] { CursorAt(4); Key(Qt::Key_Return, Qt::ShiftModifier); }, "ab\rc\r\nd"},
        {"a character typed", "ab\ncd\re", [&] { CursorAt(4); QTest::keyClicks(&memo, "x"); }, "ab\ncxd\re"},
        {"Backspace joins two lines", "ab\ncd\re", [&] { CursorAt(3); Key(Qt::Key_Backspace); }, "abcd\re"},
        {"Delete joins two lines", "ab\ncd\re", [&] { CursorAt(5); Key(Qt::Key_Delete); }, "ab\ncde"},
        {"a selection over a break typed over", "ab\ncd\re",
         [&] {
             // Anchor at 1, cursor at 4: the selection holds b, the LF and c, so typing X leaves
             // "aXd\re".
             QTextCursor cursor = memo.textCursor();
             cursor.setPosition(1);
             cursor.setPosition(4, QTextCursor::KeepAnchor);
             memo.setTextCursor(cursor);
             QTest::keyClicks(&memo, "X");
         },
         "aXd\re"},
        {"everything typed anew", "ab\ncd\re",
         [&] {
             memo.selectAll();
             QTest::keyClicks(&memo, "x");
             Key(Qt::Key_Return);
             QTest::keyClicks(&memo, "y");
         },
         "x\r\ny"},
        {"cleared, then typed anew", "ab\ncd",
         [&] {
             memo.clear();
             QTest::keyClicks(&memo, "x");
             Key(Qt::Key_Return);
             QTest::keyClicks(&memo, "y");
         },
         "x\r\ny"},
        {"a deleted break put back by undo", "ab\ncd",
         [&] { CursorAt(3); Key(Qt::Key_Backspace); Key(Qt::Key_Z, Qt::ControlModifier); }, "ab\r\ncd"},
        {"the same text put over itself", "ab\ncd\re",
         [&] {
             // Positions 1 to 7 cover "b\ncd\re". Putting text with the same characters over it
             // keeps the CR that was there, though LF is inserted.
             QTextCursor cursor = memo.textCursor();
             cursor.setPosition(1);
             cursor.setPosition(7, QTextCursor::KeepAnchor);
             cursor.insertText(QStringLiteral("b\ncd\ne"));
         },
         "ab\ncd\re"},
        {"lines pasted", "ab\rcd", [&] { CursorAt(1); memo.insertPlainText(QStringLiteral("1\n2\r3")); },
         "a1\r\n2\r\n3b\rcd"},
    };
    // Each case starts from SetText, so no edit carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo.SetText(c.given);
        c.edit();
        EXPECT_EQ(memo.Text(), c.stored);
    }
}
