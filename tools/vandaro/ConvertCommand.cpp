// vandaro convert: the album picture conversion without an album or a service, writing the
// same JPEG bytes an album would carry (the library's VANDARO_ConvertPicture), so the result
// can be compared with other thumbnailers.
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "client/HostTools.h"
#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/OptionValues.h"
#include "tools/vandaro/Parallel.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/PlugIns.h"
#include "tools/vandaro/ProgressBars.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

// The box stays text until RunConvert parses it, so a malformed one is reported there as a usage
// error.
struct ConvertOptions {
    HostOptions host;
    std::string box = "1024x768";
    int quality = 85, rotation = 0, threads = 0, scaling = VANDARO_SCALING_FAITHFUL;
    bool levels = false, quiet = false;
    std::string output;
    std::vector<std::string> files;
};

// Polled during a conversion: 0 asks the library to stop, 1 lets it go on.
int StopOnRequest(void*, int, int) { return StopRequested() ? 0 : 1; }

// Works in phases: check the box and the folder, start the client, fix all output names, convert
// on threads, then report in list order. Results are printed only after the threads are done, so
// the output order does not depend on which picture finished first.
int RunConvert(const ConvertOptions& o) {
    int width = 0, height = 0;
    if (!ParseBox(o.box, &width, &height)) {
        Message("--box " + Visible(o.box) + ": give WIDTHxHEIGHT");
        return kExitUsage;
    }
    std::error_code error;
    std::filesystem::create_directories(o.output, error);
    // Asks whether the folder is there instead of using the answer of create_directories, which is
    // false for a folder that already existed.
    if (!std::filesystem::is_directory(o.output, error)) {
        Message("the output folder " + Visible(o.output) + " cannot be made");
        return kExitUsage;
    }
    // Set before the client starts; until then the style is kNone and no progress would be shown.
    SetProgressStyle(ChooseProgressStyle(o.quiet));
    int code = kExitDone;
    std::unique_ptr<Vandaro> client = StartClient(o.host, &code);
    if (!client) return code;

    std::vector<std::string> problems;
    const std::vector<std::string> files = ExpandPictures(o.files, &problems);
    for (const std::string& p : problems) Message(Visible(p));
    // Output names: the input's stem with ".jpg"; a stem seen before gets "-2", "-3", ...
    std::vector<std::string> outputs;
    std::set<std::string> taken;
    for (const std::string& path : files) {
        const std::string stem = std::filesystem::path(path).stem().string();
        std::string name = stem + ".jpg";
        // Each candidate is tested against all names given so far, including numbered ones. The
        // inputs a.png, a.bmp and a-2.png become a.jpg, a-2.jpg and a-2-2.jpg. All names are
        // settled before the threads start, so no two of them write to the same file.
        for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n) + ".jpg";
        taken.insert(name);
        outputs.push_back((std::filesystem::path(o.output) / name).string());
    }

    // Preset to stopped, so a picture that no thread reached keeps a true status. Each index
    // writes only its own element, and the vector is not resized meanwhile, so no lock is needed
    // here.
    std::vector<VANDARO_State> results(files.size(), VANDARO_ERR_STOPPED);
    std::atomic<size_t> done{0};
    PictureProgress progress(files);
    std::mutex progressLock;  // the progress display is one thread's at a time
    // The outer lambda makes a worker and the inner one converts the picture at index i.
    // Everything is captured by reference, so the threads must be finished before this function
    // goes on to read results.
    ForEachOnThreads(files.size(), o.threads, [&] {
        return [&](size_t i) {
            results[i] = VANDARO_ConvertPicture(files[i].c_str(), outputs[i].c_str(), width, height,
                                                o.quality, o.rotation, o.levels ? 1 : 0,
                                                &StopOnRequest, nullptr, o.scaling);
            const size_t finished = ++done;
            std::lock_guard<std::mutex> hold(progressLock);
            PictureProgress::Callback(&progress, static_cast<int>(finished),
                                      static_cast<int>(files.size()));
        };
    });
    const size_t converted =
        static_cast<size_t>(std::count(results.begin(), results.end(), VANDARO_OK));
    // After a stop the rest is not counted as failed, since most of it may never have been tried.
    // With 10 files and 7 converted, the second number is 3 after a full run and 0 after a stop.
    progress.Finish(converted, StopRequested() ? 0 : files.size() - converted);

    bool all = problems.empty();
    for (size_t i = 0; i < files.size(); ++i) {
        if (results[i] == VANDARO_OK) {
            std::printf("%s -> %s\n", Visible(files[i]).c_str(), Visible(outputs[i]).c_str());
            continue;
        }
        all = false;
        std::filesystem::remove(outputs[i], error);  // never a part-written picture
        // Pictures cut off by the user's stop get no message each; a real failure is still
        // reported, even when a stop followed it.
        if (results[i] != VANDARO_ERR_STOPPED || !StopRequested())
            Message(Visible(files[i]) + ": " + StatusWords(results[i]));
    }
    // A stop outranks failures: the exit code is kExitStopped even if some pictures had failed
    // before it.
    if (StopRequested()) return kExitStopped;
    return all ? kExitDone : kExitSomeFailed;
}

}  // namespace

CommandRun AddConvertCommand(CLI::App& program) {
    // The options are bound to fields of this object, which the returned lambda keeps alive until
    // the parsed command runs.
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* c = program.add_subcommand(
        "convert", "convert pictures into album JPEGs without an album or a service");
    c->add_option("--box", o->box, "WIDTHxHEIGHT the picture is fitted into (1024x768)");
    c->add_option("--quality", o->quality, "JPEG quality (85)")->check(CLI::Range(1, 100));
    c->add_option("--rotate", o->rotation,
                  "turn 0, 90, 180 or 270 degrees clockwise after the "
                  "picture is upright")
        ->check(CLI::IsMember({0, 90, 180, 270}));
    c->add_flag("--levels", o->levels, "stretch the levels");
    c->add_option("-j,--jobs", o->threads, "pictures converted at once; 0: the machine's threads")
        ->check(CLI::Range(0, 1024));
    c->add_flag("-q,--quiet", o->quiet,
                "no progress display: only the written files and the errors");
    c->add_option("-o,--output", o->output, "the folder the JPEGs are written to")->required();
    AddScalingOption(*c, &o->scaling);
    AddHostOptions(*c, &o->host);
    c->add_option("files", o->files, "pictures, or folders of pictures")->required();
    return [o](const Config&) { return RunConvert(*o); };
}

}  // namespace vandaro::cli
