// IDE_Standard-svg.so: SVG documents (SvgDecoder.cpp and what it links).
#include "modules/standard/CodecObjects.h"

VANDARO_STANDARD_CODEC_OBJECT(vandaro::standard::OpenWith<vandaro::standard::OpenSvg>, nullptr)
