// IDE_Standard-tiff.so: TIFF pictures through libtiff (and the compression libraries it links).
#include "modules/standard/CodecObjects.h"

VANDARO_STANDARD_CODEC_OBJECT(vandaro::standard::OpenWith<vandaro::standard::OpenTiff>, nullptr)
