/*
 * Drives the bitmap tool's main window through the fixture's Run helper and scripted dialogs. It
 * covers the start state, the commands' captions and menus, the project's life (new, open, save,
 * close) and the import and deletion of sections and bitmaps, plus the Pascal export and the about
 * box. Each test queues its answers in dialogs before the command that asks, then checks the tree,
 * the active page, the frames and the recorded message boxes and file requests. Bitmaps the import
 * accepts but the model gives no data block for (24-bit, run-length) check that the error shows on
 * selection, that the project's size field counts them as invalid, and that the errors stop once
 * they are deleted.
 */
#include "MainWindow.h"

#include <QKeySequence>
#include <QStyle>
#include <QStyleOptionFrame>

#include <filesystem>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>

#include "platform/ui/Bars.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/PaintBox.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Splitter.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"
#include "tests/testmain/GuiTest.h"

using namespace pixvane;
using namespace pixvane::test;
using platform::mrCancel;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

namespace {

// One expected command: its object name for findChild, caption with its ampersand marker,
// category, shortcut in portable text (empty when it has none) and index in the action image list
// (-1 when it has no picture).
struct ActionCase {
    const char* name;
    const char* caption;
    const char* category;
    const char* shortcut;
    int image;
};

// The width of an edit that its text can fill, as the line edit lays it out.
int TextRoom(const QLineEdit& edit) {
    // Rebuilds the style option the line edit uses for its own layout, so the contents rectangle
    // is measured as the edit sees it.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // The frame width must be set by hand; left at its default the style measures the contents as
    // for an edit without a frame.
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const int horizontalMargin = 2;  // the line edit's own, on either side
    // Text margins come off first, then the fixed margin on both sides: a 100-pixel contents
    // rectangle with no text margins leaves 96.
    return contents.marginsRemoved(edit.textMargins()).width() - 2 * horizontalMargin;
}

// A narrow read-only field: what it shows can be read whole from its start,
// and its tool tip holds the whole text.
void ExpectShownInFull(const QLineEdit& edit, const char* shown, const char* whole) {
    EXPECT_EQ(edit.text(), shown);
    // A cursor at 0 means the edit has scrolled to show the first character.
    EXPECT_EQ(edit.cursorPosition(), 0) << "the start of the text is out of sight";
    // The whole shown text must fit in the room the edit gives it, so no part of it is clipped.
    EXPECT_LE(edit.fontMetrics().horizontalAdvance(edit.text()), TextRoom(edit)) << "wider than the field";
    EXPECT_EQ(edit.toolTip(), whole);
}

}  // namespace

// Each Enabled call refreshes every action first, so the checks see what the update handlers
// decide with no project open.
TEST_F(MainWindowTest, StartsWithoutProjectAndOnlyTheProjectCommandsEnabled) {
    EXPECT_EQ(form.windowTitle(), "Pixvane");
    EXPECT_EQ(form.Project(), nullptr);
    EXPECT_EQ(form.ProjectTree->Count(), 0);
    EXPECT_FALSE(form.ProjectTree->isVisible());
    EXPECT_FALSE(form.Splitter->isVisible());
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshEmpty);
    for (TAction* action : {form.actNewProject, form.actOpenProject, form.actExitApp})
        EXPECT_TRUE(Enabled(action)) << action->Caption();
    // Every command that needs a project, a section or a bitmap stays disabled.
    for (TAction* action : {form.actSaveProject, form.actSaveProjectAs, form.actCloseProject, form.actNewSection,
                            form.actNewBitmap, form.actDeleteSection, form.actDeleteBitmap, form.actSaveAsPas})
        EXPECT_FALSE(Enabled(action)) << action->Caption();
    // About is a plain menu item, not a TAction, so its own enabled state is read.
    EXPECT_TRUE(form.miAbout->isEnabled());
}

