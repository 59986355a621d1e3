#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "lexmara/src/uProject.h"
#include "platform/base/Dialogs.h"

namespace {

namespace fs = std::filesystem;

// Every unit of the run already exists after the first round: always overwrite.
class TAlwaysYes : public platform::TDialogService {
public:
    platform::TModalResult MessageDlg(const platform::TMessageRequest&) override { return platform::mrYes; }
    bool FileDialog(const platform::TFileDialogRequest&, std::vector<platform::AnsiString>&) override { return false; }
    bool BrowseForFolder(const platform::TFolderRequest&, platform::AnsiString&) override { return false; }
};

// Mostly words, with now and then a byte that goes out coded: an apostrophe,
// a line break, a TAB; and some letters of the upper half of the code page.
std::string RandomText(std::mt19937& random) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;:!?-";
    std::uniform_int_distribution<size_t> length(20, 200), letter(0, sizeof kAlphabet - 2), odd(0, 99);
    std::string text;
    const size_t size = length(random);
    while (text.size() < size) {
        const size_t roll = odd(random);
        if (roll == 0)
            text += '\'';
        else if (roll == 1)
            text += "\r\n";
        else if (roll == 2)
            text += '\t';
        else if (roll < 6)
            text += static_cast<char>(0xE0 + roll);
        else
            text += kAlphabet[letter(random)];
    }
    return text;
}

// 20,000 strings in 7 languages; the last language has no texts of its own
// and takes them from the first through its source language.
void FillProject(lexmara::TResProject& project, int stringCount) {
    static const char* const kLanguages[] = {"EN", "DE", "CZ", "SK", "PL", "HU", "AT"};
    for (const char* code : kLanguages)
        project.Languages()->Add()->SetTextId(code);
    lexmara::TResLanguageList* languages = project.Languages();
    languages->Items(6)->SetSourceLanguageId(languages->Items(0)->ID());
    std::mt19937 random(20260);
    for (int i = 0; i < stringCount; ++i) {
        lexmara::TResStringItem* item = project.Strings()->Add();
        item->SetTextId("String" + std::to_string(i));
        for (int l = 0; l < 6; ++l) {
            lexmara::TResStringConstItem* translation = item->StringConsts()->Add();
            translation->SetLanguage(languages->Items(l));
            translation->SetValue(RandomText(random));
        }
    }
}

uintmax_t FolderBytes(const fs::path& folder) {
    uintmax_t bytes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        bytes += entry.file_size();
    return bytes;
}

}  // namespace

// The command's road: the constant unit, then one resource unit per language.
static void BM_GenerateUnits(benchmark::State& state) {
    TAlwaysYes answers;
    platform::TDialogService* previous = platform::SetDialogs(&answers);
    std::string pattern = (fs::temp_directory_path() / "units-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    lexmara::TResProject project;
    FillProject(project, static_cast<int>(state.range(0)));
    project.SetOutputDirectory(folder.string());
    for (auto _ : state) {
        project.SaveConstFile();
        for (int l = 0; l < project.Languages()->Count(); ++l)
            project.SaveResFile(project.Languages()->Items(l));
    }
    const uintmax_t bytesPerRound = FolderBytes(folder);
    state.SetBytesProcessed(static_cast<int64_t>(bytesPerRound * state.iterations()));
    state.counters["unit_bytes"] = static_cast<double>(bytesPerRound);
    fs::remove_all(folder);
    platform::SetDialogs(previous);
}
BENCHMARK(BM_GenerateUnits)->Arg(20000)->Unit(benchmark::kMillisecond);
