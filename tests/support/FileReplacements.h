#pragma once

// Counts the times a file is given new content whole: each time its name
// comes to stand for a new file, created under it or renamed onto it, as a
// save that replaces the file does. The system reports each one as it
// happens, so a count taken after the saves have returned is exact.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport {

class FileReplacements {
public:
    // The file's folder must exist.
    explicit FileReplacements(const std::string& file)
        : FName(std::filesystem::path(file).filename().string()),
          FWatch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        if (FWatch < 0 || inotify_add_watch(FWatch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
    }
    ~FileReplacements() { close(FWatch); }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // The replacements since the last call (or since the watch began).
    int Take() {
        alignas(inotify_event) char buffer[16 * 1024];
        int count = 0;
        ssize_t size;
        while ((size = read(FWatch, buffer, sizeof buffer)) > 0) {
            for (ssize_t pos = 0; pos < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                if (event->mask & IN_Q_OVERFLOW)
                    throw std::runtime_error("the watch lost events");
                if (event->len > 0 && FName == event->name)
                    ++count;
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (size < 0 && errno != EAGAIN)
            throw std::runtime_error(std::string("cannot read the watch: ") + std::strerror(errno));
        return count;
    }

private:
    std::string FName;
    int FWatch;
};

}  // namespace testsupport
