/*
 * Maps registry-style keys and typed values onto hive files: each call builds a THiveFile for the
 * root, reads through SeenHive and writes through Change. Those two choose between three modes: a
 * transaction's held hive (FHeld), a batch's gathered read and change list (FGathered), or a fresh
 * read of the file and an immediate Update. A batch replays its changes on its one read so its
 * reads see its own writes, then replays them once more on the file in CommitGathered. Errors from
 * the hive file are caught as EHiveIOError and kept in FLastError; other exceptions, such as parse
 * errors, pass through.
 */
#include "platform/base/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/FileNames.h"
#include "platform/base/OSError.h"

namespace platform {

namespace {

const char* const kGetDataFailed = "Failed to get data for '%s'";
const char* const kSetDataFailed = "Failed to set data for '%s'";
const char* const kInvalidDataType = "Invalid data type for '%s'";

// Replaces the first "%s" with the name, so kGetDataFailed with "Width" becomes "Failed to get
// data for 'Width'"; each of the three patterns above carries one "%s".
[[noreturn]] void RaiseForValue(const char* pattern, const AnsiString& name) {
    std::string message = pattern;
    message.replace(message.find("%s"), 2, name);
    throw ERegistryException(message);
}

const char* RootName(HKEY root) {
    switch (root) {
        case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
        default: return nullptr;
    }
}

// XDG_CONFIG_HOME counts only when it is an absolute path; when HOME is unset too, the password
// entry's home folder is used, and if that also fails the result is "/.config".
AnsiString UserConfigFolder() {
    const AnsiString xdg = EnvironmentFileName("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/')
        return xdg;
    AnsiString home = EnvironmentFileName("HOME");
    if (home.empty())
        if (const passwd* user = getpwuid(getuid()))
            home = AnsiFileName(std::string(user->pw_dir));
    return home + "/.config";
}

// The environment variable overrides the default for each root; any other root gets an empty path,
// which the callers read as a root without a hive.
AnsiString HivePathOf(HKEY root) {
    if (root == HKEY_CURRENT_USER) {
        const AnsiString path = EnvironmentFileName("KAVRIN_USER_HIVE");
        return path.empty() ? UserConfigFolder() + "/kavrin/user.reg" : path;
    }
    if (root == HKEY_LOCAL_MACHINE) {
        const AnsiString path = EnvironmentFileName("KAVRIN_MACHINE_HIVE");
        return path.empty() ? "/var/lib/kavrin/system.reg" : path;
    }
    return "";
}

// The user's hive is private to the user; the machine's is readable by all.
std::unique_ptr<THiveFile> MakeHiveFile(HKEY root) {
    const AnsiString path = RegistryHivePath(root);
    if (path.empty())
        return nullptr;
    // The user's hive gets modes 0600 and 0700, the machine's 0644 and 0755.
    if (root == HKEY_CURRENT_USER)
        return std::make_unique<THiveFile>(path, RootName(root), 0600, 0700);
    return std::make_unique<THiveFile>(path, RootName(root), 0644, 0755);
}

// The hive, or none where the file cannot be read; then why, where asked.
template <class TFailure>
std::optional<TRegHive> ReadUnlessUnreadable(const THiveFile& file, TFailure* failure = nullptr) {
    try {
        return file.Read();
    } catch (const EHiveIOError& e) {
        if (failure)
            *failure = {e.Code(), e.Why(), e.TellsMore()};
        return std::nullopt;
    }
}

// Why a hive may not be written: a read-only file system, or no right to.
int32_t WriteDenial(const THiveFile& file) {
    // errno is cleared so that a refusal that sets no errno reads as EACCES; only EROFS is kept
    // apart, and every other errno also becomes EACCES.
    errno = 0;
    if (file.Writable())
        return 0;
    return errno == EROFS ? EROFS : EACCES;
}

TRegValue MakeValue(const AnsiString& name, uint32_t dataType, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return TRegValue{name, dataType, std::vector<uint8_t>(bytes, bytes + size)};
}

TRegValue MakeString(const AnsiString& name, uint32_t dataType, const AnsiString& text) {
    // "abc" is stored as 4 bytes; ReadString cuts at the first NUL again.
    return MakeValue(name, dataType, text.c_str(), text.size() + 1);  // with the closing NUL
}

}  // namespace

AnsiString RegistryHivePath(HKEY root) {
    // A hive under a name that the code page cannot hold is out of reach, as
    // a hive that cannot be opened is; no other file may stand in for it.
    try {
        return HivePathOf(root);
    } catch (const EFileNameError&) {
        return "";
    }
}

TRegistry::TRegistry(uint32_t access) : FAccess(access) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    FRootKey = root;
}

bool TRegistry::CanWrite() const {
    return (FAccess & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK)) != 0;
}

