// Files and folders: the handle type of an open file and the release steps of a client's album
// (close the body file, delete it, remove its folder).
#ifndef VANDARO_PLATFORM_FILE_H
#define VANDARO_PLATFORM_FILE_H

namespace vandaro {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Closes an open file; 1 when the close succeeded.
int CloseFile(FileHandle file);
// Deletes the file at path (not following a link in the last component); 1 done.
int DeleteFile(const char* path);
// Removes the folder at path when it is empty; 1 done, 0 when it is not empty or on failure.
int RemoveEmptyFolder(const char* path);

}  // namespace vandaro

#endif
