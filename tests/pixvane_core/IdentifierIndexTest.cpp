/*
 * Runs 20000 random edits on one project: sections and bitmaps are added, deleted, moved and
 * inserted, and names, text ids and numbers are set. Each time a setter is called, it must throw
 * EPrjError exactly when a plain scan of the project finds the value already held by another item.
 * Text ids and section names are scanned project-wide with ASCII case folding, and numbers only
 * within the bitmap's own section. The fixed seed replays the same sequence on every run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pixvane/src/uProject.h"
#include "platform/base/SysUtils.h"

using namespace pixvane;

namespace {

// What a scan of the project finds: whether a setter must refuse the value.
bool TextIdTaken(const TProject& project, const AnsiString& textId) {
    // The scan includes the bitmap being changed, so callers skip it by treating a value equal to
    // the current one as free.
    for (int s = 0; s < project.Sections()->Count(); ++s) {
        const TPrjPictureCollection* pictures = project.Sections()->Items(s)->Pictures();
        for (int p = 0; p < pictures->Count(); ++p)
            if (platform::SameTextAscii(pictures->Items(p)->TextId(), textId))
                return true;
    }
    return false;
}

bool NumberIdTaken(const TPrjPictureCollection& pictures, int32_t numberId) {
    for (int p = 0; p < pictures.Count(); ++p)
        if (pictures.Items(p)->NumberId() == numberId)
            return true;
    return false;
}

bool NameTaken(const TProject& project, const AnsiString& name) {
    for (int s = 0; s < project.Sections()->Count(); ++s)
        if (platform::SameTextAscii(project.Sections()->Items(s)->Name(), name))
            return true;
    return false;
}

// Few names and numbers, so that changes collide often.
const char* const kNames[] = {"", "a", "A", "b", "B", "ab", "Ab", "\xE9", "\xC9", "c"};

class Changes {
public:
    explicit Changes(TProject& project) : FProject(project) {}

    // One change of the project; a setter's refusal must be what the scan
    // predicts, and a refused value must change nothing.
    void RandomChange() {
        TPrjSectionCollection& sections = *FProject.Sections();
        // One step in twelve, or whenever there are no sections, changes the section count: it
        // adds a section while there are fewer than 8, and otherwise deletes a random one.
        if (sections.Count() == 0 || Pick(12) == 0) {
            sections.Count() < 8 ? (void)sections.Add() : delete sections.Items(Pick(sections.Count()));
            return;
        }
        TPrjSection* section = sections.Items(Pick(sections.Count()));
        TPrjPictureCollection& pictures = *section->Pictures();
        const int count = pictures.Count();
        // With no bitmaps, only choices 0 to 2 are drawn, because each of the others needs an
        // existing bitmap.
        switch (Pick(count ? 8 : 3)) {
        case 0: count < 6 ? (void)pictures.Add() : delete pictures.Items(Pick(count)); break;
        case 1: section->SetIndex(Pick(sections.Count())); break;
        case 2: {
            const AnsiString name = kNames[Pick(std::size(kNames))];
            // The equality test is exact, so a change of case only is predicted as refused, since
            // the section's own name then matches.
            const bool refused = name != section->Name() && NameTaken(FProject, name);
            ASSERT_EQ(Refused([&] { section->SetName(name); }), refused) << "Name " << name;
            break;
        }
        case 3: delete pictures.Items(Pick(count)); break;
        case 4: pictures.Items(Pick(count))->SetIndex(Pick(count)); break;
        case 5: pictures.Insert(Pick(count + 1)); break;
        case 6: {
            TPrjPicture* picture = pictures.Items(Pick(count));
            const AnsiString textId = kNames[Pick(std::size(kNames))];
            const bool refused = textId != picture->TextId() && TextIdTaken(FProject, textId);
            const AnsiString before = picture->TextId();
            ASSERT_EQ(Refused([&] { picture->SetTextId(textId); }), refused) << "TextId " << textId;
            ASSERT_EQ(picture->TextId(), refused ? before : textId);
            break;
        }
        case 7: {
            TPrjPicture* picture = pictures.Items(Pick(count));
            // Numbers range over -1 to 3, so collisions within a section are frequent.
            const int32_t numberId = Pick(5) - 1;
            const bool refused = numberId != picture->NumberId() && NumberIdTaken(pictures, numberId);
            ASSERT_EQ(Refused([&] { picture->SetNumberId(numberId); }), refused) << "NumberId " << numberId;
            break;
        }
        }
    }

private:
    // Returns true only when the change throws EPrjError. Any other exception passes through.
    template <class Change>
    static bool Refused(Change change) {
        try {
            change();
            return false;
        } catch (const EPrjError&) {
            return true;
        }
    }

    // The result lies in [0, below). Every caller passes a count that is nonzero at that point.
    int Pick(size_t below) { return static_cast<int>(FRandom() % below); }

    TProject& FProject;
    std::mt19937 FRandom{20261216};
};

}  // namespace

TEST(BitmapIdentifierIndex, RefusesWhatAScanOfTheProjectFinds) {
    TProject project;
    Changes changes(project);
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        changes.RandomChange();
        // An ASSERT inside RandomChange returns only from that call, so the loop stops here
        // instead.
        if (HasFatalFailure())
            return;
    }
}