// With "Software\App" open, "Sub\" gives "Software\App\Sub", "\Top" gives "Top", and "" gives the
// open key itself; trailing backslashes are always trimmed.
AnsiString TRegistry::ResolvePath(const AnsiString& key) const {
    AnsiString path;
    if (!key.empty() && key[0] == '\\')
        path = key.substr(1);
    else if (FOpen && !FCurrentPath.empty())
        path = key.empty() ? FCurrentPath : FCurrentPath + "\\" + key;
    else
        path = key;
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
    std::unique_ptr<THiveFile> file = MakeHiveFile(FRootKey);
    const AnsiString path = ResolvePath(key);
    // Each stage presets the error it would report, so an early return leaves EINVAL, ENOENT or
    // the write denial in FLastError.
    FLastError = {EINVAL};
    if (!file || !IsValidKeyPath(path))
        return false;
    std::optional<TRegHive> fresh;
    TRegHive* hive = SeenHive(*file, fresh, &FLastError);
    if (!hive)
        return false;
    const bool exists = hive->FindKey(path) != nullptr;
    FLastError = {ENOENT};
    if (!exists && !canCreate)
        return false;
    // A read-only open of a key that must be created still needs a writable hive.
    if (CanWrite() || !exists) {
        FLastError = {WriteDenial(*file)};
        if (FLastError.Code != 0)
            return false;
    }
    // Creation goes through Change, so in a batch it is gathered and in a transaction it changes
    // the held hive.
    if (!exists && Change(*file, [path](TRegHive& current) { current.CreateKey(path); }) != 0)
        return false;
    FLastError = {};
    FHive = std::move(file);
    FCurrentPath = path;
    FOpen = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const AnsiString& key) {
    // The access stays KEY_READ for every later OpenKey until SetAccess changes it.
    SetAccess(KEY_READ);
    return OpenKey(key, false);
}

void TRegistry::CloseKey() {
    FHive.reset();
    FCurrentPath.clear();
    FOpen = false;
}

// Records no error: an unreadable hive or an invalid path simply gives false.
bool TRegistry::KeyExists(const AnsiString& key) {
    const std::unique_ptr<THiveFile> file = MakeHiveFile(FRootKey);
    const AnsiString path = ResolvePath(key);
    if (!file || !IsValidKeyPath(path))
        return false;
    std::optional<TRegHive> fresh;
    TRegHive* hive = SeenHive(*file, fresh);
    return hive && hive->FindKey(path);
}

std::optional<TRegValue> TRegistry::LookUp(const AnsiString& name) const {
    // KEY_READ carries the KEY_QUERY_VALUE bit; an access without it finds no values at all.
    if (!FOpen || (FAccess & KEY_QUERY_VALUE) == 0)
        return std::nullopt;
    std::optional<TRegHive> fresh;
    TRegHive* hive = SeenHive(*FHive, fresh);
    TRegKeyData* key = hive ? hive->FindKey(FCurrentPath) : nullptr;
    const TRegValue* value = key ? key->FindValue(name) : nullptr;
    if (!value)
        return std::nullopt;
    return *value;  // copied: the hive may be the one a batch or a transaction keeps
}

TRegValue TRegistry::GetValue(const AnsiString& name) const {
    std::optional<TRegValue> value = LookUp(name);
    if (!value)
        RaiseForValue(kGetDataFailed, name);
    return std::move(*value);
}

bool TRegistry::ValueExists(const AnsiString& name) {
    return LookUp(name).has_value();
}

int32_t TRegistry::GetDataSize(const AnsiString& name) {
    const std::optional<TRegValue> value = LookUp(name);
    return value ? static_cast<int32_t>(value->Data.size()) : -1;
}

bool TRegistry::QueryValue(const AnsiString& name, uint32_t& dataType, std::vector<uint8_t>& data) {
    std::optional<TRegValue> value = LookUp(name);
    if (!value)
        return false;
    dataType = value->DataType;
    data = std::move(value->Data);
    return true;
}

int32_t TRegistry::ReadInteger(const AnsiString& name) {
    const TRegValue value = GetValue(name);
    // A REG_DWORD must hold exactly 4 bytes, else it counts as the wrong type.
    if (value.DataType != REG_DWORD || value.Data.size() != 4)
        RaiseForValue(kInvalidDataType, name);
    return static_cast<int32_t>(DWordOf(value.Data));
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
    const TRegValue value = GetValue(name);
    if (value.DataType != REG_SZ && value.DataType != REG_EXPAND_SZ)
        RaiseForValue(kInvalidDataType, name);
    const AnsiString text(value.Data.begin(), value.Data.end());
    return text.substr(0, text.find('\0'));
}

