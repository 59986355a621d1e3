/*
 * Builds the main window and runs the open project through it. The constructor makes the pictures,
 * actions, menus, tree with its pages and file dialogs in that order, and FormCreate then wires
 * the three frames' change reports to the tree. The form owns the project in FProject: RefreshTree
 * rebuilds the tree from it, UpdateNode and SyncChildren bring one node and its children in line
 * with the model, and ProjectTreeChange shows the page for the selected node. Every change a
 * command makes to the model is followed by an UpdateNode on the affected node. While nodes are
 * rebuilt, FSyncing, raised by TSyncScope, keeps change events and the current-item lookups from
 * reading nodes that may still point at freed items.
 */
#include "pixvane/src/frmMain.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>

#include "pixvane/src/fmePicture.h"
#include "pixvane/src/fmeProject.h"
#include "pixvane/src/fmeSection.h"
#include "platform/base/Dialogs.h"
#include "platform/ui/Accelerators.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Splitter.h"
#include "platform/ui/TreeView.h"
#include "shared/frmAbout.h"

namespace pixvane {

using namespace platform;
using namespace platform::ui;

namespace {

const char* const ProjectFilter = "Bitmap project (*.prj)|*.prj|Any file (*.*)|*.*";
const char* const BitmapFilter = "Windows Bitmap (*.bmp)|*.bmp|Any file (*.*)|*.*";
const char* const PascalFilter = "Pascal file (*.pas)|*.pas|Any file (*.*)|*.*";

// The name of a file without its folder.
AnsiString FileNamePart(const AnsiString& path) {
    // Both separators count, so "a/b\\c.prj" gives "c.prj"; a path with neither is returned whole.
    const size_t slash = path.find_last_of("/\\");
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// A bitmap's identifier from its file: the name before its first ".".
AnsiString IdentifierOfFile(const AnsiString& path) {
    const AnsiString name = FileNamePart(path);
    // With no dot, find returns npos and substr takes the whole name; "dir/logo.small.bmp" gives
    // "logo".
    return name.substr(0, name.find('.'));
}

// Holds the tree's change events back while it lives (see FSyncing).
class TSyncScope {
public:
    // Scopes nest: each one raises the depth by one and its destructor lowers it, so FSyncing
    // stays above zero until the outermost scope ends, also when an exception leaves it.
    explicit TSyncScope(int& depth) : FDepth(depth) { ++FDepth; }
    ~TSyncScope() { --FDepth; }
    TSyncScope(const TSyncScope&) = delete;
    TSyncScope& operator=(const TSyncScope&) = delete;

private:
    int& FDepth;
};

// The pictures of the tree and of the commands, drawn for this program.
QPixmap Blank() {
    // Every picture starts as a 16 by 16 transparent square, so the pixels that are not drawn stay
    // see-through.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void DrawLandscape(QPainter& p, int left, int top, int width, int height) {
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(QColor(0xB8, 0xDC, 0xFF));
    // A rectangle drawn with a pen reaches one pixel past its size, hence width - 1 and height -
    // 1, which keep the frame inside the given box.
    p.drawRect(left, top, width - 1, height - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xC0, 0x20));
    p.drawRect(left + width - 5, top + 2, 3, 3);
    p.setBrush(QColor(0x30, 0x90, 0x30));
    // The hill runs from the bottom left corner up to half the height at a third of the width,
    // dips to three pixels above the bottom at two thirds, and ends at the bottom right corner.
    p.drawPolygon(QPolygon({QPoint(left + 1, top + height - 1), QPoint(left + width / 3, top + height / 2),
                            QPoint(left + width * 2 / 3, top + height - 3), QPoint(left + width - 1, top + height - 1)}));
}

QPixmap ProjectPicture() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setPen(QColor(0x20, 0x20, 0x60));
    p.setBrush(QColor(0x40, 0x60, 0xC0));
    p.drawRect(2, 1, 11, 13);
    p.setBrush(QColor(0xE8, 0xE8, 0xE8));
    p.drawRect(4, 3, 7, 4);
    p.drawLine(4, 10, 11, 10);
    return pixmap;
}

QPixmap SectionPicture() { return pictures::OpenFolder(); }

QPixmap BitmapPicture() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    DrawLandscape(p, 1, 2, 14, 12);
    return pixmap;
}

