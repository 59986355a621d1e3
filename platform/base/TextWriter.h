#pragma once

// Writing generated text files: the bytes of every text go out unchanged
// (8-bit code-page text as held in memory) and every line ends with CR LF,
// the form the DOS target's compiler reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Upper-case hexadecimal of value with at least minDigits digits, more when
// the value needs them: IntToHex(12, 4) is "000C", IntToHex(0x10000, 4) is "10000".
std::string IntToHex(uint64_t value, int minDigits);
// The same, appended to out (no temporary string on hot paths).
void AppendHex(std::string& out, uint64_t value, int minDigits);
// Decimal without leading zeros, appended to out.
void AppendDecimal(std::string& out, uint64_t value);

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
class TTextFileWriter {
public:
    explicit TTextFileWriter(const std::string& fileName);
    ~TTextFileWriter();
    TTextFileWriter(const TTextFileWriter&) = delete;
    TTextFileWriter& operator=(const TTextFileWriter&) = delete;

    void Write(std::string_view text);
    void Write(char c);
    // The text, then CR LF; an empty text gives an empty line.
    void WriteLn(std::string_view text = {});
    void Close();

    const std::string& FileName() const { return FFileName; }

private:
    void Flush();

    std::string FFileName;
    int FHandle = -1;
    std::string FBuffer;
};

}  // namespace platform
