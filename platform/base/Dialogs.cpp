#include "platform/base/Dialogs.h"

namespace platform {

namespace {

// Stands in while no window layer or test has installed a service: a question
// that nobody can answer is a programming error, not a silent "No".
class TNoDialogs : public TDialogService {
public:
    TModalResult MessageDlg(const TMessageRequest& request) override {
        throw Exception("No dialog service to ask: " + request.text);
    }
    bool FileDialog(const TFileDialogRequest&, std::vector<AnsiString>&) override {
        throw Exception("No dialog service for a file dialog");
    }
    bool BrowseForFolder(const TFolderRequest&, AnsiString&) override {
        throw Exception("No dialog service for the folder browser");
    }
};

TNoDialogs gNoDialogs;
TDialogService* gDialogs = &gNoDialogs;

}  // namespace

TModalResult ModalResultOf(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes: return mrYes;
    case TMsgDlgBtn::mbNo: return mrNo;
    case TMsgDlgBtn::mbOK: return mrOk;
    case TMsgDlgBtn::mbCancel: return mrCancel;
    }
    // A value outside the four buttons gives mrNone.
    return mrNone;
}

const char* CaptionOf(TMsgDlgType kind) {
    switch (kind) {
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    }
    return "";
}

const char* CaptionOf(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes: return "&Yes";
    case TMsgDlgBtn::mbNo: return "&No";
    case TMsgDlgBtn::mbOK: return "OK";
    case TMsgDlgBtn::mbCancel: return "Cancel";
    }
    return "";
}

TDialogService& Dialogs() { return *gDialogs; }

TDialogService* SetDialogs(TDialogService* service) {
    TDialogService* previous = gDialogs;
    gDialogs = service ? service : &gNoDialogs;
    return previous == &gNoDialogs ? nullptr : previous;
}

TModalResult MessageDlg(const AnsiString& text, TMsgDlgType kind, const std::vector<TMsgDlgBtn>& buttons,
                        TMsgDlgBtn defaultButton, TModalResult escapeResult) {
    TMessageRequest request;
    request.text = text;
    request.kind = kind;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.escapeResult = escapeResult;
    // The caption stays empty, leaving the dialog to pick the kind's caption.
    return Dialogs().MessageDlg(request);
}

void ShowError(const AnsiString& text) {
    MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, mrOk);
}

// ---- TScriptedDialogs ----

TScriptedDialogs::TScriptedDialogs() : FPrevious(SetDialogs(this)) {}

// Nested scripted services must be destroyed in reverse order of construction, or an older one is
// put back over a newer one still alive.
TScriptedDialogs::~TScriptedDialogs() { SetDialogs(FPrevious); }

TModalResult TScriptedDialogs::MessageDlg(const TMessageRequest& request) {
    // The request is recorded before the queue is checked, so an unexpected question still shows
    // up in messages.
    messages.push_back(request);
    if (messageAnswers.empty())
        throw Exception("Unexpected question: " + request.text);
    const TModalResult answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

bool TScriptedDialogs::FileDialog(const TFileDialogRequest& request, std::vector<AnsiString>& files) {
    fileDialogs.push_back(request);
    if (fileAnswers.empty())
        throw Exception("Unexpected file dialog: " + request.title);
    files = fileAnswers.front();
    fileAnswers.pop_front();
    // An empty answer stands for Cancel: files is set empty and the call returns false.
    return !files.empty();
}

bool TScriptedDialogs::BrowseForFolder(const TFolderRequest& request, AnsiString& folder) {
    folderDialogs.push_back(request);
    if (folderAnswers.empty())
        throw Exception("Unexpected folder browser: " + request.title);
    const std::vector<AnsiString> answer = folderAnswers.front();
    folderAnswers.pop_front();
    // On Cancel the folder argument is left unchanged; otherwise only the answer's first entry is
    // used.
    if (answer.empty())
        return false;
    folder = answer.front();
    return true;
}

}  // namespace platform
