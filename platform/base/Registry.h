#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/HiveFile.h"
#include "platform/base/RegistryHive.h"

namespace platform {

// The registry's roots. Only the current user's and the machine's have a hive here.
using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;

// Access rights of an opened key.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Where the hives live: the file named by KAVRIN_USER_HIVE, else
// $XDG_CONFIG_HOME/kavrin/user.reg (~/.config when unset) for the current user,
// and the file named by KAVRIN_MACHINE_HIVE, else /var/lib/kavrin/system.reg,
// for the machine, in the code page. Empty for the roots that have no hive
// and where the code page cannot hold the name.
AnsiString RegistryHivePath(HKEY root);

// Keys and typed values of the registry, kept in the hive files above. Each
// read looks at the file as it is now; each write replaces it (see THiveFile).
// A key opened with any write right needs a writable hive, so a user who may
// not change the machine's hive cannot open or create its keys that way.
class TRegistry {
public:
    explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    // Closes the open key.
    void SetRootKey(HKEY root);
    uint32_t Access() const { return FAccess; }
    void SetAccess(uint32_t access) { FAccess = access; }
    // The open key's path below the root; empty when none is open.
    const AnsiString& CurrentPath() const { return FCurrentPath; }
    bool HasCurrentKey() const { return FOpen; }

    // Opens the key with Access, creating it (and its parents) when canCreate.
    // A key starting with "\" is taken from the root, any other from the open
    // key. False when the key does not exist and may not be created, when the
    // hive may not be read, or when Access asks to write a hive that may not
    // be written. A hive file that cannot be parsed raises ERegistryException.
    bool OpenKey(const AnsiString& key, bool canCreate);
    bool OpenKeyReadOnly(const AnsiString& key);
    void CloseKey();
    bool KeyExists(const AnsiString& key);

    bool ValueExists(const AnsiString& name);
    // The value's size in bytes, -1 when there is no such value.
    int32_t GetDataSize(const AnsiString& name);
    // The value as stored; false when there is none.
    bool QueryValue(const AnsiString& name, uint32_t& dataType, std::vector<uint8_t>& data);

    // Reading a value of the wrong type raises "Invalid data type for '%s'",
    // a missing value "Failed to get data for '%s'".
    int32_t ReadInteger(const AnsiString& name);
    // A string or an expandable string, up to its first NUL.
    AnsiString ReadString(const AnsiString& name);
    // Any value but a string, an expandable string or a number, as raw bytes;
    // copies at most size bytes and returns how many it copied.
    int32_t ReadBinaryData(const AnsiString& name, void* buffer, int32_t size);

    // A failed write raises "Failed to set data for '%s'".
    void WriteInteger(const AnsiString& name, int32_t value);
    void WriteString(const AnsiString& name, const AnsiString& value);
    void WriteExpandString(const AnsiString& name, const AnsiString& value);
    void WriteBinaryData(const AnsiString& name, const void* buffer, int32_t size);
    bool DeleteValue(const AnsiString& name);

    // Stores a value of any type in the open key: 0 on success, else the
    // system error code of the failure (EACCES when the key is not open for
    // writing, EBADF when no key is open).
    int32_t SetValueEx(const AnsiString& name, uint32_t dataType, const void* data, uint32_t size);

    // The system error code of the last OpenKey that failed or the last write
    // (0 after one that succeeded): why a key could not be opened or a value
    // not stored.
    int32_t LastError() const { return FLastError.Code; }
    // Which file and why, as "FILE: REASON", for the last error: the hive
    // and the system's text for the code, or where a hive's file failed,
    // what that file said (its lock file, a copy kept or missing).
    AnsiString LastErrorWhy() const;
    // Whether LastErrorWhy tells more than the hive's name and the
    // system's text for LastError.
    bool LastErrorTellsMore() const { return FLastError.TellsMore; }
    // The file that holds the root's keys; empty for a root without a hive.
    AnsiString HiveFileName() const { return RegistryHivePath(FRootKey); }

