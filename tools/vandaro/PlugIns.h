// What the program asks of the process's plug-in manager where the public header has nothing:
// more plug-in folders, the modules and their states, the decoder that takes a file, and the
// quarantine list. Every function runs on the host's thread after the first client was made,
// while no other thread of the library runs.
#ifndef VANDARO_TOOLS_VANDARO_PLUGINS_H
#define VANDARO_TOOLS_VANDARO_PLUGINS_H

#include <memory>
#include <string>
#include <vector>

class Vandaro;

namespace vandaro::cli {

struct HostOptions;

// Adds folder to the plug-in folders and describes the decoders and encoders found there (a
// module described before is not described again). False when the folder does not exist.
bool AddPlugInFolder(const std::string& folder);

// The program's own module folder (ModuleFolder) and the folders of options, each through
// AddPlugInFolder; false with the folder named in *error when one does not exist.
bool AddPlugInFolders(const HostOptions& options, std::string* error);

// The start of every command that uses the plug-ins: installs the host hooks, makes the client
// (its plug-in manager started with the program's module folder), sets its trace switch and
// adds the plug-in folders. Null when the plug-ins did not start or a folder does not exist,
// with the reason told and the exit code in *code.
std::unique_ptr<Vandaro> StartClient(const HostOptions& options, int* code);

// The plug-in folders, in the manager's order.
std::vector<std::string> PlugInFolders();

// One record of the manager: one plug-in kind of one module file.
struct ModuleRecord {
    std::string kind;  // "decoder", "encoder", "archive", "camera", "command", "pane"
    std::string file;  // module file name
    std::string path;  // its full path
    std::string name;  // display name from its description
    int version = 0;   // description version
    std::vector<std::string> formats;  // default extensions, upper case
    // "enabled"; "disabled" (left out: another module serves the kind, or not loadable);
    // "quarantined" (disabled for good after its faults, remembered across runs).
    std::string state;
};

// Every record in discovery order.
std::vector<ModuleRecord> ListModules();

// The display name and file of the decoder that opens path, or empty; a file in the quarantine
// is offered to no decoder.
std::string DecoderFor(const std::string& path);

// Why client cannot convert the picture at path ("no such file", "in the quarantine (...)",
// "no plug-in can read it as a picture", "its picture cannot be decoded (...)"), or empty when
// it can: the answer of IsSupportedImage, which decodes the picture as the conversion does.
// *decoder (may be null) gets the decoder that opens the file (DecoderFor), or empty.
std::string PictureProblem(Vandaro& client, const std::string& path, std::string* decoder);

// The size the album picture of path gets when it is fitted into boxWidth x boxHeight (a side
// of 0: no limit) after the turn for rotation, without decoding it; false when no decoder
// gives its first page's size.
bool FittedPictureSize(const std::string& path, int boxWidth, int boxHeight, int rotation,
                       int* width, int* height);

// PictureProblem of every path, worked out on up to threads threads (0: the machine's), each
// with a client of its own (client serves the calling thread). A path left when the user
// asked to stop answers empty.
std::vector<std::string> PictureProblems(Vandaro& client, const std::vector<std::string>& paths,
                                         int threads);

// True when path is in the quarantine (compared as the decoders' search compares it).
bool IsQuarantined(const std::string& path);

// The quarantined files, in the order they were added.
std::vector<std::string> QuarantinedFiles();

// Takes path (as given, or as its absolute path) out of the quarantine, compared without
// regard to ASCII case: false when it was not there or the list could not be written.
bool RemoveFromQuarantine(const std::string& path);

// Empties the quarantine; false when the list could not be written.
bool ClearQuarantine();

}  // namespace vandaro::cli

#endif
