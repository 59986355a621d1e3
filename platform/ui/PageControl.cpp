/*
 * Pages are empty widgets that the stack owns and appends in order; only the stack's current
 * widget decides which page shows.
 */
#include "platform/ui/PageControl.h"

namespace platform::ui {

TPageControl::TPageControl(QWidget* parent) : QStackedWidget(parent) {}

TTabSheet* TPageControl::AddPage(const AnsiString& name) {
    auto* page = new TTabSheet(this);
    page->setObjectName(QString::fromStdString(name));
    addWidget(page);
    return page;
}

}  // namespace platform::ui
