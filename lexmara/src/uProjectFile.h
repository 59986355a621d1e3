#pragma once

// The ".rpr" project file: the component text form of a TResProject. The
// published properties below are the file format; TResProject::LoadFromFile
// and SaveToFile (uProjectFile.cpp) read and write it.

namespace lexmara {

// Describes the published properties of the string model for the text form.
// Idempotent; LoadFromFile and SaveToFile call it themselves.
void DescribeProjectClasses();

}  // namespace lexmara
