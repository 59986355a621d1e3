#pragma once

// A small string project for the dialog tests: three languages and three
// strings, the last one new (no text identifier, no translations).

#include "lexmara/src/uProject.h"

namespace lexmara::test {

struct TStringProject {
    TResProject project;

    TStringProject() {
        for (const char* id : {"CZ", "EN", "DE"})
            project.Languages()->Add()->SetTextId(id);
        AddString("SHello", 1, {{0, "Ahoj"}, {1, "Hello"}});
        AddString("SBye", 2, {{0, "Na shledanou"}});
        AddString("", 3, {});
        project.ClearModified();
    }

    TResStringItem* AddString(const AnsiString& textId, int32_t number,
                              std::initializer_list<std::pair<int, const char*>> translations) {
        TResStringItem* item = project.Strings()->Add();
        item->SetTextId(textId);
        item->SetNumberId(number);
        for (const auto& [language, value] : translations) {
            TResStringConstItem* translation = item->StringConsts()->Add();
            translation->SetValue(value);
            translation->SetLanguage(project.Languages()->Items(language));
        }
        return item;
    }

    TResStringItem* String(int index) const { return project.Strings()->Items(index); }
    TResLanguageItem* Language(int index) const { return project.Languages()->Items(index); }
    // The translation's text, or "<none>".
    AnsiString Text(int string, int language) const {
        const TResStringConstItem* found = String(string)->StringConsts()->FindByLanguage(Language(language));
        return found ? found->Value() : "<none>";
    }
};

}  // namespace lexmara::test
