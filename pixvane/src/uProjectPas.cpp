// The bitmap unit: TProject::SaveAsPas writes the project as one Pascal unit
// for the 16-bit target, each section an accessor function with its data
// blocks laid into the code segment behind the code.

#include <algorithm>
#include <cstring>
#include <limits>
#include <locale.h>
#include <mutex>
#include <string_view>

#include "pixvane/src/uProject.h"
#include "platform/base/TextWriter.h"

namespace pixvane {

namespace {

// GClock is read and replaced only under GClockLock.
std::mutex GClockLock;
TLocalClock GClock;

std::tm SystemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of the shared one localtime returns.
    localtime_r(&now, &local);
    return local;
}

std::tm CurrentLocalTime() {
    std::lock_guard<std::mutex> guard(GClockLock);
    // The lock is held while the clock runs, so it cannot be swapped out mid-call; an empty clock
    // falls back to the system time.
    return GClock ? GClock() : SystemLocalTime();
}

// One bitmap of a section with its number, as the table function orders them.
struct TPicArrayItem {
    int32_t NumberId;
    TPrjPicture* Picture;
};
using TPicArray = std::vector<TPicArrayItem>;

// Ascending by number, bitmaps of equal numbers in collection order.
TPicArray GetSortedPictures(const TPrjSection& section) {
    TPicArray pictures;
    pictures.reserve(static_cast<size_t>(section.Pictures()->Count()));
    for (int i = 0; i < section.Pictures()->Count(); ++i) {
        TPrjPicture* picture = section.Pictures()->Items(i);
        pictures.push_back({picture->NumberId(), picture});
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const TPicArrayItem& a, const TPicArrayItem& b) { return a.NumberId < b.NumberId; });
    return pictures;
}

constexpr int64_t kMaxTableSpan = 32768;

// The table is indexed with a 16-bit register in a 64 KB code segment: a
// span beyond its reach could not be addressed there, and numbers far apart
// would make the file grow without bound, so such a unit is not written.
void CheckSectionCanBeWritten(const TPrjSection& section) {
    const TPicArray pictures = GetSortedPictures(section);
    if (pictures.empty())
        return;
    // A simple section with one bitmap gets an accessor without a table, so its number is not
    // bounded.
    const bool simple = section.Simple() && pictures.size() == 1;
    // Widened to 64 bits so extreme numbers cannot overflow: -2147483648 to 2147483647 gives
    // 4294967296. Example: numbers 0 and 40000 give 40001, above 32768, so the write fails.
    const int64_t span = int64_t{pictures.back().NumberId} - pictures.front().NumberId + 1;
    if (!simple && span > kMaxTableSpan)
        throw EPrjError("Bitmap id range too wide in section " + section.GetDisplayName() + " (" +
                        std::to_string(pictures.front().NumberId) + " to " +
                        std::to_string(pictures.back().NumberId) + ").");
}

// The codes are those BlockFormatOf gives: 0 for 1 bit, 2 for 4 bits, and 3, taken by the default
// branch, for 8 bits.
const char* FormatConstant(uint16_t code) {
    switch (code) {
        case 0: return "bfFormat1BPP";
        case 2: return "bfFormat4BPP";
        default: return "bfFormat8BPP";
    }
}

const char kHexDigits[] = "0123456789ABCDEF";
const char kDashes[] = "----------------------------------------------------------------";
const char kCode[] = "        ";  // the indentation of an instruction line

// Writes one run of SaveAsPas into the unit's text file, which buffers it.
class TPasUnitWriter {
public:
    TPasUnitWriter(const TProject& project, platform::TTextWriter& out) : FProject(project), FOut(out) {}

    // Interface first: every section's ID constants, then one declaration per non-empty section;
    // then each section's function body in the implementation part.
    void WriteUnit() {
        WriteHeader();
        TPrjSectionCollection& sections = *FProject.Sections();
        for (int i = 0; i < sections.Count(); ++i)
            WriteIdConsts(*sections.Items(i));
        for (int i = 0; i < sections.Count(); ++i)
            WriteFuncDecl(*sections.Items(i));
        WriteLn("");
        WriteLn("implementation");
        WriteLn("");
        for (int i = 0; i < sections.Count(); ++i) {
            WriteFuncImpl(*sections.Items(i));
            WriteLn("");
        }
        WriteLn("end.");
    }

private:
    void Write(std::string_view text) { FOut.Write(text); }
    void WriteLn(std::string_view text) { FOut.WriteLn(text); }
    static std::string Num(int64_t value) { return std::to_string(value); }

    void WriteHeader() {
        // Only the final rule is closed with a brace, so the whole header from the first "{" is
        // one Pascal comment.
        const std::string rule = std::string("{") + kDashes;
        WriteLn("unit " + FProject.UnitName() + ";");
        WriteLn("");
        WriteLn(rule);
        WriteLn("{ unit " + FProject.UnitName());
        WriteLn(rule);
        WriteLn("{");
        WriteLn("{ " + FormatLocalDateTime(CurrentLocalTime()));
        WriteLn("{");
        WriteLn("{ " + FProject.Comment());
        WriteLn(rule + "}");
        WriteLn("");
        WriteLn("");
        WriteLn("interface");
        WriteLn("");
        WriteLn("uses Bitmaps;");
        WriteLn("");
    }

