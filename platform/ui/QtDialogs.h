#pragma once

// The dialog service of the running programs: Qt's message box, file dialog
// and folder browser behind the suite's one dialog interface.

#include <QString>
#include <QStringList>

#include "platform/base/Dialogs.h"

namespace platform::ui {

class TQtDialogs : public TDialogService {
public:
    TModalResult MessageDlg(const TMessageRequest& request) override;
    bool FileDialog(const TFileDialogRequest& request, std::vector<AnsiString>& files) override;
    bool BrowseForFolder(const TFolderRequest& request, AnsiString& folder) override;
};

// The file dialog's name filters from the "Description (*.x)|*.x|..." form:
// one entry per pair, patterns split at ";" and "*.*" meaning any file.
QStringList NameFiltersOf(const AnsiString& filter);

}  // namespace platform::ui
