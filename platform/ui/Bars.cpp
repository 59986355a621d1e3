/*
 * Holds helpers for menus, the tool bar and the status bar. Menu item handlers run through Guard.
 * The tool bar is fixed in place and shows only 16-pixel icons. Status bar panels are sunken
 * labels of fixed width, which callers address by the index AddPanel returns.
 */
#include "platform/ui/Bars.h"

#include <QLabel>

#include "platform/ui/Actions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

QMenu* AddMenu(QMenuBar* bar, const AnsiString& caption) { return bar->addMenu(ToQString(caption)); }

QAction* AddMenuItem(QMenu* menu, const AnsiString& caption, std::function<void()> onClick) {
    QAction* item = menu->addAction(ToQString(caption));
    // The item is the connection's context, so the handler goes when the item does.
    QObject::connect(item, &QAction::triggered, item, [onClick = std::move(onClick)] { Guard(onClick); });
    return item;
}

TToolBar::TToolBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QAction* TToolBar::AddButton(TAction* action) {
    // The tool bar shows the action but does not take ownership of it. The same action can also
    // sit in a menu.
    addAction(action);
    return action;
}

QWidget* TToolBar::AddSpacer(int width) {
    auto* gap = new QWidget(this);
    gap->setFixedWidth(width);
    addWidget(gap);
    return gap;
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {}

int TStatusBar::AddPanel(int width) {
    auto* panel = new QLabel(this);
    panel->setFixedWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    addWidget(panel);
    FPanels.push_back(panel);
    // The new panel's position in FPanels, 0 for the first one; PanelText and SetPanelText take
    // this number.
    return PanelCount() - 1;
}

AnsiString TStatusBar::PanelText(int index) const { return ToAnsi(Panel(index)->text()); }

void TStatusBar::SetPanelText(int index, const AnsiString& text) { Panel(index)->setText(ToQString(text)); }

}  // namespace platform::ui
