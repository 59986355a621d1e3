/*
 * Drives the main window the way a user would. A two-section project is built from fixture bitmaps
 * by typing into the frames and clicking their check boxes. The project is saved, closed and
 * reopened, and its tree and sizes must match what was built. Finally the generated unit is
 * compared with the icons.pas fixture. File dialogs answer from the queued dialogs.fileAnswers,
 * one entry per dialog.
 */
#include <QCheckBox>

#include "MainWindow.h"
#include "platform/ui/PageControl.h"
#include "tests/pixvane_core/ProjectBuilder.h"

using namespace pixvane;
using namespace pixvane::test;

namespace {

class EndToEnd : public MainWindowTest {
protected:
    // FixDateLine runs before each test. TearDown resets the generator clock afterwards, so the
    // setting doesn't carry into other tests.
    void SetUp() override {
        testprj::FixDateLine();
    }
    void TearDown() override { SetGeneratorClock(nullptr); }

    static std::string Fixture(const char* name) { return std::string(SUITE_FIXTURES "/") + name; }

    // Types into the edits of the page in front and presses Enter in the last one.
    void Type(const std::vector<std::pair<platform::ui::TEdit*, QString>>& edits) {
        for (const auto& [edit, text] : edits) {
            edit->setFocus();
            Retype(edit, text);
        }
        // Moving the focus from one edit to the next applies the frame, and Enter in the last edit
        // applies the rest.
        QTest::keyClick(edits.back().first, Qt::Key_Return);
    }

    // Builds the project the way a user does, from the fixture bitmaps.
    void BuildProject() {
        Run(form.actNewProject);
        Run(form.actNewSection);
        Type({{form.fmeSection->edName, "Logo"}});
        QTest::mouseClick(form.fmeSection->chbSimple, Qt::LeftButton);
        Import({Fixture("Logo.bmp")});

        Run(form.actNewSection);
        Type({{form.fmeSection->edName, "Icons"}, {form.fmeSection->edComment, "toolbar"}});
        Import({Fixture("Save.bmp"), Fixture("OpenFile.bmp")});
        // OpenFile is selected after the import.
        Type({{form.fmePicture->edNumberId, "1"}, {form.fmePicture->edComment, "folder"}});
        QTest::mouseClick(form.fmePicture->chbGenIdConst, Qt::LeftButton);
        // The first child of the second section is Save, the first of the two imported bitmaps.
        form.ProjectTree->SetSelected(Child(Child(Root(), 1), 0));
        Type({{form.fmePicture->edNumberId, "2"}});
        QTest::mouseClick(form.fmePicture->chbGenIdConst, Qt::LeftButton);
    }
};

}  // namespace

TEST_F(EndToEnd, BitmapsFromFilesEditedInTheFramesMakeTheUnit) {
    BuildProject();
    // Before the first save the root shows the name noname.bpr.
    EXPECT_EQ(TreeText(),
              "Project [noname.bpr]\n  Logo\n    Logo (0)\n  Icons\n    Save (2)\n    OpenFile (1)\n");
    EXPECT_TRUE(Errors().empty());
    form.ProjectTree->SetSelected(Root());
    EXPECT_EQ(form.fmeProject->edBitmapSize->text(), "25 B");  // blocks of 10, 7 and 8 bytes
    const std::string expected = testsupport::ReadAll(Fixture("icons.pas"));

    const std::string project = dir.File("icons.prj");
    // The save dialog takes the queued answer as the chosen file name.
    dialogs.fileAnswers.push_back({project});
    ASSERT_TRUE(Run(form.actSaveProject));
    EXPECT_FALSE(form.Project()->FModified);
    EXPECT_EQ(form.Project()->FFileName, project);
    ASSERT_TRUE(Run(form.actCloseProject));
    // The project was just saved, so closing it raises no question.
    EXPECT_TRUE(dialogs.messages.empty());
    dialogs.fileAnswers.push_back({project});
    ASSERT_TRUE(Run(form.actOpenProject));
    ASSERT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(TreeText(), "Project [icons.prj]\n  Logo\n    Logo (0)\n  Icons\n    Save (2)\n    OpenFile (1)\n");
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshProject);
    EXPECT_EQ(form.fmeProject->edProjectName->text().toStdString(), project);
    EXPECT_EQ(form.fmeProject->edBitmapSize->text(), "25 B");
    // A freshly opened project is unmodified, so Save is disabled.
    EXPECT_FALSE(Enabled(form.actSaveProject));

    const std::string unit = dir.File("BmpRsrc.pas");
    dialogs.fileAnswers.push_back({unit});
    ASSERT_TRUE(Run(form.actSaveAsPas));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(testsupport::ReadAll(unit), expected);
}