TEST_F(MainWindowTest, CommandsCarryTheirCaptionsShortcutsAndPictures) {
    const ActionCase cases[] = {
        {"actNewProject", "&New Project", "File", "", 0},
        {"actOpenProject", "&Open Project...", "File", "F3", 4},
        {"actSaveProject", "&Save Project", "File", "Ctrl+S", 1},
        {"actSaveProjectAs", "S&ave Project as...", "File", "", -1},
        {"actExitApp", "E&xit", "File", "Alt+X", -1},
        {"actCloseProject", "&Close Project", "File", "", -1},
        {"actNewSection", "&New Section", "Project", "", -1},
        {"actNewBitmap", "New &Bitmap...", "Project", "", 2},
        {"actDeleteSection", "&Delete Section", "Project", "", -1},
        {"actDeleteBitmap", "D&elete Bitmap", "Project", "", -1},
        {"actSaveAsPas", "&Save as .pas File", "Project", "", 3},
    };
    // ASSERT inside the loop ends the test at the first action that is missing, since the later
    // reads would go through a null pointer.
    for (const ActionCase& c : cases) {
        auto* action = form.findChild<TAction*>(c.name);
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(action->Caption(), c.caption);
        EXPECT_EQ(action->Category(), c.category);
        // Portable text gives the same "Ctrl+S" on every platform.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText).toStdString(), c.shortcut) << c.name;
        EXPECT_EQ(action->ImageIndex(), c.image) << c.name;
    }
    // Three tree pictures back the project, section and bitmap nodes (indexes 0, 1 and 2 in the
    // later tests); five action pictures cover the indexes 0 to 4 in the table.
    EXPECT_EQ(form.TreeImageList->Count(), 3);
    EXPECT_EQ(form.ActionImageList->Count(), 5);

    // Separators become "-", so one comparison checks the order of the items and where the
    // separators fall.
    auto captions = [](QMenu* menu) {
        std::vector<std::string> texts;
        for (QAction* item : menu->actions())
            texts.push_back(item->isSeparator() ? "-" : item->text().toStdString());
        return texts;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(form.miFile->title(), "&File");
    EXPECT_EQ(captions(form.miFile), (Texts{"&New Project", "&Open Project...", "-", "&Save Project",
                                            "S&ave Project as...", "&Close Project", "-", "E&xit"}));
    EXPECT_EQ(captions(form.miProject), (Texts{"&New Section", "New &Bitmap...", "&Delete Section", "D&elete Bitmap",
                                               "&Save as .pas File"}));
    EXPECT_EQ(captions(form.miHelp), (Texts{"&About..."}));
    Texts buttons;
    // The tool bar is encoded the same way as the menus.
    for (QAction* button : form.ToolBar->actions())
        buttons.push_back(button->isSeparator() ? "-" : button->text().toStdString());
    EXPECT_EQ(buttons, (Texts{"&Open Project...", "&Save Project", "-", "New &Bitmap...", "-", "&Save as .pas File"}));
}

TEST_F(MainWindowTest, NewProjectShowsTheRootAndTheProjectPage) {
    ASSERT_TRUE(Run(form.actNewProject));
    ASSERT_NE(form.Project(), nullptr);
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n");
    // The root starts collapsed, having no children yet.
    EXPECT_EQ(Root()->ImageIndex(), 0);
    EXPECT_FALSE(Root()->Expanded());
    EXPECT_TRUE(form.ProjectTree->isVisible());
    EXPECT_TRUE(form.Splitter->isVisible());
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshProject);
    EXPECT_EQ(form.fmeProject->Project(), form.Project());
    EXPECT_EQ(form.fmeProject->edUnitName->text(), "BmpRsrc");
    EXPECT_EQ(form.fmeProject->edSectionCount->text(), "0");
    EXPECT_EQ(form.fmeProject->edBitmapCount->text(), "0");
    EXPECT_EQ(form.fmeProject->edBitmapSize->text(), "0 B");
    // A new project is not modified, so Save stays disabled while Save As is offered.
    EXPECT_FALSE(Enabled(form.actSaveProject));
    EXPECT_TRUE(Enabled(form.actSaveProjectAs));
    EXPECT_TRUE(Enabled(form.actNewSection));
    // New Bitmap needs a section to put bitmaps into.
    EXPECT_FALSE(Enabled(form.actNewBitmap));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTest, OpenThenCancelLeavesNoProject) {
    Run(form.actNewProject);
    // An empty answer plays the user cancelling the open dialog; the current project is closed all
    // the same.
    dialogs.fileAnswers.push_back({});
    ASSERT_TRUE(Run(form.actOpenProject));
    EXPECT_EQ(form.Project(), nullptr);
    EXPECT_EQ(form.ProjectTree->Count(), 0);
    EXPECT_FALSE(form.ProjectTree->isVisible());
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshEmpty);
    // Only the open dialog was shown: an unmodified project asks no save question.
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    const auto& request = dialogs.fileDialogs[0];
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.filter, "Bitmap project (*.prj)|*.prj|Any file (*.*)|*.*");
    EXPECT_EQ(request.defaultExt, "");
    EXPECT_FALSE(request.allowMultiSelect);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTest, OpeningAFileThatFailsLeavesTheWindowAsAfterAClose) {
    Run(form.actNewProject);
    // The file is never written, so loading it fails.
    dialogs.fileAnswers.push_back({dir.File("missing.prj")});
    // Queues the OK for the error box this open is expected to show.
    ExpectError();
    Run(form.actOpenProject);
    EXPECT_EQ(form.Project(), nullptr);
    EXPECT_EQ(form.ProjectTree->Count(), 0);
    EXPECT_FALSE(form.ProjectTree->isVisible());
    EXPECT_FALSE(form.Splitter->isVisible());
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshEmpty);
    EXPECT_EQ(form.fmeProject->Project(), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    // The message carries the whole path of the file that failed.
    EXPECT_EQ(Errors()[0], "Cannot open file " + dir.File("missing.prj") + ".");
}

