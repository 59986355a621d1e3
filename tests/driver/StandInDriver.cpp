// The stand-in display driver. It opens the console's mutex, event and
// mapping (creating them when the console is not there yet), presents a test
// pattern, and takes the queued keys and mouse events oldest first.
//
//   stand_in_driver [--width W] [--height H] [--bpp 1|4|8|16|24|32] [--top-down]
//       presents the pattern, then every 100 ms prints what was queued, until
//       interrupted (Ctrl+C).
//   stand_in_driver --script
//       reads one command a line from standard input and answers each with a
//       line "ok ..." (or "error ...") on standard output; see RunCommand.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "TestPattern.h"
#include "platform/base/SyncObjs.h"
#include "vistrel/src/uVddIntf.h"

using namespace platform;
using namespace vistrel;

namespace {

// The driver's mapping when it comes first: the header page, the gap and
// room for a large screen.
constexpr uint64_t DriverMappingSize = PixelAreaOffset + 4u * 1024u * 1024u;

volatile std::sig_atomic_t StopRequested = 0;

class TDriver {
public:
    bool Connect() {
        FMutex = TNamedMutex::Open(DisplayMutexName);
        if (!FMutex)
            FMutex = TNamedMutex::Create(DisplayMutexName, false);
        if (!FMutex)
            return Fail("mutex");
        Lock();
        FEvent = TNamedEvent::Open(DisplayEventName);
        if (!FEvent)
            FEvent = TNamedEvent::Create(DisplayEventName);
        FMapping = TFileMapping::Open(DisplayMappingName);
        if (!FMapping)
            FMapping = TFileMapping::Create(DisplayMappingName, DriverMappingSize);
        if (FMapping)
            FHeaderView = FMapping->MapView(0, HeaderViewSize);
        Unlock();
        if (!FEvent || !FHeaderView)
            return Fail("event or mapping");
        FHeader = reinterpret_cast<TDisplayHeader*>(FHeaderView->Data());
        return true;
    }

    // Holds the mutex, and guards the header's accesses while it is held: a
    // header that another process cut short reads as zeros and is mapped
    // anew at the next lock, when the mapping holds one again.
    void Lock() {
        FMutex->WaitFor();
        if (FHeaderView && FHeaderView->Broken())
            if (auto view = FMapping->MapView(0, HeaderViewSize)) {
                FHeaderView = std::move(view);
                FHeader = reinterpret_cast<TDisplayHeader*>(FHeaderView->Data());
            }
        FHeaderAccess.emplace(std::initializer_list<TMappingGuard*>{GuardOf(FHeaderView)});
    }
    void Unlock() {
        FHeaderAccess.reset();
        FMutex->Release();
    }

