/*
 * Checks TQtDialogs message boxes, and the conversions it relies on. For each box, WhenModal is
 * given a callback before MessageDlg is called. The callback gets the shown widget, inspects it as
 * a QMessageBox and answers it by a click, a key or a close. The test then checks the result
 * MessageDlg returns. Question() builds the confirmation request that the tests copy and alter.
 * The last two tests cover NameFiltersOf and the code page conversions between AnsiString and
 * QString.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "platform/base/CodePage.h"
#include "platform/ui/QtDialogs.h"
#include "platform/ui/Strings.h"
#include "tests/testmain/GuiTest.h"

using namespace platform;
using namespace platform::ui;
using platform::ui::test::WhenModal;

namespace {

// Compares the whole caption, mnemonic ampersand included, and returns nullptr when no button
// matches.
QAbstractButton* ButtonCaptioned(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == caption)
            return button;
    return nullptr;
}

// Yes, No and Cancel, with Yes as the default and Esc answering Cancel; no caption is set.
TMessageRequest Question() {
    TMessageRequest request;
    request.text = "Project was modified. Save changes to project file ?";
    request.kind = TMsgDlgType::mtConfirmation;
    request.buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
    request.defaultButton = TMsgDlgBtn::mbYes;
    request.escapeResult = mrCancel;
    return request;
}

}  // namespace

TEST(QtDialogs, AMessageBoxShowsItsKindTextAndButtons) {
    TQtDialogs dialogs;
    // MessageDlg does not return until the box is answered, so the click on No inside the callback
    // is what ends it. An ASSERT failing here returns only from the callback.
    WhenModal([](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        // With no caption in the request, the title and the icon both follow from the confirmation
        // kind.
        EXPECT_EQ(box->windowTitle(), "Confirm");
        EXPECT_EQ(box->text(), "Project was modified. Save changes to project file ?");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->buttons().size(), 3);
        ASSERT_NE(ButtonCaptioned(box, "&Yes"), nullptr);
        EXPECT_EQ(box->defaultButton(), ButtonCaptioned(box, "&Yes"));
        QTest::mouseClick(ButtonCaptioned(box, "&No"), Qt::LeftButton);
    });
    EXPECT_EQ(dialogs.MessageDlg(Question()), mrNo);
}

TEST(QtDialogs, EnterAnswersTheDefaultButtonAndEscTheEscapeResult) {
    TQtDialogs dialogs;
    // Return picks the default button, Yes.
    WhenModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(dialogs.MessageDlg(Question()), mrYes);

    // Esc answers even when no button stands for the answer.
    TMessageRequest deleteQuestion = Question();
    deleteQuestion.buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
    deleteQuestion.escapeResult = mrNo;
    WhenModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(dialogs.MessageDlg(deleteQuestion), mrNo);
    // Closing the window without any button gives the escape result as well.
    WhenModal([](QWidget* box) { box->close(); });
    EXPECT_EQ(dialogs.MessageDlg(deleteQuestion), mrNo);
}

TEST(QtDialogs, TheErrorBoxTakesTheCaptionItIsGiven) {
    TQtDialogs dialogs;
    TMessageRequest error;
    error.text = "Invalid number ID base.";
    error.caption = "Lexmara";
    error.kind = TMsgDlgType::mtError;
    error.buttons = {TMsgDlgBtn::mbOK};
    error.escapeResult = mrOk;
    WhenModal([](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        // A caption given in the request replaces the kind's own title, while the error kind still
        // gives the critical icon.
        EXPECT_EQ(box->windowTitle(), "Lexmara");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        QTest::mouseClick(ButtonCaptioned(box, "OK"), Qt::LeftButton);
    });
    EXPECT_EQ(dialogs.MessageDlg(error), mrOk);
}

TEST(QtDialogs, MessageTextsShowAsTheyAreWrittenNeverAsMarkup) {
    // File names and error messages may hold anything, tags included.
    const AnsiString texts[] = {
        "File /tmp/<b>x</b>.pas exists. Overwrite ?",
        "Cannot open file /tmp/<i>a&amp;b</i>.prj",
        "Duplicate bitmap identifier (<br>).",
    };
    for (const AnsiString& text : texts) {
        SCOPED_TRACE(text);
        // A new TQtDialogs for each text, so each box is built afresh.
        TQtDialogs dialogs;
        TMessageRequest request = Question();
        request.text = text;
        WhenModal([&](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            ASSERT_NE(box, nullptr);
            QLabel* label = nullptr;
            // All labels of the box are searched, since the test does not rely on which label
            // holds the text; the last match wins.
            for (QLabel* child : box->findChildren<QLabel*>())
                if (child->text() == ToQString(text))
                    label = child;
            ASSERT_NE(label, nullptr);
            // Plain text format keeps tags and entities such as <b> or &amp; shown literally
            // instead of rendered.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            QTest::mouseClick(ButtonCaptioned(box, "&No"), Qt::LeftButton);
        });
        EXPECT_EQ(dialogs.MessageDlg(request), mrNo);
    }
}

TEST(QtDialogs, NameFiltersFromTheBarSeparatedForm) {
    // Each description|pattern pair gives one filter, and *.* becomes * inside the description.
    EXPECT_EQ(NameFiltersOf("String resource project (*.rpr)|*.rpr|Any file (*.*)|*.*"),
              (QStringList{"String resource project (*.rpr)", "Any file (*)"}));
    // A description without patterns gets them appended in parentheses, with ';' turned into a
    // space.
    EXPECT_EQ(NameFiltersOf("Bitmaps|*.bmp;*.dib"), (QStringList{"Bitmaps (*.bmp *.dib)"}));
    // An empty string gives no filters.
    EXPECT_EQ(NameFiltersOf(""), QStringList{});
}

TEST(Strings, ConversionGoesThroughTheCodePage) {
    const int saved = AnsiCodePage();
    SetAnsiCodePage(1250);
    // The bytes here are read as code page 1250 and compared with the same words in UTF-8.
    EXPECT_EQ(ToQString("P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD"), QString::fromUtf8("Příliš žluťoučký"));
    EXPECT_EQ(ToAnsi(QString::fromUtf8("kůň €")), "k\xF9\xF2 \x80");
    // A character the code page lacks becomes its default character.
    EXPECT_EQ(ToAnsi(QString::fromUtf8("a\xE6\xBC\xA2z")), "a?z");
    // Reached even after a failed EXPECT, since EXPECT does not return.
    SetAnsiCodePage(saved);
}
