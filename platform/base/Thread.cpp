/*
 * Runs worker threads and lets them hand calls to the main thread. A worker's Synchronize queues a
 * request held on its own stack, wakes the main thread, and waits under the shared lock until
 * CheckSynchronize has run the call and set Done. The same lock and condition also carry each
 * thread's end. As a result, WaitFor on the main thread both waits for the end and runs queued
 * calls meanwhile.
 */
#include "platform/base/Thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>

#include "platform/base/Exception.h"

namespace platform {

namespace {

// Set during static initialisation, so the thread that runs it counts as the main thread.
const std::thread::id MainThreadID = std::this_thread::get_id();

struct TSyncRequest {
    std::function<void()> Method;
    bool Done = false;
    std::exception_ptr Error;
};

// One lock and one condition for the queue of synchronized calls and for
// the ends of threads, so a waiting main thread wakes for either.
struct TSyncState {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TSyncRequest*> Queue;
    std::function<void()> Wake;
};

TSyncState& SyncState() {
    static TSyncState state;
    return state;
}

}  // namespace

bool IsMainThread() {
    return std::this_thread::get_id() == MainThreadID;
}

void SetWakeMainThread(std::function<void()> wake) {
    TSyncState& s = SyncState();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Wake = std::move(wake);
}

bool CheckSynchronize(uint32_t timeoutMs) {
    Assert(IsMainThread(), "CheckSynchronize runs on the main thread");
    TSyncState& s = SyncState();
    std::deque<TSyncRequest*> pending;
    {
        std::unique_lock<std::mutex> lock(s.Lock);
        // Waits only when nothing is queued; with timeoutMs 0 it just takes what is already there.
        if (s.Queue.empty() && timeoutMs > 0)
            s.Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !s.Queue.empty(); });
        // The queue is taken whole and the calls run with the lock released. Requests queued
        // meanwhile wait for the next CheckSynchronize.
        pending.swap(s.Queue);
    }
    for (TSyncRequest* request : pending) {
        try {
            request->Method();
        } catch (...) {
            request->Error = std::current_exception();
        }
        // Done is set under the lock because the waiting thread reads it there. Once it sees Done
        // it returns, and the request on its stack is gone.
        std::lock_guard<std::mutex> guard(s.Lock);
        request->Done = true;
    }
    if (!pending.empty())
        s.Changed.notify_all();
    return !pending.empty();
}

TThread::TThread() = default;

TThread::~TThread() {
    // Joinable means the thread was started and not yet joined; an unstarted thread needs nothing
    // here.
    if (FHandle.joinable()) {
        Terminate();
        WaitFor();
    }
}

void TThread::Start() {
    Assert(!FHandle.joinable(), "a thread starts once");
    FHandle = std::thread([this] { Run(); });
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    TSyncState& s = SyncState();
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        // FFinished is set under the shared lock so that WaitFor's wait predicate cannot miss the
        // notification.
        FFinished = true;
    }
    s.Changed.notify_all();
}

bool TThread::Finished() const {
    std::lock_guard<std::mutex> guard(SyncState().Lock);
    return FFinished;
}

void TThread::WaitFor() {
    if (!FHandle.joinable())
        return;
    if (IsMainThread()) {
        TSyncState& s = SyncState();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(s.Lock);
                // Wakes either for the end or for a queued call. Queued calls run through
                // CheckSynchronize outside this lock, and then the loop waits again.
                s.Changed.wait(lock, [&] { return FFinished || !s.Queue.empty(); });
                if (FFinished)
                    break;
            }
            CheckSynchronize();
        }
    }
    FHandle.join();
}

void TThread::Synchronize(const std::function<void()>& method) {
    // On the main thread the call runs at once, since a queued request would wait for the very
    // thread that has to run it.
    if (IsMainThread()) {
        method();
        return;
    }
    TSyncState& s = SyncState();
    TSyncRequest request;
    request.Method = method;
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        s.Queue.push_back(&request);
        // Wake is copied under the lock and called outside it.
        wake = s.Wake;
    }
    s.Changed.notify_all();
    if (wake)
        wake();
    {
        std::unique_lock<std::mutex> lock(s.Lock);
        s.Changed.wait(lock, [&] { return request.Done; });
    }
    if (request.Error)
        std::rethrow_exception(request.Error);
}

}  // namespace platform
