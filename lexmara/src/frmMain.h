#pragma once

// The string tool's main window: at most one open string project, its life
// cycle (new, open, save, save as, close with the save question), the project
// commands, and the virtual list of the project's strings.

#include <cstdint>
#include <memory>

#include "platform/base/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Keys.h"
#include "uProject.h"

class QMenu;

namespace platform::ui {
class TAction;
class TActionList;
class TImageList;
class TListView;
class TStatusBar;
class TToolBar;
struct TListItem;
}  // namespace platform::ui

namespace shared {
class TAboutBox;
}

namespace lexmara {

class TChooseLangDlg;
class TItemEditDialog;
class TPrjOptionsDialog;

// What a column of the string list shows: one of these kinds, or a language
// (the column's tag is then the language item's address).
enum TColumnKind : intptr_t { ckRowNumber = 0, ckTextId = 1, ckNumberId = 2, ckFixedId = 3 };

class TMainForm : public platform::ui::TForm {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The open project, or none.
    TResProject* Project() const { return FProject.get(); }

    void UpdateStatusBar();
    void CloseProject();
    void NewProject();
    void OpenProject();
    void SaveProject(bool saveAs);

    // The string list.
    void RefreshList();
    void AddColumn(intptr_t tag);
    void RemoveColumn(const TResLanguageItem* language);

    // New projects start from this file when it exists: "template.rpr"
    // beside the program file unless set otherwise.
    const AnsiString& TemplateFileName() const { return FTemplateFileName; }
    void SetTemplateFileName(const AnsiString& value) { FTemplateFileName = value; }

    platform::ui::TToolBar* ToolBar;
    platform::ui::TListView* ListView;
    platform::ui::TStatusBar* StatusBar;
    platform::ui::TActionList* ActionList;
    platform::ui::TImageList* ImageList;
    platform::TFileDialogRequest OpenPrjDialog;
    platform::TFileDialogRequest SavePrjDialog;

    platform::ui::TAction* actNewProject;
    platform::ui::TAction* actOpenProject;
    platform::ui::TAction* actSaveProject;
    platform::ui::TAction* actSaveProjectAs;
    platform::ui::TAction* actCloseProject;
    platform::ui::TAction* actExitApp;
    platform::ui::TAction* actShowLanguages;
    platform::ui::TAction* actProjectOptions;
    platform::ui::TAction* actProjectRenumberId;
    platform::ui::TAction* actSaveResFiles;

    QMenu* miFile;
    QMenu* miProject;
    QMenu* miHelp;
    QAction* miAbout;

protected:
    void FormCloseQuery(bool& canClose) override;

private:
    void CreateActions();
    void CreateMenu();
    void CreateToolBar();
    void CreateListView();
    void CreateStatusBar();

    // Lets go of the open project, if any, without asking.
    void FreeProject();
    void FillBuiltInLanguages();
    // Asks for the file name; false when the dialog was cancelled.
    bool ExecuteFileDialog(platform::TFileDialogRequest& dialog);
    void RefreshAllRows();

    void actExitAppExecute();
    void actShowLanguagesExecute();
    void actProjectOptionsExecute();
    void actProjectRenumberIdExecute();
    void actSaveResFilesExecute();
    void miAboutClick();
    void actSaveProjectUpdate(platform::ui::TAction& action);
    void actSaveProjectAsUpdate(platform::ui::TAction& action);

    void ListViewData(platform::ui::TListItem& item);
    void ListViewKeyDown(platform::ui::TKey& key);
    void ListViewDblClick();
    void EditSelectedString();

    std::unique_ptr<TResProject> FProject;
    AnsiString FTemplateFileName;
};

// The forms of the program, created once at start in this order and freed at exit.
extern TMainForm* MainForm;
extern TChooseLangDlg* ChooseLangDlg;
extern TItemEditDialog* ItemEditDialog;
extern TPrjOptionsDialog* PrjOptionsDialog;
extern shared::TAboutBox* AboutBox;

}  // namespace lexmara
