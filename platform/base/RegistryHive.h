#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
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

// A hive file that could not be read or written; Code is the errno of the
// failure. Why says which file (the hive, or its lock file) and why, as
// "FILE: REASON"; TellsMore whether that is more than the hive's name and
// the system's text for the code (another file, a kept or missing copy).
class EHiveIOError : public ERegistryException {
public:
    EHiveIOError(const std::string& message, int code, std::string why = std::string(), bool tellsMore = false)
        : ERegistryException(message), FCode(code), FWhy(std::move(why)), FTellsMore(tellsMore) {}
    int Code() const { return FCode; }
    const std::string& Why() const { return FWhy; }
    bool TellsMore() const { return FTellsMore; }

private:
    int FCode;
    std::string FWhy;
    bool FTellsMore;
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

// The values of a key of a hive, in the order they were added.
struct TRegKeyData {
    std::vector<TRegValue> Values;

    TRegValue* FindValue(const AnsiString& name);
    // Replaces the value of that name, or adds it at the end.
    void SetValue(TRegValue value);
    bool DeleteValue(const AnsiString& name);
};

// The deepest a key may lie below its root, in names, as in the Windows
// registry. The registry and the reader of hive files refuse deeper keys: a
// key's path stands whole in the section of each of its subkeys, so depth
// without a bound would make a file's size grow with its square.
constexpr size_t kMaxKeyDepth = 512;

// The keys below one root, as a tree of names. Key and value names compare
// ignoring the case of the ASCII letters; a name keeps the spelling it was
// first created with.
class TRegHive {
public:
    explicit TRegHive(AnsiString rootName);

    const AnsiString& RootName() const { return FRootName; }
    // Null when the key does not exist; "" is the root, which always does.
    TRegKeyData* FindKey(const AnsiString& path);
    // The key, created with every missing parent. Each key it creates is
    // listed, as the registry editor lists every key in an export.
    TRegKeyData& CreateKey(const AnsiString& path);
    // The key that a section of a file names: created as CreateKey does, but
    // only the key itself is listed; the parents it creates exist through it.
    // So a file that leaves its parents out keeps doing so, and what is
    // written of a file is in proportion to what was read.
    TRegKeyData& CreateSectionKey(const AnsiString& path);
    // Every key in the depth-first order of an export (a key before its
    // subkeys, subkeys by name), with its path; listed tells a key that
    // stands as a section of its own from a parent known only through its
    // subkeys, which need not be written.
    void ForEachKey(const std::function<void(const AnsiString& path, const TRegKeyData& key, bool listed)>& visit) const;

private:
    // Names in the order of an export: by their upper-cased bytes.
    struct TNameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    struct TNode {
        TRegKeyData Data;
        bool Listed = false;
        std::map<AnsiString, size_t, TNameLess> SubKeys;  // node index by name
    };

    size_t Create(const AnsiString& path, bool listParents);

    AnsiString FRootName;
    std::deque<TNode> FNodes;  // [0] is the root; a deque keeps every key in place as it grows
};

// The number of names in a key path; 0 for the root ("").
size_t KeyDepth(const AnsiString& path);
// A key path is valid when no name in it is empty, it has no line breaks,
// and it is at most kMaxKeyDepth names deep.
bool IsValidKeyPath(const AnsiString& path);
bool IsValidValueName(const AnsiString& name);

// Reads the text of a hive file in the export format. Every section must name
// a key of rootName, at most kMaxKeyDepth names deep. Raises
// ERegistryException naming the file and the line.
TRegHive ParseHive(const std::string& text, const AnsiString& rootName, const std::string& fileName);
// The export-format text of the hive, lines ended by CR LF: a section for
// every key that is listed or holds values (the root only when it holds
// values).
std::string FormatHive(const TRegHive& hive);

}  // namespace platform
