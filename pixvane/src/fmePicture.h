#pragma once

// A bitmap's page: its identifiers, comment and option, its data size, and
// a preview at twice its size.

#include <functional>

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

private:
    void edTextIdExit();
    void edTextIdKeyPress(char& key);
    void chbGenIdConstClick();

    TPrjPicture* FPicture = nullptr;
    int32_t FZoom = 2;
};

}  // namespace pixvane
