#include "vistrel/src/frmMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "platform/base/CodePage.h"
#include "platform/base/Dialogs.h"
#include "platform/base/SyncObjs.h"
#include "platform/base/Thread.h"
#include "platform/base/VersionInfo.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keys.h"

namespace vistrel {

using namespace platform;
using platform::ui::Guard;
using platform::ui::TAction;

namespace {

constexpr int InitialClientWidth = 393;
constexpr int InitialClientHeight = 286;

const char* const DriverQuestion = "Virtual device driver 'vistrel.dll' is not installed. Install it now ?";


// A camera for the snapshot command.
QPixmap SnapShotPicture() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 64, 64));
    p.drawRect(1, 5, 14, 9);
    p.drawRect(5, 3, 6, 2);
    p.setBrush(QColor(190, 215, 255));
    p.drawEllipse(5, 6, 7, 7);
    return pixmap;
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
    if (FPicture.isNull())
        return;  // no memory for the picture: the area stays as it is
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

namespace {

// Only the left, right and middle buttons have presses and releases; the
// others (the side buttons) have no bit in the button state.
bool IsReportedButton(const QMouseEvent* event) {
    return event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
           event->button() == Qt::MiddleButton;
}

}  // namespace

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown && IsReportedButton(event))
        OnMouseDown(event);
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is a second press to the driver.
    if (OnMouseDown && IsReportedButton(event))
        OnMouseDown(event);
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp && IsReportedButton(event))
        OnMouseUp(event);
}

// ---- TMainForm ----

TMainForm::TMainForm(QWidget* parent) : TForm(parent) {
    setObjectName("MainForm");
    // A single fixed border with the system menu and minimize, no maximize.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Vistrel");
    FClient = new QWidget(this);
    FClient->setFixedSize(InitialClientWidth, InitialClientHeight);
    setCentralWidget(FClient);
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // the border follows the client area
    PaintBox = new TPaintBox(FClient);
    PaintBox->setObjectName("PaintBox");
    PaintBox->setGeometry(0, 0, InitialClientWidth, InitialClientHeight);
    PaintBox->hide();
    PaintBox->OnPaint = [this] { PaintUpdate(); };
    auto mouse = [this](void (TMainForm::*handler)(TShiftState, int32_t, int32_t)) {
        return [this, handler](QMouseEvent* e) {
            const QPoint at = e->position().toPoint();
            Guard([&] { (this->*handler)(ShiftStateOf(e->modifiers(), e->buttons()), at.x(), at.y()); });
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
    Guard([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    Guard([this] { FormDestroy(); });
    FLink.CloseDisplay();  // also when the settings could not be written
    SetWakeMainThread(nullptr);
}

void TMainForm::CreateActions() {
    ImageList = new platform::ui::TImageList(this);
    ImageList->Add(SnapShotPicture());
    ImageList->Add(platform::ui::pictures::Options());
    ActionList = new platform::ui::TActionList(this);
    ActionList->SetImages(ImageList);
    auto action = [this](const char* name, const char* category, const char* caption, int image) {
        auto* a = new TAction(ActionList, caption, image);
        a->setObjectName(name);
        a->SetCategory(category);
        return a;
    };
    actSaveSnapShot = action("actSaveSnapShot", "File", "&Save SnapShot...", 0);
    actSaveSnapShot->SetEnabled(false);  // no handler
    actFileExit = action("actFileExit", "File", "E&xit", -1);
    actFileExit->SetOnExecute([this] { close(); });
    actZoom2x = action("actZoom2x", "View", "Zoom 2X", -1);
    actZoom2x->setCheckable(true);  // checks and unchecks itself before the handler runs
    actZoom2x->SetOnExecute([this] { actZoom2xExecute(); });
    actOptions = action("actOptions", "View", "&Options...", 1);
    actOptions->SetOnExecute([this] { actOptionsExecute(); });
    actAbout = action("actAbout", "Help", "&About...", -1);
    actAbout->SetOnExecute([this] { actAboutExecute(); });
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
    // The driver lies beside the program; a program whose folder the code
    // page cannot name has none that could be registered.
    VddFileName = platform::FileBesideProgram("vistrel.dll");
    FSettingsKnown = LoadSettings(FSettings);
    FSettingsLoaded = true;
    actZoom2x->setChecked(FSettings.Zoom == 2);
    FLink.MarkChanged();
    UpdateDisplay(this);
}

void TMainForm::FormDestroy() {
    // Settings that never came from the registry (start-up failed before
    // them, or the hive could not be read) must not replace what is there.
    if (FSettingsLoaded && FSettingsKnown)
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
    // The window becomes the program's active form at start-up and when it
    // gets the focus back from another window of the program; coming back
    // from another program, or from the driver question's own box, is none.
    if (e->type() == QEvent::ShortcutOverride) {
        // Alt with a menu's underlined letter opens the menu as a shortcut,
        // and the key press never comes: the code is queued here, before the
        // shortcut runs, and not again should the key press follow.
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->modifiers() & Qt::AltModifier && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            QueueKey(key);
            FAltKeyQueued = {key->key(), key->modifiers(), key->timestamp(), true};
        }
    } else if (e->type() == QEvent::WindowDeactivate) {
        QWidget* next = QApplication::activeWindow();
        FLeftForOwnWindow = !FAsking && next && next != this;
    } else if (e->type() == QEvent::WindowActivate && (!FActivatedOnce || FLeftForOwnWindow)) {
        FActivatedOnce = true;
        FLeftForOwnWindow = false;
        Guard([this] { FormActivate(); });
    }
    return TForm::event(e);
}

void TMainForm::keyPressEvent(QKeyEvent* e) {
    // The window moves the focus with Tab and Shift+Tab; no code goes out.
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        TForm::keyPressEvent(e);
        return;
    }
    if (!FAltKeyQueued.Matches(*e))
        QueueKey(e);
    FAltKeyQueued = {};
    TForm::keyPressEvent(e);
}

void TMainForm::QueueKey(QKeyEvent* e) {
    // An open menu or the lit menu bar hands the keys it has no use for on to
    // the window; they were typed for the menu, not for the program.
    if (platform::ui::MenuHasKeyboard(this))
        return;
    const TShiftState shift = ShiftStateOf(e->modifiers());
    uint16_t vk = platform::ui::VirtualKeyOf(*e);
    if (e->modifiers() & Qt::KeypadModifier && vk >= VK_0 && vk <= VK_9)
        vk = uint16_t(96 + (vk - VK_0));  // the keypad's digits have keys of their own
    Guard([&] { FormKeyDown(vk, shift); });
    const AnsiString chars = CharactersOf(e->key(), e->modifiers(), e->text().toStdU16String());
    for (char c : chars)
        Guard([&] { FormKeyPress(c); });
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
    // the stored one would not match the layout of the screen. Settings never
    // loaded (start-up failed) have no zoom in use; from here on they are
    // loaded. A hive that cannot be read now leaves the settings as the
    // window knows them, rather than the defaults in their place.
    TSettings stored{};
    const bool read = LoadSettings(stored);
    if (read || !FSettingsLoaded) {
        if (FSettingsLoaded)
            stored.Zoom = FSettings.Zoom;
        FSettings = stored;
        FSettingsKnown = FSettingsKnown || read;
    }
    FSettingsLoaded = true;
    if (ExecuteOptions && ExecuteOptions(FSettings)) {
        SaveSettings(FSettings);
        FSettingsKnown = true;  // what the user confirmed is stored now
    }
}

void TMainForm::actAboutExecute() {
    if (ShowAbout)
        ShowAbout();
}

void TMainForm::PaintUpdate() {
    try {
        PaintBoxPaint();
    } catch (...) {
        ShowUpdateError(std::current_exception());
    }
}

void TMainForm::ShowUpdateError(std::exception_ptr error) {
    // Shown once the event that raised it has ended (it may be a paint, where
    // no box may open), while the updates go on; and paced, since a peer can
    // break the shared memory faster than anyone answers boxes.
    if (std::exception_ptr now = FLinkErrorBoxes.Offer(std::move(error)))
        PostUpdateErrorBox(std::move(now));
    else
        ScheduleHeldUpdateError();
}

void TMainForm::PostUpdateErrorBox(std::exception_ptr error) {
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            Guard([error] { std::rethrow_exception(error); });
            FLinkErrorBoxes.Answered();
            ScheduleHeldUpdateError();
        },
        Qt::QueuedConnection);
}