QPixmap NewBitmapPicture() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    DrawLandscape(p, 0, 0, 12, 11);
    p.setPen(QPen(QColor(0xE0, 0x80, 0x00), 2));
    p.drawLine(12, 9, 12, 15);
    p.drawLine(9, 12, 15, 12);
    return pixmap;
}

QPixmap SaveAsPasPicture() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 10, 13);
    p.setPen(QColor(0x20, 0x40, 0xA0));
    for (int y : {4, 7, 10})
        p.drawLine(4, y, 10, y);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x90, 0x30));
    p.drawPolygon(QPolygon({QPoint(9, 10), QPoint(15, 10), QPoint(12, 15)}));
    return pixmap;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("MainForm"));
    SetCaption("Pixvane");
    resize(584, 432);
    // The order matters: actions take their icons from ActionImageList, the menus and tool bar
    // hold the actions, and the tree uses TreeImageList; FormCreate runs last because it uses the
    // frames made by CreateControls.
    CreateImages();
    CreateActions();
    CreateMenus();
    CreateControls();
    CreateDialogs();
    PreferControlAccelerators(this);
    FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateImages() {
    TreeImageList = new TImageList(this);
    // The order of Add gives the indexes the tree uses: 0 for the project root in RefreshTree, 1
    // for section nodes and 2 for bitmap nodes in the Update*Nodes methods.
    TreeImageList->Add(ProjectPicture());
    TreeImageList->Add(SectionPicture());
    TreeImageList->Add(BitmapPicture());
    ActionImageList = new TImageList(this);
    // The image numbers passed to the actions in CreateActions refer to this order: 0 new, 1 save,
    // 2 new bitmap, 3 save as .pas, 4 open.
    ActionImageList->Add(pictures::NewDocument());
    ActionImageList->Add(pictures::SaveDisk());
    ActionImageList->Add(NewBitmapPicture());
    ActionImageList->Add(SaveAsPasPicture());
    ActionImageList->Add(pictures::OpenFolder());
}

void TMainForm::CreateActions() {
    ActionList = new TActionList(this);
    ActionList->SetImages(ActionImageList);
    auto make = [this](const char* name, const char* caption, const char* category, int image,
                       const QKeySequence& shortcut, std::function<void()> execute) {
        auto* action = new TAction(ActionList, caption, image);
        action->setObjectName(QString::fromLatin1(name));
        action->SetCategory(category);
        action->setShortcut(shortcut);
        action->SetOnExecute(std::move(execute));
        return action;
    };
    actNewProject = make("actNewProject", "&New Project", "File", 0, {}, [this] { NewProject(); });
    actOpenProject = make("actOpenProject", "&Open Project...", "File", 4, Qt::Key_F3, [this] { OpenProject(); });
    actSaveProject = make("actSaveProject", "&Save Project", "File", 1, Qt::CTRL | Qt::Key_S, [this] { SaveProject(); });
    actSaveProjectAs = make("actSaveProjectAs", "S&ave Project as...", "File", -1, {}, [this] { SaveProjectAs(); });
    actExitApp = make("actExitApp", "E&xit", "File", -1, Qt::ALT | Qt::Key_X, [this] { close(); });
    actCloseProject = make("actCloseProject", "&Close Project", "File", -1, {}, [this] { CloseProject(); });
    actNewSection = make("actNewSection", "&New Section", "Project", -1, {}, [this] { actNewSectionExecute(); });
    actNewBitmap = make("actNewBitmap", "New &Bitmap...", "Project", 2, {}, [this] { actNewBitmapExecute(); });
    actDeleteSection = make("actDeleteSection", "&Delete Section", "Project", -1, {}, [this] { actDeleteSectionExecute(); });
    actDeleteBitmap = make("actDeleteBitmap", "D&elete Bitmap", "Project", -1, {}, [this] { actDeleteBitmapExecute(); });
    actSaveAsPas = make("actSaveAsPas", "&Save as .pas File", "Project", 3, {}, [this] { actSaveAsPasExecute(); });

    // Save is enabled only while an open project is marked modified.
    actSaveProject->SetOnUpdate([this](TAction& a) { a.SetEnabled(FProject && FProject->FModified); });
    // The update handlers read the current state: the project commands need an open project, New
    // Bitmap and Delete Section need a current section (a selected bitmap counts through its
    // parent), and Delete Bitmap needs a selected bitmap; while FSyncing is raised, the lookups
    // return nullptr and those commands are disabled.
    auto actCloseProjectUpdate = [this](TAction& a) { a.SetEnabled(FProject != nullptr); };
    auto actDeleteSectionUpdate = [this](TAction& a) { a.SetEnabled(GetCurrentSection() != nullptr); };
    auto actDeleteBitmapUpdate = [this](TAction& a) { a.SetEnabled(GetCurrentPicture() != nullptr); };
    for (TAction* action : {actSaveProjectAs, actCloseProject, actNewSection, actSaveAsPas})
        action->SetOnUpdate(actCloseProjectUpdate);
    for (TAction* action : {actNewBitmap, actDeleteSection})
        action->SetOnUpdate(actDeleteSectionUpdate);
    actDeleteBitmap->SetOnUpdate(actDeleteBitmapUpdate);
}

