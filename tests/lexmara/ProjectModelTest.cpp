/*
 * Tests the project model's rules for changes. They cover which setters mark the project modified,
 * how duplicate language and string identifiers are refused with an EResFile message that leaves
 * the item as it was, and how a language's resource file name follows its text ID. They also cover
 * lookups of translations, source languages and item IDs. Each test starts from the fixture's
 * empty TResProject and adds items through its helpers. Most tests call Unmark just before the
 * change under test, so that Modified reports only that change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lexmara/src/uProject.h"

using namespace lexmara;

namespace {

// Holds one project per test. AddLanguage and AddString add an item and set its text ID in one
// step. Unmark clears the modified flag, so a later check sees only what follows it.
struct ProjectFixture : ::testing::Test {
    TResProject project;
    TResLanguageItem* AddLanguage(const AnsiString& textId) {
        TResLanguageItem* language = project.Languages()->Add();
        language->SetTextId(textId);
        return language;
    }
    TResStringItem* AddString(const AnsiString& textId) {
        TResStringItem* item = project.Strings()->Add();
        item->SetTextId(textId);
        return item;
    }
    void Unmark() { project.ClearModified(); }
};

// Passes only if the change raises EResFile with exactly this message. A change that returns
// normally is recorded as a failure, and an exception of any other type is not caught here.
void ExpectRefused(const std::function<void()>& change, const char* message) {
    try {
        change();
        ADD_FAILURE() << "expected EResFile \"" << message << "\"";
    } catch (const EResFile& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace

using ProjectModel = ProjectFixture;

// A fresh project has its default unit name and prefixes, a number ID base of 1 and no modified
// mark. A new language has -1 for no source language, and its display name shows the class name
// while its text ID is still empty.
TEST_F(ProjectModel, NewProjectDefaultsAreUnmarked) {
    EXPECT_EQ(project.ConstFileName(), "ResStr.pas");
    EXPECT_EQ(project.StringIdPrefix(), "sid");
    EXPECT_EQ(project.PtrIdPrefix(), "rsp");
    EXPECT_EQ(project.Strings()->NumberIdBase(), 1);
    EXPECT_FALSE(project.Modified());
    TResLanguageItem* language = project.Languages()->Add();
    EXPECT_EQ(language->SourceLanguageId(), -1);
    EXPECT_EQ(language->DisplayName(), "TResLanguageItem");
    EXPECT_FALSE(project.Modified()) << "adding an item marks nothing";
}

// A text ID that differs only in letter case counts as no change for a language, so the text ID,
// the derived file name and the modified mark all stay as they were.
TEST_F(ProjectModel, LanguageTextIdCaseOnlyChangeIsNotApplied) {
    TResLanguageItem* cz = AddLanguage("CZ");
    Unmark();
    cz->SetTextId("cz");
    EXPECT_EQ(cz->TextId(), "CZ");
    // The default resource file name is ResStr, then the code, then .pas, so CZ gives
    // ResStrCZ.pas.
    EXPECT_EQ(cz->ResFileName, "ResStrCZ.pas");
    EXPECT_FALSE(project.Modified());
}

// Renaming EN to cz collides with CZ without regard to case. The refusal must leave both the text
// ID and its derived file name untouched.
TEST_F(ProjectModel, DuplicateLanguageRefusedAndNothingChanges) {
    AddLanguage("CZ");
    TResLanguageItem* en = AddLanguage("EN");
    Unmark();
    ExpectRefused([&] { en->SetTextId("cz"); }, "Duplicate language Id");
    EXPECT_EQ(en->TextId(), "EN");
    EXPECT_EQ(en->ResFileName, "ResStrEN.pas");
    EXPECT_FALSE(project.Modified());
}

// The resource file name is renamed with the text ID only while it still equals the default form
// exactly. A name set by hand is kept, even resstrde.pas, which differs from the default only in
// case. Each case uses its own project, so the languages of earlier cases cannot collide with it.
TEST_F(ProjectModel, ResourceFileNameFollowsOnlyItsDefaultForm) {
    struct Case {
        const char* before;  // nullptr: a fresh language
        const char* expected;
    } cases[] = {{nullptr, "ResStrAT.pas"}, {"german.pas", "german.pas"}, {"resstrde.pas", "resstrde.pas"}};
    for (const Case& c : cases) {
        TResProject fresh;
        TResLanguageItem* language = fresh.Languages()->Add();
        language->SetTextId("DE");
        EXPECT_EQ(language->ResFileName, "ResStrDE.pas");
        // A null `before` keeps the default name that DE produced, and that name then follows the
        // rename to AT.
        if (c.before)
            language->ResFileName = c.before;
        language->SetTextId("AT");
        EXPECT_EQ(language->ResFileName, c.expected);
        EXPECT_EQ(language->TextId(), "AT");
    }
}

// Unlike languages, strings apply a rename that changes only the case, and it marks the project.
// Another string may still not take the same text ID in a different case.
TEST_F(ProjectModel, StringTextIdCaseChangeIsAppliedButDuplicatesAreRefused) {
    TResStringItem* first = AddString("abc");
    TResStringItem* second = AddString("other");
    Unmark();
    first->SetTextId("ABC");
    EXPECT_EQ(first->TextId(), "ABC");
    EXPECT_TRUE(project.Modified());
    Unmark();
    ExpectRefused([&] { second->SetTextId("Abc"); }, "Duplicate string text ID");
    EXPECT_EQ(second->TextId(), "other");
    EXPECT_FALSE(project.Modified());
    // Only the ASCII letters fold: accented capitals are another identifier.
    second->SetTextId("ABC\xC9");
    // Second now holds the capital form with a non-ASCII byte, yet first may take the lower-case
    // form without a refusal.
    EXPECT_NO_THROW(first->SetTextId("abc\xE9"));
}

// Setting a string's own number again is no change. A number held by another string is refused and
// leaves a at 1. Negative numbers, numbers above 16 bits and zero are all accepted as they are,
// and they mark the project.
TEST_F(ProjectModel, NumberIdChecks) {
    TResStringItem* a = AddString("a");
    TResStringItem* b = AddString("b");
    Unmark();
    a->SetNumberId(a->NumberId());
    EXPECT_FALSE(project.Modified());
    ExpectRefused([&] { a->SetNumberId(b->NumberId()); }, "Duplicate string number ID");
    EXPECT_EQ(a->NumberId(), 1);
    EXPECT_FALSE(project.Modified());
    for (int32_t value : {-5, 70000, 0}) {
        a->SetNumberId(value);
        EXPECT_EQ(a->NumberId(), value);
    }
    EXPECT_TRUE(project.Modified());
}

// The cases fix 1 and 65279 as accepted values and 0 and 65280 as refused ones. Each refusal keeps
// the base at 1, and setting the current base marks nothing.
TEST_F(ProjectModel, NumberIdBaseRange) {
    TResStringList* strings = project.Strings();
    for (int32_t refused : {0, -1, 65280, 70000}) {
        ExpectRefused([&] { strings->SetNumberIdBase(refused); }, "Invalid number ID base");
        EXPECT_EQ(strings->NumberIdBase(), 1);
    }
    strings->SetNumberIdBase(1);
    EXPECT_FALSE(project.Modified()) << "the current value changes nothing";
    strings->SetNumberIdBase(65279);
    EXPECT_EQ(strings->NumberIdBase(), 65279);
    EXPECT_TRUE(project.Modified());
}

// Each setter on a translation, a language, a string or the project marks the project, even when
// the item reaches the project only through its lists. Each change runs twice with the same value,
// and the second run must leave the mark clear.
TEST_F(ProjectModel, EverySetterMarksThroughTheOwnerChain) {
    TResLanguageItem* language = AddLanguage("EN");
    TResStringItem* item = AddString("s");
    TResStringConstItem* translation = item->StringConsts()->Add();
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"translation value", [&] { translation->SetValue("text"); }},
        {"translation language", [&] { translation->SetLanguageId(-1); }},
        {"translation language item", [&] { translation->SetLanguage(language); }},
        {"source language", [&] { language->SetSourceLanguageId(3); }},
        {"standard", [&] { item->SetStandard(true); }},
        {"fixed", [&] { item->SetFixedId(true); }},
        {"output directory", [&] { project.SetOutputDirectory("out"); }},
        {"const file", [&] { project.SetConstFileName("R.pas"); }},
        {"string prefix", [&] { project.SetStringIdPrefix("x"); }},
        {"pointer prefix", [&] { project.SetPtrIdPrefix("y"); }},
        {"comment", [&] { project.SetComment("c"); }},
    };
    for (const auto& [name, change] : changes) {
        Unmark();
        change();
        EXPECT_TRUE(project.Modified()) << name;
        Unmark();
        change();  // the same value again
        EXPECT_FALSE(project.Modified()) << name << " (unchanged)";
    }
}

// Public fields written directly, and list operations that add, insert, move or delete, all leave
// the modified mark clear.
TEST_F(ProjectModel, DirectWritesAndListChangesMarkNothing) {
    TResLanguageItem* language = AddLanguage("EN");
    AddString("a");
    Unmark();
    language->Visible = true;
    language->ResFileName = "x.pas";
    language->FChecked = true;
    project.Strings()->Add();
    project.Strings()->Insert(0);
    project.Strings()->Move(0, 1);
    project.Strings()->Delete(0);
    // After the Insert, Move and Delete calls the list still holds two strings, so Items(0) is
    // valid here.
    project.Strings()->Items(0)->StringConsts()->Add();
    EXPECT_FALSE(project.Modified());
}

// A new translation has LanguageId 0, so it matches the language at position 0, which is EN, the
// first one added. A lookup by null matches only a translation whose language ID is -1, which
// SetLanguage(nullptr) gives.
TEST_F(ProjectModel, TranslationLookups) {
    AddLanguage("EN");
    TResLanguageItem* cz = AddLanguage("CZ");
    TResStringItem* item = AddString("s");
    TResStringConstList* consts = item->StringConsts();

    TResStringConstItem* fresh = consts->Add();
    EXPECT_EQ(consts->FindByLanguage(project.Languages()->Items(0)), fresh)
        << "a new translation belongs to the language with item ID 0";
    EXPECT_EQ(consts->FindByLanguage(nullptr), nullptr);

    TResStringConstItem* none = consts->Add();
    none->SetLanguage(nullptr);
    EXPECT_EQ(none->LanguageId(), -1);
    EXPECT_EQ(consts->FindByLanguage(nullptr), none);
    EXPECT_EQ(consts->FindByLanguage(cz), nullptr);
}

// A translation whose LanguageId names no language makes GetLanguage fail an assertion.
// FindByLanguage walks the translations in order, so a search for CZ returns before it reaches the
// broken one. A search for EN reaches the broken one and fails.
TEST_F(ProjectModel, TranslationOfAMissingLanguageFailsTheConsistencyCheck) {
    TResLanguageItem* en = AddLanguage("EN");
    TResLanguageItem* cz = AddLanguage("CZ");
    TResStringConstList* consts = AddString("s")->StringConsts();
    consts->Add()->SetLanguage(cz);
    TResStringConstItem* broken = consts->Add();
    broken->SetLanguageId(7);
    EXPECT_THROW(broken->GetLanguage(), platform::EAssertionFailed);
    // CZ was added second and has ID 1.
    EXPECT_EQ(consts->FindByLanguage(cz)->LanguageId(), 1) << "the match comes before the broken one";
    EXPECT_THROW(consts->FindByLanguage(en), platform::EAssertionFailed);
}

// SourceLanguage resolves the stored ID to a language in the list, and gives null for an ID that
// no language has. The ID may be the language's own.
TEST_F(ProjectModel, SourceLanguageOfAnUnknownIdIsNone) {
    TResLanguageItem* en = AddLanguage("EN");
    TResLanguageItem* cz = AddLanguage("CZ");
    cz->SetSourceLanguageId(en->ID());
    EXPECT_EQ(cz->SourceLanguage(), en);
    cz->SetSourceLanguageId(9);
    EXPECT_EQ(cz->SourceLanguage(), nullptr);
    en->SetSourceLanguageId(en->ID());
    EXPECT_EQ(en->SourceLanguage(), en) << "a language may name itself";
}

// Item IDs come from a counter that only grows. The strings get 0, 1 and 2, deleting ID 1 still
// yields 3 next, and after Clear the next is 4.
TEST_F(ProjectModel, ItemIdsAreNotReused) {
    for (int i = 0; i < 3; ++i)
        AddString("s" + std::to_string(i));
    project.Strings()->Delete(1);
    EXPECT_EQ(project.Strings()->Add()->ID(), 3);
    project.Strings()->Clear();
    EXPECT_EQ(project.Strings()->Add()->ID(), 4);
}

// SetStrings and SetStringConsts take a list made without an owner and point it back at the
// project or the string item. Replacing the string list marks the project. The test does not
// delete either list itself.
TEST_F(ProjectModel, ReplacingAListAdoptsIt) {
    auto* strings = new TResStringList(nullptr);
    project.SetStrings(strings);
    EXPECT_EQ(project.Strings(), strings);
    EXPECT_EQ(strings->Project(), &project);
    EXPECT_TRUE(project.Modified());
    TResStringItem* item = strings->Add();
    auto* consts = new TResStringConstList(nullptr);
    item->SetStringConsts(consts);
    EXPECT_EQ(consts->StringItem(), item);
}
