#pragma once

// A section's page: its name, comment and option, and its totals.

#include <functional>

#include "platform/ui/Frame.h"
#include "pixvane/src/uProject.h"

class QCheckBox;
class QLabel;

namespace platform::ui {
class TEdit;
}

namespace pixvane {

class TSectionFrame : public platform::ui::TFrame {
public:
    explicit TSectionFrame(QWidget* parent = nullptr);

    // Holds the section (none detaches the frame) and fills the controls.
    void ShowSection(TPrjSection* section);
    // Writes the controls back, then reports the section.
    void ApplyChanges();
    TPrjSection* Section() const { return FSection; }

    std::function<void(TPrjSection*)> OnItemChanged;

    QLabel* lblName;
    platform::ui::TEdit* edName;
    QLabel* lblComment;
    platform::ui::TEdit* edComment;
    QLabel* lblBitmapCount;
    platform::ui::TEdit* edBitmapCount;
    QLabel* lblBitmapSize;
    platform::ui::TEdit* edBitmapSize;
    QCheckBox* chbSimple;

private:
    void edNameExit();
    void edNameKeyPress(char& key);
    void chbSimpleClick();

    TPrjSection* FSection = nullptr;
};

}  // namespace pixvane
