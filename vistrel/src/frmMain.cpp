#include "vistrel/src/frmMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/base/SyncObjs.h"
#include "platform/base/Thread.h"

namespace vistrel {

using namespace platform;

namespace {

constexpr int InitialClientWidth = 393;
constexpr int InitialClientHeight = 286;

const char* const DriverQuestion = "Virtual device driver 'vistrel.dll' is not installed. Install it now ?";

// The folder of the running program, where the driver lies beside it.
AnsiString ProgramFolder() {
    return QFileInfo(QCoreApplication::applicationFilePath()).absolutePath().toStdString();
}

QIcon ImageListIcon(int index) {
    // Two small pictures drawn here rather than shipped as files.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (index == 0) {  // a camera for the snapshot
        p.fillRect(2, 5, 12, 8, QColor(60, 60, 60));
        p.fillRect(5, 3, 5, 2, QColor(60, 60, 60));
        p.setBrush(QColor(200, 220, 255));
        p.drawEllipse(5, 6, 5, 5);
    } else {  // a gear-like mark for the options
        p.setBrush(QColor(90, 110, 140));
        p.drawEllipse(2, 2, 12, 12);
        p.setBrush(Qt::white);
        p.drawEllipse(6, 6, 4, 4);
    }
    return QIcon(pixmap);
}

// Runs an event handler the way the platform does: no exception escapes
// into Qt; EAbort ends the command silently, any other error is shown.
// (Stands in until the Qt layer's guard is there.)
template <typename F>
void GuardedCall(F&& handler) {
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        try {
            MessageDlg(e.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, mrOk);
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            MessageDlg(e.what(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, mrOk);
        } catch (...) {
        }
    }
}

}  // namespace

// ---- TPaintBox ----

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // moves are reported without a button held, too
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::Draw(const TDibFormat& format, const uint8_t* bits, int32_t zoom) {
    const int width = format.Width * zoom, height = format.Height * zoom;
    if (FPicture.width() != width || FPicture.height() != height)
        FPicture = QImage(width, height, QImage::Format_RGB32);
    DrawDib(format, bits, zoom, reinterpret_cast<uint32_t*>(FPicture.bits()), size_t(FPicture.bytesPerLine() / 4));
    if (!FInPaint) {
        // Shown at once; the paint that follows needs no update of its own.
        FFresh = true;
        repaint();
    }
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (FFresh) {
        FFresh = false;
    } else if (OnPaint) {
        FInPaint = true;
        OnPaint();
        FInPaint = false;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, FPicture);
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(event);
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is a second press to the driver.
    if (OnMouseDown)
        OnMouseDown(event);
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event);
}

