/*
 * Shows a project's options on a fixed-size tabbed dialog and writes them back when it is closed
 * with OK. Execute copies the project's values into the edits with ShowProject, runs the dialog
 * and calls ApplyChanges only on OK. Closing with OK first passes FormCloseQuery. It refuses the
 * close while the number ID base does not parse or a file name does not fit the code page, and it
 * brings the General page forward with the focus on the faulty edit.
 */
#include "dlgPrjOptions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <limits>

#include "platform/base/Dialogs.h"
#include "platform/base/FileNames.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/CodePageInput.h"
#include "platform/ui/Strings.h"

namespace lexmara {

using namespace platform;
using namespace platform::ui;

namespace {

// Places a label at a fixed spot and sizes it to its caption, since the pages have no layouts.
QLabel* Label(QWidget* page, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromLatin1(caption), page);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit* Edit(QWidget* page, int left, int top, int width, int height) {
    auto* edit = new QLineEdit(page);
    edit->setGeometry(left, top, width, height);
    // The texts have no length limit; a line edit's own would cut long ones
    // when they are shown and store them cut on OK.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

}  // namespace

TPrjOptionsDialog::TPrjOptionsDialog(QWidget* parent) : TModalDialog(parent) {
    setObjectName(QStringLiteral("PrjOptionsDialog"));
    SetCaption("Project Options");
    setFont(DialogFont());
    SetFixedClientSize(376, 270);
    SetPosition(TPosition::poMainFormCenter);

    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 8, 361, 225);
    // The pages are created without a parent; addTab makes the tab widget their parent.
    tshGeneral = new QWidget;
    tshLanguages = new QWidget;
    PageControl->addTab(tshGeneral, QStringLiteral("General"));
    PageControl->addTab(tshLanguages, QStringLiteral("Languages"));

    // Created in the tab order.
    lblOutputDirectory = Label(tshGeneral, "&Output directory:", 8, 12);
    edOutputDirectory = Edit(tshGeneral, 112, 8, 201, 21);
    // The "..." button beside the output directory opens a folder browser.
    SpeedButton1 = new QToolButton(tshGeneral);
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setGeometry(320, 8, 23, 22);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);  // a speed button takes no focus
    lblConstFilename = Label(tshGeneral, "Const &filename:", 8, 44);
    edConstFilename = Edit(tshGeneral, 112, 40, 97, 21);
    lblStringIdPrefix = Label(tshGeneral, "&String ID prefix:", 8, 76);
    edStringIdPrefix = Edit(tshGeneral, 112, 72, 97, 21);
    lblPtrIdPrefix = Label(tshGeneral, "&Pointer ID prefix:", 8, 108);
    edPtrIdPrefix = Edit(tshGeneral, 112, 104, 97, 21);
    lblComment = Label(tshGeneral, "&Comment:", 8, 140);
    edComment = Edit(tshGeneral, 112, 136, 201, 21);
    lblNumberIdBase = Label(tshGeneral, "Number ID Base:", 8, 172);
    lblNumberIdBase->setTextFormat(Qt::PlainText);
    edNumberIdBase = Edit(tshGeneral, 112, 168, 97, 21);
    // A buddy makes the label's Alt shortcut move the focus to its edit, for example Alt+O to the
    // output directory.
    lblOutputDirectory->setBuddy(edOutputDirectory);
    lblConstFilename->setBuddy(edConstFilename);
    lblStringIdPrefix->setBuddy(edStringIdPrefix);
    lblPtrIdPrefix->setBuddy(edPtrIdPrefix);
    lblComment->setBuddy(edComment);
    // The texts take only what the code page holds. The two file names take
    // anything and are checked on OK, where the message names the whole name.
    for (QLineEdit* text : {edStringIdPrefix, edPtrIdPrefix, edComment, edNumberIdBase})
        TakeCodePageTextOnly(text);