// The save question's answers, asked by every command that closes a modified project.
struct SaveQuestionCase {
    const char* name;
    // Answers to the message boxes, taken in order; the first answers the save question.
    std::vector<platform::TModalResult> answers;
    std::vector<std::vector<AnsiString>> fileAnswers;  // "saved": a file of the test's folder
    // Whether the project is expected to be gone after Close.
    bool closed;
    // Whether saved.prj is expected to exist afterwards.
    bool saves;
};

// Combines the window fixture with the answer cases.
class SaveQuestion : public MainWindowTest, public ::testing::WithParamInterface<SaveQuestionCase> {};

TEST_P(SaveQuestion, DecidesWhetherTheProjectCloses) {
    const SaveQuestionCase& c = GetParam();
    NewProjectWithSections(1);
    // Set by hand so that Close has a modified project to ask about.
    form.Project()->FModified = true;
    TProject* before = form.Project();
    for (auto answer : c.answers)
        dialogs.messageAnswers.push_back(answer);
    const std::string saved = dir.File("saved.prj");
    // Each list is copied, so rewriting "saved" leaves the parameter unchanged for other runs.
    for (auto files : c.fileAnswers) {
        for (auto& file : files)
            file = file == "saved" ? saved : file;
        dialogs.fileAnswers.push_back(files);
    }
    Run(form.actCloseProject);
    ASSERT_GE(dialogs.messages.size(), 1u);
    const auto& question = dialogs.messages[0];
    EXPECT_EQ(question.text, "Save changes to project file ?");
    EXPECT_EQ(question.kind, platform::TMsgDlgType::mtConfirmation);
    EXPECT_EQ(question.buttons, (std::vector<platform::TMsgDlgBtn>{platform::TMsgDlgBtn::mbYes, platform::TMsgDlgBtn::mbNo,
                                                                  platform::TMsgDlgBtn::mbCancel}));
    // The file exists only when Yes was answered and a file was given to the save dialog.
    EXPECT_EQ(std::filesystem::exists(saved), c.saves);
    if (c.closed) {
        EXPECT_EQ(form.Project(), nullptr);
        EXPECT_EQ(form.PageControl->ActivePage(), form.tshEmpty);
    } else {
        // When the project stays, it must be the same object, still modified and still unnamed,
        // with its tree intact.
        EXPECT_EQ(form.Project(), before);
        EXPECT_TRUE(form.Project()->FModified);
        EXPECT_EQ(form.Project()->FFileName, "");
        ExpectTreeMatchesModel();
    }
    EXPECT_TRUE(Errors().empty());
    // Every queued answer was used, so each case asked exactly the questions it scripted.
    EXPECT_TRUE(dialogs.messageAnswers.empty() && dialogs.fileAnswers.empty());
}

