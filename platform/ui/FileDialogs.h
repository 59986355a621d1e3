#pragma once

// Open and save dialogs as components: set up once, run many times through
// the dialog service. Each keeps the file last chosen and offers it again
// the next time, as the desktop's own dialogs do.
//
//     OpenBmpDialog = new TOpenDialog;
//     OpenBmpDialog->SetFilter("Windows Bitmap (*.bmp)|*.bmp|Any file (*.*)|*.*");
//     OpenBmpDialog->SetAllowMultiSelect(true);
//     if (OpenBmpDialog->Execute()) for (const AnsiString& file : OpenBmpDialog->Files()) ...

#include <vector>

#include "platform/base/Dialogs.h"

namespace platform::ui {

class TOpenDialog {
public:
    TOpenDialog() = default;
    virtual ~TOpenDialog() = default;

    const AnsiString& Filter() const { return FRequest.filter; }
    void SetFilter(const AnsiString& value) { FRequest.filter = value; }
    const AnsiString& DefaultExt() const { return FRequest.defaultExt; }
    void SetDefaultExt(const AnsiString& value) { FRequest.defaultExt = value; }
    const AnsiString& Title() const { return FRequest.title; }
    void SetTitle(const AnsiString& value) { FRequest.title = value; }
    bool AllowMultiSelect() const { return FRequest.allowMultiSelect; }
    void SetAllowMultiSelect(bool value) { FRequest.allowMultiSelect = value; }
    bool FileMustExist() const { return FRequest.fileMustExist; }
    void SetFileMustExist(bool value) { FRequest.fileMustExist = value; }
    bool OverwritePrompt() const { return FRequest.overwritePrompt; }
    void SetOverwritePrompt(bool value) { FRequest.overwritePrompt = value; }

    // False when cancelled; else FileName and Files hold the choice.
    bool Execute();
    // The file chosen last (the first of several).
    const AnsiString& FileName() const { return FFileName; }
    // Every file chosen last, in the order the dialog lists them.
    const std::vector<AnsiString>& Files() const { return FFiles; }

protected:
    explicit TOpenDialog(bool save) { FRequest.save = save; }

private:
    TFileDialogRequest FRequest;
    AnsiString FFileName;
    std::vector<AnsiString> FFiles;
};

class TSaveDialog : public TOpenDialog {
public:
    TSaveDialog() : TOpenDialog(true) {}
};

}  // namespace platform::ui
