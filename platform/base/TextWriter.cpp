#include "platform/base/TextWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/Exception.h"
#include "platform/base/FileIO.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kHexDigits[] = "0123456789ABCDEF";

[[noreturn]] void RaiseWriteError() { throw Exception("Stream write error"); }

}  // namespace

void AppendHex(std::string& out, uint64_t value, int minDigits) {
    char digits[16];
    int count = 0;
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
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out += digits[--count];
}

TTextFileWriter::TTextFileWriter(const std::string& fileName) : FFileName(fileName) {
    do
        FHandle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
        throw Exception("Cannot create file " + fileName);
    FBuffer.reserve(kBufferSize);
}

TTextFileWriter::~TTextFileWriter() {
    if (FHandle < 0)
        return;
    WriteAll(FHandle, FBuffer.data(), FBuffer.size());
    ::close(FHandle);
}

void TTextFileWriter::Write(std::string_view text) {
    if (FHandle < 0)
        RaiseWriteError();
    if (FBuffer.size() + text.size() > kBufferSize) {
        Flush();
        if (text.size() >= kBufferSize) {
            if (!WriteAll(FHandle, text.data(), text.size()))
                RaiseWriteError();
            return;
        }
    }
    FBuffer.append(text);
}

void TTextFileWriter::Write(char c) { Write(std::string_view(&c, 1)); }

void TTextFileWriter::WriteLn(std::string_view text) {
    Write(text);
    Write(std::string_view("\r\n", 2));
}

void TTextFileWriter::Flush() {
    if (FBuffer.empty())
        return;
    const bool written = WriteAll(FHandle, FBuffer.data(), FBuffer.size());
    FBuffer.clear();
    if (!written)
        RaiseWriteError();
}

void TTextFileWriter::Close() {
    if (FHandle < 0)
        return;
    bool written = WriteAll(FHandle, FBuffer.data(), FBuffer.size());
    FBuffer.clear();
    // close() can be where a network or quota file system first says no.
    const bool closed = ::close(FHandle) == 0;
    FHandle = -1;
    if (!written || !closed)
        RaiseWriteError();
}

}  // namespace platform