void TMainForm::CreateMenus() {
    miFile = AddMenu(menuBar(), "&File");
    miFile->addAction(actNewProject);
    miFile->addAction(actOpenProject);
    miFile->addSeparator();
    miFile->addAction(actSaveProject);
    miFile->addAction(actSaveProjectAs);
    miFile->addAction(actCloseProject);
    miFile->addSeparator();
    miFile->addAction(actExitApp);
    miProject = AddMenu(menuBar(), "&Project");
    for (TAction* action : {actNewSection, actNewBitmap, actDeleteSection, actDeleteBitmap, actSaveAsPas})
        miProject->addAction(action);
    miHelp = AddMenu(menuBar(), "&Help");
    miAbout = AddMenuItem(miHelp, "&About...", [this] { miAboutClick(); });

    ToolBar = new TToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setFixedHeight(26);
    ToolBar->AddButton(actOpenProject);
    ToolBar->AddButton(actSaveProject);
    ToolBar->addSeparator();
    ToolBar->AddButton(actNewBitmap);
    ToolBar->addSeparator();
    ToolBar->AddButton(actSaveAsPas);
    addToolBar(ToolBar);
}

void TMainForm::CreateControls() {
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    ProjectTree = new TTreeView(client);
    ProjectTree->setObjectName(QStringLiteral("ProjectTree"));
    ProjectTree->setFixedWidth(233);
    ProjectTree->SetIndent(19);
    ProjectTree->SetImages(TreeImageList);
    ProjectTree->SetOnChange([this](TTreeNode* node) { ProjectTreeChange(node); });
    Splitter = new TSplitter(ProjectTree, client);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    PageControl = new TPageControl(client);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    row->addWidget(ProjectTree);
    row->addWidget(Splitter);
    // Only the page control has a stretch factor, so extra width goes to the pages while the tree
    // keeps its fixed width.
    row->addWidget(PageControl, 1);

    // Each frame fills its own page; tshEmpty has no frame and is shown when there is no project
    // or the selected node is bound to nothing known.
    tshEmpty = PageControl->AddPage("tshEmpty");
    tshProject = PageControl->AddPage("tshProject");
    tshSection = PageControl->AddPage("tshSection");
    tshPicture = PageControl->AddPage("tshPicture");
    fmeProject = new TProjectFrame;
    fmeProject->FillParent(tshProject);
    fmeSection = new TSectionFrame;
    fmeSection->FillParent(tshSection);
    fmePicture = new TPictureFrame;
    fmePicture->FillParent(tshPicture);
}

