/*
 * A page showing one bitmap's identifiers, comment, generate-constant option and data size, with a
 * preview scaled by FZoom inside a scroll box. ShowPicture fills the controls from the bitmap and
 * sizes the paint box. Leaving an edit, pressing Enter or clicking the check box runs
 * ApplyChanges, which writes every field back and then calls OnItemChanged. Escape refills the
 * controls from the bitmap instead. FPreview is set when a bitmap is shown, set again on every
 * paint and released when the page hides.
 */
#include "pixvane/src/fmePicture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "pixvane/src/fmeProject.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/BitmapImage.h"
#include "platform/ui/Edit.h"
#include "platform/ui/PaintBox.h"
#include "platform/ui/ScrollBox.h"

namespace pixvane {

using namespace platform::ui;

TPictureFrame::TPictureFrame(QWidget* parent) : TFrame(parent) {
    setObjectName(QStringLiteral("fmePicture"));
    Panel = new QWidget(this);
    Panel->setFixedHeight(153);
    edTextId = PlaceEdit(Panel, "edTextId", 120, 8, 161);
    edNumberId = PlaceEdit(Panel, "edNumberId", 120, 40, 81);
    edComment = PlaceEdit(Panel, "edComment", 120, 72, 217);
    edBitmapSize = PlaceEdit(Panel, "edBitmapSize", 120, 104, 81, true);
    chbGenIdConst = new QCheckBox(QStringLiteral("&Generate identifier constant"), Panel);
    chbGenIdConst->move(120, 132);
    chbGenIdConst->adjustSize();
    lblTextId = PlaceLabel(Panel, "&Text identifier:", 8, 12, edTextId);
    lblNumberId = PlaceLabel(Panel, "&Number identifier:", 8, 44, edNumberId);
    lblComment = PlaceLabel(Panel, "&Comment:", 8, 76, edComment);
    lblBitmapSize = PlaceLabel(Panel, "Bitmap size:", 8, 108);

    ScrollBox = new TScrollBox(this);
    // The preview keeps the fields' left margin rather than touch the splitter.
    ScrollBox->SetMargins(8, 0, 0, 0);
    PaintBox = new TPaintBox;
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    // A zero size shows nothing until ShowPicture sizes the box for a bitmap.
    PaintBox->resize(0, 0);
    ScrollBox->SetContent(PaintBox);
    PaintBox->SetOnPaint([this](QPainter& canvas) { PaintBoxPaint(canvas); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel);
    // The panel has a fixed height of 153, and the stretch factor gives the scroll box all the
    // remaining height.
    layout->addWidget(ScrollBox, 1);

    // All three edits share one pair of handlers, so leaving any of them, or pressing Enter,
    // stores every field.
    for (TEdit* edit : {edTextId, edNumberId, edComment}) {
        edit->SetOnExit([this] { edTextIdExit(); });
        edit->SetOnKeyPress([this](char& key) { edTextIdKeyPress(key); });
    }
    OnEvent(chbGenIdConst, &QCheckBox::clicked, this, [this] { chbGenIdConstClick(); });
}

void TPictureFrame::ShowPicture(TPrjPicture* picture) {
    FPicture = picture;
    // Before anything can raise: the preview paints the held bitmap even
    // when the fields stop at a size that cannot be built.
    FPreview.SetGraphic(FPicture ? FPicture->Picture()->Graphic() : nullptr);
    if (!FPicture)
        return;
    // The zoom is reset on each show; a 16x16 bitmap gives a 32x32 paint box.
    FZoom = 2;
    edTextId->SetText(FPicture->TextId());
    edNumberId->SetText(std::to_string(FPicture->NumberId()));
    edComment->SetText(FPicture->Comment());
    // If the size cannot be computed and this raises, the check box and paint box keep the
    // previous bitmap's state.
    edBitmapSize->SetText(SizeText(FPicture->BitmapSize()));
    chbGenIdConst->setChecked(FPicture->GenIdConst());
    platform::TPicture* image = FPicture->Picture();
    PaintBox->resize(image->Width() * FZoom, image->Height() * FZoom);
    PaintBox->update();
}

void TPictureFrame::ApplyChanges() {
    if (!FPicture)
        return;
    // On a failure StoreEdit returns focus to the edit and rethrows, so later fields are not
    // stored and OnItemChanged is not called.
    StoreEdit(edTextId, [this] { FPicture->SetTextId(edTextId->Text()); });
    StoreEdit(edNumberId, [this] { FPicture->SetNumberId(platform::StrToInt(edNumberId->Text())); });
    FPicture->SetComment(edComment->Text());
    FPicture->SetGenIdConst(chbGenIdConst->isChecked());
    if (OnItemChanged)
        OnItemChanged(FPicture);
}

void TPictureFrame::PaintBoxPaint(QPainter& canvas) {
    if (!FPicture)
        return;
    platform::TPicture* image = FPicture->Picture();
    // The graphic is set again here because hideEvent may have released it since the last paint.
    FPreview.SetGraphic(image->Graphic());
    FPreview.StretchDraw(canvas, QRect(0, 0, image->Width() * FZoom, image->Height() * FZoom), PaintBox->ClipRect());
}

void TPictureFrame::hideEvent(QHideEvent* event) {
    // Releasing frees the converted image while nothing can be seen; the next paint's SetGraphic
    // restores it.
    FPreview.Release();
    TFrame::hideEvent(event);
}

void TPictureFrame::edTextIdExit() { ApplyChanges(); }

void TPictureFrame::edTextIdKeyPress(char& key) {
    // Enter (13) applies and Escape (27) refills from the held bitmap; both clear the key so the
    // edit does not act on it.
    HandleEditKey(key, [this] { ApplyChanges(); }, [this] { ShowPicture(FPicture); });
}

// A click stores the edits' current texts as well, not just the check box.
void TPictureFrame::chbGenIdConstClick() { ApplyChanges(); }

}  // namespace pixvane
