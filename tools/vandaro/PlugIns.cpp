/*
 * Wraps the library's plug-in and quarantine calls in C++ strings and vectors. StartClient comes
 * first, since it sets up the process-wide manager that the other functions query, mostly without
 * needing a client object. Lists are collected through callbacks that receive the target vector as
 * an untyped pointer. PictureProblem combines the file check, the quarantine and a trial decode
 * into one reason, and PictureProblems runs it over many paths on several threads.
 */
#include "tools/vandaro/PlugIns.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/HostTools.h"
#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/Parallel.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/VisibleText.h"
#include "vandaro/Vandaro.h"

namespace vandaro::cli {

namespace {

// Runs of blanks give no empty words. For "JPG TIF" the first blank is at 3, so JPG is taken and
// the search goes on at 4; no further blank is found, so the end, 7, closes TIF.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t blank = text.find(' ', at);
        if (blank == std::string::npos) blank = text.size();
        if (blank > at) words.push_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    return words;
}

// list must point to a std::vector<std::string>; the text is copied into it, so the entry does not
// depend on the library's buffer after the call.
void AddText(void* list, const char* text) {
    static_cast<std::vector<std::string>*>(list)->emplace_back(text);
}

}  // namespace

bool AddPlugInFolder(const std::string& folder) {
    return VANDARO_AddPlugInFolder(folder.c_str()) == 1;
}

bool AddPlugInFolders(const HostOptions& options, std::string* error) {
    // The result is dropped, so only a folder from options can make this function fail.
    AddPlugInFolder(ModuleFolder());
    for (const std::string& folder : options.plugInFolders) {
        // The first missing folder ends the loop; folders added before it stay added.
        if (!AddPlugInFolder(folder)) {
            *error = "the plug-in folder " + folder + " does not exist";
            return false;
        }
    }
    return true;
}

// *code is written only on failure, so callers set it to a success value beforehand.
std::unique_ptr<Vandaro> StartClient(const HostOptions& options, int* code) {
    // The hooks go in before the constructor, because making the client starts the plug-in
    // manager.
    InstallHostHooks(options);
    auto client = std::make_unique<Vandaro>(kClientId, kAgent, nullptr, ModuleFolder().c_str(),
                                            nullptr, nullptr);
    // Only this status ends the start; a client with another status is passed on to the caller.
    if (client->GetStatus() == VANDARO_ERR_PLUGINS) {
        Message(std::string("cannot start: ") + StatusWords(VANDARO_ERR_PLUGINS) +
                " (modules looked for in " + Visible(ModuleFolder()) + ")");
        *code = kExitUpload;
        return nullptr;
    }
    client->SetDebug(options.debug);
    std::string error;
    if (!AddPlugInFolders(options, &error)) {
        Message(Visible(error));
        *code = kExitUsage;
        return nullptr;
    }
    return client;
}

std::vector<std::string> PlugInFolders() {
    std::vector<std::string> folders;
    VANDARO_EachPlugInFolder(&AddText, &folders);
    return folders;
}

std::vector<ModuleRecord> ListModules() {
    std::vector<ModuleRecord> list;
    // A lambda without captures converts to the plain function pointer the library takes, so the
    // list has to travel through data.
    VANDARO_EachModule(
        [](void* data, const VANDARO_ModuleRecord* r) {
            static_cast<std::vector<ModuleRecord>*>(data)->push_back(
                {r->kind, r->file, r->path, r->name, r->version, Words(r->formats), r->state});
        },
        &list);
    return list;
}

std::string DecoderFor(const std::string& path) {
    char text[512];
    // The buffer has no initial value and is read only when the call reports a decoder.
    return VANDARO_DecoderFor(path.c_str(), text, sizeof text) ? text : "";
}

// The checks run from cheap to costly, and the first that fails gives the reason. The file is
// looked at first, then the quarantine, and only then is the picture decoded.
std::string PictureProblem(Vandaro& client, const std::string& path, std::string* decoder) {
    // Cleared at once, so the early returns below leave no name from an earlier call.
    if (decoder) decoder->clear();
    std::string why = FileProblem(path);
    if (!why.empty()) return why;
    constexpr const char* kQuarantined =
        "in the quarantine (vandaro quarantine --remove to take it out)";
    if (IsQuarantined(path)) return kQuarantined;
    const bool converts = client.IsSupportedImage(path.c_str()) == 1;
    // A caller that wants no decoder name is spared the second search.
    if (converts && !decoder) return {};
    const std::string name = DecoderFor(path);
    if (decoder) *decoder = name;
    if (converts) return {};
    if (IsQuarantined(path)) return kQuarantined;  // its decoder faulted, and the answer was yes
    // A decoder that opens the file although the conversion check failed points to bad content,
    // not to an unknown format.
    return name.empty() ? "no plug-in can read it as a picture"
                        : "its picture cannot be decoded (the file is damaged or cut short)";
}

std::vector<std::string> PictureProblems(Vandaro& client, const std::vector<std::string>& paths,
                                         int threads) {
    // Sized in advance, so each thread writes only the elements of its own items: no lock is
    // needed, and the answers keep the order of paths.
    std::vector<std::string> problems(paths.size());
    const std::thread::id caller = std::this_thread::get_id();
    ForEachOnThreads(paths.size(), threads, [&] {
        // A client's operations belong to one thread: each further thread makes its own (the
        // plug-in manager is the process's, started by the first client already).
        std::shared_ptr<Vandaro> own;
        if (std::this_thread::get_id() != caller)
            own = std::make_shared<Vandaro>(kClientId, kAgent, nullptr, ModuleFolder().c_str(),
                                            nullptr, nullptr);
        Vandaro* mine = own ? own.get() : &client;
        // The copy of own in the worker keeps the thread's client alive for as long as mine is
        // used; on the calling thread own is empty and mine points to client.
        return [&problems, &paths, own, mine](size_t i) {
            problems[i] = PictureProblem(*mine, paths[i], nullptr);
        };
    });
    return problems;
}

bool FittedPictureSize(const std::string& path, int boxWidth, int boxHeight, int rotation,
                       int* width, int* height) {
    return VANDARO_FittedPictureSize(path.c_str(), boxWidth, boxHeight, rotation, width, height) ==
           1;
}

bool IsQuarantined(const std::string& path) { return VANDARO_IsQuarantined(path.c_str()) == 1; }

std::vector<std::string> QuarantinedFiles() {
    std::vector<std::string> files;
    VANDARO_EachQuarantined(&AddText, &files);
    return files;
}

bool RemoveFromQuarantine(const std::string& path) {
    return VANDARO_RemoveFromQuarantine(path.c_str()) == 1;
}

bool ClearQuarantine() { return VANDARO_ClearQuarantine() == 1; }

}  // namespace vandaro::cli