void TMainForm::CreateDialogs() {
    OpenPrjDialog.SetFilter(ProjectFilter);
    OpenPrjDialog.SetTitle("Open Project");
    SavePrjDialog.SetFilter(ProjectFilter);
    SavePrjDialog.SetDefaultExt("prj");
    SavePrjDialog.SetTitle("Save Project as");
    OpenBmpDialog.SetFilter(BitmapFilter);
    OpenBmpDialog.SetDefaultExt("*.bmp");
    OpenBmpDialog.SetAllowMultiSelect(true);
    OpenBmpDialog.SetFileMustExist(true);
    OpenBmpDialog.SetTitle("New Bitmap");
    SavePasDialog.SetFilter(PascalFilter);
    SavePasDialog.SetDefaultExt("pas");
    SavePasDialog.SetTitle("Save as .pas File");
}

// ---- Life of the window ----

void TMainForm::FormCreate() {
    // A frame's report of a written-back edit refreshes only that item's node, not its children.
    fmeProject->OnItemChanged = [this](TProject* project) { ProjectChanged(project); };
    fmeSection->OnItemChanged = [this](TPrjSection* section) { SectionChanged(section); };
    fmePicture->OnItemChanged = [this](TPrjPicture* picture) { PictureChanged(picture); };
    // No project exists yet, so this hides the tree and the splitter and shows the empty page.
    RefreshTree();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Asked here rather than in a close query, so that the session's end
    // does not wait on the save question.
    bool closed = false;
    // closed becomes true only if FormClose returns without throwing, so a cancelled save question
    // or a dismissed save dialog, which throw EAbort, makes the event be ignored and keeps the
    // window open.
    Guard([&] {
        FormClose();
        closed = true;
    });
    if (closed)
        event->accept();
    else
        event->ignore();
}

void TMainForm::FormClose() { CloseProject(); }

void TMainForm::FormDestroy() {
    // Without a project, no frame is bound and no node is left to clear.
    if (!FProject)
        return;
    // The frames and nodes must not outlive what they show.
    FreeProject();
    // Clearing nodes can raise change events; the scope keeps ProjectTreeChange from binding the
    // frames again to items that were just freed.
    const TSyncScope syncing(FSyncing);
    ProjectTree->ClearNodes();
}

void TMainForm::miAboutClick() {
    // AboutBox is set from outside the window; while it is null, the menu item does nothing.
    if (AboutBox)
        AboutBox->ShowModal();
}

// ---- The project's life ----

void TMainForm::CloseProject() {
    if (!FProject)
        return;
    // An unmodified project is closed without asking.
    if (FProject->FModified) {
        const TModalResult answer = MessageDlg("Save changes to project file ?", TMsgDlgType::mtConfirmation,
                                               {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel},
                                               TMsgDlgBtn::mbYes, mrCancel);
        switch (answer) {
            // Yes saves first; if that save is cancelled in the Save As dialog, EAbort leaves from
            // here and the project stays open.
            case mrYes: SaveProject(); break;
            case mrNo: break;
            // Cancel throws EAbort so that the caller stops as well: NewProject and OpenProject
            // keep the old project, and closing the window is refused.
            case mrCancel: throw EAbort();
            default: Assert(false, "the save question is answered Yes, No or Cancel");
        }
    }
    FreeProject();
    RefreshTree();
}

void TMainForm::FreeProject() {
    // The frames are detached before the project is freed; the section frame's ApplyChanges then
    // finds no section and returns if an edit later loses focus.
    fmeProject->ShowProject(nullptr);
    fmeSection->ShowSection(nullptr);
    fmePicture->ShowPicture(nullptr);
    FProject.reset();
}

void TMainForm::NewProject() {
    // If CloseProject throws EAbort, the old project stays and no new one is made.
    CloseProject();
    FProject = std::make_unique<TProject>();
    RefreshTree();
}

void TMainForm::OpenProject() {
    CloseProject();
    // The old project is already closed at this point, so cancelling the dialog leaves no project
    // open.
    if (!OpenPrjDialog.Execute())
        return;
    FProject = std::make_unique<TProject>();
    try {
        FProject->LoadFromFile(OpenPrjDialog.FileName());
        RefreshTree();
    } catch (...) {
        FreeProject();
        RefreshTree();
        throw;
    }
}

