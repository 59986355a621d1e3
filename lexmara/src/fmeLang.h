#pragma once

// The language chooser's frame: the project's languages in a virtual list,
// each with a tick box that shows and flips its transient FChecked mark.

#include <QWidget>

#include "platform/ui/Keys.h"
#include "uProject.h"

namespace platform::ui {
class TImageList;
class TListView;
struct TListItem;
}  // namespace platform::ui

namespace lexmara {

class TLangFrame : public QWidget {
public:
    explicit TLangFrame(QWidget* parent = nullptr);

    void ShowLanguageList(TResLanguageList* languages);
    // Flips the mark of the selected language.
    void ToggleSelected();

    platform::ui::TListView* ListView;
    platform::ui::TImageList* ImageList;

private:
    void ListViewData(platform::ui::TListItem& item);
    void ListViewKeyDown(platform::ui::TKey& key);
    void ListViewDblClick();

    TResLanguageList* FLanguages = nullptr;
};

}  // namespace lexmara
