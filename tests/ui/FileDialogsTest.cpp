/*
 * Tests the file-dialog component two ways. The first drives TOpenDialog against the answers
 * queued in TScriptedDialogs and then checks each request those dialogs recorded. The second shows
 * the real QFileDialog through TQtDialogs, and WhenModal fills in and accepts it while it is
 * modal.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include "platform/base/Dialogs.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/QtDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/testmain/GuiTest.h"

using namespace platform;
using namespace platform::ui;
using platform::ui::test::WhenModal;

TEST(FileDialogs, TheComponentOffersItsLastChoiceAgain) {
    TScriptedDialogs dialogs;
    TOpenDialog dialog;
    dialog.SetFilter("Windows Bitmap (*.bmp)|*.bmp");
    dialog.SetAllowMultiSelect(true);
    // There are two answers: a two-file choice, then an empty one that Execute reports as false.
    // FileName is the first file as chosen, "/x/b.bmp", not the first in sorted order.
    dialogs.fileAnswers = {{"/x/b.bmp", "/x/a.bmp"}, {}};
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Files(), (std::vector<AnsiString>{"/x/b.bmp", "/x/a.bmp"}));
    EXPECT_EQ(dialog.FileName(), "/x/b.bmp");
    EXPECT_FALSE(dialog.Execute());  // cancelled: the last choice stays
    EXPECT_EQ(dialog.FileName(), "/x/b.bmp");
    ASSERT_EQ(dialogs.fileDialogs.size(), 2u);
    // The first request starts with no name, and the second starts from the last choice, so a
    // cancel keeps the earlier choice on offer.
    EXPECT_EQ(dialogs.fileDialogs[0].fileName, "");
    EXPECT_EQ(dialogs.fileDialogs[1].fileName, "/x/b.bmp");
    EXPECT_TRUE(dialogs.fileDialogs[1].allowMultiSelect);
    EXPECT_FALSE(dialogs.fileDialogs[1].save);
    // A fresh TSaveDialog has no title of its own.
    EXPECT_TRUE(TSaveDialog().Title().empty());
}

TEST(FileDialogs, TheQtDialogTakesSeveralFilesInTheOrderTyped) {
    testsupport::TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        testsupport::WriteAll(dir.File(name), std::string("BM"));
    TFileDialogRequest request;
    request.filter = "Windows Bitmap (*.bmp)|*.bmp|Any file (*.*)|*.*";
    request.defaultExt = "*.bmp";
    request.allowMultiSelect = true;
    // fileMustExist together with allowMultiSelect is expected to give QFileDialog::ExistingFiles,
    // which is checked inside the callback.
    request.fileMustExist = true;
    request.initialDir = dir.Path().string();
    QString suffix;
    WhenModal([&](QWidget* shown) {
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        ASSERT_NE(dialog, nullptr);
        suffix = dialog->defaultSuffix();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // The names are quoted in a non-alphabetical order, so the result at the end shows that
        // the typed order is kept, not sorted.
        name->setText(QStringLiteral("\"c.bmp\" \"a.bmp\" \"b.bmp\""));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    TQtDialogs qt;
    std::vector<AnsiString> files;
    ASSERT_TRUE(qt.FileDialog(request, files));
    // The defaultExt "*.bmp" reaches Qt as "bmp", without the wildcard and dot.
    EXPECT_EQ(suffix, "bmp");  // the pattern's extension
    EXPECT_EQ(files, (std::vector<AnsiString>{dir.File("c.bmp"), dir.File("a.bmp"), dir.File("b.bmp")}));
}
