#include "platform/base/FileNames.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/CodePage.h"

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        AppendUtf8(result, c);
    }
    return result;
}

// The length of the well-formed UTF-8 sequence at text[at] and its
// character; 0 when the bytes there are no such sequence (overlong forms and
// surrogates included).
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& c) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// The name in UTF-16; false when it is no UTF-8, though the result then still
// shows it with the character U+FFFD for each byte that does not decode.
bool Utf8ToUtf16(const std::string& text, std::u16string& result) {
    bool valid = true;
    result.clear();
    result.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        size_t length = DecodeUtf8(text, at, c);
        if (length == 0) {
            valid = false;
            c = kReplacement;
            length = 1;
        }
        AppendUtf16(result, c);
        at += length;
    }
    return valid;
}

// The code page's text for a name only when it gives the name back unchanged:
// a character that the code page lacks would come back as its default character.
bool TryUtf16ToAnsi(const std::u16string& name, AnsiString& fileName) {
    fileName = Utf16ToAnsi(name);
    return AnsiToUtf16(fileName) == name;
}

// Why a file is no regular file to read: EISDIR for a folder, EINVAL for a
// pipe, a device or a socket; 0 for a regular file.
int NotRegularError(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

EFileNameError::EFileNameError(const std::string& shownName)
    : Exception("Cannot use file name " + shownName + ", which holds characters outside code page " +
                std::to_string(AnsiCodePage())) {}

std::string SystemFileName(const AnsiString& fileName) {
    return Utf16ToUtf8(AnsiToUtf16(fileName));
}

bool TryAnsiFileName(const std::string& systemName, AnsiString& fileName) {
    std::u16string name;
    return Utf8ToUtf16(systemName, name) && TryUtf16ToAnsi(name, fileName);
}

AnsiString ShownFileName(const std::string& systemName) {
    AnsiString shown;
    return TryAnsiFileName(systemName, shown) ? shown : systemName;
}

AnsiString AnsiFileName(const std::u16string& name) {
    AnsiString fileName;
    if (!TryUtf16ToAnsi(name, fileName))
        throw EFileNameError(fileName);  // shown with the default character where a letter is missing
    return fileName;
}

AnsiString AnsiFileName(const std::string& systemName) {
    std::u16string name;
    const bool valid = Utf8ToUtf16(systemName, name);
    AnsiString fileName;
    if (!TryUtf16ToAnsi(name, fileName) || !valid)
        throw EFileNameError(fileName);
    return fileName;
}

AnsiString EnvironmentFileName(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? AnsiFileName(std::string(value)) : AnsiString();
}

bool FileExists(const AnsiString& fileName) {
    struct stat st;
    return stat(SystemFileName(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

AnsiString ExpandFileName(const AnsiString& fileName) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(SystemFileName(fileName), error);
    AnsiString expanded;
    if (error || !TryAnsiFileName(absolute.lexically_normal().string(), expanded))
        return fileName;
    return expanded;
}

bool ClearNonBlocking(int handle) {
    const int flags = fcntl(handle, F_GETFL);
    return flags >= 0 && fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int OpenRegularFile(const AnsiString& fileName, int flags, mode_t newFileMode) {
    return OpenRegularSystemFile(SystemFileName(fileName), flags, newFileMode);
}

int OpenRegularSystemFile(const std::string& path, int flags, mode_t newFileMode) {
    // Looked at before it is opened, since opening a device can have effects
    // of its own (a tape rewinds); the handle is looked at again, as the name
    // may lead elsewhere by then.
    struct stat st;
    const bool following = (flags & O_NOFOLLOW) == 0;
    const bool found = (following ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0;
    if (!found && !(errno == ENOENT && (flags & O_CREAT)))
        return -1;
    if (found) {
        if (const int error = !following && S_ISLNK(st.st_mode) ? ELOOP : NotRegularError(st); error != 0) {
            errno = error;
            return -1;
        }
    }
    // Without O_NONBLOCK the open of a named pipe waits for a writer.
    const int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, newFileMode);
    if (handle < 0)
        return -1;
    int error = fstat(handle, &st) != 0 ? errno : NotRegularError(st);
    if (error == 0 && !ClearNonBlocking(handle))
        error = errno;
    if (error != 0) {
        close(handle);
        errno = error;
        return -1;
    }
    return handle;
}

int OpenFileForReading(const AnsiString& fileName) {
    const int handle = OpenRegularFile(fileName);
    if (handle < 0)
        throw Exception("Cannot open file " + fileName);
    return handle;
}

}  // namespace platform
