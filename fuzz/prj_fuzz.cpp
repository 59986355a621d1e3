// Feeds arbitrary text to the ".prj" reader. Whatever loads must write a
// text that loads again, and from then on writing and loading must agree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/Refusal.h"
#include "pixvane/src/uProject.h"
#include "pixvane/src/uProjectFile.h"
#include "shared/uTextForm.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::string Reloaded(const std::string& text) {
    pixvane::TProject project;
    shared::ReadComponentText(text, project);
    return shared::ComponentText(project);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pixvane::DescribeProjectClasses();
    std::string first;
    if (!fuzz::Accepted([&] {
            pixvane::TProject project;
            shared::ReadComponentText(std::string_view(reinterpret_cast<const char*>(data), size), project);
            project.GetBitmapCount();
            fuzz::Accepted<pixvane::EPrjError>([&] { project.GetBitmapSize(); });
            first = shared::ComponentText(project);
        }))
        return 0;
    // The first reload may still change texts that the code page cannot
    // carry through UTF-16; after it the text must be stable.
    std::string second;
    if (!fuzz::Accepted([&] { second = Reloaded(first); }))
        return 0;
    Check(Reloaded(second) == second);
    return 0;
}
