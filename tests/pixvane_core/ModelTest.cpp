/*
 * Tests the rules that the project model enforces on its own. A bitmap text id must be unique
 * across the project ignoring ASCII case, a number unique within its section, and a section name
 * unique ignoring case. A refused setter throws EPrjError and leaves the old value. The tests also
 * cover which changes set FModified, display names and size totals. Case tables are run in loops,
 * and every case starts from a fresh IdentityFixture.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pixvane/src/uProject.h"
#include "tests/pixvane_core/ProjectBuilder.h"

using namespace pixvane;
using testprj::AddBitmap;
using testprj::AddSection;
using testprj::MakePicture;

namespace {

TEST(BitmapProject, NewProjectDefaults) {
    TProject project;
    EXPECT_EQ(project.UnitName(), "BmpRsrc");
    EXPECT_EQ(project.Comment(), "");
    EXPECT_EQ(project.Sections()->Count(), 0);
    EXPECT_EQ(project.FFileName, "");
    EXPECT_FALSE(project.FModified);
    EXPECT_EQ(project.GetBitmapCount(), 0);
    EXPECT_EQ(project.GetBitmapSize(), 0);
}

// Two sections: Main with the bitmaps Arrow (7) and Logo (12), Tools with Pen (1).
struct IdentityFixture {
    TProject project;
    TPrjSection* main;
    TPrjSection* tools;
    TPrjPicture* arrow;
    TPrjPicture* logo;
    TPrjPicture* pen;
    IdentityFixture() {
        main = AddSection(project, "Main");
        tools = AddSection(project, "Tools");
        arrow = AddBitmap(main, "Arrow", 7);
        logo = AddBitmap(main, "Logo", 12);
        pen = AddBitmap(tools, "Pen", 1);
        // Building the fixture sets FModified, so it is cleared here so that each case sees only
        // its own change.
        project.FModified = false;
    }
};

struct IdentityCase {
    const char* name;
    std::function<void(IdentityFixture&)> change;
    const char* error;  // null: accepted
    // Runs after the change, whether it was accepted or threw, and checks the state that must
    // remain.
    std::function<bool(IdentityFixture&)> holds;
};

const IdentityCase kIdentityCases[] = {
    {"case change of the text id is its own duplicate", [](auto& f) { f.logo->SetTextId("LOGO"); },
     "Duplicate bitmap identifier (LOGO).", [](auto& f) { return f.logo->TextId() == "Logo"; }},
    {"text id is unique across sections", [](auto& f) { f.pen->SetTextId("arrow"); },
     "Duplicate bitmap identifier (arrow).", [](auto& f) { return f.pen->TextId() == "Pen"; }},
    {"number is unique only within a section", [](auto& f) { f.pen->SetNumberId(7); }, nullptr,
     [](auto& f) { return f.pen->NumberId() == 7; }},
    {"number taken in the same section", [](auto& f) { f.logo->SetNumberId(7); }, "Duplicate bitmap id (7).",
     [](auto& f) { return f.logo->NumberId() == 12; }},
    {"several new bitmaps share number 0, moving another to 0 is refused",
     [](auto& f) {
         // Two new bitmaps in one section may both hold 0, since Add does not check. Moving
         // another bitmap onto 0 is refused.
         f.main->Pictures()->Add();
         f.main->Pictures()->Add();
         f.logo->SetNumberId(0);
     },
     "Duplicate bitmap id (0).", [](auto& f) { return f.logo->NumberId() == 12; }},
    {"empty text id refused while another is empty",
     [](auto& f) {
         // The new bitmap's empty text id counts as taken.
         f.main->Pictures()->Add();
         f.logo->SetTextId("");
     },
     "Duplicate bitmap identifier ().", [](auto& f) { return f.logo->TextId() == "Logo"; }},
    {"letters outside a to z do not fold",
     [](auto& f) {
         f.arrow->SetTextId("\xF6");  // small o with diaeresis in code page 1252
         f.logo->SetTextId("\xD6");   // the capital one
     },
     nullptr, [](auto& f) { return f.logo->TextId() == "\xD6"; }},
    {"section name ignoring case", [](auto& f) { f.tools->SetName("main"); }, "Duplicate section name (main).",
     [](auto& f) { return f.tools->Name() == "Tools" && !f.project.FModified; }},
    {"unchecked syntax and range",
     [](auto& f) {
         // The setters check only for duplicates, not for syntax or range.
         f.pen->SetTextId("1 not an identifier }");
         f.pen->SetNumberId(INT32_MIN);
     },
     nullptr, [](auto& f) { return f.pen->NumberId() == INT32_MIN; }},
};

// The identifiers as they stand after a change of the lists or of other
// items: what a scan of the project would find at that moment.
const IdentityCase kIdentityAfterChangeCases[] = {
    {"a deleted bitmap's text id is free again",
     [](auto& f) {
         // Deleting the bitmap through delete removes it from its list and frees its text id.
         delete f.logo;
         f.pen->SetTextId("LOGO");
     },
     nullptr, [](auto& f) { return f.pen->TextId() == "LOGO"; }},
    {"a renamed bitmap frees its old text id and holds the new one",
     [](auto& f) {
         // Logo is renamed to Icon, which frees "logo" for Arrow and makes "ICON" taken.
         f.logo->SetTextId("Icon");
         f.arrow->SetTextId("logo");
         f.pen->SetTextId("ICON");
     },
     "Duplicate bitmap identifier (ICON).", [](auto& f) { return f.arrow->TextId() == "logo" && f.pen->TextId() == "Pen"; }},
    {"a moved bitmap keeps its text id", [](auto& f) {
         // Moving Arrow within its list does not release its text id.
         f.arrow->SetIndex(1);
         f.pen->SetTextId("arrow");
     },
     "Duplicate bitmap identifier (arrow).", [](auto& f) { return f.main->Pictures()->Items(1) == f.arrow; }},
    {"a deleted section takes its bitmaps' text ids",
     [](auto& f) {
         // Deleting a section frees the text ids of all its bitmaps.
         delete f.tools;
         f.arrow->SetTextId("pen");
     },
     nullptr, [](auto& f) { return f.arrow->TextId() == "pen"; }},
    {"a renumbered bitmap frees its old number and holds the new one",
     [](auto& f) {
         f.logo->SetNumberId(13);
         f.arrow->SetNumberId(12);
         f.arrow->SetNumberId(13);
     },
     "Duplicate bitmap id (13).", [](auto& f) { return f.arrow->NumberId() == 12; }},
    {"a deleted bitmap's number is free again",
     [](auto& f) {
         delete f.arrow;
         f.logo->SetNumberId(7);
     },
     nullptr, [](auto& f) { return f.logo->NumberId() == 7; }},
    {"one of two bitmaps numbered 0 deleted, the other still holds 0",
     [](auto& f) {
         // Number 0 stays taken while any bitmap in the section still holds it.
         TPrjPicture* first = f.main->Pictures()->Add();
         f.main->Pictures()->Add();
         delete first;
         f.logo->SetNumberId(0);
     },
     "Duplicate bitmap id (0).", [](auto& f) { return f.logo->NumberId() == 12; }},
    {"a renamed section frees its old name and holds the new one",
     [](auto& f) {
         f.tools->SetName("Pens");
         f.project.Sections()->Add()->SetName("tools");
         f.main->SetName("PENS");
     },
     "Duplicate section name (PENS).", [](auto& f) { return f.main->Name() == "Main"; }},
    {"a deleted section's name is free again",
     [](auto& f) {
         delete f.main;
         f.tools->SetName("MAIN");
     },
     nullptr, [](auto& f) { return f.tools->Name() == "MAIN"; }},
    {"empty names: refused while a new section is empty, free once it is named",
     [](auto& f) {
         // A new section's name is empty until set. Once Added is named, Tools can take the empty
         // name, and Main is then refused.
         TPrjSection* added = f.project.Sections()->Add();
         added->SetName("Added");
         f.tools->SetName("");
         f.main->SetName("");
     },
     "Duplicate section name ().", [](auto& f) { return f.tools->Name().empty() && f.main->Name() == "Main"; }},
    {"a replaced bitmap list takes its text ids and numbers with it",
     [](auto& f) {
         // After the list is replaced, the old Logo and Arrow no longer hold their ids or numbers.
         f.main->SetPictures(new TPrjPictureCollection);
         f.pen->SetTextId("logo");
         AddBitmap(f.main, "Arrow", 7);
     },
     nullptr, [](auto& f) { return f.pen->TextId() == "logo" && f.main->Pictures()->Count() == 1; }},
    {"a bitmap list given to a section brings its text ids into the project",
     [](auto& f) {
         // A list outside any section accepts ids without a check. Once given to Tools, its Arrow
         // holds that id in the project.
         auto* list = new TPrjPictureCollection;
         list->Add()->SetTextId("Arrow");  // no section yet: nothing to check against
         f.tools->SetPictures(list);
         delete f.arrow;  // the given list's Arrow still holds the text id
         f.logo->SetTextId("ARROW");
     },
     "Duplicate bitmap identifier (ARROW).", [](auto& f) { return f.logo->TextId() == "Logo"; }},
    {"a replaced section list takes its names and text ids with it",
     [](auto& f) {
         // A new section list drops every old name and text id, so "main" and "logo" are free
         // again.
         f.project.SetSections(new TPrjSectionCollection);
         AddBitmap(AddSection(f.project, "main"), "logo", 12);
     },
     nullptr, [](auto& f) { return f.project.GetBitmapCount() == 1; }},
    {"a section outside a section list checks its own bitmaps",
     [](auto& f) {
         // A section built with a null collection checks duplicates only among its own bitmaps.
         TPrjSection apart(nullptr);
         AddBitmap(&apart, "Logo", 1);  // Logo of the project is not in its scope
         AddBitmap(&apart, "LOGO", 2);
     },
     "Duplicate bitmap identifier (LOGO).", [](auto& f) { return f.logo->TextId() == "Logo"; }},
};

// Here any step of a case may throw, and the steps after it are skipped, so holds also confirms
// which steps ran.
TEST(BitmapProject, IdentityRulesAfterChangesOfTheLists) {
    for (const IdentityCase& c : kIdentityAfterChangeCases) {
        SCOPED_TRACE(c.name);
        IdentityFixture f;
        try {
            c.change(f);
            EXPECT_EQ(c.error, nullptr) << "accepted";
        } catch (const EPrjError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_TRUE(c.holds(f));
    }
}

TEST(BitmapProject, IdentityRules) {
    for (const IdentityCase& c : kIdentityCases) {
        SCOPED_TRACE(c.name);
        IdentityFixture f;
        if (c.error) {
            try {
                c.change(f);
                ADD_FAILURE() << "accepted";
            } catch (const EPrjError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            EXPECT_NO_THROW(c.change(f));
        }
        EXPECT_TRUE(c.holds(f));
    }
}

// marks is the value FModified must have after the change.
struct ModifiedCase {
    const char* name;
    std::function<void(IdentityFixture&)> change;
    bool marks;
};

// Changes to the unit name, adding sections and deleting empty ones, and building and dropping
// data blocks leave FModified clear. Changes to comments, bitmaps or options set it.
const ModifiedCase kModifiedCases[] = {
    {"the same text id again", [](auto& f) { f.logo->SetTextId("Logo"); }, false},
    {"unit name", [](auto& f) { f.project.SetUnitName("Other"); }, false},
    {"adding a section", [](auto& f) { f.project.Sections()->Add(); }, false},
    {"deleting an empty section", [](auto& f) { delete f.project.Sections()->Add(); }, false},
    {"building and dropping a data block",
     [](auto& f) {
         // BitmapSize builds a data block, and FreeBitmapData drops it again.
         f.logo->BitmapSize();
         f.logo->FreeBitmapData();
     },
     false},
    {"project comment", [](auto& f) { f.project.SetComment("x"); }, true},
    {"adding a bitmap", [](auto& f) { f.tools->Pictures()->Add(); }, true},
    {"deleting a bitmap", [](auto& f) { delete f.pen; }, true},
    {"deleting a section with bitmaps", [](auto& f) { delete f.tools; }, true},
    {"section comment", [](auto& f) { f.tools->SetComment("c"); }, true},
    {"section simple", [](auto& f) { f.tools->SetSimple(true); }, true},
    {"section name", [](auto& f) { f.tools->SetName("Pens"); }, true},
    {"bitmap comment", [](auto& f) { f.pen->SetComment("c"); }, true},
    {"bitmap options", [](auto& f) { f.pen->SetGenIdConst(true); }, true},
    {"compress method", [](auto& f) { f.pen->SetCompressMethod(cpmLZW); }, true},
    {"transparency", [](auto& f) { f.pen->SetTransparent(true); }, true},
    {"transparent colour", [](auto& f) { f.pen->SetTransparentColor(15); }, true},
    {"picture", [](auto& f) { f.pen->SetPicture(MakePicture(1, 1, 8)); }, true},
    {"a bitmap added to a replaced bitmap list",
     [](auto& f) {
         // After a list is replaced, a bitmap added to the new list must still mark the project.
         f.tools->SetPictures(new TPrjPictureCollection);
         f.project.FModified = false;
         f.tools->Pictures()->Add();
     },
     true},
    {"a bitmap added to a replaced section list",
     [](auto& f) {
         f.project.SetSections(new TPrjSectionCollection);
         f.project.FModified = false;
         f.project.Sections()->Add()->Pictures()->Add();
     },
     true},
};

TEST(BitmapProject, ModifiedChain) {
    for (const ModifiedCase& c : kModifiedCases) {
        SCOPED_TRACE(c.name);
        IdentityFixture f;
        c.change(f);
        EXPECT_EQ(f.project.FModified, c.marks);
    }
}

// The four sections are numbered 0 to 3 by creation. The fourth stays "Section (3)" after the
// three before it are deleted, so the number is not its current position.
TEST(BitmapProject, DisplayNames) {
    TProject project;
    for (int i = 0; i < 3; ++i)
        project.Sections()->Add();
    TPrjSection* fourth = project.Sections()->Add();
    while (project.Sections()->Count() > 1)
        delete project.Sections()->Items(0);
    EXPECT_EQ(fourth->GetDisplayName(), "Section (3)");
    fourth->SetName("Icons");
    EXPECT_EQ(fourth->DisplayName(), "Icons");

    TPrjPicture* bitmap = fourth->Pictures()->Add();
    // A new bitmap has no text id and number 0, so it shows as "(0)".
    EXPECT_EQ(bitmap->GetDisplayName(), "(0)");
    bitmap->SetTextId("Logo");
    bitmap->SetNumberId(12);
    EXPECT_EQ(bitmap->DisplayName(), "Logo (12)");
}

TEST(BitmapProject, TotalsBuildBlocksAndStopAtOneThatCannotBeBuilt) {
    TProject project;
    TPrjSection* a = AddSection(project, "A");
    TPrjSection* b = AddSection(project, "B");
    // Each block has a 6-byte header: two DW words and two DB bytes. A 1-bit row 10 pixels wide
    // takes 2 bytes, so 2 x 3 + 6 = 12.
    AddBitmap(a, "One", 1, MakePicture(10, 3, 1));  // 2 x 3 + 6
    AddBitmap(b, "Two", 1, MakePicture(3, 2, 8));   // 3 x 2 + 6
    EXPECT_EQ(project.GetBitmapCount(), 2);
    EXPECT_EQ(a->GetBitmapSize(), 12);
    EXPECT_EQ(project.GetBitmapSize(), 24);

    // A 24-bit picture has no block form. It still counts as a bitmap, but the size total throws.
    AddBitmap(b, "Deep", 2, MakePicture(2, 2, 24));
    EXPECT_EQ(project.GetBitmapCount(), 3);
    try {
        project.GetBitmapSize();
        FAIL();
    } catch (const EPrjError& e) {
        EXPECT_STREQ(e.what(), "Invalid bitmap format.");
    }
}

}  // namespace
