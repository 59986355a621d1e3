/*
 * Tests the project, section and bitmap frames of the main window. Edits are applied to the model
 * on Enter, on leaving an edit, or on a check-box click, and Esc drops what was typed. The model's
 * refusals keep the focus in the edit that caused them. The tests also cover code page handling,
 * tab order, and accelerators that compete with the menus. Other tests check the bitmap preview:
 * it paints each pixel as a 2 x 2 block, paints only the exposed part, keeps one converted image
 * per bitmap shown, and decodes run-length bitmaps only to paint them.
 */
#include <QCheckBox>
#include <QPainter>
#include <QLabel>
#include <QMenu>

#include "MainWindow.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PaintBox.h"
#include "tests/support/CzechText.h"

using namespace pixvane;
using namespace pixvane::test;

namespace {

// The fixture keeps pointers to the first section and its two bitmaps, so tests can check the
// model directly.
class FramesTest : public MainWindowTest {
protected:
    // A project with two sections and two bitmaps in the first; the first bitmap selected.
    void SetUpProject() {
        NewProjectWithSections(2);
        form.ProjectTree->SetSelected(Child(Root(), 0));
        Import({Bitmap("Arrow.bmp"), Bitmap("Cross.bmp")});
        // The flag is cleared after the import and again after the direct model edits, so a test
        // sees it set only by its own actions.
        form.Project()->FModified = false;
        section = form.Project()->Sections()->Items(0);
        arrow = section->Pictures()->Items(0);
        cross = section->Pictures()->Items(1);
        // Cross is given number 7 and a comment directly in the model, so the duplicate and "kept"
        // checks have something to hit.
        cross->SetNumberId(7);
        cross->SetComment("kept");
        form.Project()->FModified = false;
        form.ProjectTree->SetSelected(Child(Child(Root(), 0), 0));
        ASSERT_EQ(form.PageControl->ActivePage(), form.tshPicture);
    }

    TPrjSection* section = nullptr;
    TPrjPicture* arrow = nullptr;
    TPrjPicture* cross = nullptr;
};

}  // namespace

TEST_F(FramesTest, EscDropsWhatWasTypedInEveryEdit) {
    SetUpProject();
    TPictureFrame& frame = *form.fmePicture;
    frame.edTextId->setFocus();
    Retype(frame.edTextId, "Typed");
    frame.edComment->setText("also typed");  // typed before, not left yet
    QTest::keyClick(frame.edTextId, Qt::Key_Escape);
    // Esc puts every edit of the frame back to the model's values, including the comment typed
    // while the focus was elsewhere.
    EXPECT_EQ(frame.edTextId->text(), "Arrow");
    EXPECT_EQ(frame.edComment->text(), "");
    EXPECT_EQ(arrow->TextId(), "Arrow");
    EXPECT_FALSE(form.Project()->FModified);
}

TEST_F(FramesTest, EnterAppliesTheWholeFrameAndRenewsTheNode) {
    SetUpProject();
    TPictureFrame& frame = *form.fmePicture;
    frame.edComment->setFocus();
    Retype(frame.edComment, "Pointer");
    frame.edTextId->setText("ArrowUp");
    // Leading spaces are accepted, and the text becomes the number 12.
    frame.edNumberId->setText("  12");
    QTest::keyClick(frame.edComment, Qt::Key_Return);
    EXPECT_EQ(arrow->TextId(), "ArrowUp");
    EXPECT_EQ(arrow->NumberId(), 12);
    EXPECT_EQ(arrow->Comment(), "Pointer");
    // Applying renews the tree node, which shows the text id with the number in brackets.
    EXPECT_EQ(Child(Child(Root(), 0), 0)->Text(), "ArrowUp (12)");
    EXPECT_TRUE(form.Project()->FModified);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FramesTest, LeavingAnEditAppliesTheFrame) {
    SetUpProject();
    TPictureFrame& frame = *form.fmePicture;
    frame.edTextId->setFocus();
    Retype(frame.edTextId, "Left");
    frame.edNumberId->setFocus();  // the focus moves on inside the window
    EXPECT_EQ(arrow->TextId(), "Left");
    EXPECT_EQ(Child(Child(Root(), 0), 0)->Text(), "Left (0)");
}

