#include "vistrel/src/uDisplayLink.h"

#include <cstring>

#include "platform/base/OSError.h"
#include "vistrel/src/uConsoleInput.h"

namespace vistrel {

using namespace platform;

namespace {

// Takes the shared mutex; an abandoned one counts as taken.
void Acquire(TNamedMutex& mutex) {
    if (mutex.WaitFor() == TWaitResult::wrError)
        RaiseLastOSError();
}

// Holds the shared mutex for a scope.
class TMutexHold {
public:
    explicit TMutexHold(TNamedMutex& mutex) : FMutex(mutex) { Acquire(FMutex); }
    ~TMutexHold() { FMutex.Release(); }
    TMutexHold(const TMutexHold&) = delete;
    TMutexHold& operator=(const TMutexHold&) = delete;

private:
    TNamedMutex& FMutex;
};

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

TDisplayLink::TDisplayLink(TDisplayView& view, int32_t& zoom) : FView(view), FZoom(zoom) {}

TDisplayLink::~TDisplayLink() {
    CloseDisplay();
}

void TDisplayLink::OpenDisplay() {
    std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Open(DisplayMutexName);
    if (mutex) {
        Acquire(*mutex);
    } else {
        mutex = TNamedMutex::Create(DisplayMutexName, true);
        if (!mutex)
            RaiseLastOSError();
        // The driver may have created it between our open and create; then
        // it is not ours yet.
        if (mutex->AlreadyExisted())
            Acquire(*mutex);
    }
    FMutex = std::move(mutex);
    bool opened = false;
    try {
        opened = OpenObjects();
    } catch (...) {
    }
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
    FHeaderView = FMapping->MapView(0, HeaderViewSize);
    if (!FHeaderView)
        return false;
    FHeader = reinterpret_cast<TDisplayHeader*>(FHeaderView->Data());
    FHeader->Changed = -1;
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
}

void TDisplayLink::WatcherUpdate() {
    try {
        UpdateDisplay(FThread.get());
        FWatcherUpdateFailed = false;
    } catch (...) {
        // Handed to the window instead of ending the watcher, and only once
        // while the updates keep failing: the driver signals often.
        if (!OnUpdateError)
            throw;
        if (!FWatcherUpdateFailed) {
            FWatcherUpdateFailed = true;
            OnUpdateError(std::current_exception());
        }
    }
}

int32_t TDisplayLink::EffectiveZoom() const {
    return ClampValue(FZoom, 1, MaxZoom);
}

void TDisplayLink::MarkChanged() {
    if (FHeader)
        FHeader->Changed = -1;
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
    FHeader->Changed = 0;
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
    TMutexHold hold(*FMutex);
    if (FHeader->ScreenActive == 0) {
        FView.HideScreen();
        return;
    }
    // One copy of the format, checked once: the values cannot change between
    // the check and the draw.
    TBitmapInfo info;
    std::memcpy(&info, &FHeader->BitmapInfo, sizeof info);
    TDibFormat format;
    if (!DescribeDib(info, format) || !FitsPixelArea(format) || !FitsScreen(format)) {
        FView.HideScreen();
        return;
    }
    FView.ShowScreen();
    // A geometry that moved away from the mapped one without Changed would
    // make the draw read past the view: it is taken as a change.
    if (FHeader->Changed != 0 || (FBits && !MatchesMappedGeometry(format)))
        MapPixelArea(format);
    if (FBits)
        FView.DrawScreen(format, FBits, EffectiveZoom());
}

void TDisplayLink::SetZoom(int32_t zoom) {
    if (zoom == FZoom)
        return;
    FZoom = zoom;
    if (FHeader) {
        FHeader->Changed = -1;
        UpdateDisplay(nullptr);
    }
}

void TDisplayLink::PutKey(uint16_t key) {
    if (!FHeader)
        return;
    TMutexHold hold(*FMutex);
    Enqueue(FHeader->KeyQueue, key);
}

void TDisplayLink::PutMouseState(uint16_t x, uint16_t y, uint16_t buttonState) {
    if (!FHeader)
        return;
    TMutexHold hold(*FMutex);
    FHeader->Mouse.ButtonState = buttonState;
    FHeader->Mouse.X = x;
    FHeader->Mouse.Y = y;
}

void TDisplayLink::PutMouseEvent(uint32_t tickCount, uint16_t x, uint16_t y, uint16_t buttonState) {
    if (!FHeader)
        return;
    TMutexHold hold(*FMutex);
    Enqueue(FHeader->MouseQueue, TMouseQueueItem{tickCount, buttonState, x, y});
}

}  // namespace vistrel
