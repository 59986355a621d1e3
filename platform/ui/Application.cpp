#include "platform/ui/Application.h"

#include <QSocketNotifier>
#include <QWidget>
#include <QtGlobal>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/QtDialogs.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

AnsiString ErrorBoxText(const AnsiString& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

bool Guard(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        Application().HandleException(std::current_exception());
        return false;
    }
}

namespace {

// The pipe from the signal handler to the message loop. Made once and never
// closed: a signal that comes while the program is ending writes into a pipe
// that nobody reads any more, not into a descriptor that went.
int SignalPipe[2] = {-1, -1};

// All that a handler may safely do: one write, which never blocks (a full
// pipe holds a request already), with errno kept for the code it interrupted.
void OnEndSignal(int) {
    const int interrupted = errno;
    const char request = 1;
    (void)!write(SignalPipe[1], &request, 1);
    errno = interrupted;
}

bool StartedIgnored(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

TApplication& Application() {
    auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance());
    Assert(app != nullptr, "the application object exists");
    return *app;
}

AnsiString DefaultTitle(const AnsiString& programFile) {
    AnsiString name = programFile.substr(programFile.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    return name.empty() ? name : name[0] + LowerCaseAscii(name.substr(1));
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), FTitle(DefaultTitle(ToAnsi(applicationFilePath()))) {}

TApplication::~TApplication() {
    DestroyForms();
    if (FQtDialogs && &Dialogs() == FQtDialogs.get())
        SetDialogs(nullptr);
}

void TApplication::Initialize() {
    // Decided now, so that a code page that the environment names wrongly is
    // said at start, not at the first text.
    AnsiCodePage();
    if (!FQtDialogs)
        FQtDialogs = std::make_unique<TQtDialogs>();
    SetDialogs(FQtDialogs.get());
}

void TApplication::AdoptForm(QWidget* form) {
    FForms.push_back(form);
    if (!FMainForm)
        FMainForm = form;
}

void TApplication::DestroyForms() {
    while (!FForms.empty()) {
        QWidget* form = FForms.back();
        FForms.pop_back();
        if (form == FMainForm)
            FMainForm = nullptr;
        delete form;
    }
}

int TApplication::Run() {
    if (FEndAsked)
        return 0;
    FRunning = true;
    if (FMainForm)
        FMainForm->show();
    return exec();
}

void TApplication::CloseMainFormOnSignals(std::initializer_list<int> endSignals) {
    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("No pipe for the end signals: they end the program at once (%s)", strerror(errno));
        return;
    }
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char requests[64];
        while (read(SignalPipe[0], requests, sizeof requests) > 0) {
        }
        CloseForSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : endSignals)
        if (!StartedIgnored(number))
            sigaction(number, &action, nullptr);
}

void TApplication::CloseForSignal() {
    // The innermost first, as a user would close them. One that stays open
    // (a dialog whose close query refuses) keeps the program running, as it
    // would keep a user from File > Exit; the next signal tries again.
    while (QWidget* modal = activeModalWidget()) {
        modal->close();
        if (activeModalWidget() == modal)
            return;
    }
    // A box of the start (the forms are still being made): there is no
    // window to close yet, and one closed now would still be shown by Run.
    if (!FRunning) {
        FEndAsked = true;
        FEndingForSignal = true;
        return;
    }
    if (FMainForm && FMainForm->close())
        FEndingForSignal = true;
}

void TApplication::HandleException(std::exception_ptr error) {
    if (!ModalLoopAllowed()) {
        QMetaObject::invokeMethod(this, [this, error] { HandleException(error); }, Qt::QueuedConnection);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        qWarning("Unknown exception in an event handler");
    }
}

void TApplication::ShowException(const std::exception& error) {
    const auto* suiteError = dynamic_cast<const Exception*>(&error);
    TMessageRequest request;
    request.text = ErrorBoxText(suiteError ? suiteError->Message() : AnsiString(error.what()));
    request.caption = FTitle;
    request.kind = TMsgDlgType::mtError;
    request.buttons = {TMsgDlgBtn::mbOK};
    request.defaultButton = TMsgDlgBtn::mbOK;
    request.escapeResult = mrOk;
    // Nobody may be there to answer a box of an end that a signal asked for
    // (a logout, a service manager): it would keep the program running.
    if (FEndingForSignal) {
        qWarning("%s", request.text.c_str());
        return;
    }
    try {
        Dialogs().MessageDlg(request);
    } catch (const std::exception& e) {
        // The box itself failed (no dialog service): the message must not be lost.
        qWarning("%s (%s)", request.text.c_str(), e.what());
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    std::optional<TNoModalLoop> painting;
    if (event->type() == QEvent::Paint)
        painting.emplace();
    // The last line of defence: a handler not connected through Guard must
    // still not unwind through Qt's event dispatch.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

}  // namespace platform::ui