    void WriteIdConsts(const TPrjSection& section) {
        // Identifiers are padded to the longest one that gets a constant, at least 4 wide, so the
        // equals signs line up.
        size_t width = 4;
        bool any = false;
        for (int i = 0; i < section.Pictures()->Count(); ++i) {
            const TPrjPicture* picture = section.Pictures()->Items(i);
            if (picture->GenIdConst()) {
                any = true;
                width = std::max(width, picture->TextId().size());
            }
        }
        if (!any)
            return;
        if (!section.Comment().empty())
            WriteLn("const { " + section.Name() + ", " + section.Comment() + " }");
        else
            WriteLn("const { " + section.Name() + "}");
        for (const TPicArrayItem& item : GetSortedPictures(section)) {
            const TPrjPicture& picture = *item.Picture;
            if (!picture.GenIdConst())
                continue;
            std::string line = "  " + picture.TextId();
            line.append(width - picture.TextId().size(), ' ');
            const std::string number = Num(picture.NumberId());
            line += " = ";
            // Numbers are right-aligned in three places: TextId "Arrow" with number 7, where 5 is
            // the widest TextId, gives "  Arrow =   7;".
            line.append(number.size() < 3 ? 3 - number.size() : 0, ' ');
            line += number + ";";
            if (!picture.Comment().empty())
                line += " { " + picture.Comment() + " }";
            WriteLn(line);
        }
        WriteLn("");
    }

    static bool IsSimple(const TPrjSection& section) {
        // Simple mode applies only with exactly one bitmap; a simple section with more still gets
        // the table form.
        return section.Simple() && section.Pictures()->Count() == 1;
    }

    void WriteSectionComment(const TPrjSection& section) {
        if (!section.Comment().empty())
            WriteLn("{ " + section.Comment() + " }");
    }

    void WriteFuncDecl(const TPrjSection& section) {
        // Empty sections get no function at all.
        if (section.Pictures()->Count() == 0)
            return;
        WriteSectionComment(section);
        if (IsSimple(section))
            WriteLn("function Get" + section.Name() + "Bitmap: PBitmap;");
        else
            WriteLn("function Get" + section.Name() + "Bitmap( AId: Integer ): PBitmap;");
    }

    void WriteFuncImpl(const TPrjSection& section) {
        if (section.Pictures()->Count() == 0)
            return;
        if (IsSimple(section))
            WriteSimpleFunc(section);
        else
            WriteTableFunc(section);
    }

    void WriteSimpleFunc(const TPrjSection& section) {
        WriteSectionComment(section);
        WriteLn("function Get" + section.Name() + "Bitmap: PBitmap; assembler;");
        WriteLn("asm");
        // Returns the far pointer CS:@Bitmap in DX:AX and jumps over the data laid in the code
        // segment.
        WriteLn("        MOV   AX, OFFSET @Bitmap");
        WriteLn("        MOV   DX, CS");
        WriteLn("        JMP   @Exit");
        WriteBitmapData(*section.Pictures()->Items(0), "Bitmap");
        WriteLn("@Exit:");
        WriteLn("end;");
    }

    void WriteTableFunc(const TPrjSection& section) {
        const TPicArray pictures = GetSortedPictures(section);
        const int64_t lo = pictures.front().NumberId;
        const int64_t hi = pictures.back().NumberId;
        WriteSectionComment(section);
        WriteLn("function Get" + section.Name() + "Bitmap( AId: Integer ): PBitmap; assembler;");
        WriteLn("asm");
        // Bounds the number to lo..hi; a number below or above jumps to @Null, which returns a nil
        // pointer in DX:AX.
        WriteLn("        MOV   BX, [AId]");
        WriteLn("        SUB   BX, " + Num(lo));
        WriteLn("        JL    @Null");
        WriteLn("        CMP   BX, " + Num(hi - lo));
        WriteLn("        JG    @Null");
        // Doubles the index, since each table entry is one 16-bit word.
        WriteLn("        SHL   BX, 1");
        WriteLn("        MOV   AX, CS:[ OFFSET @Tab + BX ]");
        // The zero check is emitted only when the table has gaps: numbers 3, 5 and 7 span 5
        // entries with 3 bitmaps, so two entries are 0.
        if (static_cast<int64_t>(pictures.size()) < hi - lo + 1) {
            WriteLn("        OR    AX, AX");
            WriteLn("        JZ    @Null");
        }
        WriteLn("        MOV   DX, CS");
        WriteLn("        JMP   @Exit");
        WriteLn("@Null:  XOR   AX, AX");
        WriteLn("        XOR   DX, DX");
        WriteLn("        JMP   @Exit");
        WriteLn("@Tab:");
        WriteTable(pictures, lo, hi);
        for (const TPicArrayItem& item : pictures)
            WriteBitmapData(*item.Picture, Num(item.NumberId));
        WriteLn("@Exit:");
        WriteLn("end;");
    }

