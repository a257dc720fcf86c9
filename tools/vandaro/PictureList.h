// The pictures a command is given: files as named, folders taken recursively in name order.
#ifndef VANDARO_TOOLS_VANDARO_PICTURELIST_H
#define VANDARO_TOOLS_VANDARO_PICTURELIST_H

#include <string>
#include <vector>

namespace vandaro::cli {

// Every name in turn: a folder gives its regular files, recursively, in byte order of their
// paths (names starting with "." and "descript.ion" files left out); anything else is taken
// as it is. A folder that cannot be read adds a line to *problems.
std::vector<std::string> ExpandPictures(const std::vector<std::string>& names,
                                        std::vector<std::string>* problems);

// Why a file cannot be a picture before any decoder looks at it ("no such file", "a folder",
// "cannot be read"), or empty when it is a readable regular file.
std::string FileProblem(const std::string& path);

// The file name part of a path.
std::string FileNameOf(const std::string& path);

}  // namespace vandaro::cli

#endif
