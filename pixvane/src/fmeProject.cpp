#include "pixvane/src/fmeProject.h"

#include <QLabel>

#include "platform/ui/Edit.h"
#include "platform/ui/Strings.h"

namespace pixvane {

using namespace platform::ui;

AnsiString SizeText(int64_t bytes) { return std::to_string(bytes) + " B"; }

namespace {

// The project's total as far as its data blocks can be built. A bitmap the
// data block refuses (24 bits per pixel, run-length encoded) must not stop
// the project from showing, or opening a project that holds one would fail
// and lose the user's work: it is counted apart, so that the user can find
// it and delete or replace it. Its own page and the unit still report it.
struct TProjectTotal {
    int64_t Bytes = 0;
    int32_t Refused = 0;  // bitmaps without a data block
};

TProjectTotal ProjectTotal(const TProject& project) {
    TProjectTotal total;
    TPrjSectionCollection* sections = project.Sections();
    for (int i = 0; i < sections->Count(); ++i) {
        TPrjPictureCollection* pictures = sections->Items(i)->Pictures();
        for (int j = 0; j < pictures->Count(); ++j) {
            try {
                total.Bytes += pictures->Items(j)->BitmapSize();
            } catch (const EPrjError&) {
                ++total.Refused;
            }
        }
    }
    return total;
}

// The total in words, for the tool tip: "24 B + 1 invalid bitmap".
AnsiString WholeText(const TProjectTotal& total) {
    AnsiString text = SizeText(total.Bytes);
    if (total.Refused > 0)
        text += " + " + std::to_string(total.Refused) + (total.Refused == 1 ? " invalid bitmap" : " invalid bitmaps");
    return text;
}

// The total as the narrow field shows it, the bytes first and the bitmaps
// left out as a short mark: "24 B + 1?".
AnsiString ShownText(const TProjectTotal& total) {
    AnsiString text = SizeText(total.Bytes);
    if (total.Refused > 0)
        text += " + " + std::to_string(total.Refused) + "?";
    return text;
}

}  // namespace

void StoreEdit(QWidget* edit, const std::function<void()>& store) {
    try {
        store();
    } catch (...) {
        edit->setFocus();
        throw;
    }
}

void HandleEditKey(char& key, const std::function<void()>& apply, const std::function<void()>& revert) {
    if (key == 13) {
        key = 0;
        apply();
    } else if (key == 27) {
        key = 0;
        revert();
    }
}

TProjectFrame::TProjectFrame(QWidget* parent) : TFrame(parent) {
    setObjectName(QStringLiteral("fmeProject"));
    edProjectName = PlaceEdit(this, "edProjectName", 120, 8, 217, true);
    edUnitName = PlaceEdit(this, "edUnitName", 120, 40, 121);
    edComment = PlaceEdit(this, "edComment", 120, 72, 217);
    edSectionCount = PlaceEdit(this, "edSectionCount", 120, 104, 81, true);
    edBitmapCount = PlaceEdit(this, "edBitmapCount", 120, 136, 81, true);
    edBitmapSize = PlaceEdit(this, "edBitmapSize", 120, 168, 81, true);
    lblProjectName = PlaceLabel(this, "&Project name:", 8, 12, edProjectName);
    lblUnitName = PlaceLabel(this, "&Unit name:", 8, 44, edUnitName);
    lblPas = PlaceLabel(this, ".pas", 245, 44);
    lblComment = PlaceLabel(this, "&Comment:", 8, 76, edComment);
    lblSectionCount = PlaceLabel(this, "Number of &sections:", 8, 108, edSectionCount);
    lblBitmapCount = PlaceLabel(this, "Number of &bitmaps:", 8, 140, edBitmapCount);
    lblBitmapSize = PlaceLabel(this, "&Total size:", 8, 172, edBitmapSize);

    // The comment comes last in the tab order, after the totals.
    setTabOrder(edProjectName, edUnitName);
    setTabOrder(edUnitName, edSectionCount);
    setTabOrder(edSectionCount, edBitmapCount);
    setTabOrder(edBitmapCount, edBitmapSize);
    setTabOrder(edBitmapSize, edComment);

    // The project name, read-only as it is, applies the frame like the others.
    for (TEdit* edit : {edProjectName, edUnitName, edComment}) {
        edit->SetOnExit([this] { edUnitNameExit(); });
        edit->SetOnKeyPress([this](char& key) { edUnitNameKeyPress(key); });
    }
}

void TProjectFrame::ShowProject(TProject* project) {
    FProject = project;
    if (!FProject)
        return;
    edProjectName->SetText(FProject->FFileName);
    edUnitName->SetText(FProject->UnitName());
    edComment->SetText(FProject->Comment());
    edSectionCount->SetText(std::to_string(FProject->Sections()->Count()));
    edBitmapCount->SetText(std::to_string(FProject->GetBitmapCount()));
    const TProjectTotal total = ProjectTotal(*FProject);
    edBitmapSize->SetText(ShownText(total));
    edBitmapSize->setToolTip(ToQString(WholeText(total)));
}

void TProjectFrame::ApplyChanges() {
    if (!FProject)
        return;
    FProject->SetUnitName(edUnitName->Text());
    FProject->SetComment(edComment->Text());
    if (OnItemChanged)
        OnItemChanged(FProject);
}

void TProjectFrame::edUnitNameExit() { ApplyChanges(); }

void TProjectFrame::edUnitNameKeyPress(char& key) {
    HandleEditKey(key, [this] { ApplyChanges(); }, [this] { ShowProject(FProject); });
}

}  // namespace pixvane
