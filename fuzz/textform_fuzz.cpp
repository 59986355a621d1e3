// Feeds arbitrary text to the component text form reader, applied to a
// string project. Whatever loads must write out and read back into a fresh
// project without error; after that first round (which fills in what was
// left out, like an empty ResFileName) the text must stay the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/Refusal.h"
#include "lexmara/src/uProject.h"
#include "lexmara/src/uProjectFile.h"
#include "platform/base/CodePage.h"
#include "shared/uTextForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        platform::SetAnsiCodePage(1250);
        lexmara::DescribeProjectClasses();
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lexmara::TResProject project;
    if (!fuzz::Accepted([&] { shared::ReadComponentText(text, project); }))
        return 0;  // refused with a message: fine
    const auto roundTrip = [](const std::string& text) {
        lexmara::TResProject fresh;
        shared::ReadComponentText(text, fresh);  // must not raise
        return shared::ComponentText(fresh);
    };
    const std::string second = roundTrip(shared::ComponentText(project));
    if (roundTrip(second) != second)
        std::abort();
    return 0;
}
