#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/Exception.h"
#include "platform/base/StringList.h"

namespace vistrel {

using platform::AnsiString;

// The console's settings, kept as numbers under the current user's key.
// WinSegment to Time2 are only stored here; the driver reads them.
struct TSettings {
    int32_t MaxBitmapSize;  // bytes
    int32_t WinSegment;     // real-mode segment of the driver's window
    int32_t WinSize;        // bytes
    int32_t Granularity;    // bytes
    int32_t Time1;          // milliseconds
    int32_t Time2;          // milliseconds
    int32_t Zoom;           // scale factor of the display

    bool operator==(const TSettings&) const = default;
};

void DefaultSettings(TSettings& settings);
// The defaults, then every value stored; a value that is missing or not a
// number is replaced in the registry by its default (when the registry may
// be written: a read-only one is only read), in one change of the hive that
// takes a value another program stored since the read instead. The hive is
// read once; where that read fails, the defaults stand for values that are
// unknown, nothing is written, and the result is false.
bool LoadSettings(TSettings& settings);
// Raises ERegistryException, naming the value and the system's reason, when
// the settings cannot be stored.
void SaveSettings(const TSettings& settings);

// The driver's full path, "vistrel.dll" in the program's folder; set at start-up.
extern AnsiString VddFileName;

// A string list that converts to and from the registry's multi-string form:
// each string followed by a NUL, and one more NUL after the last.
class TStringListEx : public platform::TStringList {
public:
    // buffer holds at least GetMultiSzSize bytes.
    void SaveToMultiSz(char* buffer) const;
    // Replaces the contents with the strings of size bytes of data. The first
    // empty string ends them, and so does the end of the bytes, closing NULs
    // or not.
    void LoadFromMultiSz(const char* data, size_t size);
    int GetMultiSzSize() const;
};

// Whether VddFileName is in the driver list of the machine's registry.
bool IsVddInstalled();
// Puts VddFileName last in the driver list, after taking out every entry
// that names a file of the driver's name. Both raise ERegistryException,
// naming the hive and the system's reason, when the list may not be changed
// (and EOSError when the write itself fails); the list is then unchanged.
// Each reads and writes the list in one change of the hive, so programs
// that change it at the same moment lose none of each other's entries.
void InstallVdd();
// Takes out every entry that names a file of the driver's name.
void UninstallVdd();

}  // namespace vistrel
