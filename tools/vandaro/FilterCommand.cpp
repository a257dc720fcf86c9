// vandaro filter: one filter of the engine's table, or the scaling entry, on one picture. The
// picture is read through the decoders at its own size, and the result written through the
// encoder of OUT's extension, so lossless results (.png, .bmp) can be compared byte for byte
// with the engine run directly.
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "client/HostTools.h"
#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/OptionValues.h"
#include "tools/vandaro/PlugIns.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

// Compared with the lowered name, so "Scale" works as well; it has to stay in lower case itself.
constexpr const char* kScaleName = "scale";

// The positional words stay in one list because the number of parameters varies; RunFilter splits
// it from both ends.
struct FilterOptions {
    HostOptions host;
    bool list = false;
    int mode = 0;
    std::string size;
    int quality = 90;
    std::vector<std::string> words;  // NAME [PARAM=VALUE...] IN OUT
};

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The encoder format of an output name: its extension in upper case as a little-endian code
// ("JPG" for .jpg and .jpeg), or 0 for an extension the program does not write.
uint32_t OutputFormat(const std::string& path) {
    std::string ext = Lower(std::filesystem::path(path).extension().string());
    if (ext == ".jpeg") ext = ".jpg";
    // The loop below turns letters to upper case by plain subtraction, which holds only because
    // these three extensions consist of lower-case letters.
    if (ext != ".jpg" && ext != ".png" && ext != ".bmp") return 0;
    // The first letter goes into the lowest byte: for ".jpg", 'J' 0x4A, 'P' 0x50 shifted by 8 and
    // 'G' 0x47 shifted by 16 give 0x47504A. The loop starts at 1 to skip the dot.
    uint32_t code = 0;
    for (size_t i = 1; i < ext.size(); ++i)
        code |= static_cast<uint32_t>(static_cast<unsigned char>(ext[i] - 'a' + 'A'))
                << (8 * (i - 1));
    return code;
}

int StopOnRequest(void*, int, int) { return StopRequested() ? 0 : 1; }

void PrintList() {
    std::printf("%-22s %5s  parameters (defaults)\n", "name", "type");
    for (int i = 0; i < VANDARO_FilterCount(); ++i) {
        const VANDARO_Filter& entry = *VANDARO_FilterAt(i);
        std::string line;
        // Each parameter adds its own leading space, which together with the one in the format
        // lines the column up with the heading.
        for (int p = 0; p < entry.parameterCount; ++p)
            line.append(" ")
                .append(entry.parameters[p].name)
                .append("=")
                .append(entry.parameters[p].defaultText);
        std::printf("%-22s %5d %s\n", entry.name, entry.type,
                    line.empty() ? " (none)" : line.c_str());
    }
    // The scaling entry is not in the engine's table, so its line is written by hand and must be
    // kept in step with what RunFilter accepts.
    std::printf(
        "%-22s %5s  --mode 0 area, 1 area sharpened, 2 resampler, 3 nearest; --size WxH;"
        " method=5 allowFloatPath=0\n",
        kScaleName, "-");
}

