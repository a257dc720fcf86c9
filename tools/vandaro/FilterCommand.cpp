// vandaro filter: one filter of the engine's table, or the scaling entry, on one picture.
// Pictures are read through the decoders and written through the encoders, which are part of
// the library only where client/AlbumPicture.h is in the tree; a build without them has no
// filter command.
#include <CLI/CLI.hpp>

#include "tools/vandaro/Commands.h"

namespace vandaro::cli {

CommandRun AddFilterCommand(CLI::App&) { return {}; }

}  // namespace vandaro::cli