// Each instance is named after its case, and the names are plain identifiers as gtest requires.
INSTANTIATE_TEST_SUITE_P(Answers, SaveQuestion,
                         ::testing::Values(SaveQuestionCase{"Cancel", {mrCancel}, {}, false, false},
                                           SaveQuestionCase{"No", {mrNo}, {}, true, false},
                                           SaveQuestionCase{"YesThenCancelTheFileDialog", {mrYes}, {{}}, false, false},
                                           SaveQuestionCase{"YesSavesFirst", {mrYes}, {{"saved"}}, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, SaveProjectAsksForAFileOnlyTheFirstTime) {
    NewProjectWithSections(1);
    Import({Bitmap("a.bmp")});
    const std::string file = dir.File("demo.prj");
    dialogs.fileAnswers.push_back({file});
    // The first save has no file name yet, so it opens the save dialog.
    ASSERT_TRUE(Run(form.actSaveProject));
    EXPECT_EQ(form.Project()->FFileName, file);
    // A saved project is no longer modified, so Save goes disabled.
    EXPECT_FALSE(Enabled(form.actSaveProject));
    form.Project()->Sections()->Items(0)->SetComment("changed");
    // Run succeeding proves the comment change marked the project modified again.
    ASSERT_TRUE(Run(form.actSaveProject));  // no dialog this time
    EXPECT_EQ(dialogs.fileDialogs.size(), 2u);  // the import's and the first save's
    EXPECT_NE(testsupport::ReadAll(file).find("changed"), std::string::npos);
    // The root keeps the old name until the tree is next renewed there.
    EXPECT_EQ(Root()->Text(), "Project [noname.bpr]");
    // Adding a section renews the root's text, which picks up the new file name.
    Run(form.actNewSection);
    EXPECT_EQ(Root()->Text(), "Project [demo.prj]");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MainWindowTest, AProjectWithABitmapWithoutDataBlockOpensAgain) {
    testbmp::BmpLayout rgb;
    rgb.width = 1;
    rgb.height = 1;
    rgb.bits = 24;
    // One 24-bit pixel takes three bytes, padded to a four-byte row.
    rgb.pixels = {1, 2, 3, 0};
    const testbmp::BmpLayout runLength = testbmp::RunLength8(2, 1, {2, 1, 0, 1}, 2);
    const struct {
        const char* name;
        testbmp::BmpLayout layout;
    } cases[] = {{"24 bits per pixel", rgb}, {"run-length encoded", runLength}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors from earlier cases stay recorded, so each case counts only the ones after this
        // mark.
        const size_t before = Errors().size();
        auto newErrors = [&] {
            const std::vector<AnsiString> all = Errors();
            return std::vector<AnsiString>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        };
        // Built and saved as a user does it.
        NewProjectWithSections(1);
        testsupport::WriteAll(dir.File("photo.bmp"), testbmp::Encode(c.layout));
        ExpectError();  // the new bitmap's page
        // The middle file is the one without a data block; the import goes on past it and takes
        // all three.
        Import({Bitmap("good.bmp"), dir.File("photo.bmp"), Bitmap("fine.bmp", 2, 2)});
        ASSERT_EQ(form.Project()->Sections()->Items(0)->Pictures()->Count(), 3);
        dialogs.fileAnswers.push_back({dir.File("photo.prj")});
        ASSERT_TRUE(Run(form.actSaveProjectAs));
        // Saving adds no error of its own: the only one so far came from the imported bitmap's
        // page.
        ASSERT_EQ(newErrors(), std::vector<AnsiString>{"Invalid bitmap format."});

        // It opens again, and the total says what it could not count.
        dialogs.fileAnswers.push_back({dir.File("photo.prj")});
        // The saved project is unmodified, so opening asks no save question.
        ASSERT_TRUE(Run(form.actOpenProject));
        ASSERT_NE(form.Project(), nullptr);
        // Opening the file raises no error of its own.
        EXPECT_EQ(newErrors().size(), 1u);
        EXPECT_EQ(TreeText(), "Project [photo.prj]\n  Section (0)\n    good (0)\n    photo (0)\n    fine (0)\n");
        EXPECT_TRUE(form.ProjectTree->isVisible());
        EXPECT_EQ(form.PageControl->ActivePage(), form.tshProject);
        // The count includes the bitmap whose size cannot be taken.
        EXPECT_EQ(form.fmeProject->edBitmapCount->text(), "3");
        // The field shows the short form, with the invalid count after a question mark, and the
        // tool tip spells it out.
        ExpectShownInFull(*form.fmeProject->edBitmapSize, "24 B + 1?", "24 B + 1 invalid bitmap");  // 14 + 10
        // The model still refuses it wherever its block is asked for.
        EXPECT_THROW(form.Project()->GetBitmapSize(), EPrjError);
        dialogs.fileAnswers.push_back({dir.File("photo.pas")});
        ExpectError();
        // Writing the unit needs the bad bitmap's block too, so it reports the same error.
        ASSERT_TRUE(Run(form.actSaveAsPas));
        ASSERT_EQ(newErrors().size(), 2u);
        EXPECT_EQ(newErrors()[1], "Invalid bitmap format.");

        // Two of them.
        testsupport::WriteAll(dir.File("photo2.bmp"), testbmp::Encode(c.layout));
        // Selecting a bitmap makes the next import go into that bitmap's section, after its last
        // bitmap (index 3).
        form.ProjectTree->SetSelected(Child(Child(Root(), 0), 0));  // into good's section
        ExpectError();
        Import({dir.File("photo2.bmp")});
        form.ProjectTree->SetSelected(Root());
        // With two invalid bitmaps the tool tip takes the plural.
        ExpectShownInFull(*form.fmeProject->edBitmapSize, "24 B + 2?", "24 B + 2 invalid bitmaps");
        ExpectError();
        form.ProjectTree->SetSelected(Child(Child(Root(), 0), 3));
        // Selecting photo2 reports a fourth error; deleting it adds none.
        ASSERT_TRUE(Run(form.actDeleteBitmap));
        EXPECT_EQ(newErrors().size(), 4u);

        // Found in the tree and deleted, the total is whole again.
        ExpectError();
        // Selecting photo, now at index 1, reports the fifth error before it is deleted.
        form.ProjectTree->SetSelected(Child(Child(Root(), 0), 1));
        ASSERT_TRUE(Run(form.actDeleteBitmap));
        form.ProjectTree->SetSelected(Root());
        // With no invalid bitmap left, field and tool tip show the plain total: good.bmp's 4 x 2
        // block gives 14 bytes and fine.bmp's 2 x 2 block gives 10.
        ExpectShownInFull(*form.fmeProject->edBitmapSize, "24 B", "24 B");
        EXPECT_EQ(newErrors().size(), 5u);
        dialogs.messageAnswers.push_back(mrNo);  // the next case's New Project
    }
}

TEST_F(MainWindowTest, ClosingWithoutChangesAsksNothing) {
    NewProjectWithSections(2);
    // Sections alone leave the project unmodified, so Close asks nothing.
    ASSERT_TRUE(Run(form.actCloseProject));
    EXPECT_EQ(form.Project(), nullptr);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTest, ClosingTheWindowWithCancelKeepsItOpen) {
    Run(form.actNewProject);
    form.Project()->FModified = true;
    dialogs.messageAnswers.push_back(mrCancel);
    // Exit asks the save question; Cancel keeps the window and the project.
    Run(form.actExitApp);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.Project(), nullptr);
    dialogs.messageAnswers.push_back(mrNo);
    // Closing the window asks again, and No lets it close and drops the project.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Project(), nullptr);
    EXPECT_EQ(dialogs.messages.size(), 2u);
}

TEST_F(MainWindowTest, NewProjectAsksAboutTheModifiedOneFirst) {
    Run(form.actNewProject);
    TProject* first = form.Project();
    first->FModified = true;
    dialogs.messageAnswers.push_back(mrCancel);
    // Cancel keeps the first project object in place.
    Run(form.actNewProject);
    EXPECT_EQ(form.Project(), first);
    dialogs.messageAnswers.push_back(mrNo);
    // No drops the modified project and starts a fresh, unmodified one.
    Run(form.actNewProject);
    EXPECT_NE(form.Project(), nullptr);
    EXPECT_FALSE(form.Project()->FModified);
    EXPECT_EQ(dialogs.messages.size(), 2u);
}

TEST_F(MainWindowTest, SaveAsThenCancelChangesNothing) {
    Run(form.actNewProject);
    dialogs.fileAnswers.push_back({});
    ASSERT_TRUE(Run(form.actSaveProjectAs));
    EXPECT_EQ(form.Project()->FFileName, "");
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_TRUE(dialogs.fileDialogs[0].save);
    EXPECT_EQ(dialogs.fileDialogs[0].defaultExt, "prj");
    // The save dialog does not itself ask before overwriting a file.
    EXPECT_FALSE(dialogs.fileDialogs[0].overwritePrompt);
}

TEST_F(MainWindowTest, NewSectionTwiceSelectsTheSecond) {
    NewProjectWithSections(2);
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n  Section (1)\n");
    // The root expands once it has sections.
    EXPECT_TRUE(Root()->Expanded());
    // Sections use the tree's second picture.
    EXPECT_EQ(Child(Root(), 0)->ImageIndex(), 1);
    // The newest section is selected and its page shown.
    EXPECT_EQ(form.ProjectTree->Selected(), Child(Root(), 1));
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshSection);
    EXPECT_EQ(form.fmeSection->Section(), form.Project()->Sections()->Items(1));
    EXPECT_EQ(form.fmeProject->edSectionCount->text(), "2");
    EXPECT_FALSE(form.Project()->FModified);  // adding a section marks nothing
    EXPECT_TRUE(Enabled(form.actNewBitmap));
    EXPECT_TRUE(Enabled(form.actDeleteSection));
    EXPECT_FALSE(Enabled(form.actDeleteBitmap));
}