void TMainForm::ScheduleHeldUpdateError() {
    // An open box asks again when it is answered.
    if (!FLinkErrorBoxes.Holding() || FLinkErrorBoxes.Open())
        return;
    if (!FHeldErrorTimer) {
        FHeldErrorTimer = new QTimer(this);
        FHeldErrorTimer->setSingleShot(true);
        connect(FHeldErrorTimer, &QTimer::timeout, this, [this] { ShowHeldUpdateError(); });
    }
    FHeldErrorTimer->start(int(FLinkErrorBoxes.QuietLeftMs()));
}

void TMainForm::ShowHeldUpdateError() {
    if (std::exception_ptr due = FLinkErrorBoxes.TakeDue())
        PostUpdateErrorBox(std::move(due));
    else
        ScheduleHeldUpdateError();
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
    // letter its control character, Ctrl+Enter a line feed, Ctrl+Backspace
    // DEL, Delete none.
    if (modifiers & Qt::AltModifier)
        return {};
    if (modifiers & Qt::ControlModifier) {
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return AnsiString(1, char(1 + (qtKey - Qt::Key_A)));
        if (qtKey == Qt::Key_BracketLeft || qtKey == Qt::Key_Backslash || qtKey == Qt::Key_BracketRight)
            return AnsiString(1, char(27 + (qtKey - Qt::Key_BracketLeft)));
        if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
            return "\n";
        if (qtKey == Qt::Key_Backspace)
            return "\x7f";
        if (qtKey == Qt::Key_Space)
            return " ";
        return {};
    }
    if (qtKey == Qt::Key_Delete || text.empty())
        return {};
    return Utf16ToAnsi(text);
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
