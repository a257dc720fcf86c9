// IDE_Standard-heif.so: HEIF and AVIF pictures through libheif, started once (heif_init loads
// its plug-ins) by the first picture.
#include <libheif/heif.h>

#include "modules/standard/CodecObjects.h"

namespace vandaro::standard {
namespace {

int Open(Format, Span bytes, std::unique_ptr<Picture>* out) {
    // libheif stays started for the rest of the process: stopping it from a destructor at
    // exit would race its own.
    static const bool started = heif_init(nullptr).code == heif_error_Ok;
    return started ? OpenHeif(bytes, out) : kNoCodec;
}

}  // namespace
}  // namespace vandaro::standard

VANDARO_STANDARD_CODEC_OBJECT(vandaro::standard::Open, nullptr)