TEST_F(MainWindowTest, NewBitmapTakesTheFilesInTheDialogsOrder) {
    NewProjectWithSections(1);
    // "b.x.bmp" becomes "b": the identifier ends at the first dot.
    Import({Bitmap("a.bmp"), Bitmap("b.x.bmp"), Bitmap("c.bmp")});
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n    a (0)\n    b (0)\n    c (0)\n");
    TPrjSection* section = form.Project()->Sections()->Items(0);
    ASSERT_EQ(section->Pictures()->Count(), 3);
    // Bitmaps use the tree's third picture.
    EXPECT_EQ(Child(Child(Root(), 0), 2)->ImageIndex(), 2);
    // The last file imported ends up selected.
    EXPECT_EQ(form.ProjectTree->Selected(), Child(Child(Root(), 0), 2));
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshPicture);
    EXPECT_EQ(form.fmePicture->Picture(), section->Pictures()->Items(2));
    EXPECT_TRUE(form.Project()->FModified);
    EXPECT_TRUE(Enabled(form.actSaveProject));
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    const auto& request = dialogs.fileDialogs[0];
    EXPECT_EQ(request.filter, "Windows Bitmap (*.bmp)|*.bmp|Any file (*.*)|*.*");
    // Unlike the other file requests, this default extension keeps its star.
    EXPECT_EQ(request.defaultExt, "*.bmp");
    EXPECT_TRUE(request.allowMultiSelect);
    EXPECT_TRUE(request.fileMustExist);

    // With a bitmap selected the next import goes to that bitmap's section.
    Import({Bitmap("d.bmp")});
    EXPECT_EQ(section->Pictures()->Count(), 4);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MainWindowTest, ImportStopsAtAFileItCannotTake) {
    NewProjectWithSections(1);
    Import({Bitmap("Logo.bmp")});
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    };
    // A file too short to hold a bitmap header.
    testsupport::WriteAll(dir.File("broken.bmp"), std::string("BMxx"));
    // "LOGO" clashes with the existing "Logo" regardless of case; x.gif is never written, since
    // the extension is rejected before the file is read.
    const Case cases[] = {
        {"duplicate identifier", Bitmap("LOGO.small.bmp"), "Duplicate bitmap identifier (LOGO)."},
        {"not a bitmap", dir.File("broken.bmp"), "Stream read error."},
        {"unknown extension", dir.File("x.gif"), "Unknown picture file extension (.gif)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPrjSection* section = form.Project()->Sections()->Items(0);
        const int before = section->Pictures()->Count();
        ExpectError();
        // The first file, named after the count so each round's is new, gets in; the bad file
        // stops the import, so later.bmp never does.
        Import({Bitmap("first" + std::to_string(before) + ".bmp"), c.file, Bitmap("later.bmp")});
        EXPECT_EQ(section->Pictures()->Count(), before + 1);
        // The bitmap that got in sits at the old count's position.
        EXPECT_EQ(section->Pictures()->Items(before)->TextId(), "first" + std::to_string(before));
        ASSERT_FALSE(Errors().empty());
        // The last error is the one this case's bad file raised.
        EXPECT_EQ(Errors().back(), c.error);
        ExpectTreeMatchesModel();
    }
}

