#pragma once

// A multi-line edit over an 8-bit text whose lines may end in CR LF, a lone
// CR or a lone LF (a project file edited by hand or written elsewhere). Qt
// knows one kind of line break only, so the memo remembers the kind of each
// break it was given and follows the user's edits: a text given and read
// back comes back byte for byte, breaks the user did not touch keep their
// kind, and a break typed (or pasted, or put back by undo) is CR LF.
// Like TEdit it takes typed, pasted, dropped and composed text only when the
// code page holds all of it (CodePageInput.h).
//
//     mmText->SetText(translation->Value());
//     translation->SetValue(mmText->Text());

#include <QPlainTextEdit>
#include <QString>

#include <vector>

#include "platform/base/Exception.h"

namespace platform::ui {

class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr);

    AnsiString Text() const;
    void SetText(const AnsiString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // True, having told the user, when the memo takes input and the text
    // holds characters that the code page lacks.
    bool Refuses(const QString& text);
    // The document changed: the breaks in the changed range go, the ones
    // typed there come in as CR LF.
    void DocumentChanged(int position, int removed, int added);

    // One per line break of the document, in order: "\r\n", "\r" or "\n".
    std::vector<QString> FBreaks;
    // The document's text as the breaks describe it.
    QString FShown;
    bool FSetting = false;
};

}  // namespace platform::ui
