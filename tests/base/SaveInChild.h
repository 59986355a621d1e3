#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/base/ReplacingFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SyscallFilter.h"

namespace testsupport {

// A user without privileges, for what root may do and a user may not: the
// tests run as root here.
constexpr uid_t kNobody = 65534;

inline bool IsRoot() { return geteuid() == 0; }

// Makes this process the user nobody, where it may; false when it cannot.
inline bool BecomeNobody() {
    return !IsRoot() || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
}

// Runs body in a child process, as the user nobody when asked and this
// process may become it; returns how the child ended (as waitpid tells), or
// -1 when it could not be started. A child that cannot become nobody exits
// with 1.
inline int StatusOfChild(const std::function<void()>& body, bool asNobody) {
    const pid_t child = fork();
    if (child == 0) {
        if (asNobody && !BecomeNobody())
            _exit(1);
        body();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

// Runs body in a child process, as the user nobody when asked and this
// process may become it, under the system call rules; returns what body
// returned, or the message of what it raised, or "the child was killed"
// when a rule ended it.
inline std::string ResultInChild(const std::function<std::string()>& body, bool asNobody,
                                 const std::vector<TSyscallRule>& rules = {}) {
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string result;
        if (asNobody && !BecomeNobody()) {
            result = "cannot become nobody";
        } else if (!rules.empty() && !FilterSyscalls(rules)) {
            result = "no system call filters";
        } else {
            try {
                result = body();
            } catch (const platform::Exception& e) {
                result = e.Message().empty() ? "an exception without a message" : e.Message();
            }
        }
        [[maybe_unused]] const ssize_t sent = write(channel[1], result.data(), result.size());
        _exit(0);
    }
    close(channel[1]);
    std::string result;
    char buffer[65536];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<size_t>(count));
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return "the child did not end";
    return WIFEXITED(status) ? result : "the child was killed";
}

// ResultInChild with the user's cache folder, where saves put the copies
// that cannot go beside their files, set to cache.
inline std::string ResultInChildWithCache(const std::string& cache, const std::function<std::string()>& body,
                                          bool asNobody, const std::vector<TSyscallRule>& rules = {}) {
    return ResultInChild(
        [&] {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            return body();
        },
        asNobody, rules);
}

// Runs save in a child process, as the user nobody when asked and this
// process may become it, with the files it writes limited to limit bytes.
// Returns "" when save returned, else the message of what it raised.
inline std::string SaveInChild(const std::function<void()>& save, bool asNobody,
                               std::optional<rlim_t> limit = std::nullopt) {
    const std::string result = ResultInChild(
        [&] {
            std::optional<FileSizeLimit> limited;
            if (limit)
                limited.emplace(*limit);
            save();
            return std::string();
        },
        asNobody);
    return result == "the child was killed" ? "the save did not end" : result;
}

// Another program that holds a file's lock (flock operation LOCK_SH, as a
// load does, or LOCK_EX, as a save does) until released. It is a process of
// its own, so that the lock goes with it, whatever other children inherit.
class TFileHolder {
public:
    TFileHolder(const std::string& path, int operation) {
        int held[2];
        if (pipe(held) != 0 || pipe(FRelease) != 0)
            std::abort();
        FChild = fork();
        if (FChild == 0) {
            const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char said = handle >= 0 && flock(handle, operation) == 0 ? 'h' : 'n';
            (void)!write(held[1], &said, 1);
            char go = 0;
            (void)!read(FRelease[0], &go, 1);
            _exit(0);
        }
        close(held[1]);
        char said = 0;
        FHeld = read(held[0], &said, 1) == 1 && said == 'h';
        close(held[0]);
    }
    ~TFileHolder() { Release(); }
    TFileHolder(const TFileHolder&) = delete;
    TFileHolder& operator=(const TFileHolder&) = delete;

