// The shared library exports the client class and the host hooks, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(Exports, OnlyTheClientAndHostHooksAreExported) {
    std::string symbols = Capture(std::string("nm -D --defined-only -C '") + VANDARO_LIBRARY_FILE +
                                  "' | awk '{ $1=\"\"; $2=\"\"; sub(/^  /, \"\"); print }'");
    ASSERT_FALSE(symbols.empty());
    size_t start = 0;
    int exported = 0;
    while (start < symbols.size()) {
        size_t end = symbols.find('\n', start);
        if (end == std::string::npos) end = symbols.size();
        std::string name = symbols.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == "VANDARO_2") continue;
        bool allowed = name.rfind("Vandaro::", 0) == 0 || name.rfind("VANDARO_", 0) == 0;
        EXPECT_TRUE(allowed) << "unexpected export: " << name;
        ++exported;
    }
    EXPECT_GT(exported, 0);
    // The text functions are plain C names, so a host in any language finds them.
    // (nm shows them with their version, "name@@VANDARO_2").
    for (const char* name : {"VANDARO_StateText", "VANDARO_CauseText", "VANDARO_PlugInResultText"})
        EXPECT_NE(("\n" + symbols).find(std::string("\n") + name + "@"), std::string::npos) << name;
}

TEST(Exports, SonameIsVersioned) {
    std::string dyn = Capture(std::string("readelf -d '") + VANDARO_LIBRARY_FILE + "'");
    EXPECT_NE(dyn.find("Library soname: [libvandaro.so.2]"), std::string::npos) << dyn;
}

}  // namespace
