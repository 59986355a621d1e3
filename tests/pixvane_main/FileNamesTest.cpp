// The bitmap tool with Czech file names and with files that are no regular
// files, driven through its window.

#include <sys/stat.h>

#include <filesystem>

#include "MainWindow.h"
#include "platform/base/CodePage.h"

using namespace pixvane;
using namespace pixvane::test;

namespace {

namespace fs = std::filesystem;
using testsupport::Listing;

class FileNames : public MainWindowTest {
protected:
    // Sets the ANSI code page to 1250 before each test and creates the Czech-named folder under
    // the temporary folder.
    FileNames() {
        platform::SetAnsiCodePage(1250);
        fs::create_directory(Folder);
    }

    const fs::path Folder = dir.Path() / "\xC4\x8D" "e\xC5\xA1tina";  // čeština
    // The same folder written as code page 1250 bytes. The window is given paths in this form,
    // while the files on disk are checked under the UTF-8 names built from Folder.
    const AnsiString AnsiFolder = dir.File("\xE8" "e\x9Atina");
};

TEST_F(FileNames, AProjectAndItsBitmapWithCzechNames) {
    const std::string bitmap = "logo \xC4\x9B\xC5\xA1\xC4\x8D\xC5\x99.bmp";   // logo ěščř.bmp
    const std::string project = "obr\xC3\xA1zky.prj";                       // obrázky.prj
    const std::string renamed = "nov\xC3\xA9 obr\xC3\xA1zky.prj";           // nové obrázky.prj
    // The bitmap is written under its UTF-8 name and then imported through the code page 1250 path
    // in the next steps.
    testsupport::WriteAll((Folder / bitmap).string(), testbmp::EightBit(4, 2, 0));

    NewProjectWithSections(1);
    Import({AnsiFolder + "/logo \xEC\x9A\xE8\xF8.bmp"});
    EXPECT_TRUE(Errors().empty());
    // The project is saved through the ANSI path. The folder listing below expects to find it
    // under its UTF-8 name.
    dialogs.fileAnswers.push_back({AnsiFolder + "/obr\xE1zky.prj"});
    ASSERT_TRUE(Run(form.actSaveProjectAs));
    ASSERT_TRUE(Run(form.actCloseProject));

    dialogs.fileAnswers.push_back({AnsiFolder + "/obr\xE1zky.prj"});
    ASSERT_TRUE(Run(form.actOpenProject));
    ASSERT_NE(form.Project(), nullptr);
    const std::string tree = TreeText();
    EXPECT_NE(tree.find("logo"), std::string::npos) << tree;
    dialogs.fileAnswers.push_back({AnsiFolder + "/nov\xE9 obr\xE1zky.prj"});
    ASSERT_TRUE(Run(form.actSaveProjectAs));
    EXPECT_EQ(form.Project()->FFileName, AnsiFolder + "/nov\xE9 obr\xE1zky.prj");

    // The folder must hold exactly the three UTF-8 names, so no file was created under a wrongly
    // converted name.
    EXPECT_EQ(Listing(Folder), (std::set<std::string>{bitmap, project, renamed}));
    // The renamed copy is saved from the reopened project and must match the first save exactly.
    EXPECT_EQ(testsupport::ReadAll((Folder / renamed).string()), testsupport::ReadAll((Folder / project).string()));
    EXPECT_TRUE(Errors().empty());
}

// A named pipe without a writer, a device that never ends and a folder, each
// given as a project and as a bitmap: refused at once (a wait would hang the
// test until its time runs out).
TEST_F(FileNames, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(dir.File("folder"));
    // Points a symbolic link with the given extension at the special file, replacing the one made
    // for the previous case. It also clears old messages and declares the error the case expects.
    const auto asFile = [&](const std::string& file, const char* extension) {
        const std::string name = dir.File(std::string("special") + extension);
        fs::remove(name);
        fs::create_symlink(file, name);
        dialogs.messages.clear();
        ExpectError();
        return name;
    };
    // A named pipe with no writer, a device that never ends, and a folder.
    const std::vector<std::string> specials{pipe, "/dev/zero", dir.File("folder")};
    NewProjectWithSections(1);
    for (const std::string& file : specials) {
        SCOPED_TRACE(file + " as a bitmap");
        const std::string name = asFile(file, ".bmp");
        Import({name});
        EXPECT_EQ(form.Project()->Sections()->Items(0)->Pictures()->Count(), 0);
        // A refused import adds no bitmap and reports exactly one error that names the link.
        EXPECT_EQ(Errors(), std::vector<AnsiString>{"Cannot open file " + name + "."});
    }
    // Cleared so the open action finds no unsaved changes before it tries the special file.
    form.Project()->FModified = false;
    for (const std::string& file : specials) {
        SCOPED_TRACE(file + " as a project");
        const std::string name = asFile(file, ".prj");
        dialogs.fileAnswers.push_back({name});
        Run(form.actOpenProject);
        // A failed open leaves no project open.
        EXPECT_EQ(form.Project(), nullptr);
        EXPECT_EQ(Errors(), std::vector<AnsiString>{"Cannot open file " + name + "."});
    }
}

}  // namespace
