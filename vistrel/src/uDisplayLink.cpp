#include "vistrel/src/uDisplayLink.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/base/OSError.h"
#include "vistrel/src/uConsoleInput.h"
#include "vistrel/src/uResStr.h"

namespace vistrel {

using namespace platform;

namespace {

// Takes the shared mutex within waitMs; an abandoned one counts as taken. A
// mutex that a peer cut short is never taken, and is reported by the update.
bool Acquire(TNamedMutex& mutex, uint32_t waitMs) {
    const TWaitResult result = mutex.WaitFor(waitMs);
    if (result == TWaitResult::wrError && !mutex.Broken())
        RaiseLastOSError();
    return result == TWaitResult::wrSignaled || result == TWaitResult::wrAbandoned;
}

// Holds the shared mutex for a scope, if it could be had within waitMs.
class TMutexHold {
public:
    TMutexHold(TNamedMutex& mutex, uint32_t waitMs) : FMutex(mutex), FHeld(Acquire(mutex, waitMs)) {}
    ~TMutexHold() {
        if (FHeld)
            FMutex.Release();
    }
    TMutexHold(const TMutexHold&) = delete;
    TMutexHold& operator=(const TMutexHold&) = delete;
    bool Held() const { return FHeld; }

private:
    TNamedMutex& FMutex;
    bool FHeld;
};

std::string FormatMessage(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Appends to a ring queue of the header unless it is full or its indices
// are out of range.
template <typename TQueue, typename TEntry>
void Enqueue(TQueue& queue, const TEntry& entry) {
    const int32_t count = queue.EntryCount;
    const int32_t index = queue.WriteIndex;
    if (count < 0 || count >= QueueLength || index < 0 || index >= QueueLength)
        return;
    queue.Entries[index] = entry;
    queue.WriteIndex = index + 1 == QueueLength ? 0 : index + 1;
    queue.EntryCount = count + 1;
}

}  // namespace

void TPendingInput::Clear() {
    Keys.clear();
    MouseEvents.clear();
    Mouse.reset();
}

TDisplayLink::TDisplayLink(TDisplayView& view, int32_t& zoom) : FView(view), FZoom(zoom) {}

TDisplayLink::~TDisplayLink() {
    CloseDisplay();
}

void TDisplayLink::OpenDisplay() {
    // A mutex that stays held (a driver stopped while holding it) must not
    // keep the window from opening: after a while the objects are opened
    // without it, which opening or creating them atomically allows.
    std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Open(DisplayMutexName);
    bool held = false;
    if (mutex) {
        held = Acquire(*mutex, OpenMutexWaitMs);
    } else {
        mutex = TNamedMutex::Create(DisplayMutexName, true);
        if (!mutex)
            RaiseLastOSError();
        // The driver may have created it between our open and create; then
        // it is not ours yet.
        held = !mutex->AlreadyExisted() || Acquire(*mutex, OpenMutexWaitMs);
    }
    FMutex = std::move(mutex);
    bool opened = false;
    try {
        opened = OpenObjects();
    } catch (...) {
    }
    if (held)
        FMutex->Release();
    if (!opened) {
        CloseDisplay();
        return;
    }
    FThread = std::make_unique<TWaitForEventThread>(
        FEvent.get(), [this](void*) { WatcherUpdate(); }, WatcherDelayMs);
    FThread->Start();
}

bool TDisplayLink::OpenObjects() {
    FEvent = TNamedEvent::Open(DisplayEventName);
    if (!FEvent)
        FEvent = TNamedEvent::Create(DisplayEventName);
    if (!FEvent)
        return false;
    FMapping = TFileMapping::Open(DisplayMappingName);
    if (!FMapping)
        FMapping = TFileMapping::Create(DisplayMappingName, DisplayMappingSize);
    if (!FMapping)
        return false;
    if (!MapHeader())
        return false;
    WriteChanged(-1);
    return true;
}

void TDisplayLink::CloseDisplay() {
    if (FThread) {
        FThread->Terminate();
        FThread->WaitFor();  // an update already asked for may run meanwhile
        FThread.reset();
    }
    FBitsView.reset();
    FHeaderView.reset();
    FBits = nullptr;
    FHeader = nullptr;
    FMutex.reset();
    FEvent.reset();
    FMapping.reset();
    FPending.Clear();
}

void TDisplayLink::WatcherUpdate() {
    try {
        UpdateDisplay(FThread.get());
        FWatcherFailure.reset();
    } catch (...) {
        // Handed to the window instead of ending the watcher, and each fault
        // only once while the updates keep failing (the driver signals
        // often); a fault of another kind is news.
        if (!OnUpdateError)
            throw;
        std::string message = MessageOf(std::current_exception());
        if (FWatcherFailure != message) {
            FWatcherFailure = std::move(message);
            OnUpdateError(std::current_exception());
        }
    }
}

int32_t TDisplayLink::EffectiveZoom() const {
    return ClampValue(FZoom, 1, MaxZoom);
}

void TDisplayLink::MarkChanged() {
    if (FHeader)
        WriteChanged(-1);
}

void TDisplayLink::WriteChanged(int32_t value) {
    TGuardedAccess access{GuardOf(FHeaderView)};
    FHeader->Changed = value;
}

bool TDisplayLink::MapHeader() {
    std::unique_ptr<TMappedView> view = FMapping->MapView(0, HeaderViewSize);
    if (!view)
        return false;
    FHeaderView = std::move(view);
    FHeader = reinterpret_cast<TDisplayHeader*>(FHeaderView->Data());
    return true;
}

bool TDisplayLink::ViewsBroken() const {
    return FHeaderView->Broken() || (FBitsView && FBitsView->Broken());
}

std::string TDisplayLink::CutShortMessage() const {
    // The size the fault met: a peer that flaps the mapping may have grown it
    // again by now.
    int64_t size = FHeaderView->SizeAtFault();
    if (size < 0 && FBitsView)
        size = FBitsView->SizeAtFault();
    if (size < 0)
        size = int64_t(FMapping->Size());
    return FormatMessage(SSharedMemoryCutShort, static_cast<unsigned long long>(size));
}

std::string TDisplayLink::DoesNotFitMessage(const TDibFormat& format) const {
    return FormatMessage(SScreenDoesNotFit, format.Width, format.Height, int(format.BitCount),
                         static_cast<unsigned long long>(format.ImageSize),
                         static_cast<unsigned long long>(FMapping->Size()));
}

bool TDisplayLink::FitsPixelArea(const TDibFormat& format) const {
    const uint64_t size = FMapping->Size();
    return size >= PixelAreaOffset && format.ImageSize <= size - PixelAreaOffset;
}

bool TDisplayLink::FitsScreen(const TDibFormat& format) const {
    const int64_t width = int64_t(format.Width) * EffectiveZoom();
    const int64_t height = int64_t(format.Height) * EffectiveZoom();
    return width <= MaxScreenSide && height <= MaxScreenSide && width * height <= MaxScreenPixels;
}

bool TDisplayLink::MatchesMappedGeometry(const TDibFormat& format) const {
    return format.Width == FMapped.Width && format.Height == FMapped.Height &&
           format.BitCount == FMapped.BitCount;
}

void TDisplayLink::MapPixelArea(const TDibFormat& format) {
    WriteChanged(0);
    FBitsView.reset();
    FBits = nullptr;
    // The view reaches as far as the draw reads: every row padded to 32 bits.
    FBitsView = FMapping->MapView(PixelAreaOffset, format.ImageSize);
    if (!FBitsView)
        RaiseLastOSError();
    FBits = FBitsView->Data();
    FMapped = format;
    const int32_t zoom = EffectiveZoom();
    FView.SetScreenSize(format.Width * zoom, format.Height * zoom);
}

void TDisplayLink::UpdateDisplay(void*) {
    if (!FHeader)
        return;
    TMutexHold hold(*FMutex, MutexWaitMs);
    if (const std::optional<std::string> fault = NewSyncObjectFault())
        throw Exception(*fault);
    if (!hold.Held()) {
        if (!FMutex->Broken())
            RetryLater();
        return;
    }
    FlushPendingInput();
    const std::optional<std::string> fault = BringScreenUpToDate();
    const bool report = fault && !FFaultReported;
    FFaultReported = fault.has_value();
    if (report)
        throw Exception(*fault);
}

std::optional<std::string> TDisplayLink::NewSyncObjectFault() {
    // Without the mutex nothing is brought up to date, so the event's own
    // report would say too much.
    if (FMutex->Broken())
        return std::exchange(FMutexCutReported, true) ? std::nullopt : std::optional<std::string>(SSharedMutexCutShort);
    if (FEvent->Broken())
        return std::exchange(FEventCutReported, true) ? std::nullopt : std::optional<std::string>(SSharedEventCutShort);
    return std::nullopt;
}

std::optional<std::string> TDisplayLink::BringScreenUpToDate() {
    if (FHeaderView->Broken() && !MapHeader()) {
        FView.HideScreen();
        return CutShortMessage();
    }
    // One copy of what the update reads of the header, checked once: the
    // values cannot change between the check and the draw.
    int32_t active = 0, changed = 0;
    TBitmapInfo info;
    {
        TGuardedAccess access{GuardOf(FHeaderView)};
        active = FHeader->ScreenActive;
        changed = FHeader->Changed;
        std::memcpy(&info, &FHeader->BitmapInfo, sizeof info);
    }
    if (FHeaderView->Broken()) {
        FView.HideScreen();
        return CutShortMessage();
    }
    if (active == 0) {
        FView.HideScreen();
        return std::nullopt;
    }
    TDibFormat format;
    if (!DescribeDib(info, format) || !FitsScreen(format)) {
        FView.HideScreen();
        return std::nullopt;
    }
    if (!FitsPixelArea(format)) {
        FView.HideScreen();
        return DoesNotFitMessage(format);
    }
    FView.ShowScreen();
    // A geometry that moved away from the mapped one without Changed would
    // make the draw read past the view: it is taken as a change, and so is a
    // view that a peer cut short.
    if (changed != 0 || (FBits && (!MatchesMappedGeometry(format) || FBitsView->Broken())))
        MapPixelArea(format);
    DrawPixels(format);
    if (ViewsBroken())
        return CutShortMessage();
    return std::nullopt;
}

void TDisplayLink::DrawPixels(const TDibFormat& format) {
    if (!FBits)
        return;
    DrawPixelView(format);
    // A cut that is over by the time the draw ends left zeros in the picture
    // and nothing to report: the pixels are mapped anew and drawn again.
    if (FBitsView->Broken() && FitsPixelArea(format)) {
        MapPixelArea(format);
        DrawPixelView(format);
    }
}

void TDisplayLink::DrawPixelView(const TDibFormat& format) {
    TGuardedAccess access{GuardOf(FBitsView)};
    FView.DrawScreen(format, FBits, EffectiveZoom());
}

void TDisplayLink::SetZoom(int32_t zoom) {
    if (zoom == FZoom)
        return;
    FZoom = zoom;
    if (FHeader) {
        WriteChanged(-1);
        UpdateDisplay(nullptr);
    }
}

void TDisplayLink::RetryLater() {
    if (FThread)
        FThread->RetryAtNextTick();
}

void TDisplayLink::QueueInput(const std::function<void()>& keep) {
    if (!FHeader)
        return;
    // Input that waits already shows that the driver holds the mutex: no
    // new wait for it, only a try.
    const uint32_t waitMs = FPending.Empty() ? MutexWaitMs : 0;
    keep();
    TMutexHold hold(*FMutex, waitMs);
    if (hold.Held())
        FlushPendingInput();
    else
        RetryLater();
}

void TDisplayLink::FlushPendingInput() {
    if (FPending.Empty())
        return;
    if (FHeaderView->Broken() && !MapHeader())
        return;
    {
        TGuardedAccess access{GuardOf(FHeaderView)};
        for (uint16_t key : FPending.Keys)
            Enqueue(FHeader->KeyQueue, key);
        for (const TMouseQueueItem& item : FPending.MouseEvents)
            Enqueue(FHeader->MouseQueue, item);
        if (FPending.Mouse) {
            FHeader->Mouse.ButtonState = FPending.Mouse->ButtonState;
            FHeader->Mouse.X = FPending.Mouse->X;
            FHeader->Mouse.Y = FPending.Mouse->Y;
        }
    }
    FPending.Clear();
}

void TDisplayLink::PutKey(uint16_t key) {
    QueueInput([&] {
        if (FPending.Keys.size() < PendingInputLength)
            FPending.Keys.push_back(key);
    });
}

void TDisplayLink::PutMouseState(uint16_t x, uint16_t y, uint16_t buttonState) {
    // Moves are not queued: the driver sees only the latest position.
    QueueInput([&] { FPending.Mouse = TMouseState{buttonState, x, y}; });
}

void TDisplayLink::PutMouseEvent(uint32_t tickCount, uint16_t x, uint16_t y, uint16_t buttonState) {
    QueueInput([&] {
        if (FPending.MouseEvents.size() < PendingInputLength)
            FPending.MouseEvents.push_back(TMouseQueueItem{tickCount, buttonState, x, y});
    });
}

}  // namespace vistrel