int32_t TRegistry::ReadBinaryData(const AnsiString& name, void* buffer, int32_t size) {
    const TRegValue value = GetValue(name);
    // Every other type counts as binary, including REG_BINARY and types this file does not name.
    if (value.DataType == REG_SZ || value.DataType == REG_EXPAND_SZ || value.DataType == REG_DWORD)
        RaiseForValue(kInvalidDataType, name);
    // A negative size copies nothing; a 10-byte value read with size 4 copies 4 bytes and returns
    // 4.
    const size_t count = std::min(value.Data.size(), static_cast<size_t>(std::max(size, 0)));
    if (count > 0)
        std::memcpy(buffer, value.Data.data(), count);
    return static_cast<int32_t>(count);
}

int32_t TRegistry::Store(TRegValue value) {
    FLastError = {};
    const int32_t code = StoreValue(std::move(value));
    if (FLastError.Code != code)  // a change of the hive's file says why itself
        FLastError = {code};
    return code;
}

int32_t TRegistry::StoreValue(TRegValue value) {
    // Checked in this order, so with no key open the code is EBADF even when the access forbids
    // writing.
    if (!FOpen)
        return EBADF;
    if (!CanWrite())
        return EACCES;
    if (!IsValidValueName(value.Name))
        return EINVAL;
    // The name is copied before value is moved into the lambda, so the batch can still report it.
    const AnsiString name = value.Name;
    // Copied, not moved, into the hive: a batch applies its changes to every
    // read as well as to the update.
    return Change(*FHive, [path = FCurrentPath, value = std::move(value)](TRegHive& hive) {
        hive.CreateKey(path).SetValue(value);
    }, &name);
}

void TRegistry::Write(TRegValue value) {
    const AnsiString name = value.Name;
    if (Store(std::move(value)) != 0)
        RaiseForValue(kSetDataFailed, name);
}

void TRegistry::WriteInteger(const AnsiString& name, int32_t value) {
    Write(TRegValue{name, REG_DWORD, DWordData(static_cast<uint32_t>(value))});
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
    Write(MakeString(name, REG_SZ, value));
}

void TRegistry::WriteExpandString(const AnsiString& name, const AnsiString& value) {
    Write(MakeString(name, REG_EXPAND_SZ, value));
}

void TRegistry::WriteBinaryData(const AnsiString& name, const void* buffer, int32_t size) {
    Write(MakeValue(name, REG_BINARY, buffer, static_cast<size_t>(std::max(size, 0))));
}

bool TRegistry::DeleteValue(const AnsiString& name) {
    if (!FOpen || !CanWrite())
        return false;
    // Returns whether a value was actually removed.
    const auto remove = [path = FCurrentPath, name](TRegHive& hive) {
        TRegKeyData* key = hive.FindKey(path);
        return key && key->DeleteValue(name);
    };
    if (Gathering()) {
        // Whether there is a value to delete is known now, from what the
        // batch sees; the deletion itself waits for the others.
        std::optional<TRegHive> fresh;
        TRegHive* hive = SeenHive(*FHive, fresh);
        TRegKeyData* key = hive ? hive->FindKey(FCurrentPath) : nullptr;
        // In a batch, Change also applies the deletion to the batch's read at once, so later reads
        // of the batch no longer find the value.
        return key && key->FindValue(name) && Change(*FHive, [remove](TRegHive& h) { remove(h); }) == 0;
    }
    bool deleted = false;
    // Outside a batch, Change runs remove before it returns, so deleted is set; true needs both a
    // stored update and a value that existed.
    return Change(*FHive, [&](TRegHive& hive) { deleted = remove(hive); }) == 0 && deleted;
}

bool TRegistry::Gathering() const {
    // A batch gathers only for its own root and only when that root has a hive; after SetRootKey
    // to another root, changes go straight to that root's file.
    return FGathered && FGathered->File && FGathered->Root == FRootKey;
}

bool TRegistry::Holding() const {
    return FHeld && FHeldRoot == FRootKey;
}

TRegHive* TRegistry::SeenHive(const THiveFile& file, std::optional<TRegHive>& fresh, TFailure* failure) const {
    if (Holding())
        return FHeld;
    if (!Gathering()) {
        fresh = ReadUnlessUnreadable(file, failure);
        return fresh ? &*fresh : nullptr;
    }
    TGathered& gathered = *FGathered;
    // Changes gathered before the first look are replayed onto the read here.
    if (!gathered.Looked) {
        gathered.Seen = ReadUnlessUnreadable(file, &gathered.ReadError);
        if (gathered.Seen)
            for (const auto& change : gathered.Changes)
                change(*gathered.Seen);
        gathered.Looked = true;  // not before: a damaged hive raises its error at every look
    }
    // Each look of the batch reports the same stored read error.
    if (!gathered.Seen && failure)
        *failure = gathered.ReadError;
    return gathered.Seen ? &*gathered.Seen : nullptr;
}

