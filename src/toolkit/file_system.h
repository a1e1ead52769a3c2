#pragma once
// What the toolkit's output files need from the system they run on: files made beside their
// target and put in its place in one step, standard output as bytes and as a file. One source
// file per system implements it; the program's own system unit builds on it.
#include <cstdio>
#include <string>

enum class StandardStream { kInput, kOutput, kError };

// The C runtime's file number of the stream.
int FileNumber(StandardStream stream);

// The stream carries bytes unchanged, with no line endings translated.
void SetBinaryMode(StandardStream stream);

// A new file beside target, named after it, open for writing and writable by this user
// until PutFileInPlace gives it its final permissions. Returns a null stream, with errno set,
// when none can be made.
struct TemporaryFile {
  std::string path;
  std::FILE* stream = nullptr;
};
TemporaryFile CreateFileBeside(const std::string& target);
// Puts the written file at from in target's place in one step, with the permissions (on
// Windows the attributes) of the file it replaces, or those of a new file. Without replace
// it goes there only while nothing stands at target. False, with errno set (EEXIST:
// something stands there), when it cannot; the file then stays at from, whole.
bool PutFileInPlace(const std::string& from, const std::string& target, bool replace);

// Whether path names a device or a pipe, which takes the bytes as they come and is never
// replaced. Windows' device names (NUL, CON, COM1, in any folder and with any extension)
// name no file whose status std::filesystem can read.
bool IsDeviceOrPipe(const std::string& path);

// Whether path names the file or device that standard output goes to.
bool IsStandardOutputFile(const std::string& path);

#ifdef _WIN32
// The errno value that stands for a Win32 error code (GetLastError's DWORD), EIO for one
// without its own.
int ErrnoFor(unsigned long error);
#endif
