// Project files in the component text form, held exclusively while in use.

#include <unistd.h>

#include "platform/base/FileIO.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileNames.h"
#include "platform/base/ReplacingFile.h"
#include "shared/uTextForm.h"

namespace shared {
namespace {

// An open file with the exclusive lock that every load and save of the suite
// takes, so that two of them never work on one file at the same time. A load
// does not wait for it: the file is being saved, and is refused.
class THeldFile {
public:
    THeldFile() = default;
    ~THeldFile() {
        if (FFd >= 0)
            close(FFd);  // releases the lock
    }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

    // False when the file cannot be opened, is no regular file, or another holds it.
    bool Open(const std::string& fileName) {
        FFd = platform::OpenRegularFile(fileName);
        if (FFd < 0)
            return false;
        if (!platform::LockExclusively(FFd, 0)) {
            close(FFd);
            FFd = -1;
            return false;
        }
        return true;
    }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

class TReplacingOutput : public TOutputStream {
public:
    explicit TReplacingOutput(platform::TReplacingFileWriter& writer) : FWriter(writer) {}
    void Write(const void* data, size_t size) override { FWriter.Write(data, size); }

private:
    platform::TReplacingFileWriter& FWriter;
};

}  // namespace

void LoadComponentTextFile(const std::string& fileName, platform::TPersistent& root) {
    THeldFile file;
    if (!file.Open(fileName))
        throw platform::Exception("Cannot open file " + fileName);
    TValueTree tree;
    {
        // The text goes once its tree is made, so a large file is not held twice.
        std::string text;
        if (!platform::ReadAll(file.Fd(), text))
            throw platform::Exception("Stream read error");
        tree = ParseValueTree(text);
    }
    ApplyValueTree(tree, root);
}

void SaveComponentTextFile(const platform::TPersistent& root, const std::string& fileName) {
    // The writer holds the file's lock until the new content has taken its place.
    platform::TReplacingFileWriter writer(fileName);
    TReplacingOutput output(writer);
    WriteComponentText(root, output);
    writer.Commit();
}

}  // namespace shared
