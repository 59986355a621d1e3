/*
 * Builds each Qt dialog from a request, runs it modally over the active window, and turns the
 * user's choice back into the suite's results. Message boxes give each requested button a Qt role
 * and remember which push button stands for which answer, so the clicked button can be mapped
 * back. Esc, the close box, or a click on no known button gives the request's escape result
 * instead. File dialogs turn the pipe-separated filter, the default extension and the starting
 * folder into Qt options, and return the chosen names as 8-bit file names.
 */
#include "platform/ui/QtDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <map>

#include "platform/ui/Strings.h"

namespace platform::ui {

namespace {

// Any kind without a case here shows no icon.
QMessageBox::Icon IconOf(TMsgDlgType kind) {
    switch (kind) {
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The role decides where Qt places each button; a button without a case here gets ActionRole.
QMessageBox::ButtonRole RoleOf(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes: return QMessageBox::YesRole;
    case TMsgDlgBtn::mbNo: return QMessageBox::NoRole;
    case TMsgDlgBtn::mbOK: return QMessageBox::AcceptRole;
    case TMsgDlgBtn::mbCancel: return QMessageBox::RejectRole;
    }
    return QMessageBox::ActionRole;
}

// A message box whose Esc and close box always answer, even when no button
// stands for the answer (Qt's own box then ignores both).
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set when the box is left by Esc or the close box, so MessageDlg returns the escape result
    // rather than mapping a button.
    bool escaped = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only a bare Esc counts; Esc with modifiers goes on to QMessageBox as usual.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            escaped = true;
            done(0);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        escaped = true;
        event->accept();
        done(0);
    }
};

// Dialogs open over the active window, or with no owner when no window is active.
QWidget* DialogOwner() { return QApplication::activeWindow(); }

}  // namespace

TModalResult TQtDialogs::MessageDlg(const TMessageRequest& request) {
    TMessageBox box(DialogOwner());
    box.setIcon(IconOf(request.kind));
    box.setWindowTitle(ToQString(request.caption.empty() ? AnsiString(CaptionOf(request.kind)) : request.caption));
    // Texts carry file names and error messages: Qt must not take one that
    // happens to hold a tag for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(request.text));
    // Maps each push button added here to its answer; after exec the clicked button is looked up
    // in it.
    std::map<QAbstractButton*, TMsgDlgBtn> answers;
    for (TMsgDlgBtn button : request.buttons) {
        QPushButton* pushButton = box.addButton(QString::fromLatin1(CaptionOf(button)), RoleOf(button));
        answers[pushButton] = button;
        // No default button is set when defaultButton is not among the requested buttons.
        if (button == request.defaultButton)
            box.setDefaultButton(pushButton);
    }
    box.exec();
    // No click at all, or a button not added here, is missing from the map and so counts as
    // escape, as Esc does.
    const auto answer = answers.find(box.clickedButton());
    if (box.escaped || answer == answers.end())
        return request.escapeResult;
    return ModalResultOf(answer->second);
}

// Example: "Bitmaps (*.bmp)|*.bmp;*.dib|All files (*.*)|*.*" gives "Bitmaps (*.bmp *.dib)" and
// "All files (*)"; the descriptions lose their own parentheses and "*.*" becomes "*".
QStringList NameFiltersOf(const AnsiString& filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over description and pattern pairs; a last description without patterns is dropped,
    // and an empty filter yields an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // Qt takes the patterns from the last parentheses, so the description's own go.
        if (description.endsWith(QLatin1Char(')'))) {
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        // Empty pieces left by doubled or trailing semicolons are skipped.
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern.trimmed() == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

bool TQtDialogs::FileDialog(const TFileDialogRequest& request, std::vector<AnsiString>& files) {
    QFileDialog dialog(DialogOwner(), ToQString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save dialog takes any name; an open dialog takes several existing files, one existing
    // file, or any name when fileMustExist is off.
    if (request.save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.allowMultiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt asks before overwriting unless this option is set, so the option is the inverse of
    // overwritePrompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    const QStringList filters = NameFiltersOf(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1; an index out of range selects no filter here and leaves the
        // choice to Qt.
        const int index = request.filterIndex - 1;
        if (index >= 0 && index < filters.size())
            dialog.selectNameFilter(filters[index]);
    }
    // A default extension given as a pattern ("*.bmp") means its extension.
    QString suffix = ToQString(request.defaultExt);
    // Example: "*.bmp" loses "*" and then "." to give "bmp"; a value of only stars and dots
    // becomes empty and sets no suffix.
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (!request.initialDir.empty())
        dialog.setDirectory(ToQString(request.initialDir));
    if (!request.fileName.empty())
        dialog.selectFile(ToQString(request.fileName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // files is changed only after the user accepts, so a cancelled dialog leaves the caller's list
    // as it was.
    files.clear();
    for (const QString& file : dialog.selectedFiles())
        files.push_back(ToAnsiFileName(file));
    // An accepted dialog with no file chosen still reports false.
    return !files.empty();
}

bool TQtDialogs::BrowseForFolder(const TFolderRequest& request, AnsiString& folder) {
    QFileDialog dialog(DialogOwner(), ToQString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!request.initialFolder.empty())
        dialog.setDirectory(ToQString(request.initialFolder));
    // Cancel, or acceptance with nothing selected, leaves folder unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = ToAnsiFileName(dialog.selectedFiles().front());
    return true;
}

}  // namespace platform::ui
