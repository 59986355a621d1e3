#pragma once

// Forms: the main window base with its close query, and the modal dialog
// base with modal results, default and cancel buttons and the placement rule
// (centred over the main window the first time, its last place afterwards).

#include <QDialog>
#include <QFont>
#include <QMainWindow>
#include <QPoint>

#include <map>

#include "platform/base/Dialogs.h"
#include "platform/base/Exception.h"

class QPushButton;

namespace platform::ui {

// The font the dialogs are laid out for: a sans serif of character height 11 pixels.
QFont DialogFont();

// A main window. Closing it in any way asks FormCloseQuery first; an
// exception there (EAbort too) keeps the window open.
class TForm : public QMainWindow {
public:
    explicit TForm(QWidget* parent = nullptr);

    AnsiString Caption() const;
    void SetCaption(const AnsiString& value);

protected:
    virtual void FormCloseQuery(bool& canClose) {}
    void closeEvent(QCloseEvent* event) override;
    // F10 opens the menu bar's first menu, where the keys then go.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OpenFirstMenu();
};

enum class TPosition {
    poDesigned,        // where the form says, or where the window system puts it
    poMainFormCenter,  // centred over the main window the first time it is shown
    poScreenCenter,    // centred on the screen the first time it is shown
};

// A dialog shown modally with ShowModal. Buttons given a modal result close
// it with that result (after FormCloseQuery agrees); Enter presses the
// focused button, else the default button; Esc presses the cancel button;
// the close box closes with mrCancel.
class TModalDialog : public QDialog {
public:
    explicit TModalDialog(QWidget* parent = nullptr);

    AnsiString Caption() const;
    void SetCaption(const AnsiString& value);
    // A dialog border: fixed client size, no minimise, maximise or resizing.
    void SetFixedClientSize(int width, int height);
    // A resizable border opening with this client size.
    void SetClientSize(int width, int height);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }

    // Shows the dialog modally and gives the result it closed with.
    TModalResult ShowModal();
    // True while ShowModal runs.
    bool InModal() const { return FInModal; }
    TModalResult ModalResult() const { return FModalResult; }
    // Setting a result other than mrNone while modal closes the dialog when
    // FormCloseQuery lets it; a refused close resets the result to mrNone.
    void SetModalResult(TModalResult value);

    // A button that closes the dialog with this result when clicked.
    void SetButtonResult(QPushButton* button, TModalResult result);
    QPushButton* DefaultButton() const { return FDefaultButton; }
    void SetDefaultButton(QPushButton* button);
    QPushButton* CancelButton() const { return FCancelButton; }
    void SetCancelButton(QPushButton* button) { FCancelButton = button; }

    void accept() override { SetModalResult(mrOk); }
    void reject() override { SetModalResult(mrCancel); }

protected:
    virtual void FormCloseQuery(bool& canClose) {}
    virtual void FormShow() {}

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceBeforeShowing();
    void CloseModal();

    TPosition FPosition = TPosition::poDesigned;
    TModalResult FModalResult = mrNone;
    bool FInModal = false;
    bool FPlaced = false;
    QPoint FLastPlace;
    QPushButton* FDefaultButton = nullptr;
    QPushButton* FCancelButton = nullptr;
};

}  // namespace platform::ui