    // Below the page's visible area, so the page shows empty.
    Button1 = new QPushButton(QStringLiteral("Button1"), tshLanguages);
    Button1->setGeometry(24, 224, 75, 25);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setGeometry(208, 240, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setGeometry(288, 240, 75, 25);
    SetButtonResult(btnOk, mrOk);
    SetButtonResult(btnCancel, mrCancel);
    // Enter closes with OK, which still has to pass FormCloseQuery; Escape cancels.
    SetDefaultButton(btnOk);
    SetCancelButton(btnCancel);

    PageControl->setCurrentWidget(tshGeneral);
    OnEvent(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
}

bool TPrjOptionsDialog::Execute(TResProject* project) {
    ShowProject(project);
    // Cancel or the close box leaves the project untouched.
    if (ShowModal() != mrOk)
        return false;
    ApplyChanges(project);
    return true;
}

void TPrjOptionsDialog::ShowProject(TResProject* project) {
    edComment->setText(ToQString(project->Comment()));
    edPtrIdPrefix->setText(ToQString(project->PtrIdPrefix()));
    edStringIdPrefix->setText(ToQString(project->StringIdPrefix()));
    edConstFilename->setText(ToQString(project->ConstFileName()));
    edOutputDirectory->setText(ToQString(project->OutputDirectory()));
    // The base is shown as a decimal number, the form that StrToInt reads back on OK.
    edNumberIdBase->setText(QString::number(project->Strings()->NumberIdBase()));
}

void TPrjOptionsDialog::ApplyChanges(TResProject* project) {
    project->SetComment(ToAnsi(edComment->text()));
    project->SetPtrIdPrefix(ToAnsi(edPtrIdPrefix->text()));
    project->SetStringIdPrefix(ToAnsi(edStringIdPrefix->text()));
    // File names go through the file-name conversion, and ValidateInput has already checked on OK
    // that each one converts.
    project->SetConstFileName(ToAnsiFileName(edConstFilename->text()));
    project->SetOutputDirectory(ToAnsiFileName(edOutputDirectory->text()));
    // On the OK path, FormCloseQuery has already checked this text with TryStrToInt.
    project->Strings()->SetNumberIdBase(StrToInt(ToAnsi(edNumberIdBase->text())));
}

bool TPrjOptionsDialog::ValidateInput() {
    int32_t base = 0;
    // The base is checked before the file names, so its error is the one shown when both are
    // wrong.
    if (!TryStrToInt(ToAnsi(edNumberIdBase->text()), base)) {
        RefuseInput(edNumberIdBase, "Invalid number identifier.");
        return false;
    }
    // The units are written under these names: one that the code page cannot
    // hold would be written under another.
    for (QLineEdit* edit : {edOutputDirectory, edConstFilename}) {
        try {
            // The conversion's result is dropped: only whether it throws matters, and its message
            // names the offending name.
            ToAnsiFileName(edit->text());
        } catch (const EFileNameError& e) {
            RefuseInput(edit, e.Message());
            return false;
        }
    }
    return true;
}

void TPrjOptionsDialog::RefuseInput(QLineEdit* edit, const AnsiString& message) {
    // The edit can take the focus only while its page is in front.
    PageControl->setCurrentWidget(tshGeneral);
    edit->setFocus();
    ShowError(message);
}

// Only an OK close is validated: Cancel and the close box always close, and a refusal keeps the
// dialog open with the focus on the faulty edit.
void TPrjOptionsDialog::FormCloseQuery(bool& canClose) { canClose = ModalResult() != mrOk || ValidateInput(); }

void TPrjOptionsDialog::SpeedButton1Click() {
    TFolderRequest request;
    request.title = "Ahoj";
    AnsiString folder;
    // A cancelled folder browser leaves the edit as it was.
    if (!Dialogs().BrowseForFolder(request, folder))
        return;
    // Keeps the text before the first NUL character, or all of it when there is none.
    edOutputDirectory->setText(ToQString(folder.substr(0, folder.find('\0'))));
}

}  // namespace lexmara
