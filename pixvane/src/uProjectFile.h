#pragma once

// The ".prj" project file: the component text form of a TProject, each
// bitmap embedded as a Windows bitmap file image in its picture's defined
// property Data. The published properties described here are the file
// format; TProject::LoadFromFile and SaveToFile (uProjectFile.cpp) read and
// write it.

namespace pixvane {

// Describes the published properties of the bitmap model for the text form.
// Idempotent; LoadFromFile and SaveToFile call it themselves.
void DescribeProjectClasses();

}  // namespace pixvane
