#pragma once

// Menus, the tool bar and the status bar, built from actions.
//
//     QMenu* file = AddMenu(menuBar(), "&File");
//     file->addAction(actNewProject);            // caption and picture of the action
//     AddMenuItem(help, "&About...", [this] { miAboutClick(); });
//     auto* toolBar = new TToolBar(this);  addToolBar(toolBar);
//     toolBar->AddButton(actOpenProject);  toolBar->AddSpacer(8);
//     auto* statusBar = new TStatusBar(this);  setStatusBar(statusBar);
//     statusBar->AddPanel(80);  statusBar->SetPanelText(0, "Modified");

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <functional>
#include <vector>

#include "platform/base/Exception.h"

class QLabel;

namespace platform::ui {

class TAction;

QMenu* AddMenu(QMenuBar* bar, const AnsiString& caption);
// A menu item that is no action; its handler runs through the guard.
QAction* AddMenuItem(QMenu* menu, const AnsiString& caption, std::function<void()> onClick);

// A flat tool bar of pictures without captions.
class TToolBar : public QToolBar {
public:
    explicit TToolBar(QWidget* parent = nullptr);
    QAction* AddButton(TAction* action);
    // An empty gap of the given width between buttons.
    QWidget* AddSpacer(int width);
};

// A status bar of panels with fixed widths, from the left.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    int AddPanel(int width);
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    AnsiString PanelText(int index) const;
    void SetPanelText(int index, const AnsiString& text);
    QLabel* Panel(int index) const { return FPanels.at(static_cast<size_t>(index)); }

private:
    std::vector<QLabel*> FPanels;
};

}  // namespace platform::ui
