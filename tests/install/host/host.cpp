// A tiny host built against the installed library: makes a client, reads its trace line and
// status, and finds nothing to abort.
#include <vandaro/Vandaro.h>

#include <cstdio>
#include <cstring>

static int traced = 0;

static void Sink(void*, const char* line) {
    if (std::strncmp(line, "VDRLIB 1.3.7: Init", 18) == 0) traced = 1;
}

int main() {
    VANDARO_SetTraceSink(Sink, nullptr);
    Vandaro client("en", "install test host", nullptr, nullptr, nullptr, nullptr);
    if (client.GetStatus() != VANDARO_OK || !traced || client.LoginAbort() != 0 ||
        client.UploadGetMaxFiles() != 0) {
        std::printf("host: unexpected state %d\n", static_cast<int>(client.GetStatus()));
        return 1;
    }
    std::printf("host: client ready (%s)\n", VANDARO_StateText(client.GetStatus()));
    return 0;
}
