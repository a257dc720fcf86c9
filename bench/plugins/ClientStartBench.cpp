// Start-up of a host, measured from outside through the public constructor: each iteration
// runs a fresh process (StartProbe) whose first client starts the plug-in manager over the
// standard module and 30 other modules in its host folder ("PlugIns" beside it). Cold: empty
// hives, every module is loaded and described; warm: the hives of an earlier start, so every
// description comes from the info cache. The time is the constructor's, as the probe measures
// it; "process_ms" is the whole process as seen from here.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Registry.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int kOtherModules = 30;

struct Fixture {
    fs::path root;
    fs::path probe;
    fs::path plugins;

    Fixture() {
        root = fs::temp_directory_path() / ("vandaro-start-" + std::to_string(getpid()));
        plugins = root / "PlugIns";
        fs::create_directories(plugins);
        probe = root / "probe";
        fs::copy_file(VANDARO_START_PROBE, probe);
        fs::copy_file(VANDARO_STANDARD_MODULE, plugins / "IDE_Standard.tpi");
        const char* sources[] = {"DE_Both", "ALL_Six", "ID_One", "ID_Two", "CX_NoInvoke"};
        for (int i = 0; i < kOtherModules; ++i)
            fs::copy_file(fs::path(VANDARO_DISCOVERY_MODULES) / (std::string(sources[i % 5]) + ".tpi"),
                          plugins / std::string("M").append(std::to_string(i)).append(".tpi"));
    }
    ~Fixture() { fs::remove_all(root); }

    // Fresh hives named name, with the library's folder pointed at the host folder, so that
    // the modules built beside libvandaro.so are not part of the start.
    void UseHives(const std::string& name) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        setenv("VANDARO_USER_HIVE", (dir / "user.db").c_str(), 1);
        setenv("VANDARO_MACHINE_HIVE", (dir / "machine.db").c_str(), 1);
        vandaro::RegKey key =
            vandaro::RegKey::Open(vandaro::RegHive::Machine, "Software\\Tarrowin\\PlugIns\\V2", true);
        const std::string folder = plugins.string() + "/";
        if (key.QueryAll("PIFolderV2", nullptr, nullptr) != vandaro::kRegOk)
            key.Set("PIFolderV2", vandaro::kRegText, folder.c_str(),
                    static_cast<uint32_t>(folder.size() + 1));
    }

    // Runs the probe once: the constructor's time in seconds, or a negative number when the
    // probe failed; *wall gets the process's time.
    double Run(double* wall) {
        int out[2];
        if (pipe(out) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(probe.c_str()), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char text[64] = {};
        ssize_t n = rc == 0 ? read(out[0], text, sizeof text - 1) : -1;
        close(out[0]);
        int status = 0;
        if (rc == 0) waitpid(pid, &status, 0);
        *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long long micros = -1;
        int clientStatus = -1;
        if (n <= 0 || std::sscanf(text, "%lld %d", &micros, &clientStatus) != 2 || clientStatus != 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        return static_cast<double>(micros) / 1e6;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void Measure(benchmark::State& state, bool cold) {
    Fixture& f = TheFixture();
    int round = 0;
    double wallTotal = 0;
    if (!cold) {
        f.UseHives("warm");
        double wall;
        f.Run(&wall);  // fills the cache
    }
    for (auto _ : state) {
        if (cold) f.UseHives("cold" + std::to_string(round++));
        double wall = 0;
        const double took = f.Run(&wall);
        if (took < 0) {
            state.SkipWithError("the probe's client did not start");
            break;
        }
        state.SetIterationTime(took);
        wallTotal += wall;
    }
    state.counters["process_ms"] =
        benchmark::Counter(wallTotal * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_ClientStartCold(benchmark::State& state) { Measure(state, true); }
void BM_ClientStartWarm(benchmark::State& state) { Measure(state, false); }

BENCHMARK(BM_ClientStartCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ClientStartWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
