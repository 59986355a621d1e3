#include "platform/base/CodePage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The ANSI code page Windows gives a system locale, by the locale's language
// (and, for Chinese, its country).
int CodePageOfLocale(const std::string& locale) {
    std::string language = locale.substr(0, locale.find_first_of("_.@"));
    std::string country;
    if (size_t underscore = locale.find('_'); underscore != std::string::npos)
        country = locale.substr(underscore + 1, 2);
    struct Entry {
        const char* language;
        int codePage;
    };
    static const Entry kTable[] = {
        {"cs", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"sk", 1250}, {"sl", 1250},
        {"hr", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
        {"bg", 1251}, {"mk", 1251}, {"sr", 1251}, {"kk", 1251}, {"ky", 1251}, {"tt", 1251},
        {"mn", 1251}, {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"uz", 1254}, {"he", 1255},
        {"iw", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257},
        {"lt", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
    };
    if (language == "zh")
        return (country == "TW" || country == "HK" || country == "MO") ? 950 : 936;
    // Serbian in the Latin script is a Central European language there.
    if (language == "sr" && locale.find("@latin") != std::string::npos)
        return 1250;
    for (const Entry& entry : kTable)
        if (language == entry.language)
            return entry.codePage;
    return 1252;
}

bool IsDoubleByte(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : FHandle(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (Valid())
            iconv_close(FHandle);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    // Converts as much as it can; returns (size_t)-1 with errno set at the first failure.
    size_t Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
        return iconv(FHandle, const_cast<char**>(&in), &inLeft, &out, &outLeft);
    }
    void Reset() { iconv(FHandle, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t FHandle;
};

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

// Whether the text of the code page converts to and from UTF-16 here.
bool Convertible(int codePage) {
    return Iconv("UTF-16LE", IconvName(codePage)).Valid() && Iconv(IconvName(codePage), "UTF-16LE").Valid();
}

// The number that the text is, written in decimal digits only; 0 when it is none.
int CodePageNumber(const char* text) {
    int number = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || number > 99999)
            return 0;
        number = number * 10 + (*c - '0');
    }
    return number;
}

int CodePageOfLocaleEnvironment() {
    // The same order as the C library decides the character type locale.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return CodePageOfLocale(value);
    return 1252;
}

// ANSI_CODEPAGE when it names a code page that converts, else the locale's.
// A value that names none is said, once: guessed at, it would turn every
// text outside ASCII into something else.
int CodePageOfEnvironment() {
    const int ofLocale = CodePageOfLocaleEnvironment();
    const char* forced = std::getenv("ANSI_CODEPAGE");
    if (!forced || !*forced)
        return ofLocale;
    if (const int codePage = CodePageNumber(forced); codePage > 0 && Convertible(codePage))
        return codePage;
    static std::once_flag said;
    std::call_once(said, [&] {
        std::fprintf(stderr,
                     "%s: ANSI_CODEPAGE=%s names no code page that can be converted;"
                     " code page %d of the locale is used instead\n",
                     program_invocation_short_name, forced, ofLocale);
    });
    return ofLocale;
}

// One code page's conversions. Single-byte code pages go through tables built
// once with iconv (fast, and the model converts many short texts); the double-
// byte ones stream through iconv. The tables are read-only once built, so
// only the streams, whose iconv handles keep state, take the lock.
class Converter {
public:
    explicit Converter(int codePage)
        : FDoubleByte(IsDoubleByte(codePage)),
          FToUtf16("UTF-16LE", IconvName(codePage)),
          FFromUtf16(IconvName(codePage), "UTF-16LE") {
        if (!FDoubleByte)
            BuildTables();
    }

    std::u16string ToUtf16(const AnsiString& text) {
        if (!FDoubleByte) {
            std::u16string result(text.size(), u'\0');
            for (size_t i = 0; i < text.size(); ++i)
                result[i] = FByteToChar[static_cast<unsigned char>(text[i])];
            return result;
        }
        return StreamToUtf16(text);
    }

    AnsiString FromUtf16(const std::u16string& text) {
        if (!FDoubleByte) {
            AnsiString result;
            result.reserve(text.size());
            for (size_t i = 0; i < text.size(); ++i) {
                char16_t c = text[i];
                if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
                    ++i;  // one character outside the BMP, which no single-byte page holds
                else if (FCharToByte[c] >= 0) {
                    result += static_cast<char>(FCharToByte[c]);
                    continue;
                }
                result += '?';
            }
            return result;
        }
        return StreamFromUtf16(text);
    }

    // Whether the character (one unit, or a surrogate pair) comes back from
    // the code page as it is.
    bool Holds(const std::u16string& character) {
        if (!FDoubleByte)
            return character.size() == 1 && FCharToByte[character[0]] >= 0;
        return StreamToUtf16(StreamFromUtf16(character)) == character;
    }

    static bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
    static bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

private:
    void BuildTables() {
        std::array<bool, 256> defined{};
        for (int byte = 0; byte < 256; ++byte) {
            FByteToChar[byte] = static_cast<char16_t>(byte);  // undefined bytes keep their own code
            if (!FToUtf16.Valid())
                continue;
            char in = static_cast<char>(byte);
            const char* inPtr = &in;
            size_t inLeft = 1;
            char16_t out[4];
            char* outPtr = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof out;
            FToUtf16.Reset();
            if (FToUtf16.Convert(inPtr, inLeft, outPtr, outLeft) != static_cast<size_t>(-1) &&
                outLeft == sizeof out - 2) {
                FByteToChar[byte] = out[0];
                defined[byte] = true;
            }
        }
        // The way back: a defined byte wins over an undefined byte that
        // carries the same code, so undefined bytes still come back as themselves.
        FCharToByte.assign(0x10000, -1);
        for (bool definedPass : {true, false})
            for (int byte = 0; byte < 256; ++byte)
                if (defined[byte] == definedPass && FCharToByte[FByteToChar[byte]] < 0)
                    FCharToByte[FByteToChar[byte]] = byte;
    }

    std::u16string StreamToUtf16(const AnsiString& text) {
        std::u16string result;
        if (!FToUtf16.Valid()) {
            for (char c : text)
                result += static_cast<char16_t>(static_cast<unsigned char>(c));
            return result;
        }
        std::lock_guard<std::mutex> lock(FStreamMutex);
        FToUtf16.Reset();
        const char* in = text.data();
        size_t inLeft = text.size();
        std::vector<char16_t> buffer(text.size() + 4);
        while (inLeft > 0) {
            char* out = reinterpret_cast<char*>(buffer.data());
            size_t outLeft = buffer.size() * 2;
            size_t rc = FToUtf16.Convert(in, inLeft, out, outLeft);
            result.append(buffer.data(), (buffer.size() * 2 - outLeft) / 2);
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                result += static_cast<char16_t>(static_cast<unsigned char>(*in));
                ++in;
                --inLeft;
                FToUtf16.Reset();
            }
        }
        return result;
    }

    AnsiString StreamFromUtf16(const std::u16string& text) {
        AnsiString result;
        if (!FFromUtf16.Valid()) {
            for (char16_t c : text)
                result += c < 0x100 ? static_cast<char>(c) : '?';
            return result;
        }
        std::lock_guard<std::mutex> lock(FStreamMutex);
        FFromUtf16.Reset();
        const char* in = reinterpret_cast<const char*>(text.data());
        size_t inLeft = text.size() * 2;
        std::vector<char> buffer(text.size() * 2 + 8);
        while (inLeft > 0) {
            char* out = buffer.data();
            size_t outLeft = buffer.size();
            size_t rc = FFromUtf16.Convert(in, inLeft, out, outLeft);
            result.append(buffer.data(), buffer.size() - outLeft);
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                size_t skip = 2;
                if (inLeft >= 4) {
                    char16_t c;
                    std::memcpy(&c, in, 2);
                    if (IsHighSurrogate(c))
                        skip = 4;
                }
                skip = std::min(skip, inLeft);
                result += '?';
                in += skip;
                inLeft -= skip;
                FFromUtf16.Reset();
            }
        }
        return result;
    }

    bool FDoubleByte;
    Iconv FToUtf16;
    Iconv FFromUtf16;
    std::mutex FStreamMutex;
    std::array<char16_t, 256> FByteToChar{};
    std::vector<int> FCharToByte;
};