TEST_F(MainWindowTest, ABitmapWithoutDataBlockReportsWhereverItsSizeShows) {
    NewProjectWithSections(1);
    testbmp::BmpLayout rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bits = 24;
    // Two 24-bit pixels take six bytes, padded to an eight-byte row.
    rgb.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    testsupport::WriteAll(dir.File("photo.bmp"), testbmp::Encode(rgb));
    ExpectError();
    Import({dir.File("photo.bmp"), Bitmap("next.bmp")});
    // Reported when selected; the import goes on with the next file.
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Invalid bitmap format.");
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n    photo (0)\n    next (0)\n");
    // The import ends on next.bmp, whose page shows without error.
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshPicture);
    EXPECT_EQ(form.fmePicture->edTextId->text(), "next");

    // Selecting it again reports again and leaves the page as it was.
    ExpectError();
    // Reselecting photo raises the error again; the identifier field follows the selection, but
    // the size field keeps its previous value.
    form.ProjectTree->SetSelected(Child(Child(Root(), 0), 0));
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_EQ(form.fmePicture->edTextId->text(), "photo");
    EXPECT_EQ(form.fmePicture->edBitmapSize->text(), "14 B");  // still the 4 x 2 bitmap's

    // Deleting it ends the reports.
    ASSERT_TRUE(Run(form.actDeleteBitmap));
    form.ProjectTree->SetSelected(Root());
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_EQ(form.fmeProject->edBitmapCount->text(), "1");
}

