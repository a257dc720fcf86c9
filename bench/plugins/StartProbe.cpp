// A host for the start-up benchmark: makes the process's first client, which starts the
// plug-in manager, and prints how long the constructor took in microseconds and the client's
// status. It uses the library only through its public header, as any host does.
#include <vandaro/Vandaro.h>

#include <chrono>
#include <cstdio>

int main() {
    const auto start = std::chrono::steady_clock::now();
    Vandaro client("en", "start probe", nullptr, nullptr, nullptr, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf(
        "%lld %d\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()),
        static_cast<int>(client.GetStatus()));
    return 0;
}
