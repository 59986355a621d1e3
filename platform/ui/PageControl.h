#pragma once

// Pages of which one shows at a time, switched only by the program: there
// are no tabs for the user.
//
//     tshProject = PageControl->AddPage("tshProject");
//     PageControl->SetActivePage(tshProject);

#include <QStackedWidget>

#include "platform/base/Exception.h"

namespace platform::ui {

using TTabSheet = QWidget;

class TPageControl : public QStackedWidget {
public:
    explicit TPageControl(QWidget* parent = nullptr);

    // A new empty page at the end, named for tests and style sheets.
    TTabSheet* AddPage(const AnsiString& name);
    int PageCount() const { return count(); }
    TTabSheet* Pages(int index) const { return widget(index); }
    TTabSheet* ActivePage() const { return currentWidget(); }
    void SetActivePage(TTabSheet* page) { setCurrentWidget(page); }
};

}  // namespace platform::ui