// ---- TMainForm ----

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName("MainForm");
    setWindowTitle("Vistrel");
    FClient = new QWidget(this);
    FClient->setFixedSize(InitialClientWidth, InitialClientHeight);
    setCentralWidget(FClient);
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // the border follows the client area
    PaintBox = new TPaintBox(FClient);
    PaintBox->setObjectName("PaintBox");
    PaintBox->setGeometry(0, 0, InitialClientWidth, InitialClientHeight);
    PaintBox->hide();
    PaintBox->OnPaint = [this] { GuardedCall([this] { PaintBoxPaint(); }); };
    auto mouse = [this](void (TMainForm::*handler)(TShiftState, int32_t, int32_t)) {
        return [this, handler](QMouseEvent* e) {
            const QPoint at = e->position().toPoint();
            GuardedCall([&] { (this->*handler)(ShiftStateOf(e->modifiers(), e->buttons()), at.x(), at.y()); });
        };
    };
    PaintBox->OnMouseDown = mouse(&TMainForm::PaintBoxMouseDown);
    PaintBox->OnMouseMove = mouse(&TMainForm::PaintBoxMouseMove);
    PaintBox->OnMouseUp = mouse(&TMainForm::PaintBoxMouseUp);
    CreateActions();
    CreateMenus();
    move(281, 267);
    setFocusPolicy(Qt::StrongFocus);  // no control takes the keys: the window does

    // The watcher's updates reach this thread through the event loop.
    SetWakeMainThread([] {
        QMetaObject::invokeMethod(qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
    FLink.OnUpdateError = [this](std::exception_ptr error) { ShowUpdateError(error); };
    GuardedCall([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    GuardedCall([this] { FormDestroy(); });
    FLink.CloseDisplay();  // also when the settings could not be written
    SetWakeMainThread(nullptr);
}

void TMainForm::CreateActions() {
    actSaveSnapShot = new QAction(ImageListIcon(0), "&Save SnapShot...", this);
    actSaveSnapShot->setObjectName("actSaveSnapShot");
    actSaveSnapShot->setEnabled(false);  // no handler
    actFileExit = new QAction("E&xit", this);
    actFileExit->setObjectName("actFileExit");
    connect(actFileExit, &QAction::triggered, this, &QWidget::close);
    actZoom2x = new QAction("Zoom 2X", this);
    actZoom2x->setObjectName("actZoom2x");
    actZoom2x->setCheckable(true);
    connect(actZoom2x, &QAction::triggered, this, [this] { GuardedCall([this] { actZoom2xExecute(); }); });
    actOptions = new QAction(ImageListIcon(1), "&Options...", this);
    actOptions->setObjectName("actOptions");
    connect(actOptions, &QAction::triggered, this, [this] { GuardedCall([this] { actOptionsExecute(); }); });
    actAbout = new QAction("&About...", this);
    actAbout->setObjectName("actAbout");
    connect(actAbout, &QAction::triggered, this, [this] { GuardedCall([this] { actAboutExecute(); }); });
}

void TMainForm::CreateMenus() {
    miFile = menuBar()->addMenu("&File");
    miFile->setObjectName("miFile");
    miFile->addAction(actSaveSnapShot);
    miFile->addSeparator();
    miFile->addAction(actFileExit);
    miView = menuBar()->addMenu("&View");
    miView->setObjectName("miView");
    miView->addAction(actZoom2x);
    miView->addAction(actOptions);
    miHelp = menuBar()->addMenu("&Help");
    miHelp->setObjectName("miHelp");
    miHelp->addAction(actAbout);
}

void TMainForm::FormCreate() {
    OpenDisplay();
    VddFileName = ProgramFolder() + "/" + "vistrel.dll";
    LoadSettings(FSettings);
    FSettingsLoaded = true;
    actZoom2x->setChecked(FSettings.Zoom == 2);
    FLink.MarkChanged();
    UpdateDisplay(this);
}

void TMainForm::FormDestroy() {
    // Settings that never came from the registry must not replace what is there.
    if (FSettingsLoaded)
        SaveSettings(FSettings);
    CloseDisplay();
}

void TMainForm::FormActivate() {
    // Without the driver's path (start-up failed before it was set) there is
    // nothing to install.
    if (VddFileName.empty() || IsVddInstalled())
        return;
    FAsking = true;
    const TModalResult answer =
        MessageDlg(DriverQuestion, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                   TMsgDlgBtn::mbYes, mrNo);
    FAsking = false;
    if (answer == mrYes)
        InstallVdd();
}

bool TMainForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate && FAsking)
        FOwnReactivation = true;  // the question's own box took the focus
    if (e->type() == QEvent::WindowActivate) {
        if (FOwnReactivation)
            FOwnReactivation = false;
        else
            GuardedCall([this] { FormActivate(); });
    }
    return QMainWindow::event(e);
}

void TMainForm::keyPressEvent(QKeyEvent* e) {
    // The window moves the focus with Tab and Shift+Tab; no code goes out.
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        QMainWindow::keyPressEvent(e);
        return;
    }
    const TShiftState shift = ShiftStateOf(e->modifiers());
    uint16_t vk = VirtualKeyOf(e->key(), e->modifiers());
    GuardedCall([&] { FormKeyDown(vk, shift); });
    const AnsiString chars = CharactersOf(e->key(), e->modifiers(), e->text().toStdU16String());
    for (char c : chars)
        GuardedCall([&] { FormKeyPress(c); });
    QMainWindow::keyPressEvent(e);
}

void TMainForm::FormKeyPress(char& key) {
    PutKey(uint16_t(uint8_t(key)));
}

void TMainForm::FormKeyDown(uint16_t& key, TShiftState shift) {
    if (const std::optional<uint16_t> code = KeyDownCode(key, shift))
        PutKey(*code);
}

void TMainForm::PaintBoxPaint() {
    UpdateDisplay(PaintBox);
}

void TMainForm::PutMouse(TShiftState shift, int32_t x, int32_t y, bool queued) {
    const int32_t zoom = FLink.EffectiveZoom();
    const uint16_t buttons = MouseButtonState(shift);
    const uint16_t sx = ScreenCoordinate(x, PaintBox->width(), zoom);
    const uint16_t sy = ScreenCoordinate(y, PaintBox->height(), zoom);
    if (queued)
        PutMouseEvent(GetTickCount(), sx, sy, buttons);
    else
        PutMouseState(sx, sy, buttons);
}

void TMainForm::PaintBoxMouseDown(TShiftState shift, int32_t x, int32_t y) {
    PutMouse(shift, x, y, true);
}

void TMainForm::PaintBoxMouseMove(TShiftState shift, int32_t x, int32_t y) {
    PutMouse(shift, x, y, false);
}

void TMainForm::PaintBoxMouseUp(TShiftState shift, int32_t x, int32_t y) {
    PutMouse(shift, x, y, true);
}

void TMainForm::actZoom2xExecute() {
    SetZoom(actZoom2x->isChecked() ? 2 : 1);
}

void TMainForm::actOptionsExecute() {
    // The zoom in use stays: the zoom command changes it only in memory, and
    // the stored one would not match the layout of the screen.
    const int32_t zoom = FSettings.Zoom;
    LoadSettings(FSettings);
    FSettings.Zoom = zoom;
    if (ExecuteOptions && ExecuteOptions(FSettings))
        SaveSettings(FSettings);
}

void TMainForm::actAboutExecute() {
    if (ShowAbout)
        ShowAbout();
}

void TMainForm::ShowUpdateError(std::exception_ptr error) {
    GuardedCall([error] { std::rethrow_exception(error); });
}

void TMainForm::ShowScreen() {
    PaintBox->show();
}

void TMainForm::HideScreen() {
    PaintBox->hide();
}

void TMainForm::SetScreenSize(int32_t width, int32_t height) {
    PaintBox->setFixedSize(width, height);
    FClient->setFixedSize(width, height);
}

void TMainForm::DrawScreen(const TDibFormat& format, const uint8_t* bits, int32_t zoom) {
    PaintBox->Draw(format, bits, zoom);
}

// ---- keys ----

AnsiString CharactersOf(int qtKey, Qt::KeyboardModifiers modifiers, const std::u16string& text) {
    // As the system gives them: Alt with a key gives no character, Ctrl with a
    // letter its control character, Delete none.
    if (modifiers & Qt::AltModifier)
        return {};
    if (modifiers & Qt::ControlModifier) {
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return AnsiString(1, char(1 + (qtKey - Qt::Key_A)));
        if (qtKey == Qt::Key_BracketLeft || qtKey == Qt::Key_Backslash || qtKey == Qt::Key_BracketRight)
            return AnsiString(1, char(27 + (qtKey - Qt::Key_BracketLeft)));
        return {};
    }
    if (qtKey == Qt::Key_Delete || text.empty())
        return {};
    return Utf16ToAnsi(text);
}

uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint16_t(VK_A + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? uint16_t(96 + (qtKey - Qt::Key_0)) : uint16_t(VK_0 + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return uint16_t(VK_F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    default: return 0;
    }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

}  // namespace vistrel
