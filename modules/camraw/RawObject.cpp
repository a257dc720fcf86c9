// ID_CamRaw-raw.so: the camera RAW module's codec object, LibRaw and the standard module's
// JPEG decoder (for the embedded previews) linked in.
#include "modules/camraw/RawPicture.h"
#include "modules/frame/CodecObject.h"

namespace vandaro::camraw {
namespace {

int Open(Span bytes, std::unique_ptr<frame::Picture>* out) {
    std::unique_ptr<RawPicture> picture;
    int rc = RawPicture::Open(bytes, &picture);
    if (rc == frame::kOk) *out = std::move(picture);
    return rc;
}

const RawCodecs kCodecs{Open};

}  // namespace
}  // namespace vandaro::camraw

VANDARO_CODEC_FACTORY(vandaro::camraw::RawCodecs, vandaro::camraw::kCodecs)
