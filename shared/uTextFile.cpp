// Project files in the component text form. A load shares the file's lock
// with other loads, a save holds it alone (TLoadingFile, TReplacingFileWriter).

#include <cerrno>

#include "platform/base/FileIO.h"
#include "platform/base/LoadingFile.h"
#include "platform/base/OSError.h"
#include "platform/base/ReplacingFile.h"
#include "shared/uTextForm.h"

namespace shared {
namespace {

class TReplacingOutput : public TOutputStream {
public:
    explicit TReplacingOutput(platform::TReplacingFileWriter& writer) : FWriter(writer) {}
    void Write(const void* data, size_t size) override { FWriter.Write(data, size); }

private:
    platform::TReplacingFileWriter& FWriter;
};

// The whole text of the file, read under the lock that loads share.
std::string ReadProjectFile(const std::string& fileName) {
    const platform::TLoadingFile file(fileName);
    if (file.Handle() < 0) {
        // Why, where the file was there to open: it stayed in use, or an
        // interrupted save of it could not be settled.
        const int code = errno;
        std::string reason;
        if (!file.MissingCopy().empty())
            reason = "\n" + platform::MissingCopyReason(file.MissingCopy());
        else if (file.FailedWhenOpen())
            reason = "\n" + platform::FileErrorMessage(code);
        throw platform::Exception("Cannot open file " + fileName + reason);
    }
    std::string text;
    if (!platform::ReadAll(file.Handle(), text))
        throw platform::Exception("Stream read error");
    return text;
}

}  // namespace

void LoadComponentTextFile(const std::string& fileName, platform::TPersistent& root) {
    TValueTree tree;
    {
        // The text goes once its tree is made, so a large file is not held twice.
        std::string text = ReadProjectFile(fileName);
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
