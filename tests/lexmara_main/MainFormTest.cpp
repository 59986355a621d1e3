/*
 * Tests of the main window's commands, run through the StringTool fixture, which gives access to
 * the form, the current project, the string list, the status panel and a scripted dialog object.
 * Each test queues answers in Dialogs.messageAnswers or Dialogs.fileAnswers before it triggers a
 * command. It then checks the requests recorded in Dialogs.messages and Dialogs.fileDialogs, along
 * with the project and the list. The tests cover the start state, the menus and tool bar, new
 * projects, the save question on new, open, close and exit, language columns, project options,
 * renumbering, the about box and the tool bar buttons.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "StringTool.h"
#include "lexmara/src/fmeLang.h"
#include "platform/ui/ImageList.h"

using namespace lexmara;
using namespace platform;
using namespace platform::ui;

namespace {

using lexmara::test::StringTool;
using lexmara::test::Trigger;

// Compared character for character, including the space before the question mark, in each case of
// the cancel test.
const char* const SaveQuestion = "Project was modified. Save changes to project file ?";

// A menu's entries as a user reads them: captions, "-" for a separator.
std::vector<std::string> Entries(QMenu* menu) {
    // Captions keep their "&" mnemonic markers, so the expected lists below include them.
    std::vector<std::string> entries;
    for (QAction* action : menu->actions())
        entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return entries;
}

}  // namespace

TEST_F(StringTool, StartsWithoutAProjectAndOffersOnlyWhatNeedsNone) {
    EXPECT_EQ(Form().windowTitle(), "Lexmara");
    EXPECT_EQ(Form().size(), QSize(584, 441));
    EXPECT_EQ(Project(), nullptr);
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(List().ItemsCount(), 0);
    // Two status panels of 80 pixels; Panel() is "" until something marks the project, and the
    // options test expects "Modified".
    EXPECT_EQ(Form().StatusBar->PanelCount(), 2);
    EXPECT_EQ(Form().StatusBar->Panel(0)->width(), 80);
    EXPECT_EQ(Form().StatusBar->Panel(1)->width(), 80);
    EXPECT_EQ(Panel(), "");
    for (TAction* action : {Form().actNewProject, Form().actOpenProject, Form().actExitApp})
        EXPECT_TRUE(Enabled(action)) << action->Caption();
    // Every command that works on a project starts disabled, because Project() is null here.
    for (TAction* action : {Form().actSaveProject, Form().actSaveProjectAs, Form().actCloseProject,
                            Form().actShowLanguages, Form().actProjectOptions, Form().actProjectRenumberId,
                            Form().actSaveResFiles})
        EXPECT_FALSE(Enabled(action)) << action->Caption();
    EXPECT_TRUE(Form().miAbout->isEnabled());
}

TEST_F(StringTool, MenusAndToolBarCarryTheCommands) {
    const QList<QAction*> menus = Form().menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Project");
    EXPECT_EQ(menus[2]->text(), "&Help");
    EXPECT_EQ(Entries(Form().miFile),
              (std::vector<std::string>{"&New Project", "&Open Project...", "-", "&Save Project", "Save Project &As...",
                                        "&Close Project", "-", "&Exit"}));
    EXPECT_EQ(Entries(Form().miProject),
              (std::vector<std::string>{"&Show Languages...", "&Project Options...", "-", "Sort &number IDs", "-",
                                        "Save &Resource Files..."}));
    EXPECT_EQ(Entries(Form().miHelp), std::vector<std::string>{"&About..."});

    // Pictures: 0 new, 1 open, 2 save, 3 resource files, 4 options; the rest none.
    EXPECT_EQ(Form().ImageList->Count(), 5);
    EXPECT_EQ(Form().ImageList->Width(), 16);
    // -1 means no picture, and the loop checks that exactly these actions have a null icon.
    const std::vector<std::pair<TAction*, int>> pictures = {
        {Form().actNewProject, 0},     {Form().actOpenProject, 1},   {Form().actSaveProject, 2},
        {Form().actSaveProjectAs, -1}, {Form().actCloseProject, -1}, {Form().actExitApp, -1},
        {Form().actShowLanguages, -1}, {Form().actProjectOptions, 4}, {Form().actProjectRenumberId, -1},
        {Form().actSaveResFiles, 3}};
    for (const auto& [action, picture] : pictures) {
        EXPECT_EQ(action->ImageIndex(), picture) << action->Caption();
        EXPECT_EQ(action->icon().isNull(), picture < 0) << action->Caption();
        // Only the four project commands carry the "Project" category; every other action, Exit
        // included, is "File".
        EXPECT_EQ(action->Category(), action == Form().actShowLanguages || action == Form().actProjectOptions ||
                                              action == Form().actProjectRenumberId || action == Form().actSaveResFiles
                                          ? "Project"
                                          : "File");
        EXPECT_TRUE(action->shortcut().isEmpty());
    }

    // Open, save, an 8 pixel gap, save resource files: pictures only.
    const QList<QAction*> buttons = Form().ToolBar->actions();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[0], Form().actOpenProject);
    EXPECT_EQ(buttons[1], Form().actSaveProject);
    // The third tool bar entry is the gap, so it is checked by the width of its widget rather than
    // by which action it is.
    EXPECT_EQ(Form().ToolBar->widgetForAction(buttons[2])->width(), 8);
    EXPECT_EQ(buttons[3], Form().actSaveResFiles);
    EXPECT_EQ(Form().ToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(StringTool, NewProjectWithoutTemplateHasTheBuiltInLanguagesAndOneString) {
    Trigger(Form().actNewProject);
    ASSERT_NE(Project(), nullptr);
    // The order of ids fixes each language's ID to its index, e.g. DE is 2; only CZ and EN
    // (indices 0 and 1) start visible, which gives the two language columns below.
    const char* const ids[] = {"CZ", "EN", "DE", "FR", "PL", "RU", "SK"};
    TResLanguageList* languages = Project()->Languages();
    ASSERT_EQ(languages->Count(), 7);
    for (int i = 0; i < 7; ++i) {
        TResLanguageItem* language = languages->Items(i);
        EXPECT_EQ(language->TextId(), ids[i]);
        EXPECT_EQ(language->ID(), i);
        EXPECT_EQ(language->Visible, i < 2);
        EXPECT_EQ(language->SourceLanguageId(), -1);
        EXPECT_EQ(language->ResFileName, "ResStr" + AnsiString(ids[i]) + ".pas");
    }
    ASSERT_EQ(Project()->Strings()->Count(), 1);
    EXPECT_FALSE(Project()->Modified());
    EXPECT_EQ(Project()->FileName(), "");

    EXPECT_TRUE(List().isVisible());
    EXPECT_EQ(Headers(), (std::vector<AnsiString>{"", "Text ID", "Number ID", "Fixed ID", "CZ", "EN"}));
    const int widths[] = {30, 160, 64, 56, 192, 192};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(List().Columns(i)->Width(), widths[i]);
    EXPECT_EQ(List().ItemsCount(), 1);
    // The single string has an empty text id, number id 1 and no fixed id, and both visible
    // languages show the untranslated placeholder.
    EXPECT_EQ(Cells(0), (std::vector<AnsiString>{"0", "", "1", "No", "<Not Translated>", "<Not Translated>"}));
    EXPECT_EQ(Panel(), "");
    // Save stays disabled because the fresh project is unmodified, even though it has no file name
    // yet.
    EXPECT_FALSE(Enabled(Form().actSaveProject));
    for (TAction* action : {Form().actSaveProjectAs, Form().actCloseProject, Form().actShowLanguages,
                            Form().actProjectOptions, Form().actProjectRenumberId, Form().actSaveResFiles})
        EXPECT_TRUE(Enabled(action)) << action->Caption();
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(StringTool, CancelInTheSaveQuestionKeepsTheModifiedProject) {
    // Every command in the table must stop at the save question when it is answered Cancel,
    // leaving the same project object open.
    struct Case {
        const char* name;
        std::function<void(TMainForm&)> command;
    };
    const Case cases[] = {
        {"new", [](TMainForm& form) { Trigger(form.actNewProject); }},
        {"open", [](TMainForm& form) { Trigger(form.actOpenProject); }},
        {"close", [](TMainForm& form) { Trigger(form.actCloseProject); }},
        {"close the window", [](TMainForm& form) { form.close(); }},
        {"exit", [](TMainForm& form) { Trigger(form.actExitApp); }},
    };
    Trigger(Form().actNewProject);
    // Setting a text id is what marks the project, so each command below meets the save question.
    Project()->Strings()->Items(0)->SetTextId("SHello");
    TResProject* project = Project();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that each case counts only its own question; one Cancel answer is
        // queued for it.
        Dialogs.messages.clear();
        Dialogs.messageAnswers = {mrCancel};
        c.command(Form());
        ASSERT_EQ(Dialogs.messages.size(), 1u);
        const TMessageRequest& question = Dialogs.messages[0];
        EXPECT_EQ(question.text, SaveQuestion);
        EXPECT_EQ(question.kind, TMsgDlgType::mtConfirmation);
        // Escape in the question counts as Cancel.
        EXPECT_EQ(question.buttons, (std::vector{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}));
        EXPECT_EQ(question.escapeResult, mrCancel);
        EXPECT_EQ(Project(), project);
        EXPECT_TRUE(Project()->Modified());
        EXPECT_TRUE(Form().isVisible());
        EXPECT_TRUE(List().isVisible());
        // No file dialog is recorded, so open asks the question before it shows its dialog.
        EXPECT_TRUE(Dialogs.fileDialogs.empty());
    }
}

TEST_F(StringTool, NoAndThenACancelledOpenDialogLeavesNoProject) {
    Trigger(Form().actNewProject);
    Project()->Strings()->Items(0)->SetTextId("SHello");
    Dialogs.messageAnswers = {mrNo};
    // An empty answer stands for a cancelled open dialog; after No the old project is already
    // gone, so nothing is left open.
    Dialogs.fileAnswers = {{}};
    Trigger(Form().actOpenProject);
    EXPECT_EQ(Project(), nullptr);
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(Panel(), "");
    ASSERT_EQ(Dialogs.fileDialogs.size(), 1u);
    const TFileDialogRequest& open = Dialogs.fileDialogs[0];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.filter, "String resource project (*.rpr)|*.rpr|Any file (*.*)|*.*");
    EXPECT_EQ(open.defaultExt, "rpr");
    EXPECT_TRUE(open.fileMustExist);
    EXPECT_EQ(open.fileName, "");
    // A cancelled dialog raises no error box, so the save question is the only message.
    EXPECT_EQ(Dialogs.messages.size(), 1u);  // the question, no error box
}

TEST_F(StringTool, AnUnmodifiedProjectClosesWithoutAQuestion) {
    Trigger(Form().actNewProject);
    // Structural changes do not mark the project.
    Project()->Strings()->Add();
    Trigger(Form().actCloseProject);
    EXPECT_EQ(Project(), nullptr);
    EXPECT_FALSE(List().isVisible());
    Trigger(Form().actNewProject);
    // Exit with an unmodified project closes both project and window without a question.
    Trigger(Form().actExitApp);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(Project(), nullptr);
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(StringTool, SaveQuestionAnsweredNoDropsTheChanges) {
    Trigger(Form().actNewProject);
    Project()->Strings()->Items(0)->SetTextId("SHello");
    Dialogs.messageAnswers = {mrNo};
    // After No, the new command replaces the edited project with a fresh one, whose first text id
    // is empty again.
    Trigger(Form().actNewProject);
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(Project()->Strings()->Items(0)->TextId(), "");
    EXPECT_FALSE(Project()->Modified());
}

TEST_F(StringTool, ShowLanguagesAppendsShownColumnsAtTheRightAndLeavesTheMarkClear) {
    Trigger(Form().actNewProject);
    // Hide CZ, show DE: the marks follow the user's ticks in the chooser.
    auto tick = [&](std::vector<int> rows, bool ok) {
        RunWithDialog(Form().actShowLanguages, [&, rows, ok](QWidget*) {
            EXPECT_EQ(ChooseLangDlg->windowTitle(), "Select visible language columns");
            TListView* list = ChooseLangDlg->LangFrame->ListView;
            for (int row : rows) {
                list->SetItemIndex(row);
                QTest::keyClick(list, Qt::Key_Space);
            }
            QTest::mouseClick(ok ? ChooseLangDlg->btnOk : ChooseLangDlg->btnCancel, Qt::LeftButton);
        });
    };
    tick({0, 2}, true);
    EXPECT_EQ(Headers(), (std::vector<AnsiString>{"", "Text ID", "Number ID", "Fixed ID", "EN", "DE"}));
    EXPECT_FALSE(Project()->Languages()->Items(0)->Visible);
    EXPECT_TRUE(Project()->Languages()->Items(2)->Visible);
    // CZ comes back at the right end, after the languages that follow it in the list.
    tick({0}, true);
    EXPECT_EQ(Headers(), (std::vector<AnsiString>{"", "Text ID", "Number ID", "Fixed ID", "EN", "DE", "CZ"}));
    EXPECT_EQ(Cells(0), (std::vector<AnsiString>{"0", "", "1", "No", "<Not Translated>", "<Not Translated>",
                                                 "<Not Translated>"}));
    // Cancel changes nothing, whatever was ticked.
    tick({1, 3}, false);
    EXPECT_EQ(Headers(), (std::vector<AnsiString>{"", "Text ID", "Number ID", "Fixed ID", "EN", "DE", "CZ"}));
    // Changing visible columns never marks the project, so Save stays disabled.
    EXPECT_FALSE(Project()->Modified());
    EXPECT_EQ(Panel(), "");
    EXPECT_FALSE(Enabled(Form().actSaveProject));
}

TEST_F(StringTool, ProjectOptionsStoreTheEditsAndShowTheMark) {
    Trigger(Form().actNewProject);
    RunWithDialog(Form().actProjectOptions, [&](QWidget*) {
        // The options dialog shows the default constants file name of a new project.
        EXPECT_EQ(PrjOptionsDialog->edConstFilename->text(), "ResStr.pas");
        PrjOptionsDialog->edComment->setFocus();
        platform::ui::test::TypeText(PrjOptionsDialog->edComment, "Strings of the demo");
        QTest::mouseClick(PrjOptionsDialog->btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(Project()->Comment(), "Strings of the demo");
    // Unlike column changes, a confirmed options edit marks the project and enables Save.
    EXPECT_EQ(Panel(), "Modified");
    EXPECT_TRUE(Enabled(Form().actSaveProject));
}

TEST_F(StringTool, SortNumberIdsRenumbersAroundFixedStringsWithoutMarking) {
    Trigger(Form().actNewProject);
    TResStringList* strings = Project()->Strings();
    strings->Items(0)->SetTextId("SA");
    strings->Items(0)->SetNumberId(5);
    TResStringItem* fixed = strings->Add();
    fixed->SetTextId("SFixed");
    fixed->SetNumberId(1);
    fixed->SetFixedId(true);
    strings->Add()->SetTextId("SB");
    // The marks from the setup are cleared and the list is redrawn, so the checks after
    // renumbering see only its effect.
    Project()->ClearModified();
    Form().RefreshList();
    Trigger(Form().actProjectRenumberId);
    // The fixed string keeps number 1 and comes first; SA (was 5) and SB get 2 and 3, skipping the
    // fixed number.
    EXPECT_EQ(Cells(0), (std::vector<AnsiString>{"0", "SFixed", "1", "Yes", "<Not Translated>", "<Not Translated>"}));
    EXPECT_EQ(Cells(1)[1], "SA");
    EXPECT_EQ(Cells(1)[2], "2");
    EXPECT_EQ(Cells(2)[1], "SB");
    EXPECT_EQ(Cells(2)[2], "3");
    // Renumbering leaves the mark clear, as the status panel confirms.
    EXPECT_FALSE(Project()->Modified());
    EXPECT_EQ(Panel(), "");
}

TEST_F(StringTool, AboutShowsTheAboutBox) {
    // The handler is registered before the menu item fires, because the about box runs modally and
    // only the handler closes it.
    platform::ui::test::WhenModal([&](QWidget* dialog) {
        EXPECT_EQ(dialog, AboutBox);
        EXPECT_EQ(AboutBox->windowTitle(), "About");
        QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
    });
    Form().miAbout->trigger();
    EXPECT_FALSE(AboutBox->isVisible());
}

TEST_F(StringTool, ToolBarButtonsRunTheirCommands) {
    auto click = [&](TAction* action) {
        // Actions are updated before each click so that the buttons' enabled state matches the
        // current project.
        UpdateAllActions();
        QTest::mouseClick(Form().ToolBar->widgetForAction(action), Qt::LeftButton);
    };
    // Save and Save Resource Files wait for a project.
    click(Form().actSaveResFiles);
    click(Form().actSaveProject);
    Dialogs.fileAnswers = {{}};
    click(Form().actOpenProject);
    EXPECT_EQ(Dialogs.fileDialogs.size(), 1u);
    EXPECT_FALSE(Dialogs.fileDialogs[0].save);

    Trigger(Form().actNewProject);
    Project()->Strings()->Items(0)->SetTextId("SHello");
    // The project has no file name yet, so Save asks for one with a save dialog, and the answer
    // clears the mark.
    Dialogs.fileAnswers = {{Dir.File("saved.rpr")}};
    click(Form().actSaveProject);
    ASSERT_EQ(Dialogs.fileDialogs.size(), 2u);
    EXPECT_TRUE(Dialogs.fileDialogs[1].save);
    EXPECT_FALSE(Project()->Modified());
    EXPECT_TRUE(Dialogs.messages.empty());
}
