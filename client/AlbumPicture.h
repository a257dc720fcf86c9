// The album picture: one picture file turned into an album JPEG, without an album.
//
// The conversion decodes page 0 of the picture through the decoder plug-ins at the size that
// fits the box, turns it by the host's rotation and stretches its levels on request, and has
// the encoder plug-in for JPEG write it. AlbumAddImage, AlbumAddImages and the command-line
// host's convert command all use it, so they give the same bytes. It needs a started plug-in
// manager (a constructed Vandaro object) and may run on several threads at once.
#ifndef VANDARO_CLIENT_ALBUMPICTURE_H
#define VANDARO_CLIENT_ALBUMPICTURE_H

#include <cstdint>

#include "image/BitmapBuffer.h"
#include "vandaro/Vandaro.h"
#include "vandaro/tpi.h"

namespace vandaro {

// The format code of album pictures: "JPG" as a little-endian 32-bit integer.
constexpr uint32_t kAlbumPictureFormat = 4673610;  // 0x47504A

// The road of album pictures on a new client (Vandaro.h tells why).
constexpr VANDARO_Scaling kAlbumDefaultScaling = VANDARO_SCALING_FAITHFUL;

// Encoder module files whose JPEG encoders are never used for album pictures.
inline constexpr const char* kRefusedEncoders[2] = {"IE_RawNeg.tpi", "ID_CamRaw.tpi"};

// The turn an album picture gets for a rotation argument (0, 90, 180 or 270; -90, -180 and
// -270 as their positive twins; anything else 0), and the box it is decoded into so that it
// fits boxWidth x boxHeight after the turn (swapped for quarter turns).
int AlbumTurn(int rotation);
void AlbumBox(int rotation, int boxWidth, int boxHeight, int* width, int* height);

// The encoder parameter record of album pictures at quality 0..100.
TPI_EncodeParams AlbumEncodeParams(int quality);

// Writes bitmap (not changed) to the file at path through the first usable encoder of
// formatCode, converting its pixels to the best format the encoder takes. progress (may be
// null) sees one run from 0 to 2 x N: the conversion's rows as (done, 2 x total), then the
// encoder's reports as (total + done, 2 x total); answering 0 stops the work. Answers 0 on
// success; -1 when there is no usable encoder, no reachable pixel format, the conversion
// fails, or the host stopped the work; otherwise the encoder's non-zero answer.
int EncodeBitmap(const BitmapBuffer& bitmap, uint32_t formatCode, const TPI_EncodeParams& params,
                 const char* path, ProgressCallback progress, void* progressData);

// Page 0 of the picture at path decoded through the decoder plug-ins into the box (a side of 0:
// the page's own), as the album takes it: 8 bits per sample at most. Null when the picture
// cannot be opened, no decoder accepts it, or its page gives no bitmap (a file cut short or
// damaged past what its decoder reads). scaling as for ConvertAlbumPicture below.
BitmapBufferPtr DecodeAlbumBitmap(const char* path, int boxWidth, int boxHeight,
                                  VANDARO_Scaling scaling = kAlbumDefaultScaling);

// Converts the picture at path into a JPEG file at outputPath that fits boxWidth x boxHeight
// (the album's picture size) after the turn for rotation, at quality, with automatic levels
// when autoLevels is non-zero. A picture is never enlarged; the standard decoder has already
// turned it upright from its EXIF orientation, and rotation turns it further. When the turn or
// the levels give no bitmap (a depth they do not take, a picture of one flat colour) the
// picture is written without that step. 16-bit grey and 64-bit colour pages are written as
// 8-bit grey and 24-bit colour.
// Answers VANDARO_OK; VANDARO_ERR_IMAGE when the picture cannot be opened, no decoder accepts
// it, or page 0 gives no bitmap (nothing is written then); VANDARO_ERR_ENCODE when there is no
// usable encoder, the encoder fails or the host stopped it through progress (a file the
// encoder began may be left at outputPath). Decoding reports no progress; progress then sees
// EncodeBitmap's run. scaling is the road of the reduction (VANDARO_Scaling in Vandaro.h; any
// other value is taken as VANDARO_SCALING_SPECIFIED); everything else is the same on both.
VANDARO_State ConvertAlbumPicture(const char* path, const char* outputPath, int boxWidth,
                                  int boxHeight, int quality, int rotation, int autoLevels,
                                  ProgressCallback progress, void* progressData,
                                  VANDARO_Scaling scaling = kAlbumDefaultScaling);

}  // namespace vandaro

#endif
