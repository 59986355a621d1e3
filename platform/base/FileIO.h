#pragma once

// Whole reads and writes on an open file handle. A call cut short by a
// signal is resumed; a failure returns false with errno saying why.

#include <cstddef>
#include <string>

namespace platform {

// Writes all size bytes of data.
bool WriteAll(int handle, const char* data, size_t size);
// Copies all of from's content to the start of to, with offsets, so that
// neither handle's position moves.
bool CopyAll(int from, int to);
// Appends everything from the handle's position to the end of the file to text.
bool ReadAll(int handle, std::string& text);

}  // namespace platform
