/*
 * Reads and writes the "REGEDIT4" export text of one registry root, held as a TRegHive tree.
 * THiveParser walks the text line by line: each bracketed section creates its key through
 * CreateSectionKey and becomes the current key, and each value line is parsed and appended to that
 * key, with repeated names caught per key. FormatHive walks the tree through ForEachKey, a key
 * before its subkeys, and FormatValue picks the quoted, "dword:" or "hex" form of each value. The
 * tree keeps its nodes in a deque, and each node maps subkey names to node indexes in
 * ASCII-case-blind order, so key pointers stay valid while keys are added.
 */
#include "platform/base/RegistryHive.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/base/SysUtils.h"

namespace platform {

namespace {

// Only the bytes a to z change, so the result does not depend on a locale: 'q' gives 'Q', and a
// byte such as 0xE9 stays as it is.
unsigned char UpperAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// The names of a key path, one at a time, without copying them.
class TKeyNames {
public:
    // An empty path yields no names, so it stands for the root; "A\B" yields "A" and then "B".
    explicit TKeyNames(std::string_view path) : FRest(path), FDone(path.empty()) {}

    bool Next(std::string_view& name) {
        if (FDone)
            return false;
        const size_t sep = FRest.find('\\');
        name = FRest.substr(0, sep);
        FDone = sep == std::string_view::npos;
        // For "A\" the second call yields an empty name; IsValidKeyPath refuses such paths.
        FRest.remove_prefix(FDone ? FRest.size() : sep + 1);
        return true;
    }

private:
    std::string_view FRest;
    bool FDone;
};

bool HasLineBreakOrNul(const std::string& s) {
    // The length 3 is needed; without it the literal would stop at its NUL and the NUL would not
    // be searched for.
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string TrimLeft(const std::string& s) {
    const size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

std::string TrimRight(const std::string& s) {
    const size_t end = s.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool StartsWithAscii(const std::string& s, size_t pos, const char* prefix) {
    const std::string p(prefix);
    return s.size() - pos >= p.size() && SameTextAscii(s.substr(pos, p.size()), p);
}

// ---- reader ----

class THiveParser {
public:
    // FText is only referenced, so the text must outlive the parser; ParseHive keeps it alive for
    // the single Parse call.
    THiveParser(const std::string& text, const AnsiString& rootName, const std::string& fileName)
        : FText(text), FHive(rootName), FFileName(fileName) {}

    // Once: the hive read is moved out, not copied.
    TRegHive Parse() {
        std::string line;
        // A text of only blank and comment lines returns the hive with just its root.
        if (!NextContentLine(line))
            return std::move(FHive);  // an empty file is an empty hive
        if (line != "REGEDIT4")
            Fail("the file does not start with \"REGEDIT4\"");
        while (NextContentLine(line)) {
            // NextContentLine never returns an empty line, so line[0] exists.
            if (line[0] == '[')
                ParseSection(line);
            else if (line[0] == '"' || line[0] == '@')
                ParseValue(line);
            else
                Fail("a key in brackets or a value in quotes was expected");
        }
        return std::move(FHive);
    }

private:
    // The reason quotes what the file holds (a key or value name, a byte):
    // escaped, so that a crafted name cannot add lines to the message or cut
    // it short with a NUL.
    [[noreturn]] void Fail(const std::string& why) const {
        // FLineNo counts the lines read so far, so a damaged continued hex value is reported at
        // its last line read.
        throw ERegistryException("Registry file '" + FFileName + "' is damaged at line " +
                                 std::to_string(FLineNo) + ": " + EscapeControlCharacters(why));
    }

    bool NextLine(std::string& line) {
        if (FPos >= FText.size())
            return false;
        size_t end = FText.find('\n', FPos);
        if (end == std::string::npos)
            end = FText.size();
        // LF and CR LF endings both work. For "A\r\nB" the lines are "A" and "B", and FPos then
        // ends at 5, past the size of 4, which ends the reading.
        line = FText.substr(FPos, end - FPos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        FPos = end + 1;
        ++FLineNo;
        return true;
    }

    // The next line that is neither blank nor a comment, without outer blanks.
    bool NextContentLine(std::string& line) {
        while (NextLine(line)) {
            // Only spaces and tabs are trimmed, and ';' starts a comment only as the first
            // character left.
            line = TrimRight(TrimLeft(line));
            if (!line.empty() && line[0] != ';')
                return true;
        }
        return false;
    }

    void ParseSection(const std::string& line) {
        if (line.back() != ']')
            Fail("the key's closing \"]\" is missing");
        // For "[Root\A\B]" full is "Root\A\B", which splits into the root "Root" and the path
        // "A\B"; "[Root]" gives the path "", the root key itself.
        const std::string full = line.substr(1, line.size() - 2);
        if (!full.empty() && full[0] == '-')
            Fail("a key deletion cannot stand in a registry file");
        const size_t sep = full.find('\\');
        const std::string root = full.substr(0, sep);
        const std::string path = sep == std::string::npos ? std::string() : full.substr(sep + 1);
        if (!SameTextAscii(root, FHive.RootName()))
            Fail("the key '" + full + "' does not belong to " + FHive.RootName());
        // Told apart from the other invalid paths (IsValidKeyPath refuses it
        // too): quoted whole, a path this long would bury the message.
        if (KeyDepth(path) > kMaxKeyDepth)
            Fail("a key more than " + std::to_string(kMaxKeyDepth) + " levels deep cannot stand in a registry file");
        if (!IsValidKeyPath(path))
            Fail("the key name '" + full + "' is not valid");
        // The pointer stays valid while later sections add keys, because the deque does not move
        // its nodes. A key named again later gets its values added to the same key.
        FKey = &FHive.CreateSectionKey(path);
    }

    void ParseValue(const std::string& line) {
        if (!FKey)
            Fail("a value stands before the first key");
        size_t pos = 0;
        TRegValue value;
        if (line[0] == '@')
            pos = 1;
        else
            value.Name = ReadQuoted(line, pos);
        pos = SkipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != '=')
            Fail("\"=\" was expected after the value name");
        pos = SkipBlanks(line, pos + 1);
        ParseData(line, pos, value);
        // A set rather than FindValue: a key of many values must not cost the
        // square of their number.
        if (!FValueNames.emplace(FKey, UpperCaseAscii(value.Name)).second)
            Fail("the value '" + value.Name + "' is listed twice");
        FKey->Values.push_back(std::move(value));
    }

    void ParseData(const std::string& line, size_t pos, TRegValue& value) {
        if (pos < line.size() && line[pos] == '"') {
            const std::string text = ReadQuoted(line, pos);
            ExpectLineEnd(line, pos);
            value.DataType = REG_SZ;
            // A string keeps its closing NUL, so "ab" is stored as 61 62 00.
            value.Data.assign(text.begin(), text.end());
            value.Data.push_back(0);
        } else if (StartsWithAscii(line, pos, "dword:")) {
            value.DataType = REG_DWORD;
            // This skips "dword:" and allows at most 8 digits, so the number fits 32 bits:
            // dword:0000002a gives 42, stored as 2a 00 00 00.
            value.Data = DWordData(ReadHexNumber(line, pos += 6, 8));
            ExpectLineEnd(line, pos);
        } else if (StartsWithAscii(line, pos, "hex:")) {
            value.DataType = REG_BINARY;
            // There is no ExpectLineEnd here, because ReadHexBytes takes the whole rest of the
            // line and any continuation lines.
            value.Data = ReadHexBytes(line.substr(pos + 4));
        } else if (StartsWithAscii(line, pos, "hex(")) {
            // "hex(7):" gives type 7; the number is read as hexadecimal, so "hex(a):" is type 10.
            value.DataType = ReadHexNumber(line, pos += 4, 8);
            if (!StartsWithAscii(line, pos, "):"))
                Fail("\"):\" was expected after the type number");
            value.Data = ReadHexBytes(line.substr(pos + 2));
        } else if (pos < line.size() && line[pos] == '-') {
            Fail("a value deletion cannot stand in a registry file");
        } else {
            Fail("the value's data is not in a known form");
        }
    }

    AnsiString ReadQuoted(const std::string& line, size_t& pos) {
        AnsiString text;
        for (++pos; pos < line.size(); ++pos) {
            char c = line[pos];
            if (c == '"') {
                ++pos;
                return text;
            }
            if (c == '\\') {
                if (++pos >= line.size())
                    break;
                c = line[pos];
                if (c != '\\' && c != '"')
                    Fail(std::string("unknown escape \"\\") + c + "\" in quotes");
            }
            text += c;
        }
        // Fail never returns, so no return statement is needed.
        Fail("the closing quote is missing");
    }

    uint32_t ReadHexNumber(const std::string& line, size_t& pos, int maxDigits) {
        uint32_t number = 0;
        int digits = 0;
        for (; pos < line.size() && HexDigitValue(line[pos]) >= 0; ++pos, ++digits) {
            // The check comes before the digit is added, so the ninth digit fails and the number
            // cannot overflow 32 bits.
            if (digits == maxDigits)
                Fail("the number has too many digits");
            number = number * 16 + static_cast<uint32_t>(HexDigitValue(line[pos]));
        }
        if (digits == 0)
            Fail("a hexadecimal number was expected");
        return number;
    }

    // Comma-separated bytes, continued on the next line after a final "\".
    std::vector<uint8_t> ReadHexBytes(std::string list) {
        list = TrimRight(list);
        // The next raw line is appended even if it is blank or starts with ';'. "01,02,\" followed
        // by "  03" gives "01,02,03".
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            std::string next;
            if (!NextLine(next))
                Fail("the file ends inside a continued value");
            list += TrimRight(TrimLeft(next));
        }
        std::vector<uint8_t> bytes;
        // A bare "hex:" gives empty data.
        if (TrimLeft(list).empty())
            return bytes;
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string token = TrimRight(TrimLeft(list.substr(start, comma - start)));
            const bool last = comma == std::string::npos;
            // A trailing comma is allowed only after at least one byte: "01,02," gives two bytes.
            // A lone "," and an empty token between commas both fail in ParseHexByte.
            if (!(last && token.empty() && !bytes.empty()))  // a trailing comma is fine
                bytes.push_back(ParseHexByte(token));
            if (last)
                return bytes;
            start = comma + 1;
        }
    }

    uint8_t ParseHexByte(const std::string& token) const {
        // A byte has one or two hex digits: "a" gives 0x0a.
        if (token.empty() || token.size() > 2 || HexDigitValue(token[0]) < 0 ||
            (token.size() == 2 && HexDigitValue(token[1]) < 0))
            Fail("'" + token + "' is not a hexadecimal byte");
        int byte = 0;
        for (char c : token)
            byte = byte * 16 + HexDigitValue(c);
        return static_cast<uint8_t>(byte);
    }

    static size_t SkipBlanks(const std::string& line, size_t pos) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        return pos;
    }

    void ExpectLineEnd(const std::string& line, size_t pos) const {
        if (SkipBlanks(line, pos) != line.size())
            Fail("unexpected text after the value");
    }

    const std::string& FText;
    TRegHive FHive;
    std::string FFileName;
    size_t FPos = 0;
    int FLineNo = 0;
    // Null until the first section, which is how a value before any key is refused.
    TRegKeyData* FKey = nullptr;
    std::set<std::pair<const TRegKeyData*, std::string>> FValueNames;  // upper-cased, of every key read
};

// ---- writer ----

std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // These are the only two characters escaped, the same two that ReadQuoted accepts.
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// A string that the quoted form can carry: one closing NUL and no line break.
bool IsPlainString(const std::vector<uint8_t>& data) {
    // Any other string data, such as "a\0b\0", falls to the "hex(1):" form, so it reads back as
    // the same bytes.
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n')
            return false;
    return true;
}

// "hex:" bytes, wrapped the way the registry editor wraps them.
std::string FormatHexBytes(std::string line, const std::vector<uint8_t>& data) {
    constexpr size_t kLineWidth = 79;
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        char token[4];
        // Four characters hold "ff," plus its NUL. The last byte has no comma.
        std::snprintf(token, sizeof token, i + 1 < data.size() ? "%02x," : "%02x", data[i]);
        // The +1 leaves room for the continuation backslash, and continued lines start with two
        // spaces. The first byte never wraps, so a long value name can give a first line wider
        // than 79.
        if (i > 0 && line.size() + std::string(token).size() + 1 > kLineWidth) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += token;
    }
    return out + line;
}

std::string FormatValue(const TRegValue& value) {
    // A value with the empty name is written as "@", which reads back as the empty name again.
    const std::string head = (value.Name.empty() ? std::string("@") : Quote(value.Name)) + "=";
    const std::vector<uint8_t>& data = value.Data;
    if (value.DataType == REG_SZ && IsPlainString(data))
        return head + Quote(std::string(data.begin(), data.end() - 1));
    // Only data of exactly four bytes uses "dword:"; any other size falls to "hex(4):".
    if (value.DataType == REG_DWORD && data.size() == 4) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", DWordOf(data));
        return head + text;
    }
    if (value.DataType == REG_BINARY)
        return FormatHexBytes(head + "hex:", data);
    char type[24];
    // The type is written in lower-case hexadecimal, for example "hex(2):" for REG_EXPAND_SZ,
    // matching how ReadHexNumber reads it.
    std::snprintf(type, sizeof type, "hex(%x):", value.DataType);
    return FormatHexBytes(head + type, data);
}

}  // namespace