void TMainForm::SaveProject() {
    // A project that was never saved has no file name, so it goes through Save As.
    if (FProject->FFileName.empty())
        SaveProjectAs();
    else
        FProject->SaveToFile(FProject->FFileName);
}

void TMainForm::SaveProjectAs() {
    // Cancelling throws EAbort instead of returning, so a Yes to the save question in CloseProject
    // also stops the close.
    if (!SavePrjDialog.Execute())
        throw EAbort();
    FProject->SaveToFile(SavePrjDialog.FileName());
}

// ---- The tree ----

void TMainForm::RefreshTree() {
    // The scope holds back the tree's change events while the nodes are cleared and rebuilt; the
    // page switch at the end chooses the shown page instead.
    const TSyncScope syncing(FSyncing);
    if (!FProject) {
        ProjectTree->ClearNodes();
        ProjectTree->hide();
        Splitter->hide();
        PageControl->SetActivePage(tshEmpty);
        return;
    }
    // BeginUpdate must be matched by EndUpdate on every path, hence the catch that ends the update
    // and rethrows.
    ProjectTree->BeginUpdate();
    try {
        ProjectTree->ClearNodes();
        // The root starts with empty text; UpdateNode sets it and builds every section and bitmap
        // node below it.
        TTreeNode* root = ProjectTree->AddChildObject(nullptr, "", FProject.get());
        root->SetImageIndex(0);
        UpdateNode(root, true);
    } catch (...) {
        ProjectTree->EndUpdate();
        throw;
    }
    ProjectTree->EndUpdate();
    ProjectTree->show();
    Splitter->show();
    PageControl->SetActivePage(tshProject);
}

void TMainForm::UpdateNode(TTreeNode* node, bool withChildren) {
    // The callers pass the results of lookups that return nullptr when nothing is found; by this
    // point the node must exist.
    Assert(node != nullptr && node->Data() != nullptr, "the node exists and is bound");
    const TSyncScope syncing(FSyncing);
    TPersistent* item = node->Data();
    // The bound item decides the branch: the project node also refills the project page, while
    // section and bitmap nodes only update their text and, if asked, their children.
    if (dynamic_cast<TProject*>(item)) {
        // A project saved as "C:\\img\\icons.prj" shows as "Project [icons.prj]", and an unsaved
        // one as "Project [noname.bpr]".
        node->SetText("Project [" + GetProjectName() + "]");
        if (withChildren)
            UpdateSectionNodes(node);
        fmeProject->ShowProject(FProject.get());
    } else if (auto* section = dynamic_cast<TPrjSection*>(item)) {
        node->SetText(section->GetDisplayName());
        if (withChildren)
            UpdatePictureNodes(node);
    } else if (auto* picture = dynamic_cast<TPrjPicture*>(item)) {
        node->SetText(picture->GetDisplayName());
    }
}

namespace {

// Brings the children of parent in line with the list by position: nodes
// that stay are re-bound in place, nodes left over go, missing ones are added.
template <class List>
void SyncChildren(TTreeView* tree, TTreeNode* parent, const List& list, int imageIndex,
                  const std::function<void(TTreeNode*)>& update) {
    // Children are matched to the list by position, not by item.
    TTreeNode* child = parent->GetFirstChild();
    int i = 0;
    // For example, nodes bound to A, B and C with a list of A and C after B was deleted: the
    // second node is re-bound to C, the third node is deleted, and nothing is added.
    for (; i < list.Count() && child; ++i, child = child->GetNextSibling()) {
        // A node whose item changed is re-bound, and update then rebuilds its text and its own
        // children for the new item.
        if (child->Data() != list.Items(i))
            child->SetData(list.Items(i));
        update(child);
    }
    while (child) {
        // The next sibling is read before Delete so that the walk can go on past the removed node.
        TTreeNode* next = child->GetNextSibling();
        child->Delete();
        child = next;
    }
    // i goes on from where the first loop stopped, so this loop runs only when the list is longer
    // than the existing children.
    for (; i < list.Count(); ++i) {
        TTreeNode* added = tree->AddChildObject(parent, "", list.Items(i));
        added->SetImageIndex(imageIndex);
        update(added);
    }
}

}  // namespace

