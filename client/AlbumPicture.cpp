// The album picture conversion and the encoder path.
//
// Progress relay: the converter and the encoder each report their own (done, total); a relay
// record shifts them into one run, the conversion into the first half and the encoding into
// the second, so a host sees a single bar. A stop is remembered in the record: an encoder may
// finish its file although the host said stop, and the picture still counts as stopped.
#include "client/AlbumPicture.h"

#include <algorithm>
#include <cstdlib>

#include "image/AutoLevels.h"
#include "image/ConversionCost.h"
#include "image/Convert.h"
#include "image/RotateOrthogonal.h"
#include "image/object/IImage.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

// Room for the pixel formats an encoder names.
constexpr int32_t kMaxEncoderFormats = 30;
// The shares of darkest and brightest pixels that AutoLevels makes black and white (percent).
constexpr double kLevelsShare = 0.5;

struct ProgressRelay {
    ProgressCallback host;
    void* hostData;
    int32_t offsetFactor;
    int32_t totalFactor;
    bool stopped;
};

int Relay(void* data, int32_t done, int32_t total) {
    auto* relay = static_cast<ProgressRelay*>(data);
    if (!relay->host) return 1;
    const int64_t position = int64_t(done) + int64_t(relay->offsetFactor) * total;
    const int64_t whole = int64_t(relay->totalFactor) * total;
    int answer =
        relay->host(relay->hostData, static_cast<int>(std::min<int64_t>(position, INT32_MAX)),
                    static_cast<int>(std::min<int64_t>(whole, INT32_MAX)));
    if (!answer) relay->stopped = true;
    return answer;
}

bool RefusedEncoder(const IE_PlugIn& encoder) {
    for (const char* name : kRefusedEncoders)
        if (EqualsNoCase(encoder.fileName(), name)) return true;
    return false;
}

}  // namespace

int AlbumTurn(int rotation) {
    switch (rotation) {
    case 90:
    case -270:
        return 90;
    case 180:
    case -180:
        return 180;
    case 270:
    case -90:
        return 270;
    default:
        return 0;
    }
}

void AlbumBox(int rotation, int boxWidth, int boxHeight, int* width, int* height) {
    const int turn = AlbumTurn(rotation);
    const bool swap = turn == 90 || turn == 270;
    *width = swap ? boxHeight : boxWidth;
    *height = swap ? boxWidth : boxHeight;
}

TPI_EncodeParams AlbumEncodeParams(int quality) {
    return TPI_EncodeParams{36, 0, quality, 6, 2, 85, 2, 0, 0};
}

int EncodeBitmap(const BitmapBuffer& bitmap, uint32_t formatCode, const TPI_EncodeParams& params,
                 const char* path, ProgressCallback progress, void* progressData) {
    IE_PlugIn* encoder = PlugInManager::Instance().FindEncoder(formatCode, nullptr);
    if (!encoder || RefusedEncoder(*encoder) || !bitmap.header || !path) return -1;
    const int from = bitmap.FormatCode();
    int32_t formats[kMaxEncoderFormats] = {};
    int32_t count = kMaxEncoderFormats;
    int answer = encoder->GetValidPixelFormats(formatCode, &params, &count, formats);
    if (answer != 0) return answer;
    count = std::clamp<int32_t>(count, 0, kMaxEncoderFormats);
    const int to = BestFormat(from, formats, count);
    if (to < 0) return -1;

    ProgressRelay relay{progress, progressData, 0, 2, false};
    BITMAPINFOHEADER* header = nullptr;
    uint8_t* pixels = nullptr;
    if (!ConvertRows(from, bitmap.header, bitmap.bits, to, &header, &pixels, &Relay, &relay,
                     nullptr, 0))
        return -1;
    const bool own = header != bitmap.header;
    relay.offsetFactor = 1;
    TPI_EncodeTarget target{0, formatCode, path};
    TPI_EncodeOptions options{0, 1};
    TPI_EncodeImage image{};
    image.header = header;
    image.pixels = pixels;
    image.pixelFormat = to;
    image.value8 = -1;
    TPI_EncodeCallback callback{&Relay, &relay};
    answer = encoder->ImageEncode(&target, &params, &options, &image, &callback);
    if (own) {
        std::free(header);
        std::free(pixels);
    }
    if (answer == 0 && relay.stopped) answer = -1;
    return answer;
}

BitmapBufferPtr DecodeAlbumBitmap(const char* path, int boxWidth, int boxHeight,
                                  VANDARO_Scaling scaling) {
    DecodeRequest request;
    request.width = boxWidth;
    request.height = boxHeight;
    request.topDown = 0;
    IImage image(path);
    image.scaling = scaling == VANDARO_SCALING_FAITHFUL ? kScalingFaithful : kScalingSpecified;
    if (!image.IsValid() || image.SelectPage(0) != 0 || image.Decode(request) != 1) return nullptr;
    BitmapBufferPtr bitmap;
    if (HBITMAP dib = image.PageDib(-1)) {
        bitmap.reset(BitmapBuffer::CreateFromDibSection(dib));
    } else if (const IImage::Page* page = image.GetPage(-1); page && page->bitmap) {
        // Deep pages have no DIB section; the album takes them at 8 bits per sample.
        BitmapBuffer* deep = page->bitmap.get();
        BitmapBuffer* converted = ConvertTo(deep, deep->IsGrey() ? kFormat8Grey : kFormat24,
                                            nullptr, nullptr, nullptr, 0);
        if (converted != deep) bitmap.reset(converted);
    }
    if (!bitmap || !bitmap->header) return nullptr;
    return bitmap;
}

VANDARO_State ConvertAlbumPicture(const char* path, const char* outputPath, int boxWidth,
                                  int boxHeight, int quality, int rotation, int autoLevels,
                                  ProgressCallback progress, void* progressData,
                                  VANDARO_Scaling scaling) {
    const int turn = AlbumTurn(rotation);
    int width = 0, height = 0;
    AlbumBox(rotation, boxWidth, boxHeight, &width, &height);
    // The image object (decoder, mapped file, decoded page) goes before the encoding starts:
    // only the album-sized bitmap is kept.
    BitmapBufferPtr bitmap = DecodeAlbumBitmap(path, width, height, scaling);
    if (!bitmap) return VANDARO_ERR_IMAGE;
    if (turn != 0) {
        if (BitmapBuffer* turned = RotateOrthogonal(*bitmap, turn, nullptr, nullptr))
            bitmap.reset(turned);
    }
    if (autoLevels) {
        if (BitmapBuffer* levelled =
                AutoLevels(*bitmap, kLevelsShare, kLevelsShare, nullptr, nullptr))
            bitmap.reset(levelled);
    }
    const TPI_EncodeParams params = AlbumEncodeParams(quality);
    int answer =
        EncodeBitmap(*bitmap, kAlbumPictureFormat, params, outputPath, progress, progressData);
    return answer == 0 ? VANDARO_OK : VANDARO_ERR_ENCODE;
}

}  // namespace vandaro
