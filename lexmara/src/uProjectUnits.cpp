// The two unit generators of the string tool: the constant unit, which names
// every string, and one resource unit per language, which holds the texts
// behind a lookup function in 16-bit inline assembler.

#include "lexmara/src/uProjectUnits.h"

#include <algorithm>
#include <vector>

#include "platform/base/Dialogs.h"
#include "platform/base/FileNames.h"
#include "platform/base/TextWriter.h"

namespace lexmara {

using platform::AppendDecimal;
using platform::AppendHex;
using platform::TReplacingTextFileWriter;
using platform::TTextWriter;

namespace {

// Number identifiers are 32-bit: a negative one, or a distance between
// ranges that passes the 32-bit range, goes out as its 32-bit pattern.
void AppendHex4(std::string& out, int64_t value) { AppendHex(out, static_cast<uint32_t>(value), 4); }

// Asks before an existing unit is replaced; false when the user says No.
bool MayWriteUnit(const AnsiString& path) {
    if (!platform::FileExists(path))
        return true;
    using platform::TMsgDlgBtn;
    const platform::TModalResult answer =
        platform::MessageDlg("File " + platform::ExpandFileName(path) + " exists. Overwrite ?",
                             platform::TMsgDlgType::mtInformation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                             TMsgDlgBtn::mbYes, platform::mrNo);
    return answer != platform::mrNo;
}

size_t NameWidth(const TResStringSortArray& strings) {
    size_t width = 0;
    for (const TResStringItem* item : strings)
        width = std::max(width, item->TextId().size());
    return width;
}

// ---- the constant unit ----

void WriteConstLines(TTextWriter& out, const TResStringSortArray& strings, size_t width,
                     const AnsiString& prefix, const char* before, const char* after) {
    std::string line;
    for (const TResStringItem* item : strings) {
        line.assign("  ");
        line += prefix;
        line += PadRight(item->TextId(), width);
        line += before;
        AppendHex4(line, item->NumberId());
        line += after;
        out.WriteLn(line);
    }
}

// ---- the resource unit ----

// A run of strings whose numbers lie less than 8 apart, looked up through one table.
struct TRange {
    size_t first;  // indexes into the sorted strings
    size_t last;
};

std::vector<TRange> SplitIntoRanges(const TResStringSortArray& strings) {
    std::vector<TRange> ranges;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (!ranges.empty() &&
            static_cast<int64_t>(strings[i]->NumberId()) < static_cast<int64_t>(strings[i - 1]->NumberId()) + 8)
            ranges.back().last = i;
        else
            ranges.push_back({i, i});
    }
    return ranges;
}

const char* const kHead[] = {
    nullptr,  // the unit line
    "",
    "interface",
    "",
    "uses Objects;",
    "",
    "function StringGetter( AId: Word ): PString;",
    "",
    "implementation",
    "",
    "uses RString;",
    "",
    "function StringGetter( AId: Word ): PString; assembler;",
    "asm",
    "         MOV   BX, [AId]",
};

const char* const kNullBlock[] = {
    "@Null:",
    "         XOR   AX, AX",
    "         JMP   @Exit",
    "",
};

const char* const kTailCode[] = {
    "",
    "@Exit:",
    "         XOR   DX, DX",
    "         OR    AX, AX",
    "         JZ    @Exit2",
    "         MOV   DX, CS",
    "@Exit2:",
    "end;",
    "",
    "begin",
};

template <size_t N>
void WriteLines(TTextWriter& out, const char* const (&lines)[N], size_t from = 0) {
    for (size_t i = from; i < N; ++i)
        out.WriteLn(lines[i]);
}

// One entry per number from the range's first to its last, four to a line:
// a string's label, or a hole that the lookup turns into nil.
void WriteOffsetTable(TTextWriter& out, const TResStringSortArray& strings, const TRange& range) {
    const int64_t start = strings[range.first]->NumberId();
    const int64_t end = strings[range.last]->NumberId();
    size_t next = range.first;
    std::string line;
    int onLine = 0;
    for (int64_t j = start; j <= end; ++j) {
        line += onLine == 0 ? "         DW    " : ", ";
        bool held = false;
        while (next <= range.last && strings[next]->NumberId() == j) {
            held = true;
            ++next;
        }
        if (held) {
            line += "OFFSET @S";
            AppendHex4(line, j);
        } else {
            line += "0             ";
        }
        if (++onLine == 4 || j == end) {
            out.WriteLn(line);
            line.clear();
            onLine = 0;
        }
    }
}

void WriteRangeBlock(TTextWriter& out, const TResStringSortArray& strings,
                     const std::vector<TRange>& ranges, size_t index) {
    const TRange& range = ranges[index];
    const uint64_t n = index + 1;
    const int64_t start = strings[range.first]->NumberId();
    const int64_t previousStart = index == 0 ? 0 : strings[ranges[index - 1].first]->NumberId();
    std::string line;
    if (index > 0) {
        line = "@Range";
        AppendDecimal(line, n);
        line += ':';
        out.WriteLn(line);
    }
    line = "         SUB   BX, $";
    AppendHex4(line, start - previousStart);
    out.WriteLn(line);
    out.WriteLn("         JL    @Null");
    line = "         CMP   BX, $";
    AppendHex4(line, strings[range.last]->NumberId() - start);
    out.WriteLn(line);
    if (index + 1 < ranges.size()) {
        line = "         JG    @Range";
        AppendDecimal(line, n + 1);
        out.WriteLn(line);
    } else {
        out.WriteLn("         JG    @Null");
    }
    out.WriteLn("         SHL   BX, 1");
    line = "         MOV   AX, CS:[ OFFSET @Tab";
    AppendDecimal(line, n);
    line += " + BX ]";
    out.WriteLn(line);
    out.WriteLn("         JMP   @Exit");
    line = "@Tab";
    AppendDecimal(line, n);
    line += ':';
    out.WriteLn(line);
    WriteOffsetTable(out, strings, range);
    out.WriteLn();
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes that the target's quoted strings carry as they are; the rest go out
// as codes. The apostrophe is never doubled inside quotes: it is always coded.
bool IsQuotedByte(unsigned char c) { return c >= 32 && c != 39 && c != 127; }

// The operands of one DB line: from text[p] on until the chunk holds 60
// characters or the text ends; p is left at the first byte not taken.
void BuildChunk(const AnsiString& text, size_t& p, std::string& chunk) {
    chunk.clear();
    bool inRun = false;
    while (p < text.size() && chunk.size() < 60) {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (IsQuotedByte(c)) {
            if (!inRun) {
                if (!chunk.empty())
                    chunk += ", ";
                chunk += '\'';
                inRun = true;
            }
            // The byte, and the quoted bytes after it while the chunk has room,
            // in one piece: one byte each, so the room is known in advance.
            const size_t start = p++;
            while (p < text.size() && IsQuotedByte(static_cast<unsigned char>(text[p])) &&
                   chunk.size() + (p - start) < 60)
                ++p;
            chunk.append(text, start, p - start);
        } else {
            if (inRun) {
                chunk += "', ";
                inRun = false;
            } else if (!chunk.empty()) {
                chunk += ", ";
            }
            const char code[3] = {'$', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
            chunk.append(code, 3);
            ++p;
        }
    }
    if (inRun)
        chunk += '\'';
}

// The length byte (255 for longer texts, which are never cut), the bytes and a zero.
void WriteStringData(TTextWriter& out, int32_t number, const AnsiString& text, std::string& chunk) {
    chunk = "@S";
    AppendHex4(chunk, number);
    chunk += ":  DB   $";
    AppendHex(chunk, std::min<size_t>(text.size(), 255), 2);
    out.Write(chunk);
    size_t p = 0;
    bool first = true;
    while (p < text.size()) {
        out.Write(first ? ", " : "         DB   ");
        first = false;
        BuildChunk(text, p, chunk);
        if (p < text.size())
            out.WriteLn(chunk);
        else
            out.Write(chunk);
    }
    out.WriteLn(", 0");
}

}  // namespace

AnsiString ExtractUnitName(const AnsiString& fileName) {
    const size_t folderEnd = fileName.find_last_of("/\\:");
    AnsiString name = folderEnd == AnsiString::npos ? fileName : fileName.substr(folderEnd + 1);
    const size_t dot = name.rfind('.');
    if (dot != AnsiString::npos)
        name.resize(dot);
    return name;
}

AnsiString PadRight(const AnsiString& text, size_t width) {
    if (text.size() >= width)
        return text;
    return text + AnsiString(width - text.size(), ' ');
}

AnsiString RemoveLineFeeds(const AnsiString& text) {
    AnsiString result = text;
    result.erase(std::remove(result.begin(), result.end(), '\n'), result.end());
    return result;
}

AnsiString UnitFilePath(const AnsiString& outputDirectory, const AnsiString& fileName) {
    if (!outputDirectory.empty() && outputDirectory.back() == '/')
        return outputDirectory + fileName;
    return outputDirectory + "/" + fileName;
}

std::vector<const TResLanguageItem*> SourceChain(const TResLanguageItem* language) {
    // A project file may set source languages freely, so the chain can loop.
    std::vector<const TResLanguageItem*> chain;
    while (language && std::find(chain.begin(), chain.end(), language) == chain.end()) {
        chain.push_back(language);
        language = language->SourceLanguage();
    }
    return chain;
}

const AnsiString& TextInLanguage(const TResStringItem* item, const std::vector<const TResLanguageItem*>& chain) {
    static const AnsiString kNoText;
    for (const TResLanguageItem* language : chain)
        if (const TResStringConstItem* translation = item->StringConsts()->FindByLanguage(language))
            return translation->Value();
    return kNoText;
}

const AnsiString& TextInLanguage(const TResStringItem* item, const TResLanguageItem* language) {
    return TextInLanguage(item, SourceChain(language));
}

void TResProject::SaveConstFile() {
    const AnsiString path = UnitFilePath(FOutputDirectory, FConstFileName);
    if (!MayWriteUnit(path))
        return;
    TReplacingTextFileWriter out(path);
    const TResStringSortArray strings = FStrings->GetSortedArray(false);
    const size_t width = NameWidth(strings);
    out.WriteLn("unit " + ExtractUnitName(FConstFileName) + ";");
    out.WriteLn();
    out.WriteLn("interface");
    out.WriteLn();
    out.WriteLn("uses RString;");
    out.WriteLn();
    out.WriteLn("const");
    WriteConstLines(out, strings, width, FStringIdPrefix, " = $", ";");
    out.WriteLn();
    out.WriteLn("const");
    WriteConstLines(out, strings, width, FPtrIdPrefix, " = PRString( Ptr( 0, $", " ) );");
    out.WriteLn();
    out.WriteLn("implementation");
    out.WriteLn();
    out.WriteLn("end.");
    out.Commit();
}

void TResProject::SaveResFile(TResLanguageItem* language) {
    const AnsiString path = UnitFilePath(FOutputDirectory, language->ResFileName);
    if (!MayWriteUnit(path))
        return;
    TReplacingTextFileWriter out(path);
    const TResStringSortArray strings = FStrings->GetSortedArray(false);
    const std::vector<TRange> ranges = SplitIntoRanges(strings);
    out.WriteLn("unit " + ExtractUnitName(language->ResFileName) + ";");
    WriteLines(out, kHead, 1);
    for (size_t i = 0; i < ranges.size(); ++i)
        WriteRangeBlock(out, strings, ranges, i);
    WriteLines(out, kNullBlock);
    std::string chunk;
    const std::vector<const TResLanguageItem*> chain = SourceChain(language);
    AnsiString withoutLineFeeds;
    for (const TResStringItem* item : strings) {
        const AnsiString& text = TextInLanguage(item, chain);
        if (text.find('\n') == AnsiString::npos) {
            WriteStringData(out, item->NumberId(), text, chunk);
        } else {
            withoutLineFeeds = RemoveLineFeeds(text);
            WriteStringData(out, item->NumberId(), withoutLineFeeds, chunk);
        }
    }
    WriteLines(out, kTailCode);
    out.WriteLn("  RSRegister( rsl" + language->TextId() + ", StringGetter );");
    out.WriteLn("end.");
    out.Commit();
}

}  // namespace lexmara
