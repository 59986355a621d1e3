// Who a thread is, as far as /proc tells: its id and start time, for the
// owner word of a mutex and for the waiters that judge a holder by it, and
// the namespaces that give those numbers their meaning. It trusts /proc only
// where it is the process's own PID namespace's, and keeps what it learnt of
// the calling thread and process (a forked child learns its own anew).

#include "platform/base/ThreadIdentity.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "platform/base/ProcessToken.h"

namespace platform {

bool ReadThreadStat(uint32_t tid, char& state, uint64_t& startTime) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t length = read(fd, text, sizeof text - 1);
    const int readError = errno;
    close(fd);
    errno = length < 0 ? readError : EIO;  // EIO: what stands there is no thread's status
    if (length <= 0)
        return false;
    text[length] = '\0';
    // The name in brackets may hold blanks and brackets: the fields after it
    // start at the last ")". The state is field 3, the start time field 22.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return false;
    char* end = nullptr;
    for (int field = 3; field <= 22; ++field) {
        while (*++p == ' ') {
        }
        if (field == 3)
            state = *p;
        if (field == 22)
            startTime = std::strtoull(p, &end, 10);
        while (*p && *p != ' ')
            ++p;
        if (!*p && field < 22)
            return false;
    }
    return end != nullptr;
}

namespace {

// The calling thread's identity, 0 until first needed, with the process
// that learnt it: a child's thread is another thread than the one it was
// copied from.
thread_local uint64_t CurrentIdentity = 0;
thread_local uint64_t IdentityProcess = 0;

// The process's view, once learnt: what it is, then the process that learnt
// it (a child may be in other namespaces, those its parent made for its
// children), which says that the rest is there. Threads that learn it at
// once write the same; no lock, so that a fork in the middle leaves none
// held in the child.
std::atomic<bool> ViewOwnProc{false};
std::atomic<uint64_t> ViewSpaces{0};
std::atomic<uint64_t> ViewProcess{0};

// A failure that may pass: the answer is not kept, and the caller fails
// this once.
bool Passing(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR || error == EAGAIN;
}

// Whether /proc is the process's own PID namespace's. Its status line
// "NSpid" lists the process's id in the namespace of the /proc and in each
// one below down to its own: one entry, equal to getpid(), is ours. A kernel
// without that line is asked through /proc/self. nullopt: cannot tell now.
std::optional<bool> ReadOwnProc() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Passing(errno) ? std::nullopt : std::optional<bool>(false);
    char text[4096];
    const ssize_t length = read(fd, text, sizeof text - 1);
    const int readError = errno;
    close(fd);
    if (length < 0)
        return Passing(readError) ? std::nullopt : std::optional<bool>(false);
    text[length] = '\0';
    const std::string pid = std::to_string(getpid());
    if (const char* line = std::strstr(text, "\nNSpid:")) {
        char* p = const_cast<char*>(line) + 7;
        const unsigned long first = std::strtoul(p, &p, 10);
        while (*p == ' ' || *p == '\t')
            ++p;
        return (*p == '\n' || *p == '\0') && std::to_string(first) == pid;
    }
    char self[32];
    const ssize_t named = readlink("/proc/self", self, sizeof self - 1);
    if (named < 0)
        return Passing(errno) ? std::nullopt : std::optional<bool>(false);
    return std::string(self, size_t(named)) == pid;
}

// The inode number of one of the process's namespace links; 0 when the
// kernel has no such namespace, nullopt when it cannot tell.
std::optional<uint32_t> NamespaceInode(const char* link) {
    struct stat st{};
    if (stat(link, &st) != 0)
        return errno == ENOENT ? std::optional<uint32_t>(0) : std::nullopt;
    if (st.st_ino > UINT32_MAX)
        return std::nullopt;
    return uint32_t(st.st_ino);
}

}  // namespace

std::optional<TProcessView> ProcessView() {
    const uint64_t process = ProcessToken();
    if (ViewProcess.load(std::memory_order_acquire) == process)
        return TProcessView{ViewOwnProc.load(std::memory_order_relaxed), ViewSpaces.load(std::memory_order_relaxed)};
    const int callersErrno = errno;
    const std::optional<bool> ownProc = ReadOwnProc();
    if (!ownProc) {
        if (!Passing(errno))
            errno = EAGAIN;
        return std::nullopt;
    }
    uint64_t spaces = 0;
    if (*ownProc) {
        const std::optional<uint32_t> pid = NamespaceInode("/proc/self/ns/pid");
        const std::optional<uint32_t> time = pid ? NamespaceInode("/proc/self/ns/time") : std::nullopt;
        if ((!pid || !time) && Passing(errno))
            return std::nullopt;
        // Without a PID namespace link nothing tells namespaces apart, and
        // the answer stays "cannot tell".
        if (pid && time && *pid != 0)
            spaces = uint64_t(*pid) << 32 | *time;
    }
    ViewOwnProc.store(*ownProc, std::memory_order_relaxed);
    ViewSpaces.store(spaces, std::memory_order_relaxed);
    ViewProcess.store(process, std::memory_order_release);
    errno = callersErrno;
    return TProcessView{*ownProc, spaces};
}

uint64_t MyIdentity() {
    if (CurrentIdentity == 0 || IdentityProcess != ProcessToken()) {
        const std::optional<TProcessView> view = ProcessView();
        if (!view)
            return 0;
        const int callersErrno = errno;
        const uint32_t tid = uint32_t(gettid());
        char state = 0;
        uint64_t start = 0;
        // Without a /proc of its own there is no start time, and none can be
        // compared (see HolderGone); any other failure (no descriptor left)
        // may pass, so nothing is kept and the caller fails this once.
        if (view->OwnProc && !ReadThreadStat(tid, state, start)) {
            if (errno != ENOENT)
                return 0;
            start = 0;
        }
        CurrentIdentity = StartStamp(start) | (tid & FUTEX_TID_MASK);
        IdentityProcess = ProcessToken();
        errno = callersErrno;  // what /proc said on the way is nobody's failure
    }
    return CurrentIdentity;
}

bool ThreadsVisible(const TProcessView& view) {
    char state = 0;
    uint64_t start = 0;
    return view.OwnProc && ReadThreadStat(uint32_t(gettid()), state, start);
}

}  // namespace platform
