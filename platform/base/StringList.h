#pragma once

#include <string>
#include <vector>

#include "platform/base/Exception.h"

namespace platform {

// An ordered list of texts, unsorted, duplicates allowed.
class TStringList {
public:
    virtual ~TStringList() = default;

    int Count() const { return static_cast<int>(FStrings.size()); }
    const AnsiString& Strings(int index) const;
    void SetStrings(int index, const AnsiString& text);
    // Adds at the end and returns the new text's position.
    int Add(const AnsiString& text);
    void Insert(int index, const AnsiString& text);
    void Delete(int index);
    void Clear() { FStrings.clear(); }
    // The first position of a text equal to text when the ASCII letters are
    // compared without regard to case, or -1.
    int IndexOf(const AnsiString& text) const;

private:
    void CheckIndex(int index, int limit) const;

    std::vector<AnsiString> FStrings;
};

}  // namespace platform