// ---- TRegKeyData ----

TRegValue* TRegKeyData::FindValue(const AnsiString& name) {
    // This is a linear scan that returns the first name SameTextAscii matches.
    for (TRegValue& value : Values)
        if (SameTextAscii(value.Name, name))
            return &value;
    return nullptr;
}

void TRegKeyData::SetValue(TRegValue value) {
    // An existing value keeps its spelling and its position; only its type and data change.
    if (TRegValue* existing = FindValue(value.Name)) {
        existing->DataType = value.DataType;
        existing->Data = std::move(value.Data);
    } else {
        Values.push_back(std::move(value));
    }
}

bool TRegKeyData::DeleteValue(const AnsiString& name) {
    for (auto it = Values.begin(); it != Values.end(); ++it)
        if (SameTextAscii(it->Name, name)) {
            Values.erase(it);
            return true;
        }
    return false;
}

// ---- TRegHive ----

std::vector<uint8_t> DWordData(uint32_t number) {
    // The least significant byte comes first: 0x12345678 becomes 78 56 34 12.
    return {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
}

uint32_t DWordOf(const std::vector<uint8_t>& data) {
    // data[3] is widened before the shift, so its top bit lands in bit 31 of an unsigned value
    // rather than an int. The other bytes stay below bit 24 after promotion.
    return data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
}

bool TRegHive::TNameLess::operator()(std::string_view a, std::string_view b) const {
    // Comparing upper-cased bytes makes "abc" equal to "ABC", and it sorts "a" before "_x",
    // because 'A' (0x41) is lower than '_' (0x5F).
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
}

// The single initial node is the root, and it is not listed.
TRegHive::TRegHive(AnsiString rootName) : FRootName(std::move(rootName)), FNodes(1) {}

TRegKeyData* TRegHive::FindKey(const AnsiString& path) {
    size_t node = 0;
    TKeyNames names(path);
    for (std::string_view name; names.Next(name);) {
        const auto& subKeys = FNodes[node].SubKeys;
        // The transparent comparator lets a string_view be looked up without building a string.
        const auto it = subKeys.find(name);
        if (it == subKeys.end())
            return nullptr;
        node = it->second;
    }
    return &FNodes[node].Data;
}

size_t TRegHive::Create(const AnsiString& path, bool listParents) {
    size_t node = 0;
    TKeyNames names(path);
    for (std::string_view name; names.Next(name);) {
        auto it = FNodes[node].SubKeys.find(name);
        if (it == FNodes[node].SubKeys.end()) {
            // A node that already exists keeps its Listed flag, and the map keeps the spelling of
            // the name as it was first created. The new node's index is the deque's last.
            FNodes.emplace_back().Listed = listParents;
            it = FNodes[node].SubKeys.emplace(AnsiString(name), FNodes.size() - 1).first;
        }
        node = it->second;
    }
    return node;
}

TRegKeyData& TRegHive::CreateKey(const AnsiString& path) {
    return FNodes[Create(path, true)].Data;
}

TRegKeyData& TRegHive::CreateSectionKey(const AnsiString& path) {
    TNode& node = FNodes[Create(path, false)];
    // This is set even on a key that already existed as an unlisted parent.
    node.Listed = true;
    return node.Data;
}

void TRegHive::ForEachKey(
    const std::function<void(const AnsiString& path, const TRegKeyData& key, bool listed)>& visit) const {
    // A stack of its own rather than recursion: a tree built here directly
    // knows no depth limit.
    struct TLevel {
        std::map<AnsiString, size_t, TNameLess>::const_iterator Next, End;
        size_t PathSize;  // of the path of the key whose subkeys these are
    };
    AnsiString path;
    std::vector<TLevel> stack;
    // Each node is visited before its subkeys are pushed, together with the length of its own
    // path, so each child's path is built by cutting the path back to that length.
    const auto enter = [&](size_t index) {
        const TNode& node = FNodes[index];
        visit(path, node.Data, node.Listed);
        stack.push_back({node.SubKeys.begin(), node.SubKeys.end(), path.size()});
    };
    enter(0);
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Next == level.End) {
            stack.pop_back();
            continue;
        }
        // The iterator moves on before the child is entered, so once the child's subtree is
        // popped, the next sibling follows. The root's path length is 0, so there is no leading
        // backslash: the root gives "A", then "A\B".
        const auto& [name, index] = *level.Next++;
        path.resize(level.PathSize);
        if (!path.empty())
            path += '\\';
        path += name;
        enter(index);
    }
}

