#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Thread.h"

extern char** environ;

namespace display_test {

// Gives this process's kernel objects names of their own (the driver it
// starts inherits them), so test processes running side by side never meet.
inline void UseOwnObjectNamespace() {
    const std::string ns = "kavrin_display_test_" + std::to_string(getpid()) + "_";
    setenv("KAVRIN_OBJECT_NAMESPACE", ns.c_str(), 1);
}

// The stand-in driver in script mode: one command, one answer.
class TDriverProcess {
public:
    TDriverProcess() {
        int toDriver[2], fromDriver[2];
        if (pipe(toDriver) != 0 || pipe(fromDriver) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toDriver[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromDriver[1], 1);
        posix_spawn_file_actions_addclose(&actions, toDriver[1]);
        posix_spawn_file_actions_addclose(&actions, fromDriver[0]);
        char* argv[] = {const_cast<char*>(STAND_IN_DRIVER), const_cast<char*>("--script"), nullptr};
        if (posix_spawn(&FPid, STAND_IN_DRIVER, &actions, nullptr, argv, environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(toDriver[0]);
        close(fromDriver[1]);
        FIn = fdopen(toDriver[1], "w");
        FOut = fdopen(fromDriver[0], "r");
        Ready = ReadLine();
    }
    ~TDriverProcess() {
        if (FIn)
            std::fclose(FIn);  // end of input ends the driver
        std::fclose(FOut);
        Wait();
    }

    // The answer without its "ok" (or the whole line when it is not ok).
    std::string Command(const std::string& command) {
        std::fprintf(FIn, "%s\n", command.c_str());
        std::fflush(FIn);
        const std::string line = ReadLine();
        if (line.rfind("ok", 0) != 0)
            return "FAILED: " + line;
        return line.size() > 3 ? line.substr(3) : "";
    }
    // For commands after which the driver ends (die-holding).
    void Send(const std::string& command) {
        std::fprintf(FIn, "%s\n", command.c_str());
        std::fflush(FIn);
    }
    int Wait() {
        if (FPid <= 0)
            return FStatus;
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return FStatus;
    }

    std::string Ready;

private:
    std::string ReadLine() {
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, FOut))
            return "<eof>";
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }

    pid_t FPid = -1;
    int FStatus = 0;
    FILE* FIn = nullptr;
    FILE* FOut = nullptr;
};

}  // namespace display_test