TEST_F(FramesTest, ClickingTheCheckBoxAppliesTheEditsWithIt) {
    SetUpProject();
    TPictureFrame& frame = *form.fmePicture;
    frame.edComment->setText("with the box");
    // The click applies the comment typed beside it along with the box's own value.
    QTest::mouseClick(frame.chbGenIdConst, Qt::LeftButton);
    EXPECT_TRUE(arrow->GenIdConst());
    EXPECT_EQ(arrow->Comment(), "with the box");

    form.ProjectTree->SetSelected(Child(Root(), 0));
    TSectionFrame& sectionFrame = *form.fmeSection;
    sectionFrame.edName->setText("Cursors");
    // The section frame behaves the same way, and the section node's text follows the new name.
    QTest::mouseClick(sectionFrame.chbSimple, Qt::LeftButton);
    EXPECT_TRUE(section->Simple());
    EXPECT_EQ(section->Name(), "Cursors");
    EXPECT_EQ(Child(Root(), 0)->Text(), "Cursors");
}

TEST_F(FramesTest, ANumberThatIsNoIntegerStopsAfterTheIdentifier) {
    SetUpProject();
    TPictureFrame& frame = *form.fmePicture;
    frame.edTextId->setText("Pointer");
    frame.edNumberId->setText("12a");
    frame.edComment->setText("unapplied");
    frame.chbGenIdConst->setChecked(true);
    frame.edComment->setFocus();
    ExpectError();
    QTest::keyClick(frame.edComment, Qt::Key_Return);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "'12a' is not a valid integer value.");
    EXPECT_EQ(QApplication::focusWidget(), frame.edNumberId);
    // The text id is applied before the number fails. Everything after the number stays unapplied,
    // and the node isn't renewed.
    EXPECT_EQ(arrow->TextId(), "Pointer");
    EXPECT_EQ(arrow->Comment(), "");
    EXPECT_FALSE(arrow->GenIdConst());
    EXPECT_EQ(Child(Child(Root(), 0), 0)->Text(), "Arrow (0)");  // no report, no renewal
}

