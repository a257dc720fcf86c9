// Helpers of the plug-in manager tests: the discovery test modules, plug-in folders made of
// copies of them, the modules' call log and the registry values the manager keeps.
#ifndef VANDARO_TESTS_PLUGINS_SUPPORT_H
#define VANDARO_TESTS_PLUGINS_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vandaro::test {

// Where the discovery test modules are built.
inline std::string DiscoveryModule(const std::string& name) {
    return BinaryDir() + "/tests/support/modules/discovery/" + name + ".tpi";
}

// Copies a built module into folder under fileName (made with its folders); answers the path.
inline std::string Install(const std::string& module, const std::string& folder,
                           const std::string& fileName) {
    std::filesystem::create_directories(folder);
    std::string target = folder + "/" + fileName;
    std::filesystem::copy_file(DiscoveryModule(module), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

// The modules' call log for the lifetime of the object ($TPI_TEST_LOG).
class ModuleLog {
public:
    explicit ModuleLog(const std::string& path) : path_(path) {
        setenv("TPI_TEST_LOG", path_.c_str(), 1);
    }
    ~ModuleLog() { unsetenv("TPI_TEST_LOG"); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The lines of Init calls ("<tag> XXX_Init").
    std::vector<std::string> Inits() const {
        std::vector<std::string> inits;
        for (const auto& l : Lines())
            if (l.size() > 5 && l.compare(l.size() - 5, 5, "_Init") == 0) inits.push_back(l);
        return inits;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const auto& l : Lines()) n += l == line;
        return n;
    }
    void Clear() const { std::ofstream(path_, std::ios::trunc); }

private:
    std::string path_;
};

}  // namespace vandaro::test

#endif
