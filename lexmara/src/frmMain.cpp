/*
 * Runs the main window, which holds at most one project and shows its strings in a virtual list.
 * The columns are the fixed ones plus one for each visible language, and menu, toolbar and key
 * commands are routed to the project and the dialogs. The project lives in FProject, and the
 * project commands return early when it is null. CloseProject, which may ask to save, runs before
 * a new or opened project replaces it. A Cancel in that chain throws EAbort, which stops the
 * command that started it. The list asks ListViewData for each row, and each column's tag decides
 * what goes in it.
 */
#include "frmMain.h"

#include <QMenuBar>

#include <string>

#include "dlgChooseLang.h"
#include "dlgItemEdit.h"
#include "dlgPrjOptions.h"
#include "platform/base/FileNames.h"
#include "platform/base/VersionInfo.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Strings.h"
#include "shared/Icons.h"
#include "shared/frmAbout.h"

namespace lexmara {

using namespace platform;
using namespace platform::ui;

// One instance of each dialog, used by the commands below.
TMainForm* MainForm = nullptr;
TChooseLangDlg* ChooseLangDlg = nullptr;
TItemEditDialog* ItemEditDialog = nullptr;
TPrjOptionsDialog* PrjOptionsDialog = nullptr;
shared::TAboutBox* AboutBox = nullptr;

namespace {

// Description and pattern pairs separated by bars: project files first, then any file.
const char* const ProjectFilter = "String resource project (*.rpr)|*.rpr|Any file (*.*)|*.*";
const char* const NotTranslated = "<Not Translated>";

struct TBuiltInLanguage {
    const char* textId;
    bool visible;
};
// A new project made without a template: the languages of the usual targets,
// the first two shown.
const TBuiltInLanguage BuiltInLanguages[] = {
    {"CZ", true}, {"EN", true}, {"DE", false}, {"FR", false}, {"PL", false}, {"RU", false}, {"SK", false},
};

// In the order the pictures are added to ImageList in the constructor, so each value is its image
// index.
enum TPicture { piNewProject, piOpenProject, piSaveProject, piSaveResFiles, piProjectOptions };

}  // namespace

// A program whose folder the code page cannot name has no template.
TMainForm::TMainForm(QWidget* parent)
    : TForm(parent), FTemplateFileName(platform::FileBesideProgram("template.rpr")) {
    setObjectName(QStringLiteral("MainForm"));
    SetCaption("Lexmara");
    setWindowIcon(QIcon(shared::LexmaraIcon()));
    // The column widths are made for the dialogs' font.
    setFont(DialogFont());
    resize(584, 441);

    ImageList = new TImageList(this);
    ImageList->Add(pictures::NewDocument());
    ImageList->Add(pictures::OpenFolder());
    ImageList->Add(pictures::SaveDisk());
    ImageList->Add(pictures::SaveAll());
    ImageList->Add(pictures::Options());

    // The open request accepts only existing files, and the save request asks before overwriting
    // one.
    OpenPrjDialog.filter = ProjectFilter;
    OpenPrjDialog.defaultExt = "rpr";
    OpenPrjDialog.fileMustExist = true;
    SavePrjDialog.save = true;
    SavePrjDialog.filter = ProjectFilter;
    SavePrjDialog.defaultExt = "rpr";
    SavePrjDialog.overwritePrompt = true;

    // The actions come first because the menu and toolbar are built from them; RefreshList runs
    // with no project, so the window starts with the list hidden.
    CreateActions();
    CreateMenu();
    CreateToolBar();
    CreateListView();
    CreateStatusBar();
    RefreshList();
}

// Frees the project without asking to save it.
TMainForm::~TMainForm() { FreeProject(); }

// ---- building the window ----

void TMainForm::CreateActions() {
    ActionList = new TActionList(this);
    ActionList->SetImages(ImageList);
    auto make = [this](const char* name, const char* caption, int picture, const char* category,
                       std::function<void()> onExecute) {
        auto* action = new TAction(ActionList, caption, picture);
        action->setObjectName(QString::fromLatin1(name));
        action->SetCategory(category);
        action->SetOnExecute(std::move(onExecute));
        return action;
    };
    actNewProject = make("actNewProject", "&New Project", piNewProject, "File", [this] { NewProject(); });
    actOpenProject = make("actOpenProject", "&Open Project...", piOpenProject, "File", [this] { OpenProject(); });
    actSaveProject = make("actSaveProject", "&Save Project", piSaveProject, "File", [this] { SaveProject(false); });
    actSaveProjectAs = make("actSaveProjectAs", "Save Project &As...", -1, "File", [this] { SaveProject(true); });
    actCloseProject = make("actCloseProject", "&Close Project", -1, "File", [this] { CloseProject(); });
    actExitApp = make("actExitApp", "&Exit", -1, "File", [this] { actExitAppExecute(); });
    actShowLanguages =
        make("actShowLanguages", "&Show Languages...", -1, "Project", [this] { actShowLanguagesExecute(); });
    actProjectOptions = make("actProjectOptions", "&Project Options...", piProjectOptions, "Project",
                             [this] { actProjectOptionsExecute(); });
    actProjectRenumberId =
        make("actProjectRenumberId", "Sort &number IDs", -1, "Project", [this] { actProjectRenumberIdExecute(); });
    actSaveResFiles = make("actSaveResFiles", "Save &Resource Files...", piSaveResFiles, "Project",
                           [this] { actSaveResFilesExecute(); });

    // Save is enabled only for a modified project, and the other project commands whenever a
    // project is open.
    actSaveProject->SetOnUpdate([this](TAction& action) { actSaveProjectUpdate(action); });
    for (TAction* action : {actShowLanguages, actSaveProjectAs, actCloseProject, actSaveResFiles, actProjectOptions,
                            actProjectRenumberId})
        action->SetOnUpdate([this](TAction& served) { actSaveProjectAsUpdate(served); });
    // Sets the enabled states once at start, before any project exists.
    ActionList->UpdateActions();
}

void TMainForm::CreateMenu() {
    miFile = AddMenu(menuBar(), "&File");
    miFile->setObjectName(QStringLiteral("miFile"));
    miFile->addAction(actNewProject);
    miFile->addAction(actOpenProject);
    miFile->addSeparator();
    miFile->addAction(actSaveProject);
    miFile->addAction(actSaveProjectAs);
    miFile->addAction(actCloseProject);
    miFile->addSeparator();
    miFile->addAction(actExitApp);

    miProject = AddMenu(menuBar(), "&Project");
    miProject->setObjectName(QStringLiteral("miProject"));
    miProject->addAction(actShowLanguages);
    miProject->addAction(actProjectOptions);
    miProject->addSeparator();
    miProject->addAction(actProjectRenumberId);
    miProject->addSeparator();
    miProject->addAction(actSaveResFiles);

    miHelp = AddMenu(menuBar(), "&Help");
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miAbout = AddMenuItem(miHelp, "&About...", [this] { miAboutClick(); });
    miAbout->setObjectName(QStringLiteral("miAbout"));
}

void TMainForm::CreateToolBar() {
    ToolBar = new TToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    addToolBar(Qt::TopToolBarArea, ToolBar);
    ToolBar->AddButton(actOpenProject);
    ToolBar->AddButton(actSaveProject);
    ToolBar->AddSpacer(8);
    ToolBar->AddButton(actSaveResFiles);
}

void TMainForm::CreateListView() {
    ListView = new TListView(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->SetGridLines(true);
    ListView->SetOnData([this](TListItem& item) { ListViewData(item); });
    ListView->SetOnKeyDown([this](TKey& key, Qt::KeyboardModifiers) { ListViewKeyDown(key); });
    ListView->SetOnDblClick([this] { ListViewDblClick(); });
    setCentralWidget(ListView);
}

void TMainForm::CreateStatusBar() {
    StatusBar = new TStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // Panel 0 shows "Modified" while the open project has unsaved changes; UpdateStatusBar writes
    // only that panel.
    StatusBar->AddPanel(80);
    StatusBar->AddPanel(80);
    setStatusBar(StatusBar);
}

// ---- the project's life cycle ----

void TMainForm::UpdateStatusBar() { StatusBar->SetPanelText(0, FProject && FProject->Modified() ? "Modified" : ""); }

void TMainForm::CloseProject() {
    if (!FProject)
        return;
    // Yes saves first and No discards. Cancel, or closing the box (mrCancel), throws EAbort so
    // that the caller stops and the project stays open; a cancelled save dialog aborts the same
    // way.
    if (FProject->Modified()) {
        const TModalResult answer = MessageDlg("Project was modified. Save changes to project file ?",
                                               TMsgDlgType::mtConfirmation,
                                               {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel},
                                               TMsgDlgBtn::mbYes, mrCancel);
        if (answer == mrYes)
            SaveProject(false);
        else if (answer != mrNo)
            throw EAbort();
    }
    // The project is freed before RefreshList, which then hides the list.
    FreeProject();
    RefreshList();
    UpdateStatusBar();
}

void TMainForm::FreeProject() {
    // The list asks the project for rows until it learns there are none.
    ListView->SetItemsCount(0);
    FProject.reset();
}

void TMainForm::NewProject() {
    // A Cancel in the save question aborts here and leaves the open project in place.
    CloseProject();
    Assert(!FProject, "no project is open after it was closed");
    FProject = std::make_unique<TResProject>();
    if (platform::FileExists(FTemplateFileName)) {
        try {
            FProject->LoadFromFile(FTemplateFileName);
        } catch (...) {
            // A broken template must not leave a half-read project behind
            // the error box, with the list hidden and the commands enabled.
            FProject.reset();
            throw;
        }
        // The template's own file name is dropped, so the first save asks for a name instead of
        // writing over the template.
        FProject->ClearFileName();
    } else {
        FillBuiltInLanguages();
    }
    RefreshList();
    UpdateStatusBar();
}

void TMainForm::FillBuiltInLanguages() {
    for (const TBuiltInLanguage& row : BuiltInLanguages) {
        TResLanguageItem* language = FProject->Languages()->Add();
        language->SetTextId(row.textId);
        language->Visible = row.visible;
    }
    // One empty string gives the list a row to select, so Enter, Insert and Down have something to
    // work from.
    FProject->Strings()->Add();
    // The built-in content counts as unchanged, so the status bar stays empty and Save stays
    // disabled.
    FProject->ClearModified();
}

void TMainForm::OpenProject() {
    CloseProject();
    // By now the old project is closed, so a Cancel in the file dialog aborts with no project
    // open.
    if (!ExecuteFileDialog(OpenPrjDialog))
        throw EAbort();
    FProject = std::make_unique<TResProject>();
    try {
        // RefreshList sits inside the try, so a failure while the list is being built is handled
        // the same way.
        FProject->LoadFromFile(OpenPrjDialog.fileName);
        RefreshList();
    } catch (...) {
        // A file that does not load opens nothing, without a word.
        FreeProject();
        RefreshList();
    }
    UpdateStatusBar();
}

void TMainForm::SaveProject(bool saveAs) {
    if (!FProject)
        return;
    if (saveAs || FProject->FileName().empty()) {
        // The save dialog opens on the current name. Cancelling it throws EAbort, which also stops
        // a CloseProject that called this.
        SavePrjDialog.fileName = FProject->FileName();
        if (!ExecuteFileDialog(SavePrjDialog))
            throw EAbort();
        FProject->SaveToFile(SavePrjDialog.fileName);
    } else {
        FProject->SaveToFile(FProject->FileName());
    }
    UpdateStatusBar();
}

bool TMainForm::ExecuteFileDialog(TFileDialogRequest& dialog) {
    std::vector<AnsiString> files;
    // Only the first chosen file is used, and a dialog that returns none counts as cancelled.
    if (!Dialogs().FileDialog(dialog, files) || files.empty())
        return false;
    dialog.fileName = files.front();
    return true;
}

void TMainForm::FormCloseQuery(bool& canClose) {
    // A silent abort here (Cancel in the save question) keeps the window open.
    CloseProject();
}

// ---- the commands ----

void TMainForm::actExitAppExecute() { close(); }

void TMainForm::actShowLanguagesExecute() {
    if (!FProject)
        return;
    TResLanguageList* languages = FProject->Languages();
    // FChecked starts as a copy of Visible, so the dialog opens with the shown columns ticked.
    for (int i = 0; i < languages->Count(); ++i)
        languages->Items(i)->FChecked = languages->Items(i)->Visible;
    ChooseLangDlg->SetCaption("Select visible language columns");
    if (ChooseLangDlg->Execute(languages)) {
        // Only languages whose mark changed touch the columns. A newly ticked one is appended
        // after the existing columns, an unticked one loses its column, and Cancel changes
        // nothing.
        for (int i = 0; i < languages->Count(); ++i) {
            TResLanguageItem* language = languages->Items(i);
            if (language->FChecked && !language->Visible) {
                language->Visible = true;
                AddColumn(reinterpret_cast<intptr_t>(language));
            } else if (!language->FChecked && language->Visible) {
                language->Visible = false;
                RemoveColumn(language);
            }
        }
    }
    UpdateStatusBar();
}

void TMainForm::actProjectOptionsExecute() {
    if (!FProject)
        return;
    PrjOptionsDialog->Execute(FProject.get());
    // The options' setters mark the project: show it at once.
    UpdateStatusBar();
}

void TMainForm::actProjectRenumberIdExecute() {
    if (!FProject)
        return;
    // RenumberIds changes the numbers and the sort moves rows, so every row is redrawn.
    FProject->Strings()->RenumberIds();
    FProject->Strings()->SortByNumberId();
    RefreshAllRows();
}

void TMainForm::actSaveResFilesExecute() {
    if (!FProject)
        return;
    // Numbers are assigned before writing, so the constant file and each language's resource file
    // use the numbers the list shows.
    FProject->Strings()->RenumberIds();
    RefreshAllRows();
    FProject->SaveConstFile();
    TResLanguageList* languages = FProject->Languages();
    // A resource file is written for each language, whether it is visible or not.
    for (int i = 0; i < languages->Count(); ++i)
        FProject->SaveResFile(languages->Items(i));
}

void TMainForm::miAboutClick() { AboutBox->ShowModal(); }

void TMainForm::actSaveProjectUpdate(TAction& action) { action.SetEnabled(FProject && FProject->Modified()); }

void TMainForm::actSaveProjectAsUpdate(TAction& action) { action.SetEnabled(FProject != nullptr); }

// ---- the string list ----

void TMainForm::RefreshList() {
    // With no project the list is emptied and hidden instead of showing old columns.
    if (!FProject) {
        ListView->SetItemsCount(0);
        ListView->hide();
        return;
    }
    // The old columns may name languages of a project already freed: they go
    // before the list learns of rows it could ask for.
    ListView->ClearColumns();
    ListView->SetItemsCount(FProject->Strings()->Count());
    // The fixed kinds are tagged with the ck values and a language column with the address of its
    // TResLanguageItem; AddColumn and ListViewData switch on the tag to tell them apart.
    for (intptr_t kind : {ckRowNumber, ckTextId, ckNumberId, ckFixedId})
        AddColumn(kind);
    TResLanguageList* languages = FProject->Languages();
    for (int i = 0; i < languages->Count(); ++i)
        if (languages->Items(i)->Visible)
            AddColumn(reinterpret_cast<intptr_t>(languages->Items(i)));
    ListView->show();
}

void TMainForm::AddColumn(intptr_t tag) {
    TListColumn* column = ListView->AddColumn();
    column->SetTag(tag);
    // The fixed kinds get their own captions and widths, and any other tag is taken as a language
    // item and captioned with its text ID.
    switch (tag) {
    case ckRowNumber: column->SetWidth(30); break;
    case ckTextId: column->SetCaption("Text ID"); column->SetWidth(160); break;
    case ckNumberId: column->SetCaption("Number ID"); column->SetWidth(64); break;
    case ckFixedId: column->SetCaption("Fixed ID"); column->SetWidth(56); break;
    default:
        column->SetCaption(reinterpret_cast<const TResLanguageItem*>(tag)->TextId());
        column->SetWidth(192);
        break;
    }
}

void TMainForm::RemoveColumn(const TResLanguageItem* language) {
    // Deletes the first column tagged with this language; if there is none, nothing changes.
    for (int i = 0; i < ListView->ColumnCount(); ++i)
        if (ListView->Columns(i)->Tag() == reinterpret_cast<intptr_t>(language)) {
            ListView->DeleteColumn(i);
            return;
        }
}

void TMainForm::RefreshAllRows() { ListView->UpdateItems(0, ListView->ItemsCount() - 1); }

void TMainForm::ListViewData(TListItem& item) {
    // A row index past the string count, or no project, leaves the row empty.
    if (!FProject || item.Index >= FProject->Strings()->Count())
        return;
    const TResStringItem* string = FProject->Strings()->Items(item.Index);
    for (int i = 0; i < ListView->ColumnCount(); ++i) {
        const intptr_t tag = ListView->Columns(i)->Tag();
        switch (tag) {
        // The row-number column fills the caption, so it must be the first column, as RefreshList
        // adds it; the others fill SubItems in column order. The number is the zero-based index,
        // so the first row shows 0.
        case ckRowNumber: item.Caption = std::to_string(item.Index); break;
        case ckTextId: item.SubItems.push_back(string->TextId()); break;
        case ckNumberId: item.SubItems.push_back(std::to_string(string->NumberId())); break;
        case ckFixedId: item.SubItems.push_back(string->FixedId() ? "Yes" : "No"); break;
        default: {
            // Only the string's own translation: the list shows no fallback.
            const auto* language = reinterpret_cast<const TResLanguageItem*>(tag);
            const TResStringConstItem* translation = string->StringConsts()->FindByLanguage(language);
            item.SubItems.push_back(translation ? translation->Value() : AnsiString(NotTranslated));
            break;
        }
        }
    }
}

void TMainForm::ListViewKeyDown(TKey& key) {
    const int selected = ListView->ItemIndex();
    if (!FProject || selected < 0)
        return;
    TResStringList* strings = FProject->Strings();
    switch (key) {
    case VK_RETURN:
        EditSelectedString();
        break;
    case VK_DOWN:
        // Down on the last row appends an empty string, so arrowing past the end grows the list.
        if (selected == strings->Count() - 1) {
            strings->Add();
            ListView->SetItemsCount(strings->Count());
            ListView->UpdateItems(selected, strings->Count() - 1);
        }
        UpdateStatusBar();
        break;
    case VK_INSERT:
        // Insert is given the selected index, and the rows from there to the end are redrawn.
        strings->Insert(selected);
        ListView->SetItemsCount(strings->Count());
        ListView->UpdateItems(selected, strings->Count() - 1);
        break;
    case VK_DELETE:
        // The question defaults to Yes, and closing it counts as No.
        if (MessageDlg("Delete this item ?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                       TMsgDlgBtn::mbYes, mrNo) == mrYes) {
            strings->Delete(selected);
            ListView->SetItemsCount(strings->Count());
            ListView->UpdateItems(selected, strings->Count() - 1);
            UpdateStatusBar();
        }
        break;
    default:
        break;
    }
}

void TMainForm::ListViewDblClick() {
    // A double click with no row selected does nothing.
    if (FProject && ListView->ItemIndex() >= 0)
        EditSelectedString();
}

void TMainForm::EditSelectedString() {
    // The dialog's up-down control can store strings other than the selected one, so every row is
    // redrawn afterwards.
    ItemEditDialog->Execute(FProject.get(), ListView->ItemIndex());
    RefreshAllRows();
    UpdateStatusBar();
}

}  // namespace lexmara
