// IDE_Standard-svg.so: SVG documents (SvgDecoder.cpp and what it links).
#include "modules/frame/CodecObject.h"
#include "modules/standard/CodecObjects.h"

namespace vandaro::standard {
namespace {

int Open(Format, Span bytes, std::unique_ptr<Picture>* out) { return OpenSvg(bytes, out); }

const StandardCodecs kCodecs{Open, nullptr};

}  // namespace
}  // namespace vandaro::standard

VANDARO_CODEC_FACTORY(vandaro::standard::StandardCodecs, vandaro::standard::kCodecs)
