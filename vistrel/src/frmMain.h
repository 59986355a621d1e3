#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <functional>

#include "platform/ui/Actions.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImageList.h"
#include "vistrel/src/uConsoleInput.h"
#include "vistrel/src/uDisplayLink.h"
#include "vistrel/src/uErrorBoxPacer.h"
#include "vistrel/src/uTools.h"

class QMenu;

class QTimer;

namespace vistrel {

// The area that shows the DOS screen: it keeps the last drawn picture and
// forwards paints and mouse actions to the window.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);

    // Runs at a paint that no fresh picture answers already.
    std::function<void()> OnPaint;
    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

    void Draw(const TDibFormat& format, const uint8_t* bits, int32_t zoom);
    const QImage& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    bool FInPaint = false;
    bool FFresh = false;  // drawn by an update since the last paint
};

// The console's main window: the shared screen, its menus and commands, and
// the user's keys and mouse actions passed on to the driver.
class TMainForm : public platform::ui::TForm, private TDisplayView {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The display link of the window.
    void OpenDisplay() { FLink.OpenDisplay(); }
    void CloseDisplay() { FLink.CloseDisplay(); }
    void UpdateDisplay(void* sender) { FLink.UpdateDisplay(sender); }
    void SetZoom(int32_t zoom) { FLink.SetZoom(zoom); }
    void PutKey(uint16_t key) { FLink.PutKey(key); }
    void PutMouseState(uint16_t x, uint16_t y, uint16_t buttonState) { FLink.PutMouseState(x, y, buttonState); }
    void PutMouseEvent(uint32_t tickCount, uint16_t x, uint16_t y, uint16_t buttonState) {
        FLink.PutMouseEvent(tickCount, x, y, buttonState);
    }

    TPaintBox* PaintBox = nullptr;
    platform::ui::TImageList* ImageList = nullptr;
    platform::ui::TActionList* ActionList = nullptr;
    platform::ui::TAction* actSaveSnapShot = nullptr;
    platform::ui::TAction* actFileExit = nullptr;
    platform::ui::TAction* actZoom2x = nullptr;
    platform::ui::TAction* actOptions = nullptr;
    platform::ui::TAction* actAbout = nullptr;
    QMenu* miFile = nullptr;
    QMenu* miView = nullptr;
    QMenu* miHelp = nullptr;

    // The options dialog and the about box, which the program creates
    // beside the window: True from the options when closed with OK.
    std::function<bool(TSettings&)> ExecuteOptions;
    std::function<void()> ShowAbout;

    const TSettings& Settings() const { return FSettings; }
    const TDisplayLink& Link() const { return FLink; }
    // When the boxes of the link's update errors are shown (tests set its clock).
    TErrorBoxPacer& LinkErrorBoxes() { return FLinkErrorBoxes; }

    // Handlers, public so that tests can run them as the platform does.
    void FormCreate();
    void FormDestroy();
    void FormActivate();
    void FormKeyPress(char& key);
    void FormKeyDown(uint16_t& key, TShiftState shift);
    void PaintBoxPaint();
    void PaintBoxMouseDown(TShiftState shift, int32_t x, int32_t y);
    void PaintBoxMouseMove(TShiftState shift, int32_t x, int32_t y);
    void PaintBoxMouseUp(TShiftState shift, int32_t x, int32_t y);
    void actZoom2xExecute();
    void actOptionsExecute();
    void actAboutExecute();
    // Shows the update error that was held back, when its time has come; run
    // by the held error's timer.
    void ShowHeldUpdateError();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    // Updates asked for by a paint, their errors shown as the watcher's are.
    void PaintUpdate();
    void ShowUpdateError(std::exception_ptr error);
    void PostUpdateErrorBox(std::exception_ptr error);
    void ScheduleHeldUpdateError();
    void PutMouse(TShiftState shift, int32_t x, int32_t y, bool queued);
    // Runs FormKeyDown and FormKeyPress for a key the window gets.
    void QueueKey(QKeyEvent* e);

    // An Alt key queued when it was offered as a shortcut.
    struct TQueuedKey {
        int Key = 0;
        Qt::KeyboardModifiers Modifiers;
        quint64 Timestamp = 0;
        bool Set = false;
        bool Matches(const QKeyEvent& e) const {
            return Set && e.key() == Key && e.modifiers() == Modifiers && e.timestamp() == Timestamp;
        }
    };

    // TDisplayView
    void ShowScreen() override;
    void HideScreen() override;
    void SetScreenSize(int32_t width, int32_t height) override;
    void DrawScreen(const TDibFormat& format, const uint8_t* bits, int32_t zoom) override;

    QWidget* FClient = nullptr;
    TSettings FSettings{};
    bool FSettingsLoaded = false;  // the start got to them: the zoom in use is theirs
    bool FSettingsKnown = false;   // they are what the registry holds, so the exit may store them
    bool FAsking = false;
    bool FActivatedOnce = false;
    bool FLeftForOwnWindow = false;
    TQueuedKey FAltKeyQueued;
    TErrorBoxPacer FLinkErrorBoxes;
    QTimer* FHeldErrorTimer = nullptr;
    TDisplayLink FLink{*this, FSettings.Zoom};
};

// Translation of Qt's key events to the shift state.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
// The characters a key press gives the window, in the ANSI code page.
platform::AnsiString CharactersOf(int qtKey, Qt::KeyboardModifiers modifiers, const std::u16string& text);

}  // namespace vistrel
