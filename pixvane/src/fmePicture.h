#pragma once

// A bitmap's page: its identifiers, comment and option, its data size, and
// a preview at twice its size.

#include <functional>

#include "platform/ui/BitmapImage.h"
#include "platform/ui/Frame.h"
#include "pixvane/src/uProject.h"

class QCheckBox;
class QLabel;
class QPainter;

namespace platform::ui {
class TEdit;
class TPaintBox;
class TScrollBox;
}  // namespace platform::ui

namespace pixvane {

class TPictureFrame : public platform::ui::TFrame {
public:
    explicit TPictureFrame(QWidget* parent = nullptr);

    // Holds the bitmap (none detaches the frame), fills the controls and
    // sizes the preview.
    void ShowPicture(TPrjPicture* picture);
    // Writes the controls back, then reports the bitmap.
    void ApplyChanges();
    TPrjPicture* Picture() const { return FPicture; }
    int32_t Zoom() const { return FZoom; }
    // The preview's image of the bitmap, converted on its first paint.
    const platform::ui::TGraphicImage& Preview() const { return FPreview; }

    std::function<void(TPrjPicture*)> OnItemChanged;

    QWidget* Panel;
    QLabel* lblTextId;
    platform::ui::TEdit* edTextId;
    QLabel* lblNumberId;
    platform::ui::TEdit* edNumberId;
    QLabel* lblComment;
    platform::ui::TEdit* edComment;
    QLabel* lblBitmapSize;
    platform::ui::TEdit* edBitmapSize;
    QCheckBox* chbGenIdConst;
    platform::ui::TScrollBox* ScrollBox;
    platform::ui::TPaintBox* PaintBox;

    void PaintBoxPaint(QPainter& canvas);

protected:
    // A hidden preview lets go of its image; the next paint converts again.
    void hideEvent(QHideEvent* event) override;

private:
    void edTextIdExit();
    void edTextIdKeyPress(char& key);
    void chbGenIdConstClick();

    TPrjPicture* FPicture = nullptr;
    int32_t FZoom = 2;
    // Kept from paint to paint, dropped when another bitmap is shown.
    platform::ui::TGraphicImage FPreview;
};

}  // namespace pixvane
