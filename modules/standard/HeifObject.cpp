// IDE_Standard-heif.so: HEIF and AVIF pictures through libheif, started once (heif_init loads
// its plug-ins) when the module opens the object.
#include <libheif/heif.h>

#include "modules/frame/CodecObject.h"
#include "modules/standard/CodecObjects.h"

namespace vandaro::standard {
namespace {

int Open(Format, Span bytes, std::unique_ptr<Picture>* out) {
    // libheif stays started for the rest of the process: stopping it from a destructor at
    // exit would race its own.
    static const bool started = heif_init(nullptr).code == heif_error_Ok;
    return started ? OpenHeif(bytes, out) : kNoCodec;
}

const StandardCodecs kCodecs{Open, nullptr};

}  // namespace
}  // namespace vandaro::standard

VANDARO_CODEC_FACTORY(vandaro::standard::StandardCodecs, vandaro::standard::kCodecs)
