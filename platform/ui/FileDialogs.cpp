/*
 * Execute copies the stored request with the last file name, and keeps the choice only when the
 * service returns at least one file.
 */
#include "platform/ui/FileDialogs.h"

namespace platform::ui {

bool TOpenDialog::Execute() {
    TFileDialogRequest request = FRequest;
    request.fileName = FFileName;
    std::vector<AnsiString> files;
    if (!Dialogs().FileDialog(request, files) || files.empty())
        return false;
    FFiles = std::move(files);
    FFileName = FFiles.front();
    return true;
}

}  // namespace platform::ui
