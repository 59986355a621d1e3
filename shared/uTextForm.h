#pragma once

// The component text form: the 8-bit, CR LF text in which both project tools
// keep a project ("object TResProject" ... "end"). The writer spells out an
// object tree through the property descriptions of uPropertyInfo.h; the
// reader turns a text into a compact value tree (tokens, then syntax;
// uValueTree.h) and applies the tree to an existing object only when the
// whole text was read.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Classes.h"
#include "platform/base/Exception.h"
#include "shared/uTextValue.h"
#include "shared/uValueTree.h"

namespace shared {

// A syntax error: "<text> on line <n>", raised before anything is applied.
class EParserError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// A failure while applying: "Error reading <object>.<path>: <message>".
class EReadError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Where the writer's text goes. A failing write raises "Stream write error".
class TOutputStream {
public:
    virtual ~TOutputStream() = default;
    virtual void Write(const void* data, size_t size) = 0;
};

class TStringOutputStream : public TOutputStream {
public:
    void Write(const void* data, size_t size) override {
        FText.append(static_cast<const char*>(data), size);
    }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

// The text form of the root and of everything its properties reach. The text
// is made in full first and reaches the stream in blocks of 4096 bytes.
void WriteComponentText(const platform::TPersistent& root, TOutputStream& output);
std::string ComponentText(const platform::TPersistent& root);

// Reads one object block and applies it to the root. Properties the text does
// not name keep their values; after a failure while applying, the root holds
// what was applied until then.
void ReadComponentText(std::string_view text, platform::TPersistent& root);

// The two halves of ReadComponentText: every syntax error is raised by the first.
TValueTree ParseValueTree(std::string_view text);
void ApplyValueTree(const TValueTree& tree, platform::TPersistent& root);

// The value tree of a text as plain structures, for looking at what a text
// holds; these take many times the text's size, so reading never uses them.
TObjectBlock ParseComponentText(std::string_view text);

// A whole file in the text form, held exclusively (an advisory lock that the
// suite's programs respect) while it is read or written.
//
// Load raises "Cannot open file %s" when the file cannot be opened or another
// holds it. Save raises "Cannot create file %s" and "Stream write error"; it
// writes a new file beside the target and replaces the target only when the
// new file is complete and flushed, so a failed save keeps the previous file.
void LoadComponentTextFile(const std::string& fileName, platform::TPersistent& root);
void SaveComponentTextFile(const platform::TPersistent& root, const std::string& fileName);

}  // namespace shared