TEST_F(FramesTest, DuplicatesAreRefusedWithTheFocusBackInTheirEdit) {
    SetUpProject();
    struct Case {
        const char* name;
        std::function<void()> type;
        std::function<QWidget*()> edit;
        const char* error;
        std::function<void()> check;
    };
    TPictureFrame& picture = *form.fmePicture;
    TSectionFrame& sectionFrame = *form.fmeSection;
    // Each case types into the frame, names the edit that should be refused, the message, and what
    // the model must still hold.
    const Case cases[] = {
        {"identifier of another bitmap in other case",
         [&] {
             form.ProjectTree->SetSelected(Child(Child(Root(), 0), 0));
             picture.edTextId->setText("CROSS");
             picture.edNumberId->setText("5");
             picture.edComment->setText("no");
         },
         [&] { return picture.edTextId; }, "Duplicate bitmap identifier (CROSS).",
         [&] {
             // The identifier was refused first, so the number and comment typed after it never
             // reached the model.
             EXPECT_EQ(arrow->TextId(), "Arrow");
             EXPECT_EQ(arrow->NumberId(), 0);
             EXPECT_EQ(arrow->Comment(), "");
         }},
        {"identifier changed in letter case only",
         [&] {
             form.ProjectTree->SetSelected(Child(Child(Root(), 0), 0));
             picture.edTextId->setText("ARROW");
         },
         [&] { return picture.edTextId; }, "Duplicate bitmap identifier (ARROW).",
         [&] { EXPECT_EQ(arrow->TextId(), "Arrow"); }},
        {"number of another bitmap of the section",
         [&] {
             form.ProjectTree->SetSelected(Child(Child(Root(), 0), 0));
             picture.edTextId->setText("Pointer");
             picture.edNumberId->setText("7");
         },
         [&] { return picture.edNumberId; }, "Duplicate bitmap id (7).",
         [&] {
             // The identifier comes before the number, so it is applied even though the number is
             // refused.
             EXPECT_EQ(arrow->TextId(), "Pointer");
             EXPECT_EQ(arrow->NumberId(), 0);
         }},
        {"section name of another section",
         [&] {
             form.Project()->Sections()->Items(1)->SetName("Icons");
             form.ProjectTree->SetSelected(Child(Root(), 0));
             sectionFrame.edName->setText("icons");
             sectionFrame.edComment->setText("no");
         },
         [&] { return sectionFrame.edName; }, "Duplicate section name (icons).",
         [&] {
             EXPECT_EQ(section->Name(), "");
             EXPECT_EQ(section->Comment(), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.type();
        auto* edit = static_cast<QLineEdit*>(c.edit());
        QWidget* other = form.ProjectTree;
        edit->setFocus();
        ExpectError();
        other->setFocus();  // leaving the edit applies the frame
        ASSERT_FALSE(Errors().empty());
        // Each refusal reports exactly its message, and the focus returns to the refused edit.
        EXPECT_EQ(Errors().back(), c.error);
        EXPECT_EQ(QApplication::focusWidget(), edit);
        c.check();
        // Esc drops the refused text, so leaving the edit now writes nothing.
        QTest::keyClick(edit, Qt::Key_Escape);
        other->setFocus();
    }
    // Errors accumulate over the cases, one per case, so none was reported twice.
    EXPECT_EQ(Errors().size(), std::size(cases));
}

TEST_F(FramesTest, TheProjectFrameStoresTheUnitNameAsTypedAndRenewsTheRoot) {
    SetUpProject();
    form.ProjectTree->SetSelected(Root());
    ASSERT_EQ(form.PageControl->ActivePage(), form.tshProject);
    TProjectFrame& frame = *form.fmeProject;
    EXPECT_EQ(frame.edProjectName->text(), "");
    // The counts are filled in from the model when the root is selected.
    EXPECT_EQ(frame.edSectionCount->text(), "2");
    EXPECT_EQ(frame.edBitmapCount->text(), "2");
    EXPECT_EQ(frame.edBitmapSize->text(), "28 B");  // two 4 x 2 blocks of 6 + 8 bytes
    EXPECT_TRUE(frame.edProjectName->isReadOnly());
    EXPECT_TRUE(frame.edBitmapSize->isReadOnly());
    frame.edUnitName->setFocus();
    Retype(frame.edUnitName, " not an identifier!");
    frame.edComment->setText("Cursors");
    form.Project()->Sections()->Add();  // appears in the counts once the frame is applied
    QTest::keyClick(frame.edUnitName, Qt::Key_Return);
    // The unit name is stored exactly as typed, leading space included, without an identifier
    // check.
    EXPECT_EQ(form.Project()->UnitName(), " not an identifier!");
    EXPECT_EQ(form.Project()->Comment(), "Cursors");
    EXPECT_EQ(frame.edSectionCount->text(), "3");
    EXPECT_EQ(Root()->Text(), "Project [noname.bpr]");
    EXPECT_TRUE(form.Project()->FModified);  // by the comment: the unit name marks nothing
}

TEST_F(FramesTest, TextTheCodePageLacksIsNeverStoredAsQuestionMarks) {
    SetUpProject();
    // For the rest of the test the code page is 1252, which lacks the Czech letters of the
    // samples.
    const testsupport::TScopedCodePage english(1252);
    struct Case {
        const char* name;
        TTreeNode* node;
        platform::ui::TEdit* edit;
        testsupport::TCzechSample sample;
        std::function<AnsiString()> stored;
    };
    const testsupport::TCzechSample sentence = testsupport::CzechSentence();
    TTreeNode* bitmap = Child(Child(Root(), 0), 0);
    const Case cases[] = {
        {"unit name", Root(), form.fmeProject->edUnitName, sentence, [&] { return form.Project()->UnitName(); }},
        {"project comment", Root(), form.fmeProject->edComment, sentence, [&] { return form.Project()->Comment(); }},
        {"section name", Child(Root(), 0), form.fmeSection->edName, sentence, [&] { return section->Name(); }},
        {"section comment", Child(Root(), 0), form.fmeSection->edComment, sentence, [&] { return section->Comment(); }},
        {"bitmap identifier", bitmap, form.fmePicture->edTextId, sentence, [&] { return arrow->TextId(); }},
        {"bitmap number", bitmap, form.fmePicture->edNumberId, testsupport::CzechNumber(),
         [&] { return std::to_string(arrow->NumberId()); }},
        {"bitmap comment", bitmap, form.fmePicture->edComment, sentence, [&] { return arrow->Comment(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.ProjectTree->SetSelected(c.node);
        testsupport::TypeAndPaste(c.edit, c.sample);
        QTest::keyClick(c.edit, Qt::Key_Return);
        // After Enter, each field must hold the sample's typedIn1252 form, for the number edit as
        // well as the text fields.
        EXPECT_EQ(c.stored(), c.sample.typedIn1252);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FramesTest, ControlsTabOrderAndAccelerators) {
    SetUpProject();
    TProjectFrame& project = *form.fmeProject;
    QWidget* order[] = {project.edProjectName, project.edUnitName, project.edSectionCount, project.edBitmapCount,
                        project.edBitmapSize, project.edComment};
    // Each control's next control in the focus chain must be the following entry of the list.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;
    EXPECT_EQ(project.lblProjectName->text(), "&Project name:");
    EXPECT_EQ(project.lblProjectName->buddy(), project.edProjectName);
    EXPECT_EQ(project.lblBitmapSize->text(), "&Total size:");
    EXPECT_EQ(project.lblBitmapSize->buddy(), project.edBitmapSize);
    EXPECT_EQ(project.lblPas->text(), ".pas");
    EXPECT_EQ(form.fmeSection->lblName->text(), "&Section name:");
    EXPECT_EQ(form.fmeSection->lblBitmapCount->text(), "Bitmap count:");
    EXPECT_EQ(form.fmeSection->chbSimple->text(), "&Function without parameters");
    EXPECT_EQ(form.fmePicture->lblNumberId->buddy(), form.fmePicture->edNumberId);
    EXPECT_EQ(form.fmePicture->chbGenIdConst->text(), "&Generate identifier constant");
    EXPECT_EQ(form.fmePicture->Panel->height(), 153);
}

TEST_F(FramesTest, ThePreviewShowsEveryPixelAsATwoByTwoBlock) {
    NewProjectWithSections(1);
    // A 10 x 5 bitmap whose grey rises by 1 per column and by 10 per row.
    Import({Bitmap("wide.bmp", 10, 5, 100)});
    TPictureFrame& frame = *form.fmePicture;
    EXPECT_EQ(frame.edBitmapSize->text(), "56 B");
    EXPECT_EQ(frame.Zoom(), 2);
    // At zoom 2 the 10 x 5 bitmap needs a 20 x 10 paint box.
    EXPECT_EQ(frame.PaintBox->size(), QSize(20, 10));
    QImage shown(20, 10, QImage::Format_RGB32);
    // The image starts red, so any pixel the preview skips shows up as red.
    shown.fill(Qt::red);
    QPainter canvas(&shown);
    frame.PaintBox->PaintTo(canvas);
    canvas.end();
    // For example, paint box pixel (19, 9) is bitmap pixel (9, 4), whose grey is 100 + 40 + 9 =
    // 149.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const int grey = 100 + (y / 2) * 10 + x / 2;  // the file's grey ramp
            ASSERT_EQ(shown.pixel(x, y), qRgb(grey, grey, grey)) << x << "," << y;
        }
}

TEST_F(FramesTest, ADetachedFrameIgnoresTheUser) {
    SetUpProject();
    TPictureFrame& frame = *form.fmePicture;
    // Deleting the section with its bitmaps detaches the bitmap frame; the
    // section that takes its place shows on the section page.
    form.ProjectTree->SetSelected(Child(Root(), 0));
    // The delete action asks for confirmation, and the queued answer is Yes.
    dialogs.messageAnswers.push_back(platform::mrYes);
    ASSERT_TRUE(Run(form.actDeleteSection));
    EXPECT_EQ(frame.Picture(), nullptr);
    EXPECT_EQ(form.fmeSection->Section(), form.Project()->Sections()->Items(0));
    EXPECT_EQ(form.PageControl->ActivePage(), form.tshSection);
    frame.edTextId->setText("Ghost");
    // With no bitmap attached, applying, Enter, Esc and the check box all do nothing. The typed
    // text stays in the edit.
    frame.ApplyChanges();
    QTest::keyClick(frame.edTextId, Qt::Key_Return);
    QTest::keyClick(frame.edTextId, Qt::Key_Escape);
    QTest::mouseClick(frame.chbGenIdConst, Qt::LeftButton);
    EXPECT_EQ(frame.edTextId->text(), "Ghost");
    QImage shown(4, 4, QImage::Format_RGB32);
    shown.fill(Qt::red);
    QPainter canvas(&shown);
    frame.PaintBox->PaintTo(canvas);
    canvas.end();
    // A detached frame paints nothing, so the red fill stays.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FramesTest, AFieldsAcceleratorWinsOverTheMenuOfTheSameLetter) {
    Run(form.actNewProject);
    ASSERT_EQ(form.PageControl->ActivePage(), form.tshProject);
    form.fmeProject->edComment->setFocus();
    // Alt+U moves the focus to the unit name edit, whose label claims that letter.
    QTest::keyClick(&form, Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.fmeProject->edUnitName);
    QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);  // also the "&Project" menu's key
    EXPECT_EQ(QApplication::focusWidget(), form.fmeProject->edProjectName);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(FramesTest, TheCheckBoxsAcceleratorTogglesItOverTheMenuOfTheSameLetter) {
    SetUpProject();
    form.ProjectTree->SetSelected(Child(Root(), 0));
    ASSERT_EQ(form.PageControl->ActivePage(), form.tshSection);
    TSectionFrame& frame = *form.fmeSection;
    frame.edComment->setFocus();
    Retype(frame.edComment, "Cursors");
    // "&Function without parameters" under the "&File" menu: a click, at once.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(frame.chbSimple->isChecked());
    EXPECT_TRUE(section->Simple());
    EXPECT_EQ(section->Comment(), "Cursors");
    EXPECT_TRUE(form.Project()->FModified);
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(section->Simple());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // A name the model refuses keeps the focus in its edit, and the box stays as it was.
    form.Project()->Sections()->Items(1)->SetName("Icons");
    frame.edName->setFocus();
    Retype(frame.edName, "ICONS");
    ExpectError();
    // The click first applies the frame, and the duplicate name is refused before the box is
    // toggled.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Duplicate section name (ICONS).");
    EXPECT_EQ(QApplication::focusWidget(), frame.edName);
    EXPECT_FALSE(frame.chbSimple->isChecked());
    EXPECT_FALSE(section->Simple());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(frame.edName, Qt::Key_Escape);

    // Where no control in sight claims the letter, it opens the menu.
    form.ProjectTree->SetSelected(Root());
    ASSERT_EQ(form.PageControl->ActivePage(), form.tshProject);
    // The project page has no control for F, so the key opens the File menu. The popup is closed
    // so it can't stay open after the test.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), static_cast<QWidget*>(form.miFile));
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    EXPECT_FALSE(section->Simple());
    EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(FramesTest, EscAndEnterWorkAlikeInTheSectionAndProjectFrames) {
    SetUpProject();
    struct Case {
        const char* name;
        platform::ui::TTreeNode* node;
        platform::ui::TEdit* edit;
        std::function<AnsiString()> stored;
    };
    const Case cases[] = {
        {"section", Child(Root(), 0), form.fmeSection->edComment, [&] { return section->Comment(); }},
        {"project", Root(), form.fmeProject->edComment, [&] { return form.Project()->Comment(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.ProjectTree->SetSelected(c.node);
        c.edit->setFocus();
        Retype(c.edit, "dropped");
        QTest::keyClick(c.edit, Qt::Key_Escape);
        // Esc empties the edit to match the stored empty comment in both frames.
        EXPECT_EQ(c.edit->text(), "");
        EXPECT_EQ(c.stored(), "");
        Retype(c.edit, "kept");
        QTest::keyClick(c.edit, Qt::Key_Return);
        EXPECT_EQ(c.stored(), "kept");
        EXPECT_EQ(c.edit->text(), "kept");
    }
    EXPECT_TRUE(Errors().empty());
}

namespace {

// What the preview paints over a red picture of the paint box's size when
// only the part given is exposed.
QImage PaintedPart(TPictureFrame& frame, const QRect& exposed) {
    // The image is exactly the paint box's size and starts red, so unexposed pixels stay red.
    QImage shown(frame.PaintBox->size(), QImage::Format_RGB32);
    shown.fill(Qt::red);
    QPainter canvas(&shown);
    frame.PaintBox->PaintTo(canvas, exposed);
    canvas.end();
    return shown;
}

}  // namespace

TEST_F(FramesTest, ThePreviewPaintsOnlyTheExposedPart) {
    NewProjectWithSections(1);
    Import({Bitmap("wide.bmp", 10, 5, 100)});
    TPictureFrame& frame = *form.fmePicture;
    // The exposed rectangle covers x 5 to 12 and y 3 to 6 of the 20 x 10 paint box.
    const QRect exposed(5, 3, 8, 4);
    const QImage shown = PaintedPart(frame, exposed);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const int grey = 100 + (y / 2) * 10 + x / 2;
            const QRgb want = exposed.contains(x, y) ? qRgb(grey, grey, grey) : qRgb(255, 0, 0);
            ASSERT_EQ(shown.pixel(x, y), want) << x << "," << y;
        }
}

// The preview converts a bitmap to an image when it first paints it and keeps that image for
// repaints. The image is dropped when another bitmap is shown, when its page is hidden, or when
// the frame is detached.
TEST_F(FramesTest, ThePreviewConvertsOncePerBitmapShown) {
    NewProjectWithSections(1);
    Import({Bitmap("wide.bmp", 10, 5, 100), Bitmap("tall.bmp", 3, 6, 20)});
    TPictureFrame& frame = *form.fmePicture;
    TTreeNode* wide = Child(Child(Root(), 0), 0);
    TTreeNode* tall = Child(Child(Root(), 0), 1);
    form.ProjectTree->SetSelected(wide);
    EXPECT_TRUE(frame.Preview().Image().isNull()) << "another bitmap shown drops the image";
    // Bottom-right pixel (19, 9) is bitmap pixel (9, 4): 100 + 4 * 10 + 9 = 149.
    EXPECT_EQ(PaintedPart(frame, QRect(0, 0, 20, 10)).pixel(19, 9), qRgb(149, 149, 149));
    // cacheKey identifies the converted image, so an equal key after repaints means it was not
    // converted again.
    const qint64 converted = frame.Preview().Image().cacheKey();
    PaintedPart(frame, QRect(0, 0, 4, 4));
    QTest::keyClick(frame.edTextId, Qt::Key_Escape);  // shows the same bitmap again
    PaintedPart(frame, QRect(0, 0, 20, 10));
    EXPECT_EQ(frame.Preview().Image().cacheKey(), converted) << "repaints reuse the image";

    form.ProjectTree->SetSelected(tall);
    EXPECT_TRUE(frame.Preview().Image().isNull());
    // tall.bmp is 3 pixels wide and starts at 20, so pixel (5, 11) is bitmap pixel (2, 5): 20 + 5
    // * 3 + 2 = 37.
    EXPECT_EQ(PaintedPart(frame, QRect(0, 0, 6, 12)).pixel(5, 11), qRgb(37, 37, 37));

    // A hidden page's preview lets go of its image; showing it again paints anew.
    form.ProjectTree->SetSelected(Child(Root(), 0));
    ASSERT_EQ(form.PageControl->ActivePage(), form.tshSection);
    // The hidden frame still holds the tall bitmap, but it has let go of the preview image.
    EXPECT_EQ(frame.Picture(), form.Project()->Sections()->Items(0)->Pictures()->Items(1));
    EXPECT_TRUE(frame.Preview().Image().isNull());
    form.ProjectTree->SetSelected(tall);
    EXPECT_EQ(PaintedPart(frame, QRect(0, 0, 6, 12)).pixel(0, 0), qRgb(20, 20, 20));

    // So does a detached frame, as before its bitmap is deleted.
    ASSERT_FALSE(frame.Preview().Image().isNull());
    // Detaching drops the image, as it must before the bitmap is deleted.
    frame.ShowPicture(nullptr);
    EXPECT_TRUE(frame.Preview().Image().isNull());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FramesTest, ARunLengthBitmapIsDecodedOnlyToBePainted) {
    NewProjectWithSections(1);
    // bottom row 30 30 30 30, top row 60 60 90 90
    const auto packedLayout = testbmp::RunLength8(4, 2, {4, 30, 0, 0, 2, 60, 2, 90, 0, 1});
    testsupport::WriteAll(dir.File("packed.bmp"), testbmp::Encode(packedLayout));
    ExpectError();
    // The plain 4 x 2 bitmap is imported first, so the paint box already has its zoomed size when
    // the run-length bitmap fails to give one.
    Import({Bitmap("plain.bmp", 4, 2, 0), dir.File("packed.bmp")});
    // Its size cannot be built, so the preview keeps the last size it had.
    ASSERT_EQ(Errors(), std::vector<AnsiString>{"Invalid bitmap format."});
    TPictureFrame& frame = *form.fmePicture;
    const platform::TBitmap* packed = form.Project()->Sections()->Items(0)->Pictures()->Items(1)->Picture()->Bitmap();
    ASSERT_EQ(frame.Picture()->Picture()->Bitmap(), packed);
    // The 8 x 4 size comes from the plain 4 x 2 bitmap at zoom 2.
    ASSERT_EQ(frame.PaintBox->size(), QSize(8, 4));
    EXPECT_FALSE(packed->PixelsDecoded());
    const QImage shown = PaintedPart(frame, QRect(0, 0, 8, 4));
    // Paint box pixel (0, 0) is the top row's first pixel (60). Pixel (7, 1) is the top row's last
    // (90), and pixel (3, 3) falls in the bottom row (30).
    EXPECT_EQ(shown.pixel(0, 0), qRgb(60, 60, 60));
    EXPECT_EQ(shown.pixel(7, 1), qRgb(90, 90, 90));
    EXPECT_EQ(shown.pixel(3, 3), qRgb(30, 30, 30));
    EXPECT_FALSE(packed->PixelsDecoded()) << "the preview's image is the only decoded copy";
}
