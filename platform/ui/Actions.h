#pragma once

// Commands: actions with an execute handler and an update handler. The
// update handlers run each time the event loop is about to wait, so a
// command's enabled state follows the program's state without being pushed.
//
//     auto* actSave = new TAction(ActionList, "&Save Project", 2);
//     actSave->SetOnExecute([this] { actSaveProjectExecute(); });
//     actSave->SetOnUpdate([this](TAction& a) { a.setEnabled(FProject && FProject->Modified()); });
//     fileMenu->addAction(actSave);  toolBar->AddButton(actSave);

#include <QAction>
#include <QObject>

#include <functional>
#include <vector>

#include "platform/base/Exception.h"

namespace platform::ui {

class TActionList;
class TImageList;

class TAction : public QAction {
public:
    // Joins the list; imageIndex -1 for none.
    explicit TAction(TActionList* list, const AnsiString& caption = {}, int imageIndex = -1);
    ~TAction() override;

    AnsiString Caption() const;
    void SetCaption(const AnsiString& value);
    const AnsiString& Category() const { return FCategory; }
    void SetCategory(const AnsiString& value) { FCategory = value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool value) { setEnabled(value); }

    // Runs when the action is triggered (menu, tool bar, trigger()), through the guard.
    void SetOnExecute(std::function<void()> handler) { FOnExecute = std::move(handler); }
    // Runs when the event loop is about to wait, through the guard. One
    // handler may serve several actions: it gets the action it serves.
    void SetOnUpdate(std::function<void(TAction&)> handler) { FOnUpdate = std::move(handler); }
    bool HasUpdateHandler() const { return static_cast<bool>(FOnUpdate); }

    // Runs the update handler now; false when the action has none.
    bool Update();
    // Triggers the action as a user would: only while it is enabled.
    void Execute() { trigger(); }

private:
    friend class TActionList;
    void RefreshIcon();

    TActionList* FList;
    AnsiString FCategory;
    int FImageIndex = -1;
    std::function<void()> FOnExecute;
    std::function<void(TAction&)> FOnUpdate;
};

class TActionList : public QObject {
public:
    explicit TActionList(QObject* parent = nullptr);
    ~TActionList() override;

    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images);
    int Count() const { return static_cast<int>(FActions.size()); }
    TAction* Actions(int index) const { return FActions.at(static_cast<size_t>(index)); }

    // Runs every update handler (the event loop does this when it is about to wait).
    void UpdateActions();

private:
    friend class TAction;
    std::vector<TAction*> FActions;
    TImageList* FImages = nullptr;
    bool FUpdating = false;
};

// Runs the update handlers of every action list of the program, as the
// event loop does when it goes idle (for tests that do not spin the loop).
void UpdateAllActions();

}  // namespace platform::ui
