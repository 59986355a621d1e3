// File names with Czech letters: the window hands the code page's names to
// the model, and the files on disk carry the system's names for them.

#include <QFileDialog>
#include <QLineEdit>

#include <sys/stat.h>

#include <filesystem>

#include "StringTool.h"
#include "platform/ui/QtDialogs.h"

using namespace lexmara;
using namespace platform;
using lexmara::test::Trigger;
using testsupport::Listing;
using testsupport::ReadAll;
using testsupport::WriteAll;

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return ReadAll(std::string(SUITE_FIXTURES) + "/" + name); }

// The desktop's own file dialog; every other question from the script.
class TDesktopFileDialogs : public TScriptedDialogs {
public:
    bool FileDialog(const TFileDialogRequest& request, std::vector<AnsiString>& files) override {
        fileDialogs.push_back(request);
        return ui::TQtDialogs().FileDialog(request, files);
    }
};

// The user types the name into the dialog's name field, in the folder shown.
void ChooseInDialog(const fs::path& file) {
    ui::test::WhenModal([file](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file.filename().string()));
        static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
}

class CzechFileNames : public lexmara::test::StringTool {
protected:
    CzechFileNames() { fs::create_directory(Folder); }

    const fs::path Folder = Dir.Path() / "\xC4\x8D" "e\xC5\xA1tina";  // čeština
    const AnsiString AnsiFolder = Dir.File("\xE8" "e\x9Atina");
};

TEST_F(CzechFileNames, AProjectLoadsSavesAndWritesItsUnitsUnderTheirNames) {
    // žluťoučký kůň.rpr, úpěl ďábelské ódy.rpr, výstup
    const std::string oldName = "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.rpr";
    const std::string newName = "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1\x62\x65lsk\xC3\xA9 \xC3\xB3\x64y.rpr";
    const std::string units = "v\xC3\xBDstup";
    WriteAll((Folder / oldName).string(), Fixture("hello_back.rpr"));
    fs::create_directory(Folder / units);

    Dialogs.fileAnswers.push_back({AnsiFolder + "/\x9Elu\x9Dou\xE8k\xFD k\xF9\xF2.rpr"});
    Trigger(Form().actOpenProject);
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(List().ItemsCount(), 2);
    EXPECT_TRUE(Dialogs.messages.empty());

    const AnsiString saved = AnsiFolder + "/\xFAp\xECl \xEF\xE1" "belsk\xE9 \xF3" "dy.rpr";
    Dialogs.fileAnswers.push_back({saved});
    Trigger(Form().actSaveProjectAs);
    EXPECT_EQ(Project()->FileName(), saved);
    EXPECT_EQ(Listing(Folder), (std::set<std::string>{oldName, newName, units}));
    EXPECT_EQ(ReadAll((Folder / newName).string()), Fixture("hello_back.rpr"));

    Project()->SetOutputDirectory(AnsiFolder + "/v\xFDstup");
    Trigger(Form().actSaveResFiles);
    EXPECT_EQ(Listing(Folder / units), (std::set<std::string>{"ResStr.pas", "ResStrCZ.pas", "ResStrEN.pas"}));
    for (const char* unit : {"ResStr.pas", "ResStrCZ.pas", "ResStrEN.pas"})
        EXPECT_EQ(ReadAll((Folder / units / unit).string()), Fixture(unit)) << unit;
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(CzechFileNames, TheDesktopDialogGivesTheCodePageNameOrRefusesOne) {
    TDesktopFileDialogs desktop;
    Trigger(Form().actNewProject);

    // žlu.rpr: a name that the code page holds is saved under its own name.
    ChooseInDialog(Folder / "\xC5\xBElu.rpr");
    Trigger(Form().actSaveProjectAs);
    EXPECT_EQ(Project()->FileName(), AnsiFolder + "/\x9Elu.rpr");
    EXPECT_EQ(Listing(Folder), (std::set<std::string>{"\xC5\xBElu.rpr"}));
    EXPECT_TRUE(desktop.messages.empty());

    // žlu中.rpr: refused with a message, and nothing is written.
    desktop.messageAnswers.push_back(mrOk);
    ChooseInDialog(Folder / "\xC5\xBElu\xE4\xB8\xAD.rpr");
    Trigger(Form().actSaveProjectAs);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].kind, TMsgDlgType::mtError);
    EXPECT_EQ(desktop.messages[0].text,
              "Cannot use file name " + AnsiFolder + "/\x9Elu?.rpr, which holds characters outside code page 1250.");
    EXPECT_EQ(Project()->FileName(), AnsiFolder + "/\x9Elu.rpr");
    EXPECT_EQ(Listing(Folder), (std::set<std::string>{"\xC5\xBElu.rpr"}));
}

// A named pipe without a writer, a device that never ends and a folder,
// opened as projects: refused at once, as any file that does not load is,
// without a word (a wait would hang the test until its time runs out).
TEST_F(CzechFileNames, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
    const std::string pipe = Dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(Dir.File("folder"));
    for (const std::string& file : {pipe, std::string("/dev/zero"), Dir.File("folder")}) {
        SCOPED_TRACE(file);
        const std::string name = Dir.File("special.rpr");
        fs::remove(name);
        fs::create_symlink(file, name);
        Dialogs.fileAnswers.push_back({name});
        Trigger(Form().actOpenProject);
        EXPECT_EQ(Project(), nullptr);
        EXPECT_TRUE(Dialogs.messages.empty());
        TResProject project;
        try {
            project.LoadFromFile(name);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + name);
        }
    }
}

}  // namespace
