#include "platform/base/ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/Exception.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writing through a symbolic link replaces the file it points to, not the link.
std::string ResolveLink(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The process's file-creation mask, read without changing it: umask() can
// only be read by setting it, which would race with other threads that
// create files in that moment.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A replaced file keeps its permissions; a new one gets what creating it would give.
mode_t NewFileMode(const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

}  // namespace

TReplacingFileWriter::TReplacingFileWriter(const std::string& fileName)
    : FFileName(fileName), FTargetPath(ResolveLink(fileName)) {
    const auto fail = [&] { throw Exception("Cannot create file " + FFileName); };
    struct stat st;
    const bool exists = stat(FTargetPath.c_str(), &st) == 0;
    // A write-protected file is not replaced, as it could not be overwritten either.
    if (FTargetPath.empty() || (exists && (S_ISDIR(st.st_mode) || access(FTargetPath.c_str(), W_OK) != 0)))
        fail();
    std::string pattern = FolderOf(FTargetPath) + "/." + NameOf(FTargetPath) + ".new-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        fail();
    FTempPath = buffer.data();
    fchmod(fd, NewFileMode(FTargetPath));
    FFile = fdopen(fd, "wb");
    if (!FFile) {
        close(fd);
        unlink(FTempPath.c_str());
        fail();
    }
}

TReplacingFileWriter::~TReplacingFileWriter() {
    if (!FCommitted)
        Discard();
}

void TReplacingFileWriter::Write(const void* data, size_t size) {
    if (!FFile || std::fwrite(data, 1, size, FFile) != size)
        throw Exception("Stream write error");
}

void TReplacingFileWriter::Commit() {
    if (!FFile)
        throw Exception("Stream write error");
    const bool flushed = std::fflush(FFile) == 0 && fsync(fileno(FFile)) == 0;
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!flushed || !closed)
        throw Exception("Stream write error");
    if (rename(FTempPath.c_str(), FTargetPath.c_str()) != 0)
        throw Exception("Cannot create file " + FFileName);
    FCommitted = true;
}

void TReplacingFileWriter::Discard() {
    if (FFile)
        std::fclose(FFile);
    FFile = nullptr;
    if (!FTempPath.empty())
        unlink(FTempPath.c_str());
}

}  // namespace platform
