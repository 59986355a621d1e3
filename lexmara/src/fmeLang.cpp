/*
 * Shows a language list in a virtual list view with a tick box on each row, and lets the user flip
 * a language's FChecked mark with Enter, Space or a double click. The view stores no rows.
 * ShowLanguageList sets the row count, and the view asks ListViewData for each row it draws.
 */
#include "fmeLang.h"

#include <QVBoxLayout>

#include "platform/ui/ImageList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Strings.h"

namespace lexmara {

using namespace platform;
using namespace platform::ui;

TLangFrame::TLangFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LangFrame"));
    // Added in this order so that state image 0 is the empty box and 1 the ticked one, matching
    // StateIndex in ListViewData.
    ImageList = new TImageList(this);
    ImageList->Add(pictures::EmptyCheckBox());
    ImageList->Add(pictures::TickedCheckBox());

    ListView = new TListView(this);
    ListView->SetStateImages(ImageList);
    for (const auto& [caption, width] : {std::pair{"Id", 50}, std::pair{"Description", 200}}) {
        TListColumn* column = ListView->AddColumn();
        column->SetCaption(caption);
        column->SetWidth(width);
    }
    ListView->SetOnData([this](TListItem& item) { ListViewData(item); });
    ListView->SetOnKeyDown([this](TKey& key, Qt::KeyboardModifiers) { ListViewKeyDown(key); });
    ListView->SetOnDblClick([this] { ListViewDblClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListView);
}

void TLangFrame::ShowLanguageList(TResLanguageList* languages) {
    FLanguages = languages;
    // A null list shows no rows.
    const int count = languages ? languages->Count() : 0;
    ListView->SetItemsCount(count);
    ListView->UpdateItems(0, count - 1);
    // The first row is selected so that Enter and Space have a language to flip at once.
    if (count > 0)
        ListView->SetItemIndex(0);
}

void TLangFrame::ToggleSelected() {
    const int index = ListView->ItemIndex();
    // No selection, no list, or a row past the list's end does nothing.
    if (index < 0 || !FLanguages || index >= FLanguages->Count())
        return;
    TResLanguageItem* language = FLanguages->Items(index);
    language->FChecked = !language->FChecked;
    // Only the flipped row is redrawn.
    ListView->UpdateItems(index, index);
}

void TLangFrame::ListViewData(TListItem& item) {
    Assert(FLanguages && item.Index < FLanguages->Count(), "the row's language exists");
    const TResLanguageItem* language = FLanguages->Items(item.Index);
    item.StateIndex = language->FChecked ? 1 : 0;
    item.Caption = language->TextId();
    item.SubItems.push_back(language->DisplayName());
}

void TLangFrame::ListViewKeyDown(TKey& key) {
    // The key goes on to the list: it is not consumed.
    if (key == VK_RETURN || key == VK_SPACE)
        ToggleSelected();
}

void TLangFrame::ListViewDblClick() { ToggleSelected(); }

}  // namespace lexmara
