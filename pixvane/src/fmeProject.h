#pragma once

// The project's page: its file, unit name and comment, and the totals.

#include <functional>

#include "platform/ui/Frame.h"
#include "pixvane/src/uProject.h"

class QLabel;

namespace platform::ui {
class TEdit;
}

namespace pixvane {

class TProjectFrame : public platform::ui::TFrame {
public:
    explicit TProjectFrame(QWidget* parent = nullptr);

    // Holds the project (none detaches the frame) and fills the controls.
    void ShowProject(TProject* project);
    // Writes the edits back, then reports the project.
    void ApplyChanges();
    TProject* Project() const { return FProject; }

    std::function<void(TProject*)> OnItemChanged;

    QLabel* lblProjectName;
    platform::ui::TEdit* edProjectName;
    QLabel* lblUnitName;
    platform::ui::TEdit* edUnitName;
    QLabel* lblPas;
    QLabel* lblComment;
    platform::ui::TEdit* edComment;
    QLabel* lblSectionCount;
    platform::ui::TEdit* edSectionCount;
    QLabel* lblBitmapCount;
    platform::ui::TEdit* edBitmapCount;
    QLabel* lblBitmapSize;
    platform::ui::TEdit* edBitmapSize;

private:
    void edUnitNameExit();
    void edUnitNameKeyPress(char& key);

    TProject* FProject = nullptr;
};

// A data size as the frames show it: the number of bytes and " B".
AnsiString SizeText(int64_t bytes);
// A key typed into a frame's edit: Enter writes the edits back, Esc shows the
// item again; both are consumed, other keys pass.
void HandleEditKey(char& key, const std::function<void()>& apply, const std::function<void()>& revert);
// Writes one edit back; a value the item refuses puts the focus back into
// the edit before the error goes on.
void StoreEdit(QWidget* edit, const std::function<void()>& store);

}  // namespace pixvane
