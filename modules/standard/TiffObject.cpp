// IDE_Standard-tiff.so: TIFF pictures through libtiff (and the compression libraries it links).
#include "modules/frame/CodecObject.h"
#include "modules/standard/CodecObjects.h"

namespace vandaro::standard {
namespace {

int Open(Format, Span bytes, std::unique_ptr<Picture>* out) { return OpenTiff(bytes, out); }

const StandardCodecs kCodecs{Open, nullptr};

}  // namespace
}  // namespace vandaro::standard

VANDARO_CODEC_FACTORY(vandaro::standard::StandardCodecs, vandaro::standard::kCodecs)
