// Start-up of the plug-in manager over 30 modules in two plug-in folders: cold (empty info
// cache: every module is loaded, described and written to the cache) and warm (every
// description comes from the cache; no module is loaded). The modules are copies of the
// discovery test modules under names of their own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Module.h"
#include "plugins/PlugInManager.h"

namespace fs = std::filesystem;
using vandaro::PlugInManager;

namespace {

constexpr int kModules = 30;

struct Fixture {
    fs::path root;
    fs::path folders[2];

    Fixture() {
        root = fs::temp_directory_path() / ("vandaro-bench-" + std::to_string(getpid()));
        const char* sources[] = {"DE_Both", "ALL_Six", "ID_One", "ID_Two", "CX_NoInvoke"};
        for (int f = 0; f < 2; ++f) {
            folders[f] = root / (f ? "B" : "A");
            fs::create_directories(folders[f]);
        }
        for (int i = 0; i < kModules; ++i) {
            fs::path from =
                fs::path(VANDARO_DISCOVERY_MODULES) / (std::string(sources[i % 5]) + ".tpi");
            fs::copy_file(
                from, folders[i % 2] / std::string("M").append(std::to_string(i)).append(".tpi"));
        }
        UseHives("warm");
    }
    ~Fixture() { fs::remove_all(root); }

    void UseHives(const std::string& name) {
        setenv("VANDARO_USER_HIVE", (root / name / "user.db").c_str(), 1);
        setenv("VANDARO_MACHINE_HIVE", (root / name / "machine.db").c_str(), 1);
    }

    // One start: set-up, the two folders only, a scan for every kind.
    int Start() {
        PlugInManager m;
        m.Setup({nullptr, "Tarrowin", "vdrlib"});
        m.folders.clear();
        m.AddFolder(folders[0].string());
        m.AddFolder(folders[1].string());
        return m.ScanFolders(vandaro::kKindsAll);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_ManagerStartCold(benchmark::State& state) {
    Fixture& f = TheFixture();
    int round = 0;
    uint64_t loads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.UseHives("cold" + std::to_string(round++));
        const uint64_t before = vandaro::ModuleLoadCount();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.Start());
        loads += vandaro::ModuleLoadCount() - before;
    }
    state.counters["module_loads"] =
        benchmark::Counter(static_cast<double>(loads), benchmark::Counter::kAvgIterations);
}

void BM_ManagerStartWarm(benchmark::State& state) {
    Fixture& f = TheFixture();
    f.UseHives("warm");
    f.Start();  // fills the cache
    uint64_t loads = 0;
    for (auto _ : state) {
        const uint64_t before = vandaro::ModuleLoadCount();
        benchmark::DoNotOptimize(f.Start());
        loads += vandaro::ModuleLoadCount() - before;
    }
    state.counters["module_loads"] =
        benchmark::Counter(static_cast<double>(loads), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ManagerStartCold)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ManagerStartWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