size_t KeyDepth(const AnsiString& path) {
    // "A\B" counts 2 and "" counts 0.
    return path.empty() ? 0 : static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1;
}

bool IsValidKeyPath(const AnsiString& path) {
    if (path.empty())
        return true;
    // A separator at either end, or two separators together, would mean an empty name.
    return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string::npos &&
           !HasLineBreakOrNul(path) && KeyDepth(path) <= kMaxKeyDepth;
}

bool IsValidValueName(const AnsiString& name) {
    return !HasLineBreakOrNul(name);
}

TRegHive ParseHive(const std::string& text, const AnsiString& rootName, const std::string& fileName) {
    return THiveParser(text, rootName, fileName).Parse();
}

std::string FormatHive(const TRegHive& hive) {
    std::string out = "REGEDIT4\r\n";
    hive.ForEachKey([&](const AnsiString& path, const TRegKeyData& key, bool listed) {
        // The root is listed only when it holds values; a parent known only
        // through its subkeys is left to them.
        if (key.Values.empty() && (path.empty() || !listed))
            return;
        out += "\r\n[" + hive.RootName() + (path.empty() ? "" : "\\" + path) + "]\r\n";
        for (const TRegValue& value : key.Values)
            out += FormatValue(value) + "\r\n";
    });
    // The text ends with one blank line.
    return out + "\r\n";
}

}  // namespace platform
