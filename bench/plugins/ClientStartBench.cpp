// Start-up of a host, measured from outside through the public constructor: each iteration
// runs a fresh process (StartProbe) whose first client starts the plug-in manager over the
// standard module and 30 other modules in its host folder ("PlugIns" beside it); the probe
// loads a copy of libvandaro.so from a folder without modules (the library's own plug-in
// folder), so only those 31 are found. The time is the constructor's, as the probe measures
// it; "process_ms" is the whole process as seen from here.
//   Cold: the first start on a machine: no hive files yet, every module loaded and described.
//   EmptyCache: the hive files exist (with a value of no concern to the manager), the info
//     cache is empty: every module loaded and described.
//   Warm: the hives of an earlier start: every description from the info cache.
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
    fs::path library;

    Fixture() {
        root = fs::temp_directory_path() / ("vandaro-start-" + std::to_string(getpid()));
        plugins = root / "PlugIns";
        fs::create_directories(plugins);
        probe = root / "probe";
        fs::copy_file(VANDARO_START_PROBE, probe);
        library = root / "lib";
        fs::create_directories(library);
        fs::copy_file(VANDARO_LIBRARY, library / fs::path(VANDARO_LIBRARY_SONAME));
        fs::copy_file(VANDARO_STANDARD_MODULE, plugins / "IDE_Standard.tpi");
        const char* sources[] = {"DE_Both", "ALL_Six", "ID_One", "ID_Two", "CX_NoInvoke"};
        for (int i = 0; i < kOtherModules; ++i)
            fs::copy_file(
                fs::path(VANDARO_DISCOVERY_MODULES) / (std::string(sources[i % 5]) + ".tpi"),
                plugins / std::string("M").append(std::to_string(i)).append(".tpi"));
    }
    ~Fixture() { fs::remove_all(root); }

    // The hives named name (made by the first start that uses them, unless made is set: then
    // they are made now, holding one value of no concern to the manager).
    void UseHives(const std::string& name, bool made) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        setenv("VANDARO_USER_HIVE", (dir / "user.db").c_str(), 1);
        setenv("VANDARO_MACHINE_HIVE", (dir / "machine.db").c_str(), 1);
        if (!made) return;
        for (vandaro::RegHive hive : {vandaro::RegHive::User, vandaro::RegHive::Machine}) {
            vandaro::RegKey key = vandaro::RegKey::Open(hive, "Software\\Bench", true);
            key.Set("made", vandaro::kRegNumber, "\1\0\0\0", 4);
        }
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
        setenv("LD_LIBRARY_PATH", library.c_str(), 1);
        char* argv[] = {const_cast<char*>(probe.c_str()), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv("LD_LIBRARY_PATH");
        close(out[1]);
        char text[64] = {};
        ssize_t n = rc == 0 ? read(out[0], text, sizeof text - 1) : -1;
        close(out[0]);
        int status = 0;
        if (rc == 0) waitpid(pid, &status, 0);
        *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long long micros = -1;
        int clientStatus = -1;
        if (n <= 0 || std::sscanf(text, "%lld %d", &micros, &clientStatus) != 2 ||
            clientStatus != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        return static_cast<double>(micros) / 1e6;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

enum class Start { kCold, kEmptyCache, kWarm };

void Measure(benchmark::State& state, Start kind) {
    Fixture& f = TheFixture();
    // Counted over the whole run, so that every repetition of a cold start gets hives of its own.
    static int round = 0;
    double wallTotal = 0;
    if (kind == Start::kWarm) {
        f.UseHives("warm", false);
        double wall;
        f.Run(&wall);  // fills the cache
    }
    for (auto _ : state) {
        if (kind != Start::kWarm) {
            state.PauseTiming();
            f.UseHives((kind == Start::kCold ? "cold" : "empty") + std::to_string(round++),
                       kind == Start::kEmptyCache);
            state.ResumeTiming();
        }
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

void BM_ClientStartCold(benchmark::State& state) { Measure(state, Start::kCold); }
void BM_ClientStartEmptyCache(benchmark::State& state) { Measure(state, Start::kEmptyCache); }
void BM_ClientStartWarm(benchmark::State& state) { Measure(state, Start::kWarm); }

BENCHMARK(BM_ClientStartCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ClientStartEmptyCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ClientStartWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