TEST_F(MainWindowTest, DeleteSectionAsksOnlyWhenItHoldsBitmaps) {
    NewProjectWithSections(2);
    ASSERT_TRUE(Run(form.actDeleteSection));  // the empty second one
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n");

    // Selects the remaining section so the import goes into it.
    form.ProjectTree->SetSelected(Child(Root(), 0));
    Import({Bitmap("a.bmp")});  // selects the bitmap
    // No keeps a section that holds bitmaps, and the question offers no Cancel.
    dialogs.messageAnswers.push_back(mrNo);
    Run(form.actDeleteSection);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Section not empty. Delete anyway ?");
    EXPECT_EQ(dialogs.messages[0].buttons,
              (std::vector<platform::TMsgDlgBtn>{platform::TMsgDlgBtn::mbYes, platform::TMsgDlgBtn::mbNo}));
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n    a (0)\n");

    // With its bitmap selected the whole section goes.
    dialogs.messageAnswers.push_back(mrYes);
    // With a bitmap selected, Delete Section removes that bitmap's whole section.
    Run(form.actDeleteSection);
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n");
    // Both frames let go of the deleted items, and the root's page is shown.
    EXPECT_EQ(form.fmeSection->Section(), nullptr);
    EXPECT_EQ(form.fmePicture->Picture(), nullptr);
    EXPECT_EQ(form.ProjectTree->Selected(), Root());
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshProject);
    EXPECT_EQ(form.fmeProject->edSectionCount->text(), "0");
}

TEST_F(MainWindowTest, DeletingASectionShowsTheOneThatTakesItsPlace) {
    NewProjectWithSections(3);
    form.ProjectTree->SetSelected(Child(Root(), 1));
    TPrjSection* next = form.Project()->Sections()->Items(2);
    Run(form.actDeleteSection);
    // The remaining sections keep their names: "Section (2)" is not renumbered to its new
    // position.
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n  Section (2)\n");
    EXPECT_EQ(form.ProjectTree->Selected(), Child(Root(), 1));
    EXPECT_EQ(form.fmeSection->Section(), next);
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshSection);
    // The section that moved up shows its own empty name.
    EXPECT_EQ(form.fmeSection->edName->text(), "");

    // The last one: the tree selects another node and the page follows it.
    Run(form.actDeleteSection);
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n");
    ASSERT_NE(form.ProjectTree->Selected(), nullptr);
    EXPECT_EQ(form.ProjectTree->Selected()->Data(), form.ProjectTree->Selected() == Root()
                                                        ? static_cast<platform::TPersistent*>(form.Project())
                                                        : form.Project()->Sections()->Items(0));
    EXPECT_EQ(form.PageControl->ActivePage(),
              form.ProjectTree->Selected() == Root() ? form.tshProject : form.tshSection);
}

TEST_F(MainWindowTest, DeleteBitmapShowsTheBitmapThatTakesItsPlace) {
    NewProjectWithSections(1);
    Import({Bitmap("a.bmp"), Bitmap("b.bmp"), Bitmap("c.bmp")});
    TTreeNode* section = Child(Root(), 0);
    form.ProjectTree->SetSelected(Child(section, 1));
    ASSERT_TRUE(Run(form.actDeleteBitmap));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(TreeText(), "Project [noname.bpr]\n  Section (0)\n    a (0)\n    c (0)\n");
    EXPECT_EQ(form.ProjectTree->Selected(), Child(section, 1));
    EXPECT_EQ(form.fmePicture->Picture(), form.Project()->Sections()->Items(0)->Pictures()->Items(1));
    EXPECT_EQ(form.fmePicture->edTextId->text(), "c");
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshPicture);
    ExpectTreeMatchesModel();
}

