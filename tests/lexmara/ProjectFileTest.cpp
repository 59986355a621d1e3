/*
 * Tests saving and loading project files: the text form written (objects, collections in angle
 * brackets, CRLF lines), byte equality with a stored worked example, and what survives a round
 * trip. Loading failures must come back as messages naming each object and collection level, or
 * the line of a syntax error. Failed saves and loads must keep the project's file name and
 * modified mark, and a save that cannot finish must leave the previous file in place. The fixture
 * sets the ANSI code page to 1250 for each test and restores it afterwards, since the texts hold
 * bytes that are read in that page.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "lexmara/src/uProject.h"
#include "platform/base/CodePage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SyscallFilter.h"
#include "tests/support/TempDir.h"

using namespace lexmara;
using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

namespace {

// The stored worked example under the fixture directory that SUITE_FIXTURES names; saving
// BuildWorkedExample's project must reproduce it exactly.
const std::string kWorkedExample = SUITE_FIXTURES "/worked_example.rpr";

class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedCodePage = platform::AnsiCodePage();
        platform::SetAnsiCodePage(1250);
    }
    // Restores the code page even for tests that set another one themselves.
    void TearDown() override { platform::SetAnsiCodePage(FSavedCodePage); }

    // The message that loading the text raises, or "" when it loads.
    std::string LoadError(TResProject& project, const std::string& text) {
        // Every call rewrites the same file in the test's temporary directory, so the text loaded
        // is only ever the one just given.
        const std::string file = FDir.File("load.rpr");
        WriteAll(file, text);
        // Only platform::Exception is turned into a message; any other exception escapes and fails
        // the test.
        try {
            project.LoadFromFile(file);
        } catch (const platform::Exception& e) {
            return e.Message();
        }
        return "";
    }

    TempDir FDir;

private:
    int FSavedCodePage = 0;
};

// Languages are added visible; the round trip turns one back off to see Visible = False written.
TResLanguageItem* AddLanguage(TResProject& project, const AnsiString& textId) {
    TResLanguageItem* language = project.Languages()->Add();
    language->SetTextId(textId);
    language->Visible = true;
    return language;
}

TResStringConstItem* AddTranslation(TResStringItem* item, int languageId, const AnsiString& value) {
    TResStringConstItem* translation = item->StringConsts()->Add();
    translation->SetValue(value);
    translation->SetLanguageId(languageId);
    return translation;
}

// The project of the worked example: CZ and EN, Hello and the fixed Back.
void BuildWorkedExample(TResProject& project) {
    AddLanguage(project, "CZ");
    // EN's source language is 0, the language ID that this project's expectations give CZ.
    AddLanguage(project, "EN")->SetSourceLanguageId(0);
    TResStringItem* hello = project.Strings()->Add();
    hello->SetTextId("Hello");
    AddTranslation(hello, 0, "Dobr\xFD den");
    AddTranslation(hello, 1, "Hello");
    TResStringItem* back = project.Strings()->Add();
    back->SetTextId("Back");
    back->SetFixedId(true);
    AddTranslation(back, 0, "Zp\xECt");
}

// Everything the file holds, as one comparable text.
std::string Describe(const TResProject& project) {
    // Includes fields the file may leave out, so comparing two descriptions also catches defaults
    // that do not come back.
    std::string s = "out=" + project.OutputDirectory() + " const=" + project.ConstFileName() +
                    " sid=" + project.StringIdPrefix() + " ptr=" + project.PtrIdPrefix() +
                    " comment=" + project.Comment() + " base=" + std::to_string(project.Strings()->NumberIdBase());
    for (int i = 0; i < project.Languages()->Count(); ++i) {
        const TResLanguageItem* l = project.Languages()->Items(i);
        s += "\nlanguage " + std::to_string(l->ID()) + " " + l->TextId() + " src=" +
             std::to_string(l->SourceLanguageId()) + " visible=" + std::to_string(l->Visible) + " res=" +
             l->ResFileName + " checked=" + std::to_string(l->FChecked);
    }
    for (int i = 0; i < project.Strings()->Count(); ++i) {
        const TResStringItem* item = project.Strings()->Items(i);
        s += "\nstring " + item->TextId() + " #" + std::to_string(item->NumberId()) +
             " std=" + std::to_string(item->Standard()) + " fixed=" + std::to_string(item->FixedId());
        for (int j = 0; j < item->StringConsts()->Count(); ++j) {
            const TResStringConstItem* c = item->StringConsts()->Items(j);
            s += "\n  [" + std::to_string(c->LanguageId()) + "] " + c->Value();
        }
    }
    return s;
}

}  // namespace

TEST_F(ProjectFileTest, SavesTheWorkedExampleByteForByte) {
    TResProject project;
    BuildWorkedExample(project);
    const std::string file = FDir.File("example.rpr");
    project.SaveToFile(file);
    // A byte comparison, so any change in order, quoting or line ends of the saved text fails
    // here.
    EXPECT_EQ(ReadAll(file), ReadAll(kWorkedExample));
    EXPECT_EQ(project.FileName(), file);
    // A successful save records the file name and clears the modified mark.
    EXPECT_FALSE(project.Modified());
}

TEST_F(ProjectFileTest, LoadsTheWorkedExampleIntoTheSameProject) {
    TResProject expected;
    BuildWorkedExample(expected);
    TResProject project;
    project.LoadFromFile(kWorkedExample);
    EXPECT_EQ(Describe(project), Describe(expected));
    EXPECT_EQ(project.Strings()->Items(0)->StringConsts()->Items(0)->Value(), "Dobr\xFD den");
    EXPECT_EQ(project.FileName(), kWorkedExample);
    EXPECT_FALSE(project.Modified());
}

TEST_F(ProjectFileTest, SavesAnEmptyProject) {
    TResProject project;
    const std::string file = FDir.File("empty.rpr");
    project.SaveToFile(file);
    // The defaults of an empty project: base 1, ResStr.pas and the prefixes sid and rsp; the empty
    // output directory and comment are not written.
    EXPECT_EQ(ReadAll(file),
              "object TResProject\r\n  Languages = <>\r\n  Strings.NumberIdBase = 1\r\n  Strings = <>\r\n"
              "  ConstFileName = 'ResStr.pas'\r\n  StringIdPrefix = 'sid'\r\n  PtrIdPrefix = 'rsp'\r\nend\r\n");
}

// Saves a project with unusual values, checks some lines of the text, then loads it back. The
// expectations are adjusted for the three values that return differently (an empty resource file
// name, language -1, an empty const file name), and both projects are saved again, which must give
// the same text.
TEST_F(ProjectFileTest, RoundTripKeepsTheProjectButForWhatIsLeftOut) {
    TResProject project;
    TResLanguageItem* de = AddLanguage(project, "DE");
    de->Visible = false;
    de->ResFileName.clear();  // comes back as ResStrDE.pas
    AddLanguage(project, "FR")->ResFileName = "french.pas";
    project.Strings()->SetNumberIdBase(100);
    TResStringItem* a = project.Strings()->Add();
    a->SetTextId("A");
    a->SetStandard(true);
    a->SetNumberId(-5);
    AddTranslation(a, -1, "no language");  // comes back with language 0
    // Line breaks, a string longer than a line, a quote and a code-page byte all have to survive
    // the round trip.
    AddTranslation(a, 1, "line one\r\nline two, " + std::string(80, 'x') + "'\xEC");
    TResStringItem* b = project.Strings()->Add();  // no TextId, no translations
    // A number past 16 bits, to see that it is written and read back whole.
    b->SetNumberId(70000);
    project.SetOutputDirectory("/out");
    project.SetConstFileName("");  // comes back as ResStr.pas
    project.SetComment("It's a comment");
    const std::string file = FDir.File("round.rpr");
    project.SaveToFile(file);
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("      Visible = False\r\n"), std::string::npos);
    EXPECT_NE(text.find("      StringConsts = <>\r\n"), std::string::npos);
    // No string here is fixed, and no FixedId line appears.
    EXPECT_EQ(text.find("FixedId"), std::string::npos);

    TResProject back;
    back.LoadFromFile(file);
    de->ResFileName = "ResStrDE.pas";
    a->StringConsts()->Items(0)->SetLanguageId(0);
    project.SetConstFileName("ResStr.pas");
    EXPECT_EQ(Describe(back), Describe(project));
    // and the same text again
    const std::string again = FDir.File("again.rpr");
    back.SaveToFile(again);
    // The original is saved again after the adjustments so both files come from projects that
    // compare equal.
    project.SaveToFile(file);
    EXPECT_EQ(ReadAll(again), ReadAll(file));
}

TEST_F(ProjectFileTest, LoadFailuresAreWrappedByObjectAndCollection) {
    const auto file = [](const std::string& strings, const std::string& languages = "") {
        return "object TResProject\r\n  Languages = <" + languages + ">\r\n" + strings + "end\r\n";
    };
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {file("  Strings = <\r\n    item\r\n      TextId = 'ABC'\r\n    end\r\n    item\r\n      TextId = 'abc'\r\n"
              "    end>\r\n"),
         "Error reading TResProject.Strings: Error reading TResStringItem.TextId: Duplicate string text ID"},
        {file("  Strings = <\r\n    item\r\n      NumberId = 4\r\n    end\r\n    item\r\n      NumberId = 4\r\n"
              "    end>\r\n"),
         "Error reading TResProject.Strings: Error reading TResStringItem.NumberId: Duplicate string number ID"},
        {file("", "\r\n    item\r\n      TextId = 'CZ'\r\n    end\r\n    item\r\n      TextId = 'cz'\r\n    end"),
         "Error reading TResProject.Languages: Error reading TResLanguageItem.TextId: Duplicate language Id"},
        {file("  Strings.NumberIdBase = 0\r\n"),
         "Error reading TResProject.Strings.NumberIdBase: Invalid number ID base"},
        {file("  Strings.Count = 0\r\n"),
         "Error reading TResProject.Strings.Count: Property Count does not exist"},
        {file("  Strings = nil\r\n"), "Error reading TResProject.Strings: Invalid property value"},
        {file("  Strings = <\r\n    item\r\n      StringConsts = <\r\n        item\r\n          LanguageId = "
              "2147483648\r\n        end>\r\n    end>\r\n"),
         "Error reading TResProject.Strings: Error reading TResStringItem.StringConsts: Error reading "
         "TResStringConstItem.LanguageId: Invalid property value"},
        {file("  Comment = 'x\r\n"), "Invalid string constant on line 3"},
        {file("  Comment 'x'\r\n"), "''='' expected on line 3"},
    };
    // The messages nest one "Error reading Class.Property:" per object or collection level; the
    // last two cases are syntax errors and carry a line number instead.
    for (const Case& c : cases) {
        TResProject project;
        EXPECT_EQ(LoadError(project, c.text), c.message);
        // A failed load leaves the project without a file name.
        EXPECT_TRUE(project.FileName().empty());
    }
}

// The text IDs differ only in case and count as duplicates; the load fails at the second one,
// which stays in the list with an empty text ID.
TEST_F(ProjectFileTest, DuplicateTextIdKeepsBothStrings) {
    TResProject project;
    LoadError(project, "object TResProject\r\n  Strings = <\r\n    item\r\n      TextId = 'ABC'\r\n    end\r\n"
                       "    item\r\n      TextId = 'abc'\r\n    end>\r\nend\r\n");
    ASSERT_EQ(project.Strings()->Count(), 2);
    EXPECT_EQ(project.Strings()->Items(0)->TextId(), "ABC");
    EXPECT_EQ(project.Strings()->Items(1)->TextId(), "");
}

TEST_F(ProjectFileTest, StringsBeforeTheBaseAndStringsWithoutNumbers) {
    TResProject project;
    // The empty message means the load succeeded; the base comes after the strings in this text.
    EXPECT_EQ(LoadError(project, "object TResProject\r\n  Strings = <\r\n    item\r\n      NumberId = 1\r\n"
                                 "    end\r\n    item\r\n    end\r\n    item\r\n      NumberId = 3\r\n    end\r\n"
                                 "    item\r\n    end>\r\n  Strings.NumberIdBase = 50\r\nend\r\n"),
              "");
    ASSERT_EQ(project.Strings()->Count(), 4);
    // Numbered while the base was still 1: the second takes 2, the fourth 4.
    EXPECT_EQ(project.Strings()->Items(1)->NumberId(), 2);
    EXPECT_EQ(project.Strings()->Items(3)->NumberId(), 4);
    EXPECT_EQ(project.Strings()->NumberIdBase(), 50);
    // Numbering strings during a load does not mark the project modified.
    EXPECT_FALSE(project.Modified());
}

TEST_F(ProjectFileTest, TextsCrossCodePages) {
    // Loaded under 1252 instead of the 1250 that SetUp set, so the texts must cross from one page
    // to the other.
    platform::SetAnsiCodePage(1252);
    TResProject project;
    project.LoadFromFile(kWorkedExample);
    // y acute exists in 1252, e caron does not.
    EXPECT_EQ(project.Strings()->Items(0)->StringConsts()->Items(0)->Value(), "Dobr\xFD den");
    EXPECT_EQ(project.Strings()->Items(1)->StringConsts()->Items(0)->Value(), "Zp?t");
}

// The project is saved, then changed, so a failed save or load must leave both the saved name and
// the modified mark.
TEST_F(ProjectFileTest, FileErrorsKeepNameAndMark) {
    TResProject project;
    const std::string saved = FDir.File("saved.rpr");
    project.SaveToFile(saved);
    project.SetComment("changed");

    const std::string missingFolder = FDir.File("no/such/folder.rpr");
    try {
        project.SaveToFile(missingFolder);
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        // A failed create names the path and adds the system's error text on a second line.
        EXPECT_EQ(e.Message(), "Cannot create file " + missingFolder + "\nNo such file or directory");
    }
    const std::string missing = FDir.File("missing.rpr");
    try {
        project.LoadFromFile(missing);
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + missing);
    }
    EXPECT_EQ(project.FileName(), saved);
    EXPECT_TRUE(project.Modified());
}

// The file is filled with 10000 bytes first; a saved file under 1000 bytes shows the old content
// was replaced, not overwritten in place.
TEST_F(ProjectFileTest, SaveReplacesAnExistingFile) {
    const std::string file = FDir.File("p.rpr");
    WriteAll(file, std::string(10000, 'z'));
    TResProject project;
    project.SaveToFile(file);
    TResProject back;
    back.LoadFromFile(file);
    EXPECT_EQ(Describe(back), Describe(project));
    EXPECT_LT(ReadAll(file).size(), 1000u);
    // The only entry in the directory is the project file: no temporary or copy is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.Path()), {}), 1);
}

TEST_F(ProjectFileTest, FailedWriteKeepsThePreviousFile) {
    const std::string file = FDir.File("keep.rpr");
    TResProject old;
    BuildWorkedExample(old);
    old.SaveToFile(file);
    const std::string before = ReadAll(file);

    TResProject project;
    // 2000 strings make the saved text larger than the 4096-byte limit below.
    for (int i = 0; i < 2000; ++i)
        project.Strings()->Add()->SetTextId("S" + std::to_string(i));
    project.SetComment("unsaved");
    std::string message;
    {
        // A file size limit makes the write fail part-way, as a full disk would.
        const testsupport::FileSizeLimit limit(4096);
        try {
            project.SaveToFile(file);
        } catch (const platform::Exception& e) {
            message = e.Message();
        }
    }
    EXPECT_EQ(message, "Stream write error\nFile too large");
    // The previous file is unchanged, and the project, never saved, still has no name and stays
    // modified.
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_TRUE(project.FileName().empty());
    EXPECT_TRUE(project.Modified());
    // and no half-written file is left beside it
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.Path()), {}), 1);
}

// A save killed while it wrote the file in place, whose copy of the previous
// content is then taken away: the open says that the file is incomplete and
// where its previous content was kept.
TEST_F(ProjectFileTest, AFileLeftIncompleteWithoutItsCopyIsNotLoaded) {
    // Runs only where system call filters work and files accept user extended attributes; setxattr
    // probes the latter.
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    const std::string file = FDir.File("torn.rpr");
    TResProject saved;
    AddLanguage(saved, "EN");
    saved.SaveToFile(file);
    if (setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "files here carry no user attributes";
    std::filesystem::create_hard_link(file, FDir.File("other.rpr"));  // written in place
    // The child saves a project of 20000 languages, far more than the 64 KiB in the filter, under
    // a filter meant to end the process during a pwrite64, so the in-place write stops part-way.
    const pid_t child = fork();
    if (child == 0) {
        TResProject bigger;
        for (int i = 0; i < 20000; ++i)
            AddLanguage(bigger, "L" + std::to_string(i));
        testsupport::FilterSyscalls({{SYS_pwrite64, testsupport::kEndProcess, 3, 0xFFFFFFFF, 64 * 1024}});
        bigger.SaveToFile(file);
        // _exit skips the test framework's and the C library's exit handlers in the forked child;
        // reaching it means the save was not killed.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed while it wrote";
    std::string copy;
    // Finds the copy of the previous content that the interrupted save left beside the file, by
    // the marker in its name.
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
        if (entry.path().filename().string().find(".kavrin-copy-") != std::string::npos)
            copy = entry.path().string();
    ASSERT_FALSE(copy.empty());
    // Moving the copy away must make the load refuse the file and name where the copy was.
    std::filesystem::rename(copy, FDir.File("away"));

    TResProject project;
    std::string message;
    try {
        project.LoadFromFile(file);
    } catch (const platform::Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Cannot open file " + file + "\nA save of the file was interrupted and may have left it incomplete\n" +
                           "The previous content was kept in " + copy + ", which cannot be found");
    // With the copy back, the file loads as the one-language project saved before.
    std::filesystem::rename(FDir.File("away"), copy);
    TResProject again;
    ASSERT_NO_THROW(again.LoadFromFile(file));
    EXPECT_EQ(again.Languages()->Count(), 1);
}

// Holds an exclusive flock on the saved file through another descriptor, and expects loading and
// saving that file to report it in use.
TEST_F(ProjectFileTest, AFileHeldByAnotherCannotBeLoadedOrSaved) {
    const std::string file = FDir.File("held.rpr");
    TResProject saved;
    saved.SaveToFile(file);
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    TResProject project;
    // Loading the same text from another file succeeds, so the failures below come from the lock,
    // not the content.
    EXPECT_EQ(LoadError(project, ReadAll(file)), "");  // another file loads
    std::string loadMessage, saveMessage;
    try {
        project.LoadFromFile(file);
    } catch (const platform::Exception& e) {
        loadMessage = e.Message();
    }
    try {
        project.SaveToFile(file);
    } catch (const platform::Exception& e) {
        saveMessage = e.Message();
    }
    close(fd);
    EXPECT_EQ(loadMessage, "Cannot open file " + file + "\nThe file is in use by another program");
    EXPECT_EQ(saveMessage, "Cannot create file " + file + "\nThe file is in use by another program");
    TResProject again;
    // Once the descriptor is closed and the lock gone, the file loads again.
    EXPECT_NO_THROW(again.LoadFromFile(file));
}