    bool Held() const { return FHeld; }
    void Release() {
        if (FChild <= 0)
            return;
        (void)!write(FRelease[1], "r", 1);
        waitpid(FChild, nullptr, 0);
        close(FRelease[0]);
        close(FRelease[1]);
        FChild = -1;
    }

private:
    int FRelease[2] = {-1, -1};
    pid_t FChild = -1;
    bool FHeld = false;
};

// A save in a child process that writes its content and then waits to be
// told to commit it; where asked, on a file system without unnamed files,
// so that its new file has a name from the start.
class TSaveOnItsWay {
public:
    TSaveOnItsWay(const std::string& path, const std::string& text, bool namedFiles = false) {
        if (pipe(FWritten) != 0 || pipe(FGo) != 0 || pipe(FSaid) != 0)
            std::abort();
        FChild = fork();
        if (FChild == 0) {
            if (namedFiles)
                FilterSyscalls(NoUnnamedFiles());
            std::string message;
            char go = 0;
            try {
                platform::TReplacingFileWriter writer(path);
                writer.Write(text.data(), text.size());
                (void)!write(FWritten[1], "w", 1);
                if (read(FGo[0], &go, 1) == 1)
                    writer.Commit();
            } catch (const platform::Exception& e) {
                message = e.Message();
            }
            (void)!write(FSaid[1], message.data(), message.size());
            _exit(0);
        }
        close(FSaid[1]);
    }
    ~TSaveOnItsWay() { Finish(); }
    TSaveOnItsWay(const TSaveOnItsWay&) = delete;
    TSaveOnItsWay& operator=(const TSaveOnItsWay&) = delete;

    // Whether the child has written its content.
    bool Written() {
        char c = 0;
        return read(FWritten[0], &c, 1) == 1;
    }
    // Lets it commit, and waits until it has: "" when it saved, else what it raised.
    std::string Finish() {
        if (FChild <= 0)
            return "finished already";
        (void)!write(FGo[1], "c", 1);
        std::string message;
        char buffer[256];
        for (ssize_t count; (count = read(FSaid[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<size_t>(count));
        int status = 0;
        if (waitpid(FChild, &status, 0) != FChild || !WIFEXITED(status))
            message = "the save did not end";
        FChild = -1;
        for (int* channel : {FWritten, FGo, FSaid})
            for (int i = 0; i < 2; ++i)
                if (channel[i] >= 0)
                    close(channel[i]);
        return message;
    }

private:
    int FWritten[2] = {-1, -1};
    int FGo[2] = {-1, -1};
    int FSaid[2] = {-1, -1};
    pid_t FChild = -1;
};

// Whether files in the folder can carry user attributes, and with them the
// writer's mark and its records.
inline bool KeepsUserAttributes(const std::filesystem::path& folder) {
    const std::string probe = (folder / ".attribute-probe").string();
    const int handle = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool kept = handle >= 0 && fsetxattr(handle, "user.probe", "1", 1, 0) == 0;
    if (handle >= 0)
        close(handle);
    std::filesystem::remove(probe);
    return kept;
}

// Copies a file or a folder with everything in it as a move to another
// file system or a copy that keeps attributes does (mv, cp -a): with the
// modes, owners, user attributes and hard links within it; the copy is
// another file, of another number. False when something could not be copied.
inline bool CopyKeepingAttributes(const std::filesystem::path& from, const std::filesystem::path& to,
                                  std::map<ino_t, std::filesystem::path>* copiedFiles = nullptr) {
    std::map<ino_t, std::filesystem::path> copied;
    if (!copiedFiles)
        copiedFiles = &copied;
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) && copiedFiles->count(st.st_ino))
        return link((*copiedFiles)[st.st_ino].c_str(), to.c_str()) == 0;
    bool whole = true;
    if (S_ISDIR(st.st_mode)) {
        whole = mkdir(to.c_str(), 0700) == 0;
        for (const auto& entry : std::filesystem::directory_iterator(from))
            whole = whole && CopyKeepingAttributes(entry.path(), to / entry.path().filename(), copiedFiles);
    } else {
        std::error_code failed;
        whole = std::filesystem::copy_file(from, to, failed) && !failed;
        (*copiedFiles)[st.st_ino] = to;
    }
    char names[4096];
    const ssize_t size = whole ? llistxattr(from.c_str(), names, sizeof names) : -1;
    for (ssize_t at = 0; size > 0 && at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t length = lgetxattr(from.c_str(), names + at, value, sizeof value);
        whole = whole && length >= 0 && lsetxattr(to.c_str(), names + at, value, size_t(length), 0) == 0;
    }
    return whole && lchown(to.c_str(), st.st_uid, st.st_gid) == 0 && chmod(to.c_str(), st.st_mode & 07777) == 0;
}

// Everything below the folder but folders, by path relative to it.
inline std::set<std::string> FilesBelow(const std::filesystem::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!std::filesystem::is_directory(entry.symlink_status()))
            files.insert(entry.path().lexically_relative(folder).string());
    return files;
}

inline std::pair<uid_t, gid_t> OwnerOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

}  // namespace testsupport
