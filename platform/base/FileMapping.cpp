// The file mapping and its views: a shared-memory object of the size its
// creator gave it, mapped in parts. It trusts nothing of the object's size
// beyond the moment it looks: a view must lie inside the object as it is,
// and each view is guarded against a peer that cuts the object short later.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/base/SharedSegment.h"
#include "platform/base/SyncObjs.h"

namespace platform {

namespace {

// A descriptor of the object for a view's guard to read the object's size
// at a fault; -1 when there is none (the view then goes without the size).
// Opened anew rather than duplicated, so that it shares none of the
// segment's locks, which tell the last holder of the object.
int OpenSizeHandle(int objectFd) {
    const std::string path = "/proc/self/fd/" + std::to_string(objectFd);
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

TFileMapping::TFileMapping(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted)
    : FSegment(std::move(segment)), FAlreadyExisted(alreadyExisted) {}

TFileMapping::~TFileMapping() = default;

std::unique_ptr<TFileMapping> TFileMapping::Open(const std::string& name) {
    bool created = false;
    auto segment = TSharedSegment::Acquire(name, TSharedSegment::TOpenMode::omOpen, 0, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TFileMapping>(new TFileMapping(std::move(segment), true));
}

std::unique_ptr<TFileMapping> TFileMapping::Create(const std::string& name, uint64_t size) {
    if (size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    bool created = false;
    auto segment = TSharedSegment::Acquire(name, TSharedSegment::TOpenMode::omOpenOrCreate, size, created);
    if (!segment)
        return nullptr;
    return std::unique_ptr<TFileMapping>(new TFileMapping(std::move(segment), !created));
}

uint64_t TFileMapping::Size() const {
    return FSegment->Size();
}

std::unique_ptr<TMappedView> TFileMapping::MapView(uint64_t offset, uint64_t length) {
    // Touching a page past the end of a shared-memory object raises SIGBUS,
    // so a view must lie inside the object as it is now (the guard of the
    // view covers a peer that shrinks it later).
    const uint64_t size = Size();
    if (length == 0 || offset > size || length > size - offset || length > SIZE_MAX) {
        errno = EINVAL;
        return nullptr;
    }
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t base = offset - offset % page;
    const size_t baseLength = size_t(length + (offset - base));
    void* p = mmap(nullptr, baseLength, PROT_READ | PROT_WRITE, MAP_SHARED, FSegment->Fd(), off_t(base));
    if (p == MAP_FAILED)
        return nullptr;
    const int objectHandle = OpenSizeHandle(FSegment->Fd());
    std::unique_ptr<TMappedView> view(
        new TMappedView(p, baseLength, static_cast<uint8_t*>(p) + (offset - base), size_t(length), objectHandle));
    if (!view->Guard().Registered()) {
        view.reset();
        errno = ENOMEM;
        return nullptr;
    }
    return view;
}

TMappedView::~TMappedView() {
    munmap(FBase, FBaseLength);
    // The guard's handler may read the descriptor until the guard goes, just
    // after this; no access is open by now, so no fault can come between.
    if (FObjectHandle >= 0)
        close(FObjectHandle);
}

}  // namespace platform
