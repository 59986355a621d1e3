#pragma once

// The bitmap tool's main window: the open project as a tree of sections and
// bitmaps beside the page that edits the selected item, and the commands of
// the project's life and of its sections and bitmaps.

#include <memory>

#include "pixvane/src/uProject.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PageControl.h"

class QMenu;

namespace platform::ui {
class TAction;
class TActionList;
class TImageList;
class TSplitter;
class TToolBar;
class TTreeNode;
class TTreeView;
}  // namespace platform::ui

namespace shared {
class TAboutBox;
}

namespace pixvane {

class TProjectFrame;
class TSectionFrame;
class TPictureFrame;

class TMainForm : public platform::ui::TForm {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The open project, or none.
    TProject* Project() const { return FProject.get(); }

    platform::ui::TToolBar* ToolBar;
    platform::ui::TTreeView* ProjectTree;
    platform::ui::TSplitter* Splitter;
    platform::ui::TPageControl* PageControl;
    platform::ui::TTabSheet* tshEmpty;
    platform::ui::TTabSheet* tshProject;
    platform::ui::TTabSheet* tshSection;
    platform::ui::TTabSheet* tshPicture;
    TProjectFrame* fmeProject;
    TSectionFrame* fmeSection;
    TPictureFrame* fmePicture;
    platform::ui::TImageList* TreeImageList;
    platform::ui::TImageList* ActionImageList;
    platform::ui::TActionList* ActionList;
    platform::ui::TAction* actNewProject;
    platform::ui::TAction* actOpenProject;
    platform::ui::TAction* actSaveProject;
    platform::ui::TAction* actSaveProjectAs;
    platform::ui::TAction* actExitApp;
    platform::ui::TAction* actCloseProject;
    platform::ui::TAction* actNewSection;
    platform::ui::TAction* actNewBitmap;
    platform::ui::TAction* actDeleteSection;
    platform::ui::TAction* actDeleteBitmap;
    platform::ui::TAction* actSaveAsPas;
    QMenu* miFile;
    QMenu* miProject;
    QMenu* miHelp;
    QAction* miAbout;
    platform::ui::TOpenDialog OpenPrjDialog;
    platform::ui::TSaveDialog SavePrjDialog;
    platform::ui::TOpenDialog OpenBmpDialog;
    platform::ui::TSaveDialog SavePasDialog;

    // Made by the program beside the window; the about menu item shows it.
    shared::TAboutBox* AboutBox = nullptr;

    // The lookups over the tree.
    platform::ui::TTreeNode* GetProjectNode() const;
    platform::ui::TTreeNode* FindSectionNode(TPrjSection* section) const;
    platform::ui::TTreeNode* FindPictureNode(TPrjPicture* picture) const;
    TPrjSection* GetCurrentSection() const;
    TPrjPicture* GetCurrentPicture() const;
    AnsiString GetProjectName() const;

    // Handlers, public so that tests can run them as the platform does.
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void ProjectTreeChange(platform::ui::TTreeNode* node);
    void miAboutClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateImages();
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    void CreateDialogs();

    void NewProject();
    void OpenProject();
    void SaveProject();
    void SaveProjectAs();
    void CloseProject();
    void FreeProject();
    void RefreshTree();
    void UpdateNode(platform::ui::TTreeNode* node, bool withChildren);
    void UpdateSectionNodes(platform::ui::TTreeNode* parent);
    void UpdatePictureNodes(platform::ui::TTreeNode* parent);
    void ShowSelectedPage();

    void actNewSectionExecute();
    void actNewBitmapExecute();
    void actDeleteSectionExecute();
    void actDeleteBitmapExecute();
    void actSaveAsPasExecute();

    void ProjectChanged(TProject* project);
    void SectionChanged(TPrjSection* section);
    void PictureChanged(TPrjPicture* picture);

    std::unique_ptr<TProject> FProject;
    // While the tree is brought in line with the model some of its nodes
    // still stand for freed items: its change events wait until it is done.
    int FSyncing = 0;
};

}  // namespace pixvane