    // Under the mutex: the format, the pixels, Changed; then the signal.
    bool Present(int32_t width, int32_t height, int bits, bool topDown) {
        if (width < 1 || height < 1 || width > 4096 || height > 4096 ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return false;
        const size_t size = stand_in::RowBytes(width, bits) * size_t(height);
        auto view = FMapping->MapView(PixelAreaOffset, size);
        if (!view)
            return false;
        Lock();
        const TGuardedAccess pixels{GuardOf(view)};
        stand_in::WriteFormat(FHeader->BitmapInfo, width, height, bits, topDown);
        stand_in::WritePixels(view->Data(), width, height, bits, topDown);
        FHeader->ScreenActive = 1;
        FHeader->Changed = 1;
        Unlock();
        return true;
    }

    // Oldest first, as the console queued them.
    std::string TakeKeys() {
        std::ostringstream out;
        Lock();
        TKeyQueue& q = FHeader->KeyQueue;
        // A peer may have written any count: a queue gives at most its length.
        for (int taken = 0; q.EntryCount > 0 && taken < QueueLength; ++taken) {
            char code[16];
            std::snprintf(code, sizeof code, " 0x%03X", unsigned(q.Entries[q.ReadIndex & 15]));
            out << code;
            q.ReadIndex = ((q.ReadIndex & 15) + 1) % QueueLength;
            --q.EntryCount;
        }
        Unlock();
        return out.str();
    }

    std::string TakeMouseEvents(bool withTicks) {
        std::ostringstream out;
        Lock();
        TMouseQueue& q = FHeader->MouseQueue;
        // A peer may have written any count: a queue gives at most its length.
        for (int taken = 0; q.EntryCount > 0 && taken < QueueLength; ++taken) {
            const TMouseQueueItem item = q.Entries[q.ReadIndex & 15];
            out << ' ';
            if (withTicks)
                out << item.TickCount << ':';
            out << item.ButtonState << ',' << item.X << ',' << item.Y;
            q.ReadIndex = ((q.ReadIndex & 15) + 1) % QueueLength;
            --q.EntryCount;
        }
        Unlock();
        return out.str();
    }

    std::string MouseState() {
        Lock();
        const TMouseState m = FHeader->Mouse;
        Unlock();
        return " " + std::to_string(m.ButtonState) + "," + std::to_string(m.X) + "," + std::to_string(m.Y);
    }

    // Raw writes of single header fields, for the tests of what the console
    // does with values that make no sense.
    bool SetField(const std::string& field, int64_t value) {
        Lock();
        bool known = true;
        TBitmapInfoHeader& h = FHeader->BitmapInfo.bmiHeader;
        if (field == "active") FHeader->ScreenActive = int32_t(value);
        else if (field == "changed") FHeader->Changed = int32_t(value);
        else if (field == "width") h.biWidth = int32_t(value);
        else if (field == "height") h.biHeight = int32_t(value);
        else if (field == "bpp") h.biBitCount = uint16_t(value);
        else if (field == "compression") h.biCompression = uint32_t(value);
        else if (field == "key.read") FHeader->KeyQueue.ReadIndex = int32_t(value);
        else if (field == "key.write") FHeader->KeyQueue.WriteIndex = int32_t(value);
        else if (field == "key.count") FHeader->KeyQueue.EntryCount = int32_t(value);
        else if (field == "mouse.write") FHeader->MouseQueue.WriteIndex = int32_t(value);
        else if (field == "mouse.count") FHeader->MouseQueue.EntryCount = int32_t(value);
        else known = false;
        Unlock();
        return known;
    }

    bool GetField(const std::string& field, int64_t& value) {
        Lock();
        bool known = true;
        if (field == "changed") value = FHeader->Changed;
        else if (field == "active") value = FHeader->ScreenActive;
        else if (field == "key.write") value = FHeader->KeyQueue.WriteIndex;
        else if (field == "key.count") value = FHeader->KeyQueue.EntryCount;
        else if (field == "mapping.size") value = int64_t(FMapping->Size());
        else known = false;
        Unlock();
        return known;
    }

    bool Signal() { return FEvent->SetEvent(); }

    // What any process of the user may do to the mapping: give it another
    // size (the tests cut it short under the console).
    bool Resize(int64_t size) {
        const int fd = shm_open(KernelObjectPath(DisplayMappingName).c_str(), O_RDWR, 0);
        if (fd < 0)
            return false;
        const bool resized = size >= 0 && ftruncate(fd, off_t(size)) == 0;
        close(fd);
        return resized;
    }

private:
    bool Fail(const char* what) {
        std::fprintf(stderr, "stand_in_driver: cannot open the %s: %s\n", what, std::strerror(errno));
        return false;
    }

    std::unique_ptr<TNamedMutex> FMutex;
    std::unique_ptr<TNamedEvent> FEvent;
    std::unique_ptr<TFileMapping> FMapping;
    std::unique_ptr<TMappedView> FHeaderView;
    TDisplayHeader* FHeader = nullptr;
    std::optional<TGuardedAccess> FHeaderAccess;
};

// Commands of the script mode:
//   screen W H BPP [top-down]   present the pattern (sets Changed, no signal)
//   signal                      signal the event
//   set FIELD VALUE             write one header field (see SetField)
//   get FIELD                   answer "ok VALUE"
//   keys                        take the queued keys: "ok 0x111 0x00D"
//   mouse-events                take the queued button changes: "ok BUTTONS,X,Y ..."
//   mouse                       the current mouse state: "ok BUTTONS,X,Y"
//   resize BYTES                give the mapping another size (ftruncate)
//   hold / release              take or give back the mutex
//   die-holding                 take the mutex and end at once
//   quit
std::string RunCommand(TDriver& driver, const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "screen") {
        int32_t w = 0, h = 0;
        int bits = 0;
        std::string order;
        in >> w >> h >> bits >> order;
        return driver.Present(w, h, bits, order == "top-down") ? "ok" : "error no room or no such format";
    }
    if (command == "signal")
        return driver.Signal() ? "ok" : "error signal";
    if (command == "set") {
        std::string field;
        int64_t value = 0;
        in >> field >> value;
        return driver.SetField(field, value) ? "ok" : "error field";
    }
    if (command == "get") {
        std::string field;
        int64_t value = 0;
        in >> field;
        return driver.GetField(field, value) ? "ok " + std::to_string(value) : "error field";
    }
    if (command == "keys")
        return "ok" + driver.TakeKeys();
    if (command == "mouse-events")
        return "ok" + driver.TakeMouseEvents(false);
    if (command == "mouse")
        return "ok" + driver.MouseState();
    if (command == "resize") {
        int64_t size = -1;
        in >> size;
        return driver.Resize(size) ? "ok" : "error resize";
    }
    if (command == "hold")
        return driver.Lock(), "ok";
    if (command == "release")
        return driver.Unlock(), "ok";
    if (command == "die-holding") {
        driver.Lock();
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (command == "quit") {
        quit = true;
        return "ok";
    }
    return "error unknown command";
}

int RunScript(TDriver& driver) {
    std::cout << "ok ready" << std::endl;
    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line))
        std::cout << RunCommand(driver, line, quit) << std::endl;
    return 0;
}