// Checks all it can before the client is started, so a mistyped command fails quickly with
// kExitUsage. Only then does it complete the job with files and sizes and run it. Table filters
// and the scaling entry share the job structure and the final call, but have their arguments
// checked on separate branches.
int RunFilter(const FilterOptions& o) {
    if (o.list) {
        PrintList();
        return kExitDone;
    }
    // The smallest valid command is NAME IN OUT. This check also keeps the size() - 2 below from
    // wrapping around.
    if (o.words.size() < 3) {
        Message("give NAME [PARAM=VALUE...] IN OUT (vandaro filter --list names the filters)");
        return kExitUsage;
    }
    const std::string& name = o.words.front();
    const std::string& in = o.words[o.words.size() - 2];
    const std::string& out = o.words.back();
    std::vector<std::pair<std::string, std::string>> arguments;
    // Covers the words between the name and the last two. For NAME a=1 b=2 IN OUT, five words, i
    // takes the values 1 and 2.
    for (size_t i = 1; i + 2 < o.words.size(); ++i) {
        // Splits at the first '=', so "a=b=c" gives the value "b=c". "a=" passes with an empty
        // value, while "=1" is refused for lack of a name.
        const size_t equals = o.words[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            Message(Visible(o.words[i]) + ": give PARAM=VALUE");
            return kExitUsage;
        }
        arguments.emplace_back(o.words[i].substr(0, equals), o.words[i].substr(equals + 1));
    }
    const uint32_t format = OutputFormat(out);
    if (format == 0) {
        Message(Visible(out) + ": the output must end in .jpg, .png or .bmp");
        return kExitUsage;
    }
    const bool scale = Lower(name) == kScaleName;
    // The scaling entry has no place in the table; the job carries -1 for it.
    const int entry = scale ? -1 : VANDARO_FindFilter(name.c_str());
    // These hold pointers into the strings of arguments, which must not change or go away until
    // the last FilterPicture call.
    std::vector<const char*> names, values;
    for (const auto& [key, value] : arguments) {
        names.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    // Only the filter and its arguments are set; the other fields start empty. A table filter goes
    // through VANDARO_FilterPicture once in this state, without files, so that its arguments are
    // judged before a client is started.
    VANDARO_FilterJob job{entry, names.data(), values.data(), static_cast<int>(names.size())};
    char error[256] = {};
    int width = 0, height = 0, method = 5, allowFloat = 0;
    if (scale) {
        if (!ParseBox(o.size, &width, &height)) {
            Message("scale needs --size WIDTHxHEIGHT");
            return kExitUsage;
        }
        for (const auto& [key, value] : arguments) {
            int* field = key == "method"           ? &method
                         : key == "allowFloatPath" ? &allowFloat
                                                   : nullptr;
            char* end = nullptr;
            // strtol stops at the first character that is no digit, so "5x" is caught by end not
            // being at the terminator. An empty value needs its own test, since strtol answers 0
            // for it with end at the terminator.
            const long v = std::strtol(value.c_str(), &end, 10);
            if (!field || value.empty() || *end != '\0' || v < 0 || v > 7) {
                Message(Visible(key + "=" + value) +
                        ": scale takes method=0..7 and allowFloatPath=0|1");
                return kExitUsage;
            }
            *field = static_cast<int>(v);
        }
    } else if (entry < 0) {
        Message(Visible(name) + ": no such filter (vandaro filter --list names them)");
        return kExitUsage;
    } else if (VANDARO_FilterPicture(&job, error, sizeof error) != VANDARO_FILTER_DONE) {
        // Prints the name from the engine's table, not the spelling the user typed.
        Message(std::string(VANDARO_FilterAt(entry)->name) + ": " + Visible(error));
        return kExitUsage;
    }

    int code = kExitDone;
    std::unique_ptr<Vandaro> client = StartClient(o.host, &code);
    if (!client) return code;
    // Fills in the same job for the real run. The paths point into o.words, which outlives the
    // call. For a table filter width and height are still 0, because --size is read for scale
    // only.
    job.input = in.c_str();
    job.output = out.c_str();
    job.outputFormat = format;
    job.quality = o.quality;
    job.width = width;
    job.height = height;
    job.mode = o.mode;
    job.method = method;
    job.allowFloatPath = allowFloat;
    job.progress = &StopOnRequest;
    const int result = VANDARO_FilterPicture(&job, error, sizeof error);
    // Asked before the result is looked at, so a run the user stopped is not reported as a failure
    // of the picture or the filter.
    if (StopRequested()) return kExitStopped;
    switch (result) {
    case VANDARO_FILTER_DONE:
        break;
    case VANDARO_FILTER_NO_PICTURE:
        Message(Visible(in) + ": " + StatusWords(VANDARO_ERR_IMAGE));
        return kExitSomeFailed;
    case VANDARO_FILTER_NOT_WRITTEN:
        Message(Visible(out) + ": " + StatusWords(VANDARO_ERR_ENCODE));
        return kExitSomeFailed;
    // Arguments can still be refused here, in the run with the picture; that stays a usage error,
    // unlike a picture that cannot be read or written.
    case VANDARO_FILTER_BAD_ARGUMENT:
        Message(Visible(name) + ": " + Visible(error));
        return kExitUsage;
    default:
        Message(Visible(in) + ": the filter " + Visible(name) +
                " gave no picture (its parameters or the "
                "picture's format are not ones it takes)");
        return kExitSomeFailed;
    }
    return kExitDone;
}

}  // namespace

CommandRun AddFilterCommand(CLI::App& program) {
    auto o = std::make_shared<FilterOptions>();
    CLI::App* c = program.add_subcommand(
        "filter",
        "run a filter of the engine (or scale) on a picture: NAME [PARAM=VALUE...] IN OUT");
    c->add_flag("--list", o->list, "print the filters with their parameters and defaults");
    c->add_option("--mode", o->mode, "scale: 0 area, 1 area sharpened, 2 resampler, 3 nearest (0)")
        ->check(CLI::Range(0, 3));
    c->add_option("--size", o->size, "scale: WIDTHxHEIGHT of the result");
    c->add_option("--quality", o->quality, "JPEG quality of a .jpg result (90)")
        ->check(CLI::Range(1, 100));
    AddHostOptions(*c, &o->host);
    // Not marked required, because --list runs without any words; RunFilter checks the count
    // itself.
    c->add_option("words", o->words, "NAME [PARAM=VALUE...] IN OUT");
    return [o](const Config&) { return RunFilter(*o); };
}

}  // namespace vandaro::cli
