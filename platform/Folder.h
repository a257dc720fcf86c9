// Folders and paths as the plug-in manager needs them: listing a folder's files, telling
// files from folders, and making a full path.
#ifndef VANDARO_PLATFORM_FOLDER_H
#define VANDARO_PLATFORM_FOLDER_H

#include <string>
#include <vector>

namespace vandaro {

// The names (no folder part) of the regular files in folder, symbolic links to regular files
// included, in the order the system lists them. Answers false when the folder cannot be read.
bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names);

// True when path names an existing folder (through symbolic links).
bool IsFolder(const std::string& path);

// True when path names an existing regular file (through symbolic links).
bool IsFile(const std::string& path);

// The absolute form of path: relative to the working folder when it does not start with
// "/", with "." and ".." components and repeated separators removed by text alone (symbolic
// links are not followed and the path need not exist). A trailing "/" is kept. Empty for an
// empty path or when the working folder is unknown.
std::string FullPath(const std::string& path);

}  // namespace vandaro

#endif