    // Gathers the changes made through the registry to its root's hive while
    // it lives (values written or deleted, keys that OpenKey creates) and
    // stores them in one update of the file on Commit(): a program that
    // writes several values replaces the hive once. Each write is checked as
    // it is made and fails at once, as without a batch (no key open, no
    // right to write, a name that cannot be stored). The hive is read once,
    // at the batch's first look at it, and every read and OpenKey of the
    // batch sees that read with the changes gathered since: a program that
    // reads several values reads the hive once, and where that read fails,
    // every read of the batch finds nothing. Changes to the keys of another
    // root are made at once. Destroyed without Commit(), a batch stores
    // nothing. One batch at a time.
    class TBatch {
    public:
        explicit TBatch(TRegistry& registry);
        ~TBatch();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

        // Stores the changes and ends the batch. When the file cannot be
        // written, nothing of the batch is stored, and the error is the one
        // the first write would have met alone: "Failed to set data for '%s'"
        // with the first value written (LastError says why), or the hive's
        // own error for a batch that wrote no value. A hive that cannot be
        // parsed raises its parse error.
        void Commit();
        // Whether the batch looked at the hive and could not read it (held
        // by another program too long, not readable, an I/O error): then
        // what the hive holds is unknown, which is not a hive without values.
        bool HiveUnreadable() const;

    private:
        TRegistry& FRegistry;
        bool FGathering = true;
    };

    // Runs work as one change of the root's hive: the reads in it see the
    // hive as the file holds it under the change's lock, its writes change
    // that hive, and what work leaves is stored in one update when it
    // returns. So no other program's change comes between a read and the
    // write built on it: a list that is read, edited and written back loses
    // no entry that another program added meanwhile. When work raises,
    // nothing is stored and the error goes on. 0, or the system error code
    // of a hive that could not be locked, read or written (also LastError);
    // a hive that cannot be parsed raises its error. Changes to the keys of
    // another root are made at once. Not within a batch.
    int32_t Transact(const std::function<void()>& work);

private:
    // A failure: the system's code, and where a hive's file failed, which
    // file and why.
    struct TFailure {
        int32_t Code = 0;
        std::string Why;  // empty where the code says it all
        bool TellsMore = false;
    };

    // What a batch has gathered, to be stored in one update.
    struct TGathered {
        HKEY Root;
        std::unique_ptr<THiveFile> File;  // the root's hive
        std::vector<std::function<void(TRegHive&)>> Changes;
        std::optional<AnsiString> FirstValueName;
        // The batch's one read of the hive, with the changes gathered since.
        bool Looked = false;
        std::optional<TRegHive> Seen;  // none when the read failed
        TFailure ReadError;
    };

    bool CanWrite() const;
    AnsiString ResolvePath(const AnsiString& key) const;
    // Whether a batch gathers the changes to the root's keys.
    bool Gathering() const;
    // Whether a transaction holds the root's hive.
    bool Holding() const;
    // The hive that reads see now: the one a transaction holds, or the
    // batch's one read, else the file's as it is now, read into fresh. Null
    // when the file cannot be read (failure says why); a damaged hive
    // raises its error.
    TRegHive* SeenHive(const THiveFile& file, std::optional<TRegHive>& fresh, TFailure* failure = nullptr) const;
    // Makes the change to the root's hive now, or to the hive a transaction
    // holds, or gathers it for the batch; 0 or the system error code.
    // valueName names the value it writes.
    int32_t Change(const THiveFile& file, std::function<void(TRegHive&)> change,
                   const AnsiString* valueName = nullptr);
    void CommitGathered();
    // The open key's value as the hive holds it now; none when it is missing
    // or the hive cannot be read. A damaged hive raises its error.
    std::optional<TRegValue> LookUp(const AnsiString& name) const;
    // LookUp, raising "Failed to get data for '%s'" when there is no value.
    TRegValue GetValue(const AnsiString& name) const;
    // 0 or the system error code, as SetValueEx; kept as LastError.
    int32_t Store(TRegValue value);
    int32_t StoreValue(TRegValue value);
    void Write(TRegValue value);

    HKEY FRootKey = HKEY_CURRENT_USER;
    uint32_t FAccess;
    bool FOpen = false;
    AnsiString FCurrentPath;
    std::unique_ptr<THiveFile> FHive;  // of the open key
    TFailure FLastError;
    std::unique_ptr<TGathered> FGathered;  // while a batch lives
    TRegHive* FHeld = nullptr;             // while a transaction runs
    HKEY FHeldRoot = 0;
};

}  // namespace platform