int RunPresenting(TDriver& driver, int32_t width, int32_t height, int bits, bool topDown) {
    if (!driver.Present(width, height, bits, topDown)) {
        std::fprintf(stderr, "stand_in_driver: cannot present %dx%d at %d bits\n", width, height, bits);
        return 1;
    }
    driver.Signal();
    std::printf("presenting %dx%d at %d bits; Ctrl+C ends\n", width, height, bits);
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { StopRequested = 1; });
    std::signal(SIGTERM, [](int) { StopRequested = 1; });
    while (!StopRequested) {
        const std::string keys = driver.TakeKeys();
        const std::string mice = driver.TakeMouseEvents(true);
        if (!keys.empty())
            std::printf("keys:%s\n", keys.c_str());
        if (!mice.empty())
            std::printf("mouse events (ticks:buttons,x,y):%s\n", mice.c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t width = 320, height = 200;
    int bits = 8;
    bool topDown = false, script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--width" && hasValue) width = std::atoi(argv[++i]);
        else if (arg == "--height" && hasValue) height = std::atoi(argv[++i]);
        else if (arg == "--bpp" && hasValue) bits = std::atoi(argv[++i]);
        else if (arg == "--top-down") topDown = true;
        else if (arg == "--script") script = true;
        else {
            std::fprintf(stderr, "usage: stand_in_driver [--width W] [--height H] [--bpp 1|4|8|16|24|32] "
                                 "[--top-down] | --script\n");
            return 2;
        }
    }
    TDriver driver;
    if (!driver.Connect())
        return 1;
    return script ? RunScript(driver) : RunPresenting(driver, width, height, bits, topDown);
}