    // One entry per number from lo to hi, five to a line; numbers without a
    // bitmap get 0.
    void WriteTable(const TPicArray& pictures, int64_t lo, int64_t hi) {
        size_t cursor = 0;
        int column = 0;
        // Example: lo 3, hi 7 and bitmaps 3, 5 and 7 give "DW    OFFSET @3, 0, OFFSET @5, 0,
        // OFFSET @7" on one line.
        for (int64_t n = lo; n <= hi; ++n) {
            Write(column == 0 ? "        DW    " : ", ");
            // The cursor walks the sorted bitmaps in step with n and takes the next bitmap once n
            // reaches its number.
            if (cursor < pictures.size() && n >= pictures[cursor].NumberId) {
                Write("OFFSET @" + Num(pictures[cursor].NumberId));
                ++cursor;
            } else {
                Write("0");
            }
            if (++column == 5) {
                WriteLn("");
                column = 0;
            }
        }
        // Ends a last line that holds fewer than five entries.
        if (column != 0)
            WriteLn("");
    }

    void WriteBitmapData(TPrjPicture& picture, const std::string& label) {
        WriteLn("@" + label + ":");
        // BitmapData builds the block on demand and throws EPrjError for a picture without a valid
        // format.
        const uint8_t* block = picture.BitmapData();
        const size_t size = static_cast<size_t>(picture.BitmapSize());
        // The header words are read back little-endian as BuildBitmapData wrote them: a 40-wide
        // bitmap stores 0x28, 0x00 and yields 40.
        const auto word = [block](size_t at) { return static_cast<uint16_t>(block[at] | block[at + 1] << 8); };
        WriteLn(std::string(kCode) + "DW    " + Num(word(0)) + ", " + Num(word(2)));
        std::string format = std::string(kCode) + "DB    " + FormatConstant(word(4));
        if (picture.Transparent()) {
            const uint8_t color = picture.TransparentColor();
            // The colour goes out as two hex digits: 31 becomes $1F.
            format += std::string(" + bfTransparent, $") + kHexDigits[color >> 4] + kHexDigits[color & 15];
        } else {
            format += ", $00";
        }
        WriteLn(format);
        // Skips the six header bytes already written as the DW and DB lines.
        WritePixelBytes(block + 6, size - 6);
    }

    // The hot path of large projects: 13 bytes to a line, each line made in
    // place and written in one piece.
    void WritePixelBytes(const uint8_t* bytes, size_t count) {
        static constexpr char kPrefix[] = "        DB    ";
        constexpr size_t kPerLine = 13;
        // A full line is the 14-char prefix, 13 three-char bytes, 12 separators and CR LF: 14 + 39
        // + 24 + 2 = 79 chars, within the 81 reserved.
        constexpr size_t kLineMax = sizeof kPrefix - 1 + kPerLine * 5 + 2;
        char line[kLineMax];
        // The prefix is copied once; each line overwrites only what follows it.
        std::memcpy(line, kPrefix, sizeof kPrefix - 1);
        // Example: 30 bytes give lines of 13, 13 and 4.
        for (size_t start = 0; start < count; start += kPerLine) {
            const size_t n = std::min(kPerLine, count - start);
            char* p = line + sizeof kPrefix - 1;
            for (size_t i = 0; i < n; ++i) {
                if (i != 0) {
                    *p++ = ',';
                    *p++ = ' ';
                }
                const uint8_t b = bytes[start + i];
                *p++ = '$';
                *p++ = kHexDigits[b >> 4];
                *p++ = kHexDigits[b & 15];
            }
            *p++ = '\r';
            *p++ = '\n';
            // Each line carries its own CR LF and is written with FOut.Write in one call.
            FOut.Write(std::string_view(line, static_cast<size_t>(p - line)));
        }
    }

    const TProject& FProject;
    platform::TTextWriter& FOut;
};

}  // namespace

void SetGeneratorClock(TLocalClock clock) {
    std::lock_guard<std::mutex> guard(GClockLock);
    GClock = std::move(clock);
}

std::string FormatLocalDateTime(const std::tm& time) {
    // The empty locale name takes the time format from the environment; the C locale is the
    // fallback when that fails.
    locale_t userLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!userLocale)
        userLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char text[256];
    // %x and %X are the locale's date and time; strftime_l returns 0 when the text does not fit in
    // 256 bytes, giving an empty string.
    const size_t length = strftime_l(text, sizeof text, "%x %X", &time, userLocale);
    freelocale(userLocale);
    return std::string(text, length);
}

void TProject::SaveAsPas(const std::string& fileName) {
    // Every section is checked before any writer exists, so a range that is too wide fails before
    // output starts.
    for (int i = 0; i < FSections->Count(); ++i)
        CheckSectionCanBeWritten(*FSections->Items(i));
    platform::TReplacingTextFileWriter out(fileName);
    TPasUnitWriter(*this, out).WriteUnit();
    // Reached only when WriteUnit returns; an EPrjError from a data block propagates past it.
    out.Commit();
}

}  // namespace pixvane
