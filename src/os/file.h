#pragma once
// Plain files: open for reading (shared with other readers) or for writing (exclusive),
// size, read, write, seek, close, and the process's working directory. A file open for
// reading is read through a buffer, so that small reads and short steps back cost no
// system call each; what a reader gets is the same as without it.
#include <cstdint>

namespace os {

// One open file: the system's file and, for reading, its buffer.
class CFile;
using FileHandle = CFile*;
inline constexpr FileHandle kNoFile = nullptr;

enum class FileAccess { Read, Write };
enum class SeekOrigin { Begin, Current, End };

// Read: an existing file; other readers may open it too, a writer holding it refuses the
// open. Write: creates or empties the file; refused while anybody else holds it, and a
// refused open leaves the file as it was. Returns kNoFile on failure.
FileHandle OpenFile(const char* path, FileAccess access);

// The file's size in bytes; false when it cannot be taken.
bool GetFileSize(FileHandle file, uint64_t& size);

// Reads up to count bytes from the current position; fewer only at the end of the file.
// False on a read error.
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t& bytesRead);

// Writes all count bytes at the current position; false when that fails.
bool WriteFile(FileHandle file, const void* data, uint32_t count);

// Moves the position; false (and the position unchanged) when the system refuses it, as
// for a position before the start of the file.
bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin);

// Closes the file; a file opened for writing is flushed to disk first.
void CloseFile(FileHandle file);

// Makes path the process's current directory.
bool ChangeDirectory(const char* path);

}  // namespace os
