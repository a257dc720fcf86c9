// libwebp's and libwebpdemux's functions as the module calls them, forwarding to them once the
// first WebP picture has loaded them (LoadedLibrary.h), by the soname of libwebpdemux the
// module was built against (VANDARO_WEBPDEMUX_SONAME). libwebpdemux links libwebp, whose
// decoding functions are looked up among the libraries it brought (a handle's lookup covers
// the libraries it depends on). Every function is resolved before the first is used; when one
// is missing, no WebP picture opens. The header's inline functions (WebPGetFeatures,
// WebPDemux, WebPAnimDecoderNew, ...) call the Internal forms with the header's version.
#include <webp/decode.h>
#include <webp/demux.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_WEBPDEMUX_SONAME
#error "VANDARO_WEBPDEMUX_SONAME names libwebpdemux's soname"
#endif

// Every libwebp and libwebpdemux function the module calls.
#define VANDARO_WEBP_FUNCTIONS(X) \
    X(VP8StatusCode, WebPGetFeaturesInternal, (const uint8_t* data, size_t data_size, WebPBitstreamFeatures* features, int version), (data, data_size, features, version)) \
    X(int, WebPInitDecoderConfigInternal, (WebPDecoderConfig* config, int version), (config, version)) \
    X(VP8StatusCode, WebPDecode, (const uint8_t* data, size_t data_size, WebPDecoderConfig* config), (data, data_size, config)) \
    X(void, WebPFreeDecBuffer, (WebPDecBuffer* buffer), (buffer)) \
    X(WebPIDecoder*, WebPIDecode, (const uint8_t* data, size_t data_size, WebPDecoderConfig* config), (data, data_size, config)) \
    X(VP8StatusCode, WebPIUpdate, (WebPIDecoder* idec, const uint8_t* data, size_t data_size), (idec, data, data_size)) \
    X(void, WebPIDelete, (WebPIDecoder* idec), (idec)) \
    X(WebPDemuxer*, WebPDemuxInternal, (const WebPData* data, int allow_partial, WebPDemuxState* state, int version), (data, allow_partial, state, version)) \
    X(void, WebPDemuxDelete, (WebPDemuxer* dmux), (dmux)) \
    X(int, WebPDemuxGetChunk, (const WebPDemuxer* dmux, const char fourcc[4], int chunk_number, WebPChunkIterator* iter), (dmux, fourcc, chunk_number, iter)) \
    X(void, WebPDemuxReleaseChunkIterator, (WebPChunkIterator* iter), (iter)) \
    X(int, WebPAnimDecoderOptionsInitInternal, (WebPAnimDecoderOptions* options, int version), (options, version)) \
    X(WebPAnimDecoder*, WebPAnimDecoderNewInternal, (const WebPData* data, const WebPAnimDecoderOptions* options, int version), (data, options, version)) \
    X(int, WebPAnimDecoderGetInfo, (const WebPAnimDecoder* dec, WebPAnimInfo* info), (dec, info)) \
    X(int, WebPAnimDecoderGetNext, (WebPAnimDecoder* dec, uint8_t** buf, int* timestamp), (dec, buf, timestamp)) \
    X(void, WebPAnimDecoderDelete, (WebPAnimDecoder* dec), (dec))

VANDARO_LOADED_LIBRARY(VANDARO_WEBP_FUNCTIONS, VANDARO_WEBPDEMUX_SONAME, WebpLibraryReady, true)

extern "C" {
VANDARO_WEBP_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
