/*
 * Keeps each action's update state current without pushing it. An action adds itself to its list's
 * vector when it is made and removes itself when it is destroyed. Each list records itself in a
 * program-wide registry and connects to the main thread's aboutToBlock, so its update handlers run
 * before every wait of the loop. The list's destructor clears the actions' back-pointers before
 * its child actions are deleted.
 */
#include "platform/ui/Actions.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

namespace {
// A function-local static, so the registry exists before the first list is constructed.
std::vector<TActionList*>& AllLists() {
    static std::vector<TActionList*> lists;
    return lists;
}
}  // namespace

// ---- TAction ----

TAction::TAction(TActionList* list, const AnsiString& caption, int imageIndex) : QAction(list), FList(list) {
    FList->FActions.push_back(this);
    SetCaption(caption);
    SetImageIndex(imageIndex);
    // The handler is read at trigger time, so a SetOnExecute call made after construction still
    // takes effect.
    connect(this, &QAction::triggered, this, [this] {
        if (FOnExecute)
            Guard(FOnExecute);
    });
}

TAction::~TAction() {
    if (!FList)
        return;
    auto& actions = FList->FActions;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
}

AnsiString TAction::Caption() const { return ToAnsi(text()); }

void TAction::SetCaption(const AnsiString& value) { setText(ToQString(value)); }

void TAction::SetImageIndex(int value) {
    FImageIndex = value;
    RefreshIcon();
}

void TAction::RefreshIcon() {
    TImageList* images = FList ? FList->Images() : nullptr;
    // Without an image list, or with index -1, the action gets an empty icon.
    setIcon(images && FImageIndex >= 0 ? images->Icon(FImageIndex) : QIcon());
}

bool TAction::Update() {
    if (!FOnUpdate)
        return false;
    Guard([this] { FOnUpdate(*this); });
    return true;
}

// ---- TActionList ----

TActionList::TActionList(QObject* parent) : QObject(parent) {
    AllLists().push_back(this);
    // If there is no dispatcher yet, nothing is connected, and only UpdateAllActions reaches this
    // list.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TActionList::UpdateActions);
}

TActionList::~TActionList() {
    auto& lists = AllLists();
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
    // The actions are children and go with the list; they must not report back.
    for (TAction* action : FActions)
        action->FList = nullptr;
    FActions.clear();
}

void TActionList::SetImages(TImageList* images) {
    FImages = images;
    for (TAction* action : FActions)
        action->RefreshIcon();
}

void TActionList::UpdateActions() {
    // An update handler that raises shows the error box, whose own loop goes
    // idle too: do not run the handlers again from inside it.
    if (FUpdating)
        return;
    FUpdating = true;
    // The loop runs over a copy, so a handler that adds actions does not change the vector being
    // iterated.
    const std::vector<TAction*> actions = FActions;
    for (TAction* action : actions)
        action->Update();
    // Update runs each handler through Guard, which lets nothing escape, so this reset is always
    // reached.
    FUpdating = false;
}

void UpdateAllActions() {
    // A copy, so that a handler which makes or frees a list does not change the registry during
    // the loop.
    const std::vector<TActionList*> lists = AllLists();
    for (TActionList* list : lists)
        list->UpdateActions();
}

}  // namespace platform::ui
