#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace testsupport {

// What a file system or a kill at one exact moment does to a program, made
// with a seccomp filter: from the call of FilterSyscalls on, each listed
// system call (where its argument matches) fails with an error or ends the
// process. There is no way back, so only a child process filters itself.
struct TSyscallRule {
    long Number;         // SYS_...
    uint32_t Action;     // Fail(code) or kEndProcess
    int Argument = -1;   // which argument must match, -1 for none
    uint32_t Mask = 0;   // the argument's low 32 bits masked with this ...
    uint32_t Value = 0;  // ... must equal this
};

inline constexpr uint32_t kEndProcess = SECCOMP_RET_KILL_PROCESS;
inline constexpr uint32_t Fail(int code) { return SECCOMP_RET_ERRNO | (uint32_t(code) & SECCOMP_RET_DATA); }

// False when the system refuses the filter.
inline bool FilterSyscalls(const std::vector<TSyscallRule>& rules) {
#if defined(__x86_64__)
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const TSyscallRule& rule : rules) {
        const bool matchesArgument = rule.Argument >= 0;
        const uint8_t rest = matchesArgument ? 4 : 1;  // instructions after the number's test
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(rule.Number), 0, rest));
        if (matchesArgument) {
            // The low half of the argument comes first on this little-endian machine.
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, args) + 8 * rule.Argument)));
            program.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, rule.Mask));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, rule.Value, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, rule.Action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    (void)rules;
    errno = ENOSYS;
    return false;
#endif
}

// A process held at one moment as a scheduler or a stop could hold it: from
// the call of PauseAtFirstCall on, the first call of that system call waits
// until whilePaused (run on a thread of its own while the call waits) has
// returned, and then goes on as it would have; later calls run freely. There
// is no way back, so only a child process filters itself. False when the
// system refuses the filter.
inline bool PauseAtFirstCall(long number, std::function<void()> whilePaused) {
#if defined(__x86_64__)
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const int listener = int(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
    if (listener < 0)
        return false;
    std::thread([listener, whilePaused = std::move(whilePaused)] {
        for (bool first = true;; first = false) {
            seccomp_notif call{};
            while (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0)
                if (errno != EINTR)
                    return;
            if (first)
                whilePaused();
            seccomp_notif_resp answer{};
            answer.id = call.id;
            answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
    }).detach();
    return true;
#else
    (void)number;
    (void)whilePaused;
    errno = ENOSYS;
    return false;
#endif
}

// Whether this machine takes filters (the rules name the calls of one
// kind of machine, and a sandbox may refuse them): tried once, in a child.
inline bool SyscallFiltersWork() {
    static const bool work = [] {
        const pid_t child = fork();
        if (child == 0)
            _exit(FilterSyscalls({}) ? 0 : 1);
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return work;
}

// A file system without unnamed files (O_TMPFILE), as FUSE and FAT ones are:
// the writer then names its files from the start.
inline std::vector<TSyscallRule> NoUnnamedFiles() {
    constexpr uint32_t kTmpFileBit = 020000000;  // O_TMPFILE without O_DIRECTORY
    return {{SYS_openat, Fail(EOPNOTSUPP), 2, kTmpFileBit, kTmpFileBit},
            {SYS_open, Fail(EOPNOTSUPP), 1, kTmpFileBit, kTmpFileBit}};
}

// A file system that keeps no user attributes (ramfs, FAT): no file
// carries the writer's mark or records.
inline std::vector<TSyscallRule> NoUserAttributes() {
    std::vector<TSyscallRule> rules;
    for (const long call : {SYS_fgetxattr, SYS_fsetxattr, SYS_fremovexattr, SYS_flistxattr, SYS_getxattr, SYS_lgetxattr,
                            SYS_setxattr, SYS_lsetxattr, SYS_removexattr, SYS_lremovexattr, SYS_listxattr,
                            SYS_llistxattr})
        rules.push_back({call, Fail(EOPNOTSUPP)});
    return rules;
}

// A file system whose locks fail, as a network mount without a lock
// service (or a FUSE one that passes them on) does.
inline std::vector<TSyscallRule> NoLocks() { return {{SYS_flock, Fail(ENOLCK)}}; }

// The rules of both lists.
inline std::vector<TSyscallRule> operator+(std::vector<TSyscallRule> first, const std::vector<TSyscallRule>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace testsupport
