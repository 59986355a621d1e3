#pragma once

// Writing generated text files: the bytes of every text go out unchanged
// (8-bit code-page text as held in memory) and every line ends with CR LF,
// the form the DOS target's compiler reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/ReplacingFile.h"

namespace platform {

// Upper-case hexadecimal of value with at least minDigits digits, more when
// the value needs them: IntToHex(12, 4) is "000C", IntToHex(0x10000, 4) is "10000".
std::string IntToHex(uint64_t value, int minDigits);
// The same, appended to out (no temporary string on hot paths).
void AppendHex(std::string& out, uint64_t value, int minDigits);
// Decimal without leading zeros, appended to out.
void AppendDecimal(std::string& out, uint64_t value);

// Lines of generated text, written through a buffer; where the bytes go is
// the subclass's.
class TTextWriter {
public:
    virtual ~TTextWriter() = default;
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;

    void Write(std::string_view text);
    void Write(char c);
    // The text, then CR LF; an empty text gives an empty line.
    void WriteLn(std::string_view text = {});

protected:
    TTextWriter();
    // Hands bytes to the file; raises "Stream write error" when it refuses them.
    virtual void WriteOut(const char* data, size_t size) = 0;
    // Writes out the buffer.
    void Flush();
    // Ends the writing: later writes raise "Stream write error"; gives the
    // bytes still buffered, for the file to write out as it closes.
    std::string EndWriting();

private:
    std::string FBuffer;
    bool FClosed = false;
};

// A text file that is created, or emptied when it exists, and written
// through a buffer. A file that cannot be created raises "Cannot create
// file <fileName>" with the name as given; a write that the file system
// refuses or stores only in part (a full disk) raises "Stream write error",
// so a failed write never passes for a finished file.
//
// Close() writes out the buffer and closes the file, reporting any failure;
// the destructor closes a file still open (an exception on the way) after
// writing out what was buffered, without raising, so the file holds the
// text written up to then.
class TTextFileWriter : public TTextWriter {
public:
    explicit TTextFileWriter(const std::string& fileName);
    ~TTextFileWriter() override;

    void Close();

    const std::string& FileName() const { return FFileName; }

private:
    void WriteOut(const char* data, size_t size) override;

    std::string FFileName;
    int FHandle = -1;
};

// A generated text file that takes the place of the file of its name only
// when complete (TReplacingFileWriter): until Commit(), and when anything
// fails on the way, a file of that name keeps its previous content, and a
// writer destroyed without Commit() leaves no trace. Raises as
// TReplacingFileWriter does: "Cannot create file <fileName>", "Stream write
// error".
class TReplacingTextFileWriter : public TTextWriter {
public:
    explicit TReplacingTextFileWriter(const std::string& fileName) : FFile(fileName) {}

    // Writes out the buffer, then replaces the file.
    void Commit();

private:
    void WriteOut(const char* data, size_t size) override { FFile.Write(data, size); }

    TReplacingFileWriter FFile;
};

}  // namespace platform
