#pragma once

// Small builders for bitmap projects in tests.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pixvane/src/uProject.h"

namespace testprj {

using Bytes = std::vector<uint8_t>;

// A picture holding a new uncompressed bitmap whose rows, from the top,
// start with the bytes given (a negative height stores them top-down).
inline platform::TPicture* MakePicture(int32_t width, int32_t height, uint16_t bits,
                                       const std::vector<Bytes>& rowsFromTop = {}) {
    auto* picture = new platform::TPicture;
    auto bitmap = std::make_unique<platform::TBitmap>();
    bitmap->NewImage(width, height, bits);
    for (size_t y = 0; y < rowsFromTop.size(); ++y)
        std::memcpy(bitmap->MutableScanLine(static_cast<int32_t>(y)), rowsFromTop[y].data(), rowsFromTop[y].size());
    picture->SetGraphic(std::move(bitmap));
    return picture;
}

inline pixvane::TPrjSection* AddSection(pixvane::TProject& project, const std::string& name,
                                        const std::string& comment = "", bool simple = false) {
    pixvane::TPrjSection* section = project.Sections()->Add();
    section->SetName(name);
    section->SetComment(comment);
    section->SetSimple(simple);
    return section;
}

inline pixvane::TPrjPicture* AddBitmap(pixvane::TPrjSection* section, const std::string& textId, int32_t number,
                                       platform::TPicture* picture = nullptr, bool genIdConst = false) {
    pixvane::TPrjPicture* bitmap = section->Pictures()->Add();
    bitmap->SetTextId(textId);
    bitmap->SetNumberId(number);
    bitmap->SetGenIdConst(genIdConst);
    bitmap->SetPicture(picture ? picture : MakePicture(8, 1, 1, {{0x3C}}));
    return bitmap;
}

// Fixes the unit's date line to "12/15/26 18:30:05" (the C locale's short
// date and long time); undo with SetGeneratorClock(nullptr).
inline void FixDateLine() {
    setenv("LC_ALL", "C", 1);
    pixvane::SetGeneratorClock([] {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 15;
        t.tm_hour = 18;
        t.tm_min = 30;
        t.tm_sec = 5;
        return t;
    });
}

}  // namespace testprj
