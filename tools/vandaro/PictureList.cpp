/*
 * Turns the names given to a command into a flat list of files and explains why a file cannot be
 * used. ExpandPictures walks folders but passes any other name through unchecked, so a missing
 * file stays in the list until FileProblem gives the reason for it. The functions share no state,
 * and the file system queries report through error codes, so a failed one becomes a line of text
 * for the caller instead of an exception.
 */
#include "tools/vandaro/PictureList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vandaro::cli {

namespace fs = std::filesystem;

namespace {

// Applied to entries met during a walk, not to the names the user gave, so a hidden folder named
// explicitly is still walked.
bool LeftOut(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || name[0] == '.' || name == "descript.ion";
}

}  // namespace

std::vector<std::string> ExpandPictures(const std::vector<std::string>& names,
                                        std::vector<std::string>* problems) {
    std::vector<std::string> pictures;
    for (const std::string& name : names) {
        std::error_code error;
        if (!fs::is_directory(name, error)) {
            pictures.push_back(name);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(name, fs::directory_options::none, error), end;
        // increment overwrites whatever error the body left, so an entry whose type cannot be read
        // is merely passed over, while a failing increment ends the walk. The files found up to
        // then are kept.
        for (; !error && it != end; it.increment(error)) {
            if (LeftOut(it->path())) {
                // Without this the walk would still go down into the left-out folder and collect
                // its files.
                if (it->is_directory(error)) it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(error)) found.push_back(it->path().string());
        }
        if (error) problems->push_back(name + ": the folder cannot be read: " + error.message());
        // Sorted per folder, so the order of the names on the command line is kept between
        // folders.
        std::sort(found.begin(), found.end());
        pictures.insert(pictures.end(), found.begin(), found.end());
    }
    return pictures;
}

std::string FileProblem(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return "no such file";
    if (fs::is_directory(status)) return "a folder, not a file";
    if (!fs::is_regular_file(status)) return "not a regular file";
    // The status says nothing about permission to read, so the file is opened to find out.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "the file cannot be read";
    return {};
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace vandaro::cli
