/*
 * Builds the page that edits one project section and moves values between its controls and the
 * section it holds. ShowSection binds a section and copies its name, comment, totals and option
 * into the controls. ApplyChanges writes the name, comment and option back, then calls
 * OnItemChanged with the section. Leaving either text edit, pressing Enter in one or clicking the
 * check box runs ApplyChanges, while Esc refills the controls from the held section.
 */
#include "pixvane/src/fmeSection.h"

#include <QCheckBox>
#include <QLabel>

#include "pixvane/src/fmeProject.h"
#include "platform/ui/Application.h"
#include "platform/ui/Edit.h"

namespace pixvane {

using namespace platform::ui;

TSectionFrame::TSectionFrame(QWidget* parent) : TFrame(parent) {
    setObjectName(QStringLiteral("fmeSection"));
    edName = PlaceEdit(this, "edName", 120, 8, 161);
    edComment = PlaceEdit(this, "edComment", 120, 40, 217);
    edBitmapCount = PlaceEdit(this, "edBitmapCount", 120, 72, 81, true);
    edBitmapSize = PlaceEdit(this, "edBitmapSize", 120, 104, 81, true);
    chbSimple = new QCheckBox(QStringLiteral("&Function without parameters"), this);
    chbSimple->move(120, 136);
    chbSimple->adjustSize();
    lblName = PlaceLabel(this, "&Section name:", 8, 12, edName);
    lblComment = PlaceLabel(this, "&Comment:", 8, 44, edComment);
    lblBitmapCount = PlaceLabel(this, "Bitmap count:", 8, 76);
    lblBitmapSize = PlaceLabel(this, "Bitmap size:", 8, 108);

    // Both text edits share one exit handler and one key handler, so leaving either edit writes
    // back all three values, not just its own.
    for (TEdit* edit : {edName, edComment}) {
        edit->SetOnExit([this] { edNameExit(); });
        edit->SetOnKeyPress([this](char& key) { edNameKeyPress(key); });
    }
    OnEvent(chbSimple, &QCheckBox::clicked, this, [this] { chbSimpleClick(); });
}

void TSectionFrame::ShowSection(TPrjSection* section) {
    FSection = section;
    if (!FSection)
        return;
    edName->SetText(FSection->Name());
    edComment->SetText(FSection->Comment());
    edBitmapCount->SetText(std::to_string(FSection->GetBitmapCount()));
    edBitmapSize->SetText(SizeText(FSection->GetBitmapSize()));
    chbSimple->setChecked(FSection->Simple());
}

void TSectionFrame::ApplyChanges() {
    if (!FSection)
        return;
    // The name goes through StoreEdit, so a name the section refuses puts the focus back into
    // edName, and the error leaves before the comment, the option and the change report are
    // written.
    StoreEdit(edName, [this] { FSection->SetName(edName->Text()); });
    FSection->SetComment(edComment->Text());
    FSection->SetSimple(chbSimple->isChecked());
    if (OnItemChanged)
        OnItemChanged(FSection);
}

void TSectionFrame::edNameExit() { ApplyChanges(); }

void TSectionFrame::edNameKeyPress(char& key) {
    HandleEditKey(key, [this] { ApplyChanges(); }, [this] { ShowSection(FSection); });
}

void TSectionFrame::chbSimpleClick() { ApplyChanges(); }

}  // namespace pixvane
