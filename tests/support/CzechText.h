#pragma once

// Czech texts for the tests of what the windows' edits take under a code
// page that lacks some of their letters, as code page 1252 of an English
// desktop does.

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include "platform/base/CodePage.h"
#include "tests/testmain/GuiTest.h"

namespace testsupport {

// Uses the code page while it lives, and the one before it afterwards.
class TScopedCodePage {
public:
    explicit TScopedCodePage(int codePage) { platform::SetAnsiCodePage(codePage); }
    ~TScopedCodePage() { platform::SetAnsiCodePage(FSaved); }
    TScopedCodePage(const TScopedCodePage&) = delete;
    TScopedCodePage& operator=(const TScopedCodePage&) = delete;

private:
    int FSaved = platform::AnsiCodePage();
};

// What an edit says when it refuses the letters (given in UTF-8) under code page 1252.
inline QString RefusedIn1252(const char* letters) {
    return "Cannot use characters outside code page 1252: " + QString::fromUtf8(letters);
}

// A text to put into an edit, and what code page 1252 keeps of it and says
// when it is typed a letter at a time and then pasted whole: the letters it
// lacks are refused one by one, the paste is refused, and the message names
// every letter of the paste.
struct TCzechSample {
    QString put;
    platform::AnsiString typedIn1252;
    QString saidIn1252;
};

// A sentence that ends in a real "?", which must stay.
inline TCzechSample CzechSentence() {
    return {QString::fromUtf8("Příliš žluťoučký kůň úpěl?"), "P\xEDli\x9A \x9Elu" "ouk\xFD k \xFApl?",
            RefusedIn1252("ř, ť, č, ů, ň, ě")};
}
// For the edits of numbers.
inline TCzechSample CzechNumber() { return {QString::fromUtf8("1ř2"), "12", RefusedIn1252("ř")}; }

// Replaces the control's text by typing the sample, then pastes it at the
// end, and checks what the control said last.
inline void TypeAndPaste(QWidget* control, const TCzechSample& sample) {
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Delete);
    platform::ui::test::TypeText(control, sample.put);
    platform::ui::test::PasteText(control, sample.put);
    EXPECT_EQ(QToolTip::text().toStdString(), sample.saidIn1252.toStdString());
}

}  // namespace testsupport
