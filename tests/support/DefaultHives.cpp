// Linked into every test program: unless the environment names registry hives already, the
// program uses hives of its own in the build tree, so no test ever reads or writes the user's
// or the machine's real hives (run by CTest or by hand alike).
#include <errno.h>

#include <cstdlib>
#include <string>

namespace {

struct DefaultHives {
    DefaultHives() {
        const std::string base =
            std::string(VANDARO_TEST_BINARY_DIR) + "/test-hives/" + program_invocation_short_name;
        setenv("VANDARO_USER_HIVE", (base + "/user.db").c_str(), 0);
        setenv("VANDARO_MACHINE_HIVE", (base + "/machine.db").c_str(), 0);
    }
} defaultHives;

}  // namespace
