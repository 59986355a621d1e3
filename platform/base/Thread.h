#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A thread of its own with the means to hand work to the main (GUI) thread.
// Derived classes override Execute, which ends when Terminated() turns true.
// The thread does not run until Start. Its owner stops it (Terminate, then
// WaitFor) before freeing it: by the time the base destructor runs, the
// derived part that Execute uses is gone.
class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Asks Execute to end; it is up to Execute to look.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const;
    // Waits until Execute has ended. Called on the main thread it keeps
    // running the thread's synchronized calls meanwhile, so a thread that
    // waits for one of those can always end.
    void WaitFor();
    // What Execute raised, if it ended by an exception.
    std::exception_ptr FatalException() const { return FFatalException; }

protected:
    virtual void Execute() = 0;
    // Runs method on the main thread and waits until it has run; what it
    // raises is raised here again.
    void Synchronize(const std::function<void()>& method);

private:
    void Run();

    std::thread FHandle;
    std::atomic<bool> FTerminated{false};
    bool FFinished = false;  // guarded by the synchronization lock
    std::exception_ptr FFatalException;
};

// True on the thread that started the program.
bool IsMainThread();

// Main-thread side of TThread::Synchronize: runs the calls that are waiting,
// first waiting up to timeoutMs for one to come. True when it ran any.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// Called (from the calling thread) whenever a synchronized call starts to
// wait, so that an event loop can wake up and run CheckSynchronize.
void SetWakeMainThread(std::function<void()> wake);

}  // namespace platform
