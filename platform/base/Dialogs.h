#pragma once

// The one door through which the suite asks the user anything: message
// dialogs, the folder browser and the file dialogs. The windows install the
// Qt implementation (platform/ui); tests install a TScriptedDialogs, which
// answers from a script and records every question.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Exception.h"

namespace platform {

enum class TMsgDlgType { mtError, mtInformation, mtConfirmation };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };

// Modal results as the dialogs return them.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The modal result a button gives.
TModalResult ModalResultOf(TMsgDlgBtn button);
// "Error", "Information", "Confirm".
const char* CaptionOf(TMsgDlgType kind);
// "&Yes", "&No", "OK", "Cancel".
const char* CaptionOf(TMsgDlgBtn button);

struct TMessageRequest {
    AnsiString text;
    AnsiString caption;  // empty: the kind's caption; the error box uses the application title
    TMsgDlgType kind = TMsgDlgType::mtInformation;
    std::vector<TMsgDlgBtn> buttons;
    TMsgDlgBtn defaultButton = TMsgDlgBtn::mbOK;
    TModalResult escapeResult = mrCancel;  // what Esc (or closing the box) answers
};

struct TFileDialogRequest {
    bool save = false;
    AnsiString title;
    AnsiString filter;  // "Description (*.ext)|*.ext|Any file (*.*)|*.*"
    int filterIndex = 1;
    AnsiString defaultExt;
    AnsiString initialDir;
    AnsiString fileName;  // preset file name
    bool fileMustExist = false;
    bool overwritePrompt = false;
    bool allowMultiSelect = false;
};

struct TFolderRequest {
    AnsiString title;
    AnsiString initialFolder;
};

class TDialogService {
public:
    virtual ~TDialogService() = default;
    virtual TModalResult MessageDlg(const TMessageRequest& request) = 0;
    // False when cancelled; else the chosen files in the dialog's order.
    virtual bool FileDialog(const TFileDialogRequest& request, std::vector<AnsiString>& files) = 0;
    // False when cancelled; else the chosen folder.
    virtual bool BrowseForFolder(const TFolderRequest& request, AnsiString& folder) = 0;
};

// The service in use. Without one installed every question fails loudly.
TDialogService& Dialogs();
// Installs a service (not owned) and gives back the one it replaces.
TDialogService* SetDialogs(TDialogService* service);

// Convenience wrappers over the service in use.
TModalResult MessageDlg(const AnsiString& text, TMsgDlgType kind, const std::vector<TMsgDlgBtn>& buttons,
                        TMsgDlgBtn defaultButton, TModalResult escapeResult);
// The validation error of the dialogs: kind Error, an OK button.
void ShowError(const AnsiString& text);

// A dialog service for tests: answers from queues and records every question.
class TScriptedDialogs : public TDialogService {
public:
    TScriptedDialogs();  // installs itself
    ~TScriptedDialogs() override;  // puts back the service it replaced

    std::deque<TModalResult> messageAnswers;
    // One entry per file or folder dialog: empty for Cancel, else the files (or the folder).
    std::deque<std::vector<AnsiString>> fileAnswers;
    std::deque<std::vector<AnsiString>> folderAnswers;

    std::vector<TMessageRequest> messages;
    std::vector<TFileDialogRequest> fileDialogs;
    std::vector<TFolderRequest> folderDialogs;

    TModalResult MessageDlg(const TMessageRequest& request) override;
    bool FileDialog(const TFileDialogRequest& request, std::vector<AnsiString>& files) override;
    bool BrowseForFolder(const TFolderRequest& request, AnsiString& folder) override;

private:
    TDialogService* FPrevious;
};

}  // namespace platform
