#include "vistrel/src/uTools.h"

#include <cstring>
#include <vector>

#include "platform/base/OSError.h"
#include "platform/base/Registry.h"
#include "platform/base/SysUtils.h"

namespace vistrel {

using namespace platform;

AnsiString VddFileName;

namespace {

// The registry's error for the value, with the file that failed (the hive,
// or its lock file) and why, so that a user whose change cannot be kept
// learns why.
[[noreturn]] void RaiseSaveFailure(const TRegistry& registry, const char* valueName) {
    throw ERegistryException(AnsiString("Failed to set data for '") + valueName + "'\n" + registry.LastErrorWhy());
}

// ---- settings ----

const char* const kSettingsKey = "Software\\Kavrin\\Vistrel";

struct TSettingValue {
    const char* Name;
    int32_t TSettings::*Field;
};

// In the order they are read and written.
const TSettingValue kSettingValues[] = {
    {"MaxBitmapSize", &TSettings::MaxBitmapSize},
    {"WinSegment", &TSettings::WinSegment},
    {"WinSize", &TSettings::WinSize},
    {"Granularity", &TSettings::Granularity},
    {"Time1", &TSettings::Time1},
    {"Time2", &TSettings::Time2},
    {"Zoom", &TSettings::Zoom},
};

// Reads every value into settings; the values missing or of another type,
// in order.
std::vector<const TSettingValue*> ReadStoredValues(TRegistry& registry, TSettings& settings) {
    std::vector<const TSettingValue*> missing;
    for (const TSettingValue& value : kSettingValues) {
        try {
            settings.*value.Field = registry.ReadInteger(value.Name);
        } catch (const ERegistryException&) {
            missing.push_back(&value);
        }
    }
    return missing;
}

// Writes the defaults of the values that a load found missing (in stored)
// back in one change of the hive, which creates the key where it is not
// there: a value that another program stored since the load read the hive
// is taken into stored instead, and no default is written over it. 0, or
// the system's error code of a hive that could not be changed.
int32_t WriteBackMissing(TRegistry& registry, const std::vector<const TSettingValue*>& missing, TSettings& stored) {
    return registry.Transact([&] {
        for (const TSettingValue* value : missing) {
            try {
                stored.*value->Field = registry.ReadInteger(value->Name);
            } catch (const ERegistryException&) {
                registry.WriteInteger(value->Name, stored.*value->Field);
            }
        }
    });
}

// Copies the fields that come before value from one record to the other.
void TakeValuesBefore(const TSettingValue& value, const TSettings& from, TSettings& to) {
    for (const TSettingValue* v = kSettingValues; v != &value; ++v)
        to.*v->Field = from.*v->Field;
}

// ---- driver list ----

const char* const kDriverListKey = "SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
const char* const kDriverListValue = "VDD";

// Opens (or creates) the driver list's key; false when the machine's registry
// does not allow it.
bool OpenDriverList(TRegistry& registry) {
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    return registry.OpenKey(kDriverListKey, true);
}

// A list that may not be changed is said so: the buttons and the question
// that asked for the change must not take it as done.
void OpenDriverListForWriting(TRegistry& registry) {
    if (!OpenDriverList(registry))
        RaiseSaveFailure(registry, kDriverListValue);
}

void ReadDriverList(TRegistry& registry, TStringListEx& list) {
    list.Clear();
    const int32_t size = registry.GetDataSize(kDriverListValue);
    if (size <= 0)
        return;
    std::vector<char> buffer(static_cast<size_t>(size));
    const int32_t read = registry.ReadBinaryData(kDriverListValue, buffer.data(), size);
    list.LoadFromMultiSz(buffer.data(), static_cast<size_t>(read));
}

void WriteDriverList(TRegistry& registry, const TStringListEx& list) {
    std::vector<char> buffer(static_cast<size_t>(list.GetMultiSzSize()));
    list.SaveToMultiSz(buffer.data());
    const int32_t result = registry.SetValueEx(kDriverListValue, REG_MULTI_SZ, buffer.data(),
                                               static_cast<uint32_t>(buffer.size()));
    // A failure that the system's code alone does not tell (the lock file's,
    // a hive left incomplete) names its file and why.
    if (result != 0 && registry.LastErrorTellsMore())
        RaiseSaveFailure(registry, kDriverListValue);
    if (result != 0)
        RaiseLastOSError(result);
}

// The driver's file name in lower case, from VddFileName.
AnsiString DriverName() {
    const size_t separator = VddFileName.find_last_of("/\\");
    return LowerCaseAscii(separator == AnsiString::npos ? VddFileName : VddFileName.substr(separator + 1));
}

// Deletes every entry whose lower-cased text contains name.
void RemoveEntriesNaming(TStringListEx& list, const AnsiString& name) {
    int i = 0;
    while (i < list.Count()) {
        if (LowerCaseAscii(list.Strings(i)).find(name) != AnsiString::npos)
            list.Delete(i);
        else
            ++i;
    }
}

// Rewrites the driver list without the driver's entries, then with
// VddFileName last when add is set.
void RegisterDriver(bool add) {
    const AnsiString name = DriverName();
    // An empty name is contained in every entry and would wipe the whole list.
    if (name.empty())
        return;
    TRegistry registry(KEY_ALL_ACCESS);
    OpenDriverListForWriting(registry);
    // Read and written back in one change of the hive, under its lock: a
    // program that changes the list at the same moment takes its turn and
    // builds on this one's list, rather than writing its own over it.
    const int32_t result = registry.Transact([&] {
        TStringListEx list;
        ReadDriverList(registry, list);
        RemoveEntriesNaming(list, name);
        if (add)
            list.Add(VddFileName);
        WriteDriverList(registry, list);
    });
    // A failure that the system's code alone does not tell (the lock file's,
    // a hive left incomplete) names its file and why.
    if (result != 0 && registry.LastErrorTellsMore())
        RaiseSaveFailure(registry, kDriverListValue);
    if (result != 0)
        RaiseLastOSError(result);
}

}  // namespace

// ---- settings ----

void DefaultSettings(TSettings& settings) {
    settings.MaxBitmapSize = 524288;
    settings.WinSegment = 0xD000;
    settings.WinSize = 32768;
    settings.Granularity = 32768;
    settings.Time1 = 50;
    settings.Time2 = 50;
    settings.Zoom = 1;
}

bool LoadSettings(TSettings& settings) {
    DefaultSettings(settings);
    TRegistry registry(KEY_ALL_ACCESS);
    TSettings stored = settings;
    std::vector<const TSettingValue*> missing;
    bool keyExisted = false;
    {
        // The batch reads the hive once for the whole load and stores
        // nothing. A hive that cannot be read then (held by another program,
        // not readable, an I/O error) is no hive without values: the defaults
        // stand for this run, and nothing is written over what it holds.
        TRegistry::TBatch batch(registry);
        keyExisted = registry.KeyExists(kSettingsKey);
        // A hive that may only be read (a read-only file or mount) still gives
        // its values; only the missing ones cannot be written back.
        if (!registry.OpenKey(kSettingsKey, true) && !registry.OpenKeyReadOnly(kSettingsKey))
            return !batch.HiveUnreadable();
        missing = ReadStoredValues(registry, stored);
    }
    if (missing.empty() || registry.Access() != KEY_ALL_ACCESS) {
        settings = stored;
        return true;
    }
    // The write-back of the first missing value is where a failed one stops
    // the load: the values after it are not taken.
    TakeValuesBefore(*missing.front(), stored, settings);
    if (WriteBackMissing(registry, missing, stored) != 0) {
        // A key that could not be created leaves the defaults, without a word.
        if (keyExisted)
            throw ERegistryException(AnsiString("Failed to set data for '") + missing.front()->Name + "'");
        return true;
    }
    settings = stored;
    return true;
}

void SaveSettings(const TSettings& settings) {
    TRegistry registry(KEY_ALL_ACCESS);
    // The seven values replace the hive once, and fail together.
    TRegistry::TBatch batch(registry);
    if (!registry.OpenKey(kSettingsKey, true))
        RaiseSaveFailure(registry, kSettingValues[0].Name);
    for (const TSettingValue& value : kSettingValues)
        registry.WriteInteger(value.Name, settings.*value.Field);
    try {
        batch.Commit();
    } catch (const ERegistryException&) {
        if (registry.LastError() == 0)
            throw;  // not a failed write: a hive that cannot be parsed says so itself
        RaiseSaveFailure(registry, kSettingValues[0].Name);
    }
}

// ---- TStringListEx ----

void TStringListEx::SaveToMultiSz(char* buffer) const {
    for (int i = 0; i < Count(); ++i) {
        const AnsiString& text = Strings(i);
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        buffer += text.size() + 1;
    }
    *buffer = '\0';
}

void TStringListEx::LoadFromMultiSz(const char* data, size_t size) {
    Clear();
    size_t pos = 0;
    while (pos < size && data[pos] != '\0') {
        const void* nul = std::memchr(data + pos, '\0', size - pos);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size;
        Add(AnsiString(data + pos, end - pos));
        pos = end + 1;
    }
}

int TStringListEx::GetMultiSzSize() const {
    int size = 1;
    for (int i = 0; i < Count(); ++i)
        size += static_cast<int>(Strings(i).size()) + 1;
    return size;
}

// ---- driver registration ----

bool IsVddInstalled() {
    TRegistry registry(KEY_READ);
    if (!OpenDriverList(registry))
        return false;
    TStringListEx list;
    ReadDriverList(registry, list);
    for (int i = 0; i < list.Count(); ++i)
        if (SameTextAscii(list.Strings(i), VddFileName))
            return true;
    return false;
}

void InstallVdd() {
    RegisterDriver(true);
}

void UninstallVdd() {
    RegisterDriver(false);
}

}  // namespace vistrel
