/*
 * Drives the main form's project commands end to end and checks what reaches disk and the screen.
 * The commands covered are a new project from the template file, open, save and Save As, close and
 * exit with unsaved changes, and generating the resource units. Before triggering a command, each
 * test queues answers in the scripted dialogs, because the form takes its file names and Yes/No
 * replies from those queues in order. Afterwards it reads back the recorded dialog requests, the
 * list cells, the status panel and the written files. Fixture files from the suite folder serve
 * both as input and as byte-for-byte expected output.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

#include "StringTool.h"

using namespace lexmara;
using namespace platform;
using namespace platform::ui;
using lexmara::test::Trigger;
using platform::ui::test::TypeText;
using platform::ui::test::WhenModal;
using testsupport::ReadAll;
using testsupport::WriteAll;

namespace {

using Row = std::vector<AnsiString>;

// Reads a file from the suite's fixture folder; its text is used either as input or as the exact
// expected content of a written file.
std::string Fixture(const std::string& name) { return ReadAll(std::string(SUITE_FIXTURES) + "/" + name); }

class ProjectFiles : public lexmara::test::StringTool {
protected:
    // The fixture points the form's template name at a file in the temporary folder, so a template
    // exists only after this writes it.
    void UseTemplate(const std::string& text) { WriteAll(Form().TemplateFileName(), text); }
    // The answer must be queued before the trigger, because the open command takes its file name
    // from the scripted file dialog while it runs.
    void Open(const AnsiString& fileName) {
        Dialogs.fileAnswers.push_back({fileName});
        Trigger(Form().actOpenProject);
    }
    void SaveAs(const AnsiString& fileName) {
        Dialogs.fileAnswers.push_back({fileName});
        Trigger(Form().actSaveProjectAs);
    }
    // A project on disk whose strings are out of order, its units going to the folder.
    AnsiString WriteUnorderedProject(const AnsiString& unitFolder) {
        // A project built in code and saved directly, so the test can control numbers that the
        // form itself would never produce.
        TResProject project;
        TResLanguageItem* language = project.Languages()->Add();
        language->SetTextId("EN");
        language->Visible = true;
        TResStringItem* hello = project.Strings()->Add();
        hello->SetTextId("Hello");
        hello->SetNumberId(7);
        // Back is fixed at 2 and Hello sits before it at 7. Renumbering in list order gives Hello
        // 1 and leaves Back at 2, which is what the tests expect.
        TResStringItem* back = project.Strings()->Add();
        back->SetTextId("Back");
        back->SetNumberId(2);
        back->SetFixedId(true);
        project.SetOutputDirectory(unitFolder);
        const AnsiString fileName = Dir.File("unordered.rpr");
        project.SaveToFile(fileName);
        return fileName;
    }
    // Keeps only the error boxes, so confirmations and information questions that a test answered
    // do not count.
    std::vector<AnsiString> ErrorBoxes() const {
        std::vector<AnsiString> texts;
        for (const TMessageRequest& message : Dialogs.messages)
            if (message.kind == TMsgDlgType::mtError)
                texts.push_back(message.text);
        return texts;
    }
};

// The item editor as a user fills it.
struct ItemEditorUser {
    // Moves the combo one arrow key at a time until it reaches index, so the change arrives as a
    // user's key presses would. index must be one of the box's items.
    static void ChooseEditedLanguage(int index) {
        QComboBox* box = ItemEditDialog->cbReadWrite;
        box->setFocus();
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }
    // Focus first, so the typed keys reach this field rather than whichever widget held focus
    // before.
    static void Type(QWidget* field, const QString& text) {
        field->setFocus();
        TypeText(field, text);
    }
    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

}  // namespace

TEST_F(ProjectFiles, NewProjectTakesTheTemplateButNotItsFileName) {
    const std::string templateText = Fixture("template.rpr");
    UseTemplate(templateText);
    Trigger(Form().actNewProject);
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(Project()->FileName(), "");
    // The second language's source language and the CZ and EN columns both come from the template,
    // which has one empty string numbered 1.
    EXPECT_EQ(Project()->Languages()->Items(1)->SourceLanguageId(), 0);
    EXPECT_EQ(Headers(), (Row{"", "Text ID", "Number ID", "Fixed ID", "CZ", "EN"}));
    EXPECT_EQ(Cells(0), (Row{"0", "", "1", "No", "<Not Translated>", "<Not Translated>"}));
    // A fresh, unmodified project has nothing to save in place, but Save As is still offered.
    EXPECT_FALSE(Enabled(Form().actSaveProject));
    EXPECT_TRUE(Enabled(Form().actSaveProjectAs));

    // The first plain save asks for a name; the template is never written.
    Project()->Strings()->Items(0)->SetTextId("SFirst");
    // One queued name answers the single save dialog that a project without a file name must show.
    Dialogs.fileAnswers = {{Dir.File("first.rpr")}};
    Trigger(Form().actSaveProject);
    ASSERT_EQ(Dialogs.fileDialogs.size(), 1u);
    const TFileDialogRequest& save = Dialogs.fileDialogs[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.filter, "String resource project (*.rpr)|*.rpr|Any file (*.*)|*.*");
    EXPECT_EQ(save.defaultExt, "rpr");
    EXPECT_TRUE(save.overwritePrompt);
    // The dialog starts with no name because the project has none; the template's name is never
    // offered.
    EXPECT_EQ(save.fileName, "");
    EXPECT_EQ(Project()->FileName(), Dir.File("first.rpr"));
    EXPECT_FALSE(Project()->Modified());
    EXPECT_EQ(ReadAll(Form().TemplateFileName()), templateText);
    EXPECT_NE(ReadAll(Dir.File("first.rpr")).find("TextId = 'SFirst'"), std::string::npos);

    // Once named, a plain save asks nothing; Save As offers the name it has.
    Project()->Strings()->Items(0)->SetTextId("SSecond");
    // The project now has a name, so no dialog is recorded: the count stays 1 and the file is
    // rewritten in place.
    Trigger(Form().actSaveProject);
    EXPECT_EQ(Dialogs.fileDialogs.size(), 1u);
    EXPECT_NE(ReadAll(Dir.File("first.rpr")).find("TextId = 'SSecond'"), std::string::npos);
    SaveAs(Dir.File("second.rpr"));
    ASSERT_EQ(Dialogs.fileDialogs.size(), 2u);
    // Save As proposes the current file name, and the chosen name then becomes the project's.
    EXPECT_EQ(Dialogs.fileDialogs[1].fileName, Dir.File("first.rpr"));
    EXPECT_EQ(Project()->FileName(), Dir.File("second.rpr"));
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(ProjectFiles, ABrokenTemplateShowsItsErrorAndLeavesNoProject) {
    // A template that parses but has a number ID base of 0, which loading rejects.
    UseTemplate("object TResProject\r\n  Strings.NumberIdBase = 0\r\nend\r\n");
    // The single answer closes the one error box; nothing else may be asked.
    Dialogs.messageAnswers = {mrOk};
    Trigger(Form().actNewProject);
    EXPECT_EQ(Project(), nullptr);
    EXPECT_FALSE(List().isVisible());
    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_NE(ErrorBoxes()[0].find("Invalid number ID base"), std::string::npos);
    EXPECT_FALSE(Enabled(Form().actCloseProject));
}

TEST_F(ProjectFiles, AFileThatDoesNotLoadOpensNothingAndSaysNothing) {
    const std::pair<const char*, std::string> files[] = {
        {"not a project", "This is a plain text file.\r\n"},
        {"duplicate text identifiers",
         "object TResProject\r\n  Strings = <\r\n    item\r\n      TextId = 'ABC'\r\n    end\r\n"
         "    item\r\n      TextId = 'abc'\r\n    end>\r\nend\r\n"},
        {"empty", ""},
    };
    // Each input is written to the same file name and opened after a fresh new project; the failed
    // open leaves no project, no rows and an empty panel.
    for (const auto& [name, text] : files) {
        // The two text identifiers differ only in case, and the file is still refused.
        SCOPED_TRACE(name);
        WriteAll(Dir.File("broken.rpr"), text);
        Trigger(Form().actNewProject);
        Open(Dir.File("broken.rpr"));
        EXPECT_EQ(Project(), nullptr);
        EXPECT_FALSE(List().isVisible());
        EXPECT_EQ(List().ItemsCount(), 0);
        EXPECT_EQ(Panel(), "");
        // The new project is unmodified, so replacing it asks nothing, and the load failure itself
        // shows no box.
        EXPECT_TRUE(Dialogs.messages.empty());
    }
}

TEST_F(ProjectFiles, AFailedSaveKeepsTheProjectOpenAndModified) {
    Trigger(Form().actNewProject);
    Project()->Strings()->Items(0)->SetTextId("SHello");
    // Yes, then the save dialog cancelled: nothing happens, without a word.
    Dialogs.messageAnswers = {mrYes};
    // One empty file answer stands for a cancelled save dialog.
    Dialogs.fileAnswers = {{}};
    // Closing the window asks whether to save the modified project; Yes followed by a cancelled
    // dialog keeps the form open.
    Form().close();
    EXPECT_TRUE(Form().isVisible());
    // The queue being empty proves the close question was asked exactly once.
    EXPECT_TRUE(Dialogs.messageAnswers.empty());
    EXPECT_TRUE(ErrorBoxes().empty());
    // The folder does not exist, so creating the file fails.
    const AnsiString nowhere = Dir.File("missing/folder.rpr");
    // From the close question: Yes, then the save fails; the project stays.
    Dialogs.messageAnswers = {mrYes, mrOk};
    Dialogs.fileAnswers = {{nowhere}};
    Form().close();
    EXPECT_TRUE(Form().isVisible());
    ASSERT_NE(Project(), nullptr);
    EXPECT_TRUE(Project()->Modified());
    // The failed save does not take the new name.
    EXPECT_EQ(Project()->FileName(), "");
    EXPECT_EQ(ErrorBoxes(), Row{"Cannot create file " + nowhere + "\nNo such file or directory."});
}

TEST_F(ProjectFiles, SaveResourceFilesRenumbersWritesTheUnitsAndLeavesTheMarkClear) {
    const AnsiString units = Dir.File("units");
    // The generator does not create the output folder, as the test below shows, so it is made
    // here.
    std::filesystem::create_directories(units);
    const AnsiString projectFile = WriteUnorderedProject(units);
    // Kept so the end of the test can show that generating never rewrote the project file.
    const std::string stored = ReadAll(projectFile);
    Open(projectFile);
    ASSERT_NE(Project(), nullptr);
    // Before generating, the list shows the stored number 7.
    EXPECT_EQ(Cells(0)[2], "7");
    Trigger(Form().actSaveResFiles);
    // Renumbered around the fixed string, not reordered.
    EXPECT_EQ(Cells(0), (Row{"0", "Hello", "1", "No", "<Not Translated>"}));
    EXPECT_EQ(Cells(1), (Row{"1", "Back", "2", "Yes", "<Not Translated>"}));
    EXPECT_TRUE(std::filesystem::exists(units + "/ResStr.pas"));
    EXPECT_TRUE(std::filesystem::exists(units + "/ResStrEN.pas"));
    // Renumbering during generation does not mark the project.
    EXPECT_FALSE(Project()->Modified());
    EXPECT_EQ(Panel(), "");
    EXPECT_TRUE(Dialogs.messages.empty());

    // Again: each existing unit is asked for; No keeps that file only.
    WriteAll(units + "/ResStr.pas", "kept");
    // Both units exist after the first run, so two overwrite questions come: No for ResStr.pas,
    // then Yes for ResStrEN.pas.
    Dialogs.messageAnswers = {mrNo, mrYes};
    Trigger(Form().actSaveResFiles);
    ASSERT_EQ(Dialogs.messages.size(), 2u);
    EXPECT_EQ(Dialogs.messages[0].kind, TMsgDlgType::mtInformation);
    EXPECT_NE(Dialogs.messages[0].text.find("ResStr.pas exists. Overwrite ?"), std::string::npos);
    // The unit answered No keeps the text written just before.
    EXPECT_EQ(ReadAll(units + "/ResStr.pas"), "kept");

    // Closing asks nothing, and the project file keeps the old numbers.
    Trigger(Form().actCloseProject);
    EXPECT_EQ(Project(), nullptr);
    // No save question on close, since the project was never marked; the two recorded messages are
    // still only the overwrite questions.
    EXPECT_EQ(Dialogs.messages.size(), 2u);
    EXPECT_EQ(ReadAll(projectFile), stored);
}

TEST_F(ProjectFiles, GeneratorErrorsEndTheCommandWithTheErrorBox) {
    // The output folder named in the project does not exist, so writing the first unit fails.
    const AnsiString projectFile = WriteUnorderedProject(Dir.File("no/such/folder"));
    Open(projectFile);
    // Ok closes the error box that ends the command.
    Dialogs.messageAnswers = {mrOk};
    Trigger(Form().actSaveResFiles);
    EXPECT_EQ(ErrorBoxes(), Row{"Cannot create file " + Dir.File("no/such/folder") + "/ResStr.pas\nNo such file or directory."});
    // The strings keep the numbers they were given first.
    EXPECT_EQ(Cells(0)[2], "1");
}

// From an empty template to the generated units, every step as a user takes it.
TEST_F(ProjectFiles, FromNewProjectToTheGeneratedUnits) {
    using User = ItemEditorUser;
    // The template supplies the CZ and EN languages and one empty string.
    UseTemplate(Fixture("template.rpr"));
    Trigger(Form().actNewProject);
    ASSERT_EQ(List().ItemsCount(), 1);

    // The template's empty string becomes Hello, in Czech and English.
    Select(0);
    // The script is registered first and runs once the next modal dialog appears; the Return key
    // below opens the item editor.
    WhenModal([&](QWidget*) {
        // The editor counts from 1 while the list counts from 0.
        EXPECT_EQ(ItemEditDialog->lblIndex->text(), "1");
        User::Type(ItemEditDialog->edTextId, "Hello");
        User::Type(ItemEditDialog->mmReadWrite, QString::fromUtf8("Dobrý den"));
        // Apply stores the Czech text before the combo moves to the second language, EN.
        User::Click(ItemEditDialog->btnApply);
        User::ChooseEditedLanguage(1);
        User::Type(ItemEditDialog->mmReadWrite, "Hello");
        User::Click(ItemEditDialog->btnOk);
    });
    Key(Qt::Key_Return);
    EXPECT_EQ(Panel(), "Modified");

    // Down on the last row appends the next string: Back, fixed, in Czech only.
    Key(Qt::Key_Down);
    ASSERT_EQ(List().ItemsCount(), 2);
    ASSERT_EQ(List().ItemIndex(), 1);
    WhenModal([&](QWidget*) {
        // The appended string gets the next number after 1.
        EXPECT_EQ(ItemEditDialog->edNumberId->text(), "2");
        User::Type(ItemEditDialog->edTextId, "Back");
        // Clicks 7 pixels from the left edge at mid height to tick the Fixed ID box.
        QTest::mouseClick(ItemEditDialog->chbFixedId, Qt::LeftButton, {},
                          QPoint(7, ItemEditDialog->chbFixedId->height() / 2));
        User::ChooseEditedLanguage(0);
        User::Type(ItemEditDialog->mmReadWrite, QString::fromUtf8("Zpět"));
        User::Click(ItemEditDialog->btnOk);
    });
    Key(Qt::Key_Return);
    // The fixture sets code page 1250, so the list holds the Czech letters as single bytes in that
    // code page.
    const Row hello{"0", "Hello", "1", "No", "Dobr\xFD den", "Hello"};
    const Row back{"1", "Back", "2", "Yes", "Zp\xECt", "<Not Translated>"};
    EXPECT_EQ(Cells(0), hello);
    EXPECT_EQ(Cells(1), back);

    // Save asks for the name of the new project; close asks nothing after it.
    const AnsiString projectFile = Dir.File("strings.rpr");
    // The new project has no name yet, so saving asks for one.
    Dialogs.fileAnswers = {{projectFile}};
    Trigger(Form().actSaveProject);
    // The saved project must match the fixture byte for byte; after the save the panel no longer
    // shows the mark.
    EXPECT_EQ(ReadAll(projectFile), Fixture("hello_back.rpr"));
    EXPECT_EQ(Panel(), "");
    Trigger(Form().actCloseProject);
    EXPECT_EQ(Project(), nullptr);

    // Reopening the saved file must give the same rows, which checks the file round trip.
    Open(projectFile);
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(Cells(0), hello);
    EXPECT_EQ(Cells(1), back);

    // The units go to the folder the options name.
    const AnsiString units = Dir.File("units");
    std::filesystem::create_directories(units);
    // The options dialog sets the output folder; its OK is what marks the project.
    RunWithDialog(Form().actProjectOptions, [&](QWidget*) {
        User::Type(PrjOptionsDialog->edOutputDirectory, QString::fromStdString(units));
        User::Click(PrjOptionsDialog->btnOk);
    });
    Trigger(Form().actSaveResFiles);
    // Each generated unit, one per language plus ResStr.pas, must match its fixture exactly.
    for (const char* unit : {"ResStr.pas", "ResStrCZ.pas", "ResStrEN.pas"})
        EXPECT_EQ(ReadAll(units + "/" + unit), Fixture(unit)) << unit;
    EXPECT_TRUE(Dialogs.messages.empty());

    // The options marked the project: leaving asks, and No leaves it unsaved.
    Dialogs.messageAnswers = {mrNo};
    // No to the exit question closes the window without writing the project.
    Trigger(Form().actExitApp);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(ReadAll(projectFile), Fixture("hello_back.rpr"));
}