// Deletes under every selection until nothing is left; AddressSanitizer
// catches any node or frame that still reaches a freed item.
TEST_F(MainWindowTest, DeletingUnderEverySelectionLeavesNothingDangling) {
    // Four rounds pick targets differently: rounds 0 and 1 pick the last bitmap of the first or
    // last section, rounds 2 and 3 the first or last section itself.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Closes the previous round's project, answering No when it is modified.
        if (form.Project()) {
            if (form.Project()->FModified)
                dialogs.messageAnswers.push_back(mrNo);
            Run(form.actCloseProject);
        }
        NewProjectWithSections(3);
        for (int s = 0; s < 3; ++s) {
            form.ProjectTree->SetSelected(Child(Root(), s));
            Import({Bitmap("p" + std::to_string(s) + "a.bmp"), Bitmap("p" + std::to_string(s) + "b.bmp")});
        }
        ExpectTreeMatchesModel();
        int steps = 0;
        // The cap of 40 steps ends the loop even if a delete removes nothing.
        while (Root()->Count() > 0 && steps++ < 40) {
            // Pick a node by the round: first, last, a bitmap, a section.
            TTreeNode* section = round % 2 ? Child(Root(), Root()->Count() - 1) : Child(Root(), 0);
            TTreeNode* target = round < 2 && section->Count() ? Child(section, section->Count() - 1) : section;
            form.ProjectTree->SetSelected(target);
            const bool bitmap = target != section;
            // Steps are counted from 1, so every third step with a bitmap selected deletes its
            // section instead.
            if (bitmap && steps % 3) {
                Run(form.actDeleteBitmap);
            } else {
                // Yes is queued only when the section holds bitmaps, the only case that asks.
                if (section->Count() > 0)
                    dialogs.messageAnswers.push_back(mrYes);
                Run(form.actDeleteSection);
            }
            ExpectTreeMatchesModel();
            // Whichever frame is shown must hold the selected node's item.
            platform::TPersistent* shown = nullptr;
            if (form.PageControl->ActivePage() == form.tshSection)
                shown = form.fmeSection->Section();
            else if (form.PageControl->ActivePage() == form.tshPicture)
                shown = form.fmePicture->Picture();
            if (shown) {
                ASSERT_NE(form.ProjectTree->Selected(), nullptr);
                EXPECT_EQ(form.ProjectTree->Selected()->Data(), shown);
            }
            // Typing into the frames and leaving them touches only live items.
            for (QLineEdit* edit : {static_cast<QLineEdit*>(form.fmeSection->edComment),
                                    static_cast<QLineEdit*>(form.fmePicture->edComment)}) {
                // Return and Escape go to both frames' comment edits, shown or not, to drive their
                // key handling on whatever item each frame holds.
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_Return);
                QTest::keyClick(edit, Qt::Key_Escape);
            }
            // Repainting draws whatever bitmap the picture frame holds at that moment.
            form.fmePicture->PaintBox->repaint();
        }
        EXPECT_EQ(Root()->Count(), 0);
        // Every queued Yes was taken by a section that really held bitmaps.
        EXPECT_TRUE(dialogs.messageAnswers.empty());
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MainWindowTest, SaveAsPasWritesTheUnitAndLeavesTheProjectAsItWas) {
    NewProjectWithSections(1);
    Import({Bitmap("a.bmp")});
    // Cancelling the file dialog writes nothing and reports nothing.
    dialogs.fileAnswers.push_back({});
    ASSERT_TRUE(Run(form.actSaveAsPas));
    EXPECT_TRUE(Errors().empty());
    const std::string unit = dir.File("Out.pas");
    dialogs.fileAnswers.push_back({unit});
    ASSERT_TRUE(Run(form.actSaveAsPas));
    EXPECT_TRUE(Errors().empty());
    // The unit takes the project's default unit name.
    EXPECT_NE(testsupport::ReadAll(unit).find("unit BmpRsrc;"), std::string::npos);
    // Exporting neither clears the modified flag nor names the project file.
    EXPECT_TRUE(form.Project()->FModified);
    EXPECT_EQ(form.Project()->FFileName, "");
    const auto& request = dialogs.fileDialogs.back();
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "Pascal file (*.pas)|*.pas|Any file (*.*)|*.*");
    EXPECT_EQ(request.defaultExt, "pas");
}

TEST_F(MainWindowTest, LabelEditsChangeOnlyTheLabel) {
    NewProjectWithSections(1);
    TTreeNode* node = Child(Root(), 0);
    // Only the node's label changes; the section keeps its empty name.
    node->setText(0, QStringLiteral("Renamed"));  // what an edit in place does
    EXPECT_EQ(form.Project()->Sections()->Items(0)->Name(), "");
    // Adding a section renews the labels at that level from the model.
    Run(form.actNewSection);  // the next update of the level puts the text back
    EXPECT_EQ(node->Text(), "Section (0)");
}

TEST_F(MainWindowTest, AboutShowsTheAboutBox) {
    shared::TAboutBox about(shared::PixvaneIcon());
    // Points the form at the local about box, which the menu command shows.
    form.AboutBox = &about;
    bool shown = false;
    // Runs when a modal dialog opens: it records which dialog it was, then clicks OK so the modal
    // call returns.
    platform::ui::test::WhenModal([&](QWidget* dialog) {
        shown = dialog == &about;
        about.OKButton->click();
    });
    form.miAbout->trigger();
    EXPECT_TRUE(shown);
    // Cleared so the form is not left pointing at the about box once this test's local is
    // destroyed.
    form.AboutBox = nullptr;
}
