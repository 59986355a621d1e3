/*
 * Each edit or read of the list first checks its position with CheckIndex and hands a bad one to
 * RaiseListIndexError before the vector is touched.
 */
#include "platform/base/StringList.h"

#include "platform/base/Classes.h"
#include "platform/base/SysUtils.h"

namespace platform {

// limit is the highest index allowed: Count() - 1 to read, set or delete, and Count() to insert,
// so Insert(Count(), text) appends; on an empty list only Insert at 0 passes.
void TStringList::CheckIndex(int index, int limit) const {
    if (index < 0 || index > limit)
        RaiseListIndexError(index);
}

const AnsiString& TStringList::Strings(int index) const {
    CheckIndex(index, Count() - 1);
    return FStrings[index];
}

void TStringList::SetStrings(int index, const AnsiString& text) {
    CheckIndex(index, Count() - 1);
    FStrings[index] = text;
}

int TStringList::Add(const AnsiString& text) {
    FStrings.push_back(text);
    return Count() - 1;
}

void TStringList::Insert(int index, const AnsiString& text) {
    CheckIndex(index, Count());
    FStrings.insert(FStrings.begin() + index, text);
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count() - 1);
    FStrings.erase(FStrings.begin() + index);
}

// Scans from the front, so with duplicates the lowest position wins.
int TStringList::IndexOf(const AnsiString& text) const {
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(FStrings[i], text))
            return i;
    return -1;
}

}  // namespace platform
