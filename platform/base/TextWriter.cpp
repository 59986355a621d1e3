/*
 * Buffers generated text in memory and hands it to a subclass's WriteOut in chunks of up to 64
 * KiB, beside helpers that format hexadecimal and decimal numbers. Write fills the buffer and
 * Flush empties it through WriteOut. EndWriting marks the writer closed and returns whatever is
 * still buffered. TTextFileWriter writes that rest straight to its descriptor, and
 * TReplacingTextFileWriter writes it to its replacing file before committing.
 */
#include "platform/base/TextWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/Exception.h"
#include "platform/base/FileIO.h"
#include "platform/base/FileNames.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kHexDigits[] = "0123456789ABCDEF";

[[noreturn]] void RaiseWriteError() { throw Exception("Stream write error"); }

}  // namespace

void AppendHex(std::string& out, uint64_t value, int minDigits) {
    char digits[16];
    int count = 0;
    // Digits come out lowest first into the 16-slot array, enough for any 64-bit value. Padding
    // zeros are written first, then the digits in reverse: 12 with minDigits 4 gives "000C".
    do {
        digits[count++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = count; i < minDigits; ++i)
        out += '0';
    while (count > 0)
        out += digits[--count];
}

std::string IntToHex(uint64_t value, int minDigits) {
    std::string result;
    AppendHex(result, value, minDigits);
    return result;
}

void AppendDecimal(std::string& out, uint64_t value) {
    // Twenty slots hold the longest 64-bit decimal number.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out += digits[--count];
}

// ---- TTextWriter ----

TTextWriter::TTextWriter() { FBuffer.reserve(kBufferSize); }

void TTextWriter::Write(std::string_view text) {
    if (FClosed)
        RaiseWriteError();
    // A text that would overflow the buffer first flushes it. A text of 64 KiB or more then goes
    // straight to WriteOut, so the buffer never holds more than 64 KiB.
    if (FBuffer.size() + text.size() > kBufferSize) {
        Flush();
        if (text.size() >= kBufferSize) {
            WriteOut(text.data(), text.size());
            return;
        }
    }
    FBuffer.append(text);
}

void TTextWriter::Write(char c) { Write(std::string_view(&c, 1)); }

void TTextWriter::WriteLn(std::string_view text) {
    Write(text);
    Write(std::string_view("\r\n", 2));
}

void TTextWriter::Flush() {
    if (FBuffer.empty())
        return;
    // Bytes that were refused are not offered again.
    struct TEmptied {
        std::string& buffer;
        // Runs even when WriteOut throws, so the buffer is emptied whether or not the write
        // succeeded.
        ~TEmptied() { buffer.clear(); }
    } emptied{FBuffer};
    WriteOut(FBuffer.data(), FBuffer.size());
}

std::string TTextWriter::EndWriting() {
    FClosed = true;
    std::string bytes = std::move(FBuffer);
    // A moved-from string has no guaranteed content; clearing it leaves the closed writer's buffer
    // empty.
    FBuffer.clear();
    return bytes;
}

// ---- TTextFileWriter ----

TTextFileWriter::TTextFileWriter(const std::string& fileName) : FFileName(fileName) {
    // Retries while a signal interrupts open; O_TRUNC empties a file that already exists.
    do
        FHandle = ::open(SystemFileName(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
        throw Exception("Cannot create file " + fileName);
}

TTextFileWriter::~TTextFileWriter() {
    if (FHandle < 0)
        return;
    const std::string bytes = TTextWriter::EndWriting();
    // The result is not checked, because a destructor must not raise.
    WriteAll(FHandle, bytes.data(), bytes.size());
    ::close(FHandle);
}

void TTextFileWriter::WriteOut(const char* data, size_t size) {
    if (FHandle < 0 || !WriteAll(FHandle, data, size))
        RaiseWriteError();
}

void TTextFileWriter::Close() {
    if (FHandle < 0)
        return;
    const std::string bytes = TTextWriter::EndWriting();
    const bool written = WriteAll(FHandle, bytes.data(), bytes.size());
    // close() can be where a network or quota file system first says no.
    const bool closed = ::close(FHandle) == 0;
    // The handle is marked closed before raising, so the destructor neither writes nor closes the
    // descriptor again.
    FHandle = -1;
    if (!written || !closed)
        RaiseWriteError();
}

// ---- TReplacingTextFileWriter ----

void TReplacingTextFileWriter::Commit() {
    // The buffered rest goes to the replacing file before Commit puts it in place.
    const std::string bytes = TTextWriter::EndWriting();
    FFile.Write(bytes.data(), bytes.size());
    FFile.Commit();
}

}  // namespace platform