void TMainForm::UpdateSectionNodes(TTreeNode* parent) {
    // The update passes true, so each section node also rebuilds its bitmap children.
    SyncChildren(ProjectTree, parent, *FProject->Sections(), 1, [this](TTreeNode* n) { UpdateNode(n, true); });
}

void TMainForm::UpdatePictureNodes(TTreeNode* parent) {
    // The parent is a section node here, because UpdateNode calls this only in its section branch.
    auto* section = static_cast<TPrjSection*>(parent->Data());
    SyncChildren(ProjectTree, parent, *section->Pictures(), 2, [this](TTreeNode* n) { UpdateNode(n, true); });
}

// While a project is open, the tree's first node is the project root.
TTreeNode* TMainForm::GetProjectNode() const { return FProject ? ProjectTree->GetFirstNode() : nullptr; }

TTreeNode* TMainForm::FindSectionNode(TPrjSection* section) const {
    TTreeNode* root = GetProjectNode();
    TTreeNode* child = root ? root->GetFirstChild() : nullptr;
    if (!child)
        return nullptr;
    Assert(dynamic_cast<TPrjSection*>(child->Data()) != nullptr, "the root's first child is bound to a section");
    // Only the root's direct children are searched; the result is nullptr if the section has no
    // node yet.
    for (; child; child = child->GetNextSibling())
        if (child->Data() == section)
            return child;
    return nullptr;
}

TTreeNode* TMainForm::FindPictureNode(TPrjPicture* picture) const {
    // A bitmap's node is found through its collection's section: first that section's node, then
    // among that node's children.
    TPrjPictureCollection* list = picture->PictureList();
    TTreeNode* sectionNode = list ? FindSectionNode(list->Section()) : nullptr;
    if (!sectionNode)
        return nullptr;
    for (TTreeNode* child = sectionNode->GetFirstChild(); child; child = child->GetNextSibling())
        if (child->Data() == picture)
            return child;
    return nullptr;
}

TPrjSection* TMainForm::GetCurrentSection() const {
    // While FSyncing is raised, the selection may point at a node bound to a freed item, so no
    // current item is reported.
    TTreeNode* node = FProject && FSyncing == 0 ? ProjectTree->Selected() : nullptr;
    if (!node)
        return nullptr;
    // With a bitmap selected, the current section is the bitmap node's parent, so New Bitmap adds
    // to that section.
    if (dynamic_cast<TPrjPicture*>(node->Data()))
        return node->Parent() ? dynamic_cast<TPrjSection*>(node->Parent()->Data()) : nullptr;
    return dynamic_cast<TPrjSection*>(node->Data());
}

TPrjPicture* TMainForm::GetCurrentPicture() const {
    TTreeNode* node = FProject && FSyncing == 0 ? ProjectTree->Selected() : nullptr;
    return node ? dynamic_cast<TPrjPicture*>(node->Data()) : nullptr;
}

AnsiString TMainForm::GetProjectName() const {
    if (!FProject)
        return {};
    return FProject->FFileName.empty() ? AnsiString("noname.bpr") : FileNamePart(FProject->FFileName);
}

// ---- Sections and bitmaps ----

void TMainForm::actNewSectionExecute() {
    if (!FProject)
        return;
    // The new section gets its node by rebuilding the project node's children; it is then found
    // and selected, which runs ProjectTreeChange and shows its page.
    TPrjSection* section = FProject->Sections()->Add();
    UpdateNode(GetProjectNode(), true);
    TTreeNode* node = FindSectionNode(section);
    node->MakeVisible();
    node->SetSelected(true);
}