struct State {
    std::mutex mutex;
    int codePage = 0;
    std::shared_ptr<Converter> converter;
};

State& TheState() {
    static State state;
    return state;
}

// Callers get their own reference, so that a change of code page never pulls
// a converter away from a conversion in progress.
std::shared_ptr<Converter> CurrentConverter(int* codePage = nullptr) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.converter) {
        if (state.codePage == 0)
            state.codePage = CodePageOfEnvironment();
        state.converter = std::make_shared<Converter>(state.codePage);
    }
    if (codePage)
        *codePage = state.codePage;
    return state.converter;
}

}  // namespace

int AnsiCodePage() {
    int codePage = 0;
    CurrentConverter(&codePage);
    return codePage;
}

void SetAnsiCodePage(int codePage) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.codePage == codePage && state.converter)
        return;
    state.codePage = codePage;
    state.converter.reset();
}

std::u16string AnsiToUtf16(const AnsiString& text) {
    return CurrentConverter()->ToUtf16(text);
}

AnsiString Utf16ToAnsi(const std::u16string& text) {
    return CurrentConverter()->FromUtf16(text);
}

std::u16string CharactersOutsideCodePage(const std::u16string& text) {
    const std::shared_ptr<Converter> converter = CurrentConverter();
    std::u16string outside;
    // Most texts are held whole: one round trip settles them.
    if (converter->ToUtf16(converter->FromUtf16(text)) == text)
        return outside;
    std::vector<std::u16string> found;
    for (size_t i = 0, length = 1; i < text.size(); i += length) {
        const bool pair =
            Converter::IsHighSurrogate(text[i]) && i + 1 < text.size() && Converter::IsLowSurrogate(text[i + 1]);
        length = pair ? 2 : 1;
        std::u16string character = text.substr(i, length);
        if (!converter->Holds(character) && std::find(found.begin(), found.end(), character) == found.end()) {
            outside += character;
            found.push_back(std::move(character));
        }
    }
    return outside;
}

AnsiString LocaleTextToAnsi(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;  // the same in every code page
    Iconv toUtf16("UTF-16LE", nl_langinfo(CODESET));
    std::u16string wide;
    if (toUtf16.Valid()) {
        const char* in = text.data();
        size_t inLeft = text.size();
        std::vector<char16_t> buffer(text.size() + 4);
        char* out = reinterpret_cast<char*>(buffer.data());
        size_t outLeft = buffer.size() * 2;
        if (toUtf16.Convert(in, inLeft, out, outLeft) != static_cast<size_t>(-1))
            wide.assign(buffer.data(), (buffer.size() * 2 - outLeft) / 2);
    }
    if (wide.empty())
        for (char c : text)
            wide += static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : u'?';
    return Utf16ToAnsi(wide);
}

}  // namespace platform
