#pragma once

// The string tool as the program builds it: the main window and its dialogs,
// made once in the program's order, the questions answered from a script.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "lexmara/src/dlgChooseLang.h"
#include "lexmara/src/dlgItemEdit.h"
#include "lexmara/src/dlgPrjOptions.h"
#include "lexmara/src/frmMain.h"
#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ListView.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"
#include "tests/support/TempDir.h"
#include "tests/testmain/GuiTest.h"

namespace lexmara::test {

using platform::AnsiString;

// Runs a command as the menu does: the update handlers have run while the
// program waited for the click, so the command is enabled exactly when its
// menu item is.
inline void Trigger(platform::ui::TAction* action) {
    platform::ui::UpdateAllActions();
    action->trigger();
}

class StringTool : public ::testing::Test {
protected:
    StringTool() {
        platform::SetAnsiCodePage(1250);
        MainForm = new TMainForm;
        ChooseLangDlg = new TChooseLangDlg;
        ItemEditDialog = new TItemEditDialog;
        PrjOptionsDialog = new TPrjOptionsDialog;
        AboutBox = new shared::TAboutBox(shared::LexmaraIcon());
        platform::ui::Application().SetMainForm(MainForm);
        // No template unless a test writes one.
        MainForm->SetTemplateFileName(Dir.File("template.rpr"));
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
    }
    ~StringTool() override {
        platform::ui::Application().SetMainForm(nullptr);
        delete AboutBox;
        delete PrjOptionsDialog;
        delete ItemEditDialog;
        delete ChooseLangDlg;
        delete MainForm;
        AboutBox = nullptr;
        PrjOptionsDialog = nullptr;
        ItemEditDialog = nullptr;
        ChooseLangDlg = nullptr;
        MainForm = nullptr;
    }

    TMainForm& Form() const { return *MainForm; }
    platform::ui::TListView& List() const { return *MainForm->ListView; }
    TResProject* Project() const { return MainForm->Project(); }
    AnsiString Panel() const { return MainForm->StatusBar->PanelText(0); }

    // The texts of a row as the list draws them: the caption, then the sub-items.
    std::vector<AnsiString> Cells(int row) const {
        const platform::ui::TListItem item = List().Item(row);
        std::vector<AnsiString> cells{item.Caption};
        cells.insert(cells.end(), item.SubItems.begin(), item.SubItems.end());
        return cells;
    }
    std::vector<AnsiString> Headers() const {
        std::vector<AnsiString> headers;
        for (int i = 0; i < List().ColumnCount(); ++i)
            headers.push_back(List().Columns(i)->Caption());
        return headers;
    }
    // What the action update handlers make of the state, as the idle loop would.
    bool Enabled(platform::ui::TAction* action) const {
        platform::ui::UpdateAllActions();
        return action->isEnabled();
    }
    void Key(Qt::Key key) { QTest::keyClick(&List(), key); }
    void Select(int row) { List().SetItemIndex(row); }

    // Runs a command as the menu does, with the script as the user of the dialog it shows.
    void RunWithDialog(platform::ui::TAction* action, std::function<void(QWidget*)> user) {
        platform::ui::test::WhenModal(std::move(user));
        Trigger(action);
    }

    testsupport::TempDir Dir;
    platform::TScriptedDialogs Dialogs;
};

}  // namespace lexmara::test
