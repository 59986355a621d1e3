#pragma once

// Programs that a user starts at the same moment: each body runs in a
// process of its own, and all of them are let go together.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "platform/base/Exception.h"

namespace testsupport {

// Runs the bodies at once, each in a child process, and waits for them all:
// the number that raised or did not end of themselves. Call it from the
// test's own thread: a fork from another thread could copy a lock that this
// one holds.
inline int FailuresAtOnce(const std::vector<std::function<void()>>& bodies) {
    int gate[2];
    if (pipe(gate) != 0)
        return static_cast<int>(bodies.size());
    std::vector<pid_t> children;
    for (const auto& body : bodies) {
        const pid_t child = fork();
        if (child == 0) {
            close(gate[1]);
            char go = 0;
            (void)!read(gate[0], &go, 1);  // returns when the parent closes the pipe
            try {
                body();
            } catch (const platform::Exception&) {
                _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    int failures = 0;
    for (const pid_t child : children) {
        int status = -1;
        failures += child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return failures;
}

}  // namespace testsupport