void TMainForm::actNewBitmapExecute() {
    TPrjSection* section = GetCurrentSection();
    // Without a current section, or with the dialog cancelled, nothing is imported.
    if (!section || !OpenBmpDialog.Execute())
        return;
    const std::vector<AnsiString> files = OpenBmpDialog.Files();
    for (const AnsiString& file : files) {
        // The picture is added before its file is loaded; if loading fails, it is deleted and the
        // error ends the import, while the files before it stay imported.
        TPrjPicture* picture = section->Pictures()->Add();
        try {
            picture->Picture()->LoadFromFile(file);
            // For example, "icons/arrow.up.bmp" gets the identifier "arrow".
            picture->SetTextId(IdentifierOfFile(file));
        } catch (...) {
            delete picture;
            throw;
        }
        // The section node is rebuilt for each file, so each new bitmap has a node to select
        // before the next file is loaded.
        UpdateNode(FindSectionNode(section), true);
        TTreeNode* node = FindPictureNode(picture);
        node->MakeVisible();
        // Showing the bitmap may report that it has no data block; the
        // import goes on (the tree's change event has its own guard).
        node->SetSelected(true);
    }
}

void TMainForm::actDeleteSectionExecute() {
    TPrjSection* section = GetCurrentSection();
    if (!section)
        return;
    // An empty section is deleted without asking; for a section with bitmaps, any answer but Yes
    // keeps it.
    if (section->Pictures()->Count() > 0 &&
        MessageDlg("Section not empty. Delete anyway ?", TMsgDlgType::mtConfirmation,
                   {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbYes, mrNo) != mrYes)
        return;
    // Both frames are detached before the delete, so neither holds the freed section or one of its
    // bitmaps.
    fmeSection->ShowSection(nullptr);
    fmePicture->ShowPicture(nullptr);
    delete section;
    // The project node's children drop the freed section's node, and the page then follows
    // whatever the tree now has selected.
    UpdateNode(GetProjectNode(), true);
    ShowSelectedPage();
}

void TMainForm::actDeleteBitmapExecute() {
    TPrjPicture* picture = GetCurrentPicture();
    if (!picture)
        return;
    // The section is read before the delete, because the picture cannot be asked for it
    // afterwards.
    TPrjSection* section = picture->PictureList()->Section();
    fmeSection->ShowSection(nullptr);
    fmePicture->ShowPicture(nullptr);
    delete picture;
    UpdateNode(FindSectionNode(section), true);
    ShowSelectedPage();
}

void TMainForm::actSaveAsPasExecute() {
    if (!FProject || !SavePasDialog.Execute())
        return;
    FProject->SaveAsPas(SavePasDialog.FileName());
}

// ---- The pages ----

void TMainForm::ShowSelectedPage() { ProjectTreeChange(ProjectTree->Selected()); }

void TMainForm::ProjectTreeChange(TTreeNode* node) {
    // Events raised during a rebuild are skipped; the code that rebuilt the tree picks the page
    // itself.
    if (FSyncing > 0)
        return;
    TPersistent* item = node ? node->Data() : nullptr;
    if (dynamic_cast<TProject*>(item)) {
        fmeProject->ShowProject(FProject.get());
        PageControl->SetActivePage(tshProject);
    } else if (dynamic_cast<TPrjSection*>(item)) {
        // The frames get their item from the current-item lookups, which read the tree's
        // selection; with FSyncing at zero, those lookups answer.
        fmeSection->ShowSection(GetCurrentSection());
        PageControl->SetActivePage(tshSection);
    } else if (dynamic_cast<TPrjPicture*>(item)) {
        fmePicture->ShowPicture(GetCurrentPicture());
        PageControl->SetActivePage(tshPicture);
    } else {
        // No node, or a node bound to nothing known, shows the empty page.
        PageControl->SetActivePage(tshEmpty);
    }
}

// Passing false refreshes only the node's text, since a page edit never changes the tree's
// children; for the project this also refills the project page.
void TMainForm::ProjectChanged(TProject*) { UpdateNode(GetProjectNode(), false); }

void TMainForm::SectionChanged(TPrjSection* section) { UpdateNode(FindSectionNode(section), false); }

void TMainForm::PictureChanged(TPrjPicture* picture) { UpdateNode(FindPictureNode(picture), false); }

}  // namespace pixvane
