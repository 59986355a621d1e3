#pragma once

// File names between the model and the system. The model keeps a file name,
// like every other text, in the ANSI code page; the system's names are UTF-8.
// Every call into the system with a file name goes through SystemFileName,
// and every name that comes from the system (a dialog, the environment, a
// folder listing, the program's own path) through AnsiFileName, which
// refuses a name the code page cannot hold rather than hand on a mangled one.

#include <string>
#include <sys/types.h>

#include "platform/base/Exception.h"

namespace platform {

// A name from the system that the code page cannot hold (or that is no UTF-8).
class EFileNameError : public Exception {
public:
    explicit EFileNameError(const std::string& shownName);
};

// The system's name for a code-page name; every code-page name has one.
std::string SystemFileName(const AnsiString& fileName);
// The code-page name for a system name. Raises EFileNameError when the code
// page cannot hold the name exactly.
AnsiString AnsiFileName(const std::string& systemName);
// The same for a name in UTF-16, as the desktop's dialogs give it.
AnsiString AnsiFileName(const std::u16string& name);
// The code-page name, or false when the code page cannot hold it.
bool TryAnsiFileName(const std::string& systemName, AnsiString& fileName);

// A system name as a message shows it: in the code page where the code page
// can hold it, else as the system's bytes, so that the message still says
// which file it is.
AnsiString ShownFileName(const std::string& systemName);

// A file or folder name from the environment in the code page; empty when
// the variable is unset. Raises EFileNameError for a name that the code page
// cannot hold.
AnsiString EnvironmentFileName(const char* variable);

// Whether the name leads to something other than a folder.
bool FileExists(const AnsiString& fileName);
// The full path of a file name relative to the current folder.
AnsiString ExpandFileName(const AnsiString& fileName);

// Makes a handle opened with O_NONBLOCK (so that opening a named pipe does
// not wait) block again for its reads and writes; false with errno set.
bool ClearNonBlocking(int handle);

// Opens a user's file for reading (flags added to O_RDONLY): only a regular
// file, and without waiting, so that a named pipe, a device or a folder given
// as a file is refused at once, without being opened. Returns -1 with errno
// set (EISDIR for a folder, ELOOP for a link with O_NOFOLLOW, EINVAL for any
// other file that is not regular) on failure.
// newFileMode is the mode of the file that O_CREAT in flags makes.
int OpenRegularFile(const AnsiString& fileName, int flags = 0, mode_t newFileMode = 0);
// The same for a name that the system gave (a link's target), which the
// code page need not hold.
int OpenRegularSystemFile(const std::string& path, int flags = 0, mode_t newFileMode = 0);
// The same, raising "Cannot open file %s" when the file cannot be opened.
int OpenFileForReading(const AnsiString& fileName);

}  // namespace platform