int32_t TRegistry::Change(const THiveFile& file, std::function<void(TRegHive&)> change,
                          const AnsiString* valueName) {
    if (Holding()) {
        change(*FHeld);
        return 0;
    }
    if (Gathering()) {
        // Only value writes pass a name; key creation does not, so FirstValueName is the first
        // value written.
        if (valueName && !FGathered->FirstValueName)
            FGathered->FirstValueName = *valueName;
        // The change goes both to the batch's read, for its later reads, and to the list that is
        // replayed on the file at commit.
        if (FGathered->Seen)
            change(*FGathered->Seen);
        FGathered->Changes.push_back(std::move(change));
        return 0;
    }
    try {
        // Sets FLastError with the file's own reason, which Store then keeps.
        file.Update(change);
    } catch (const EHiveIOError& e) {
        FLastError = {e.Code(), e.Why(), e.TellsMore()};
        return e.Code();
    }
    return 0;
}

void TRegistry::CommitGathered() {
    // The batch ends here, whether its changes are stored or not.
    const std::unique_ptr<TGathered> gathered = std::move(FGathered);
    // A batch with no changes writes nothing and leaves LastError as it was.
    if (gathered->Changes.empty())
        return;
    try {
        // The changes are replayed on the hive as the file holds it under the update, not on the
        // batch's read, so other programs' changes made since are kept.
        gathered->File->Update([&](TRegHive& hive) {
            for (const auto& change : gathered->Changes)
                change(hive);
        });
        FLastError = {};
    } catch (const EHiveIOError& e) {
        FLastError = {e.Code(), e.Why(), e.TellsMore()};
        // A batch that only created keys raises the hive's own error.
        if (!gathered->FirstValueName)
            throw;
        RaiseForValue(kSetDataFailed, *gathered->FirstValueName);
    }
}

int32_t TRegistry::Transact(const std::function<void()>& work) {
    Assert(!FGathered && !FHeld, "a registry transaction stands alone");
    const std::unique_ptr<THiveFile> file = MakeHiveFile(FRootKey);
    if (!file)
        return (FLastError = {EINVAL}).Code;
    try {
        file->Update([&](TRegHive& hive) {
            // FHeld is set only inside the update callback and cleared on every exit from it, so
            // Holding is true only while work runs under the file's lock.
            FHeld = &hive;
            FHeldRoot = FRootKey;
            try {
                work();
            } catch (...) {
                FHeld = nullptr;
                throw;
            }
            FHeld = nullptr;
        });
    } catch (const EHiveIOError& e) {
        FLastError = {e.Code(), e.Why(), e.TellsMore()};
        return e.Code();
    }
    FLastError = {};
    return 0;
}

AnsiString TRegistry::LastErrorWhy() const {
    // With no reason of its own, the text is the hive's path, ": ", and the system's message for
    // the code.
    return FLastError.Why.empty() ? HiveFileName() + ": " + FileErrorMessage(FLastError.Code) : FLastError.Why;
}

TRegistry::TBatch::TBatch(TRegistry& registry) : FRegistry(registry) {
    Assert(!registry.FGathered && !registry.FHeld, "one registry batch at a time, outside transactions");
    registry.FGathered = std::make_unique<TGathered>();
    registry.FGathered->Root = registry.FRootKey;
    // A root without a hive has no keys to change: nothing is gathered for it.
    registry.FGathered->File = MakeHiveFile(registry.FRootKey);
}

TRegistry::TBatch::~TBatch() {
    // Without Commit the gathered changes are dropped and nothing is stored.
    if (FGathering)
        FRegistry.FGathered.reset();
}

void TRegistry::TBatch::Commit() {
    // CommitGathered clears FGathered even when it raises, and FGathering is already false, so the
    // destructor does nothing more.
    Assert(FGathering, "a registry batch is committed once");
    FGathering = false;
    FRegistry.CommitGathered();
}

bool TRegistry::TBatch::HiveUnreadable() const {
    const TGathered* gathered = FRegistry.FGathered.get();
    // False before the batch's first look and once the batch is committed, since FGathered is then
    // null.
    return gathered && gathered->Looked && !gathered->Seen;
}

int32_t TRegistry::SetValueEx(const AnsiString& name, uint32_t dataType, const void* data, uint32_t size) {
    // Stores exactly size bytes: unlike WriteString, no closing NUL is added.
    return Store(MakeValue(name, dataType, data, size));
}

}  // namespace platform
