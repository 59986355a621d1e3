#pragma once

// The console's side of the link with the display driver: it opens or
// creates the shared mutex, event and mapping, watches the event, brings the
// window up to date with the shared header and draws the shared screen, and
// queues the user's keys and mouse actions for the driver. Everything runs on
// the main thread; the watcher only hands updates over.
//
// The header comes from another process, so every value in it is checked
// before use: a geometry that cannot be drawn, or whose pixels would reach
// past the mapping, hides the screen until the header is sane again, and
// queue indices or counts out of range drop the input. A peer can also cut
// the mapping short or keep the mutex: the views are guarded (a cut part
// reads as zeros and is mapped anew), and the mutex is taken with a short
// time limit, so the window never waits on another process for long. A
// mutex or event that a peer cut short is reported once; without the event
// the watcher brings the screen up to date at every tick.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/SyncObjs.h"
#include "vistrel/src/uDibImage.h"
#include "vistrel/src/uVddIntf.h"
#include "vistrel/src/uWFEThread.h"

namespace vistrel {

// What the link needs of the window: the screen area (paint box) to show,
// hide, size and draw on.
class TDisplayView {
public:
    virtual ~TDisplayView() = default;
    virtual void ShowScreen() = 0;
    virtual void HideScreen() = 0;
    // The screen area and the window's client area take this size.
    virtual void SetScreenSize(int32_t width, int32_t height) = 0;
    // Draws the whole bitmap at zoom times its size at the area's origin.
    virtual void DrawScreen(const TDibFormat& format, const uint8_t* bits, int32_t zoom) = 0;
};

// The size of the mapping when the console creates it: the pixel area's
// offset, the largest pixel area the settings allow (2048 KB) and room for
// rows padded to 32 bits.
inline constexpr uint64_t DisplayMappingSize = PixelAreaOffset + 2048u * 1024u + 64u * 1024u;
// The delay after a signal before the update, so changes come together.
inline constexpr uint32_t WatcherDelayMs = 50;
// The zoom is a stored setting; values the screen cannot be drawn at are
// brought into this range.
inline constexpr int32_t MaxZoom = 8;
// The largest screen area shown: a side the window system can take, and a
// picture of at most 256 MB.
inline constexpr int64_t MaxScreenSide = 32767;
inline constexpr int64_t MaxScreenPixels = 64 * 1024 * 1024;
// How long an update or an input waits for a mutex that the driver holds;
// what cannot wait longer is tried again at the watcher's next tick.
inline constexpr uint32_t MutexWaitMs = 20;
// How long the start waits for the mutex before it opens the objects
// without it (a driver that stopped while holding it must not keep the
// window from opening).
inline constexpr uint32_t OpenMutexWaitMs = 1000;
// Input kept while the mutex is held elsewhere, per kind.
inline constexpr size_t PendingInputLength = 64;

// Keys and mouse actions that could not be queued yet because another
// process held the mutex; they go into the shared queues, in order, the
// next time it is taken.
struct TPendingInput {
    std::vector<uint16_t> Keys;
    std::vector<TMouseQueueItem> MouseEvents;
    std::optional<TMouseState> Mouse;

    bool Empty() const { return Keys.empty() && MouseEvents.empty() && !Mouse; }
    void Clear();
};

class TDisplayLink {
public:
    // zoom: the settings' zoom, which the link reads and SetZoom writes.
    TDisplayLink(TDisplayView& view, int32_t& zoom);
    ~TDisplayLink();
    TDisplayLink(const TDisplayLink&) = delete;
    TDisplayLink& operator=(const TDisplayLink&) = delete;

    // Raises EOSError when the mutex can be neither opened nor created; any
    // later failure leaves no link, silently.
    void OpenDisplay();
    void CloseDisplay();
    // Raises EOSError when the pixel area cannot be mapped, and an Exception
    // when the shared memory does not hold the screen (once, until an update
    // finds it sane again).
    void UpdateDisplay(void* sender);
    void SetZoom(int32_t zoom);
    void PutKey(uint16_t key);
    void PutMouseState(uint16_t x, uint16_t y, uint16_t buttonState);
    void PutMouseEvent(uint32_t tickCount, uint16_t x, uint16_t y, uint16_t buttonState);

    bool Linked() const { return FHeader != nullptr; }
    // Asks the next update to map the pixel area and lay the window out.
    void MarkChanged();
    // The zoom to draw and to divide mouse positions by: 1 to MaxZoom.
    int32_t EffectiveZoom() const;
    TWaitForEventThread* Thread() const { return FThread.get(); }
    const TPendingInput& PendingInput() const { return FPending; }

    // Receives what an update requested by the watcher raised, so that it
    // can be shown while the watcher goes on; the failures that follow are
    // not passed on again until an update has succeeded.
    std::function<void(std::exception_ptr)> OnUpdateError;

private:
    bool OpenObjects();
    void WatcherUpdate();
    // The steps of an update under the mutex; a text when the shared memory
    // does not hold the screen.
    std::optional<std::string> BringScreenUpToDate();
    // The report of a shared mutex or event cut short, the first time it is seen.
    std::optional<std::string> NewSyncObjectFault();
    bool FitsPixelArea(const TDibFormat& format) const;
    bool FitsScreen(const TDibFormat& format) const;
    bool MatchesMappedGeometry(const TDibFormat& format) const;
    void MapPixelArea(const TDibFormat& format);
    void DrawPixels(const TDibFormat& format);
    void DrawPixelView(const TDibFormat& format);
    // Maps the header view: at the start, and anew after a peer cut the
    // mapping short, once the mapping holds a header again.
    bool MapHeader();
    bool ViewsBroken() const;
    std::string CutShortMessage() const;
    std::string DoesNotFitMessage(const TDibFormat& format) const;
    // Sets Changed without the mutex (zoom and start-up, each followed by an update).
    void WriteChanged(int32_t value);
    // Keeps the input and queues what is kept if the mutex can be had.
    void QueueInput(const std::function<void()>& keep);
    void FlushPendingInput();
    void RetryLater();

    TDisplayView& FView;
    int32_t& FZoom;
    std::unique_ptr<platform::TFileMapping> FMapping;
    std::unique_ptr<platform::TNamedMutex> FMutex;
    std::unique_ptr<platform::TNamedEvent> FEvent;
    std::unique_ptr<platform::TMappedView> FHeaderView;
    std::unique_ptr<platform::TMappedView> FBitsView;
    TDisplayHeader* FHeader = nullptr;
    uint8_t* FBits = nullptr;
    TDibFormat FMapped;  // the geometry FBits was mapped for
    std::unique_ptr<TWaitForEventThread> FThread;
    TPendingInput FPending;
    std::optional<std::string> FWatcherFailure;  // what the failing watcher's updates raise
    bool FFaultReported = false;  // the shared memory's fault is reported until it is sane again
    bool FMutexCutReported = false;
    bool FEventCutReported = false;
};

}  // namespace vistrel
