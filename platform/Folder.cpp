/*
 * Asks the system about files and folders, and builds full paths by text. ListFolderFiles relies
 * on IsFile for entries whose type the listing does not settle; FullPath turns to the system just
 * to learn the working folder. No state is kept between calls.
 */
#include "platform/Folder.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace vandaro {

bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return false;
    names->clear();
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A DT_REG entry needs no further call. A link must be followed to learn what it leads to,
        // and some file systems report DT_UNKNOWN, so both go through IsFile.
        if (entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        IsFile(folder + "/" + name)))
            names->push_back(std::move(name));
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FullPath(const std::string& path) {
    if (path.empty()) return {};
    std::string text = path;
    if (text[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return {};
        text = std::string(cwd) + "/" + text;
    }
    const bool trailing = text.back() == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        // At the root ".." has nothing to remove and is dropped. "/a/./b//../c/" leaves the parts
        // a and c and ends as "/a/c/".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string full;
    for (const auto& part : parts) full += "/" + part;
    if (full.empty() || trailing) full += "/";
    return full;
}

}  // namespace vandaro
