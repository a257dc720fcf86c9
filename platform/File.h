// Files and folders: the handle type of an open file, the album's temporary folder and body
// file, sequential reads and writes, and the release steps of a client's album (close the
// body file, delete it, remove its folder).
//
// Temporary names keep the system's form: the first three characters of the prefix, a
// hexadecimal number and ".tmp". They are created exclusively (never over an existing file,
// never through a link planted in a shared folder), files with mode 0600 and folders 0700.
//
// Every system call here goes through one table that a test can swap entry by entry
// (SetFileSystemCall), so each failure path can be reached on demand.
#ifndef VANDARO_PLATFORM_FILE_H
#define VANDARO_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>

#include "platform/SystemCalls.h"

namespace vandaro {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Closes an open file; 1 when the close succeeded.
int CloseFile(FileHandle file);
// Deletes the file at path (not following a link in the last component); 1 done.
int DeleteFile(const char* path);
// Removes the folder at path when it is empty; 1 done, 0 when it is not empty or on failure.
int RemoveEmptyFolder(const char* path);

// The system's temporary folder: $TMPDIR when set and not empty, else "/tmp", without a
// trailing separator (except for "/" itself). Writes it to buffer and answers its length; 0
// (buffer empty) when it does not fit in size - 1 characters.
size_t GetTempFolder(char* buffer, size_t size);
// Creates a new empty file "<prefix's first three characters><hex number>.tmp" in folder,
// exclusively, mode 0600, trying further numbers while a name is taken. Writes its path to
// path (size bytes) and answers 1; 0 when the path would not fit or no file could be made.
int CreateTempFile(const char* folder, const char* prefix, char* path, size_t size);
// 1 when anything (file, folder, link) exists at path; links are not followed.
int PathExists(const char* path);
// Makes one folder, mode 0700; 1 done, 0 when it exists already or on failure.
int CreateFolder(const char* path);

// Opens path for writing, made with mode 0600 when missing, emptied when present; a link in
// the last component is not followed. kInvalidFile on failure.
FileHandle CreateFileForWriting(const char* path);
// Opens an existing file for reading. followLinks: 0 for files of the client's own temporary
// folder, 1 for files the host named. kInvalidFile on failure or when it is not a regular file.
FileHandle OpenFileForReading(const char* path, int followLinks);
// Reads up to size bytes: the count read, 0 at the end of the file, -1 on failure.
long ReadFromFile(FileHandle file, void* buffer, size_t size);
// Writes all size bytes (retrying short writes); 1 done, 0 on failure.
int WriteToFile(FileHandle file, const void* data, size_t size);
// The size in bytes of an open file, -1 on failure.
int64_t SizeOfFile(FileHandle file);

// Test hook, as SetSocketSystemCall: replaces the system call of that name ("open", "read",
// "write", "mkdir", "unlink", "fstat", "close", "rmdir", "lstat", "getpid") by call, or
// restores it when call is null. Answers 1 when the name is known. Not synchronised: swap
// while no file operation runs.
int SetFileSystemCall(const char* name, SystemCall call);

}  // namespace vandaro

#endif
