#pragma once

// The application object and the one guard that every event handler of the
// suite runs through.

#include <QApplication>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/Exception.h"

namespace platform::ui {

class TQtDialogs;

// The text the error box shows: the message with "." appended when its last
// character sorts after "." (so "Failed" gets one, "Failed." and "Why?" keep theirs).
AnsiString ErrorBoxText(const AnsiString& message);

// The title of a program that sets none: its file's name without the folder,
// cut at the first ".", every letter after the first in lower case.
AnsiString DefaultTitle(const AnsiString& programFile);

// Runs a handler. An exception becomes the application's error box (error
// icon, OK, captioned with the application title); EAbort ends the command
// without a word. Nothing escapes into Qt. True when the handler ran to its
// end, so that a caller asking a handler for an answer can ignore a failed one.
bool Guard(const std::function<void()>& handler);

// Connects a signal to a handler that runs through Guard. The handler takes
// no arguments; context ends the connection when it goes.
template <class Sender, class Signal>
QMetaObject::Connection OnEvent(Sender* sender, Signal signal, QObject* context, std::function<void()> handler) {
    return QObject::connect(sender, signal, context, [handler = std::move(handler)] { Guard(handler); });
}

// The program's application object: create it first in main(). It owns the
// forms made with CreateForm, the first of which is the main window.
//
//     TApplication app(argc, argv);
//     app.Initialize();
//     app.SetTitle("Lexmara");
//     app.CreateForm(MainForm);
//     app.CreateForm(AboutBox);
//     return app.Run();
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Installs the Qt dialogs as the dialog service of the program.
    void Initialize();

    const AnsiString& Title() const { return FTitle; }
    void SetTitle(const AnsiString& value) { FTitle = value; }

    // Creates a form once; forms are freed in the reverse order at exit.
    template <class T, class... Args>
    void CreateForm(T*& reference, Args&&... args) {
        reference = new T(std::forward<Args>(args)...);
        AdoptForm(reference);
    }
    QWidget* MainForm() const { return FMainForm; }
    // For tests that build their windows themselves.
    void SetMainForm(QWidget* form) { FMainForm = form; }
    // Frees the forms made with CreateForm, the last made first.
    void DestroyForms();

    // Shows the main window and runs the message loop until it closes; 0
    // at once when an end signal came before.
    int Run();

    // Ends the program on these signals (a logout, a service manager, a
    // closed terminal) the way closing its main window does: the boxes and
    // dialogs open over it are answered as their close boxes answer them,
    // then the main window is closed, between two events of the message
    // loop. A signal that the program was started with ignored (nohup) stays
    // ignored. Call it before the forms are made, so that a signal that comes
    // while they are made waits for the loop. One that comes in a box of the
    // start, before the message loop runs (no window is shown yet), answers
    // the box and ends the program there: Run then shows nothing and returns,
    // and the forms go as at any end. The errors of such an end (settings
    // that cannot be written) go to standard error, not into a box that
    // would wait for someone to answer it.
    void CloseMainFormOnSignals(std::initializer_list<int> endSignals);

    // The error box for an exception (EAbort shows nothing). Where no modal
    // loop may run, the box is shown once the event being handled has ended.
    void HandleException(std::exception_ptr error);
    void ShowException(const std::exception& error);
    // False inside a paint and inside a TNoModalLoop scope.
    bool ModalLoopAllowed() const { return FNoModalLoops == 0; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    friend class TNoModalLoop;
    void AdoptForm(QWidget* form);
    void CloseForSignal();

    AnsiString FTitle;
    int FNoModalLoops = 0;
    bool FRunning = false;   // the message loop of Run has started
    bool FEndAsked = false;  // by a signal, before that
    bool FEndingForSignal = false;  // its error boxes go to standard error
    QWidget* FMainForm = nullptr;
    std::vector<QWidget*> FForms;
    std::unique_ptr<TQtDialogs> FQtDialogs;
};

// The application object; there is one from the start of main() on.
TApplication& Application();

// Marks a stretch of code in which no modal loop may run, as none may inside
// a paint (a box opened there runs a nested event loop in the middle of the
// paint, and the window comes apart): the errors that the guard catches
// meanwhile are shown after the event has been handled. Every paint event is
// such a stretch already.
class TNoModalLoop {
public:
    TNoModalLoop() { ++Application().FNoModalLoops; }
    ~TNoModalLoop() { --Application().FNoModalLoops; }
    TNoModalLoop(const TNoModalLoop&) = delete;
    TNoModalLoop& operator=(const TNoModalLoop&) = delete;
};

}  // namespace platform::ui
