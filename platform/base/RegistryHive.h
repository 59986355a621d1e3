#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/base/Exception.h"

namespace platform {

// Value types of the registry, numbered as in its export format's "hex(N):".
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// A hive file that could not be read or written; Code is the errno of the failure.
class EHiveIOError : public ERegistryException {
public:
    EHiveIOError(const std::string& message, int code) : ERegistryException(message), FCode(code) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

// One typed value: its bytes exactly as the registry keeps them (a string with
// its closing NUL, a number as four bytes, least significant first).
struct TRegValue {
    AnsiString Name;
    uint32_t DataType = REG_NONE;
    std::vector<uint8_t> Data;
};

// The four bytes of a REG_DWORD value and the number they hold.
std::vector<uint8_t> DWordData(uint32_t number);
uint32_t DWordOf(const std::vector<uint8_t>& data);  // data holds four bytes

// A key of a hive: its path below the root as first spelled ("" for the root
// itself) and its values in the order they were added.
struct TRegKeyData {
    AnsiString Path;
    std::vector<TRegValue> Values;

    TRegValue* FindValue(const AnsiString& name);
    // Replaces the value of that name, or adds it at the end.
    void SetValue(TRegValue value);
    bool DeleteValue(const AnsiString& name);
};

// The keys below one root. Key and value names compare ignoring the case of
// the ASCII letters; keys are kept in the depth-first order of an export.
class TRegHive {
public:
    explicit TRegHive(AnsiString rootName);

    const AnsiString& RootName() const { return FRootName; }
    // Null when the key does not exist; "" is the root, which always does.
    TRegKeyData* FindKey(const AnsiString& path);
    // The key, created with every missing parent.
    TRegKeyData& CreateKey(const AnsiString& path);
    const std::map<std::string, TRegKeyData>& Keys() const { return FKeys; }

private:
    AnsiString FRootName;
    std::map<std::string, TRegKeyData> FKeys;  // by SortKey of the path
};

// A key path is valid when no name in it is empty and it has no line breaks.
bool IsValidKeyPath(const AnsiString& path);
bool IsValidValueName(const AnsiString& name);

// Reads the text of a hive file in the export format. Every section must name
// a key of rootName. Raises ERegistryException naming the file and the line.
TRegHive ParseHive(const std::string& text, const AnsiString& rootName, const std::string& fileName);
// The export-format text of the hive, lines ended by CR LF.
std::string FormatHive(const TRegHive& hive);

}  // namespace platform
