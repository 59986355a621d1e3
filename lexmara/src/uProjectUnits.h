#pragma once

// Text routines of the unit generators (TResProject::SaveConstFile and
// TResProject::SaveResFile, in uProjectUnits.cpp).

#include <cstddef>
#include <vector>

#include "lexmara/src/uProject.h"

namespace lexmara {

// The file name without its folder (up to the last "/", "\" or ":"), cut
// before its last "."; a name without a "." is taken whole.
AnsiString ExtractUnitName(const AnsiString& fileName);
// The text filled with blanks to width; a longer text is never cut.
AnsiString PadRight(const AnsiString& text, size_t width);
// The text without any LF; CR and every other byte stay.
AnsiString RemoveLineFeeds(const AnsiString& text);

// The output directory, "/" when it does not end with one, then the file name.
AnsiString UnitFilePath(const AnsiString& outputDirectory, const AnsiString& fileName);
// The language, then its source language and so on: the languages whose
// translations a resource unit tries in turn. The chain stops at the first
// language without a source, or before one it already holds.
std::vector<const TResLanguageItem*> SourceChain(const TResLanguageItem* language);
// The text of the string in the language: its translation there, else along
// the chain of source languages; empty at the end of the chain, and also when
// the chain comes back to a language already tried. The text lives in the
// translation (or is a shared empty text).
const AnsiString& TextInLanguage(const TResStringItem* item, const TResLanguageItem* language);
const AnsiString& TextInLanguage(const TResStringItem* item, const std::vector<const TResLanguageItem*>& chain);

}  // namespace lexmara
