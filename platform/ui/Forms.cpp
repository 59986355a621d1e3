/*
 * Main windows and modal dialogs whose closing first passes a close query run under Guard. In
 * TModalDialog, result buttons, accept, reject, Esc through the cancel button and the close box
 * all go to SetModalResult. While ShowModal's exec runs, SetModalResult calls CloseModal, which
 * asks the query, records the position and ends exec with done. ShowModal places the dialog first:
 * centred once by its position rule, and at its last closing place after that.
 */
#include "platform/ui/Forms.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <functional>

#include "platform/ui/Application.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

namespace {

// Asks a window's close query. A query that raises shows its error and
// keeps the window open.
bool CloseAllowed(const std::function<void(bool&)>& closeQuery) {
    bool canClose = true;
    // The close is allowed only when the query ran without raising and left canClose true; a query
    // that never touches canClose allows it.
    return Guard([&] { closeQuery(canClose); }) && canClose;
}

}  // namespace

QFont DialogFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // The size is set in pixels rather than points, so the height stays 11 pixels at any screen
    // resolution.
    font.setPixelSize(11);
    return font;
}

// ---- TForm ----

TForm::TForm(QWidget* parent) : QMainWindow(parent) {}

AnsiString TForm::Caption() const { return ToAnsi(windowTitle()); }

void TForm::SetCaption(const AnsiString& value) { setWindowTitle(ToQString(value)); }

void TForm::closeEvent(QCloseEvent* event) {
    if (CloseAllowed([this](bool& canClose) { FormCloseQuery(canClose); }))
        event->accept();
    else
        event->ignore();
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // Only a bare F10 opens a menu, and only while no menu has the keyboard; when no menu can
    // open, the key goes to the base class.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier && !MenuHasKeyboard(this) &&
        OpenFirstMenu())
        return;
    QMainWindow::keyPressEvent(event);
}

bool TForm::OpenFirstMenu() {
    // The menu widget need not be a QMenuBar; a hidden bar opens nothing.
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar || !bar->isVisible())
        return false;
    for (QAction* action : bar->actions()) {
        // Picks the first visible, enabled action that has a menu, skipping plain actions on the
        // bar.
        if (action->menu() && action->isVisible() && action->isEnabled()) {
            bar->setActiveAction(action);
            return true;
        }
    }
    return false;
}

// ---- TModalDialog ----

TModalDialog::TModalDialog(QWidget* parent) : QDialog(parent) {
    // These flags give a title, a system menu and a close box, with no minimise or maximise
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

AnsiString TModalDialog::Caption() const { return ToAnsi(windowTitle()); }

void TModalDialog::SetCaption(const AnsiString& value) { setWindowTitle(ToQString(value)); }

void TModalDialog::SetFixedClientSize(int width, int height) {
    // setFixedSize fixes both the minimum and the maximum, so the user cannot resize the dialog.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(width, height);
}

void TModalDialog::SetClientSize(int width, int height) { resize(width, height); }

void TModalDialog::SetButtonResult(QPushButton* button, TModalResult result) {
    // The click goes through SetModalResult, so the close query still decides.
    connect(button, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
}

void TModalDialog::SetDefaultButton(QPushButton* button) {
    // Only one button is default at a time; passing null leaves none.
    if (FDefaultButton)
        FDefaultButton->setDefault(false);
    FDefaultButton = button;
    if (FDefaultButton)
        FDefaultButton->setDefault(true);
}

TModalResult TModalDialog::ShowModal() {
    // Qt would make a focused button the default one; here only the
    // dialog's own default button answers Enter when no button has the focus.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    if (FDefaultButton)
        FDefaultButton->setDefault(true);
    // Reset, so a result left from an earlier showing is not returned again.
    FModalResult = mrNone;
    PlaceBeforeShowing();
    // SetModalResult closes the dialog only while this flag is set, that is, during exec.
    FInModal = true;
    exec();
    FInModal = false;
    return FModalResult;
}

void TModalDialog::PlaceBeforeShowing() {
    // Later showings go back to the place CloseModal recorded.
    if (FPlaced) {
        move(FLastPlace);
        return;
    }
    FPlaced = true;
    QRect over;
    // A window not yet shown has no frame; take the main window's as its size.
    QSize frame(0, 0);
    QWidget* mainForm = Application().MainForm();
    // MainFormCenter with no visible main window, or on the main window itself, falls to the
    // screen branch; Designed leaves over invalid, so the dialog is not moved.
    if (FPosition == TPosition::poMainFormCenter && mainForm && mainForm != this && mainForm->isVisible()) {
        over = mainForm->frameGeometry();
        frame = over.size() - mainForm->size();
    } else if (FPosition != TPosition::poDesigned && QGuiApplication::primaryScreen()) {
        over = QGuiApplication::primaryScreen()->availableGeometry();
    }
    if (over.isValid()) {
        QRect mine(QPoint(0, 0), size() + frame);
        mine.moveCenter(over.center());
        // move places the frame's top-left, which is why mine includes the frame size.
        move(mine.topLeft());
    }
}

void TModalDialog::SetModalResult(TModalResult value) {
    FModalResult = value;
    // mrNone never closes; outside ShowModal the result is only stored.
    if (FInModal && value != mrNone)
        CloseModal();
}

void TModalDialog::CloseModal() {
    if (!CloseAllowed([this](bool& canClose) { FormCloseQuery(canClose); })) {
        // Cleared so that ModalResult does not report a close that did not happen.
        FModalResult = mrNone;
        return;
    }
    // Recorded for PlaceBeforeShowing at the next ShowModal.
    FLastPlace = pos();
    FInModal = false;
    // ShowModal returns FModalResult, not exec's return value.
    QDialog::done(FModalResult);
}

void TModalDialog::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad carries KeypadModifier, so it still counts as plain.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    auto press = [](QPushButton* button) {
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        button->click();
        return true;
    };
    if (plain && event->key() == Qt::Key_Escape) {
        press(FCancelButton);
        // Esc with no usable cancel button does nothing and is not passed on, so QDialog's own Esc
        // handling never runs.
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // When the focus is not on a pressable button, the default button answers.
        if (!press(focused))
            press(FDefaultButton);
        return;
    }
    // QWidget is called, not QDialog, so QDialog's own Enter and Esc handling is bypassed.
    QWidget::keyPressEvent(event);
}

void TModalDialog::closeEvent(QCloseEvent* event) {
    // Closing by the close box is a Cancel that the close query may refuse.
    if (!FInModal) {
        // Outside ShowModal there is no result to give, so the close goes ahead.
        event->accept();
        return;
    }
    event->ignore();
    // The close itself happens, if the query allows it, through CloseModal and done.
    SetModalResult(mrCancel);
}

void TModalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // An exception from FormShow shows its error, and the dialog stays shown.
    Guard([this] { FormShow(); });
}

}  // namespace platform::ui
