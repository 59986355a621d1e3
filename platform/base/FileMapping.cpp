// The file mapping and its views: a shared-memory object of the size its
// creator gave it, mapped in parts, held open by the mapping object and
// every view alike. It trusts nothing of the object's size beyond the
// moment it looks: a view must lie inside the object as it is, and each view
// is guarded against a peer that cuts the object short later.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/SharedSegment.h"
#include "platform/base/SyncObjs.h"

namespace platform {

TFileMapping::TFileMapping(std::unique_ptr<TSharedSegment> segment, bool alreadyExisted)
    : FSegment(std::move(segment)), FAlreadyExisted(alreadyExisted) {}

TFileMapping::~TFileMapping() = default;

std::unique_ptr<TFileMapping> TFileMapping::Open(const std::string& name) {
    bool created = false;
    auto segment = TSharedSegment::Acquire(name, TSharedSegment::TOpenMode::omOpen, 0, nullptr, created);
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
    // Its zeros are all that a new mapping needs.
    auto segment = TSharedSegment::Acquire(name, TSharedSegment::TOpenMode::omOpenOrCreate, size, nullptr, created);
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
    std::unique_ptr<TMappedView> view(
        new TMappedView(p, baseLength, static_cast<uint8_t*>(p) + (offset - base), size_t(length), FSegment));
    if (!view->Guard().Registered()) {
        view.reset();
        errno = ENOMEM;
        return nullptr;
    }
    return view;
}

// A view keeps its mapping object's segment: its mapping holds the open
// file, and so the lock that says the object is held, whatever becomes of
// the segment's descriptor, so the last of the view and the mapping object
// to go is the one to ask whether anyone else still holds the object. The
// guard reads the object's size at a fault through the same descriptor.
TMappedView::TMappedView(void* base, size_t baseLength, uint8_t* data, size_t length,
                         std::shared_ptr<TSharedSegment> segment)
    : FBase(base), FBaseLength(baseLength), FData(data), FLength(length), FSegment(std::move(segment)),
      FGuard(base, baseLength, FSegment->Fd()) {}

TMappedView::~TMappedView() {
    // Then the guard goes, and the segment after it; no access is open by
    // now, so no fault can come between.
    munmap(FBase, FBaseLength);
}

}  // namespace platform
