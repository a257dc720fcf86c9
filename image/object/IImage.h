// IImage: one picture file as pages decoded through the host's decoder plug-ins.
//
// The object maps the file through a FileImageSource, lets the plug-in manager choose a
// decoder that accepts it, learns the number and sizes of its pages, and decodes a page on
// request into a DIB section of a requested size, bit depth and gamma: the decoder is asked
// for the size that fits the request's box, and what it delivers larger is scaled down with
// ScaleBitmap. A vector picture is drawn on the window colour (white) into a 24-bit bitmap,
// at four times the target size when supersampled and then reduced. 16-bit grey and 64-bit
// colour pages are kept as BitmapBuffers, with no DIB section.
//
// Result codes (negative; 0 is success): kImageNoSource, kImageNoDecoder, kImageNoPage,
// kImageSourceFailed and kImageFailed below; negative answers of the decoder's entry points
// are passed on unchanged. An object is used by one thread; its decoder calls go through the
// plug-in manager's guarded entry points, which may be called from several threads at once.
#ifndef VANDARO_IMAGE_OBJECT_IIMAGE_H
#define VANDARO_IMAGE_OBJECT_IIMAGE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/BitmapBuffer.h"
#include "image/ImageSource.h"
#include "platform/Dib.h"
#include "vandaro/tpi.h"

namespace vandaro {

class ID_PlugIn;
class PlugInManager;
class PageDecoder;

enum ImageResult : int32_t {
    kImageOk = 0,
    kImageFailed = -1,          // no usable bitmap, or scaling or depth reduction failed
    kImageNoSource = -2,        // no source, already open, or no decoder for a page request
    kImageNoDecoder = -6,       // no decoder accepts the picture
    kImageNoPage = -9,          // the page does not exist
    kImageSourceFailed = -200,  // the source cannot be opened
};

// Page flags.
enum PageFlags : uint32_t {
    kPageDecoded = 0x01,
    kPageHasDib = 0x02,
    kPageHasMetafile = 0x04,
    kPageHasPalette = 0x08,
    kPageSizeByPixels = 0x20,  // the page info allows maxPixels, or a metafile is held
    kPageProperty = 0x40,
    kPageHasBitmap = 0x80,
    kPageResult1 = 0x100,
    kPageResult2 = 0x200,
    kPageResult3 = 0x400,
};

// What the caller asks of Decode (88 bytes; the initialisers are the defaults).
struct DecodeRequest {
    int32_t width = 0;                // box width; 0: the page's width
    int32_t height = 0;               // box height; 0: the page's height
    int32_t bitCount = 24;            // largest bit count wanted
    int32_t ditherMode = 1;           // for ReduceDepth
    double gamma = 1.0;               // applied after decoding (none at 1.0)
    int32_t topDown = 0;              // drawn vector pictures become top-down bitmaps
    int32_t fastScaling = 0;          // nearest neighbour for pictures over 8 bits and 8-bit grey
    int32_t forceReduce = 0;          // with bitCount 8: reduce even when not deeper
    int32_t allPages = 0;             // decode every page from the first
    int32_t renderMetafile = 1;       // draw a vector picture when no bitmap came
    int32_t decoderHint1 = 0;         // decode flag 0x04
    int32_t maxPixels = 0;            // size by pixel count where the page allows it
    int32_t supersampleMetafile = 1;  // draw vector pictures at 4 x the target size
    int32_t decodeMode = 1;           // to the decoder; 0 and 3 allow the refit; 5 copies texts
    int32_t keepFittedSize = 1;       // skip the refit
    int32_t decoderValue1 = 0;
    int32_t decoderValue2 = 0;
    int32_t keepAsDecoded = 0;  // no scaling, depth reduction or gamma (decode flag 0x02)
    int32_t wantInfo = 0;       // decode flag 0x10: picture information into info
    int32_t decoderHint2 = 0;   // decode flag 0x20
    int32_t decoderHint3 = 0;   // decode flag 0x40
};

static_assert(sizeof(DecodeRequest) == 88, "the request keeps its 88-byte layout");

// Texts and numbers a decoder reported about the picture (decodeMode 5 or wantInfo).
struct ImageTexts {
    std::string text;
    int32_t numbers[4] = {};
    std::vector<int32_t> table;
    std::string texts[3];
};

// The fitted size of a w x h page for a bw x bh box: the aspect kept, never enlarged, a box
// side of 0 taking the page's side, each side at least 1 (a page side of 0 is kept as is).
void FittedSize(int32_t w, int32_t h, int32_t bw, int32_t bh, int32_t* outW, int32_t* outH);

// The ScaleBitmap mode Decode chooses for a bitmap delivered larger than the target: 3 when
// fastScaling applies (bitmap over 8 bits, or 8-bit grey), else 1 when the page is more than
// three times the target in a direction (integer division), else 0.
int32_t ChooseScaleMode(int32_t pageWidth, int32_t pageHeight, int32_t targetWidth,
                        int32_t targetHeight, bool fastScaling, const BitmapBuffer& bitmap);

// The two ways Decode sizes a page (IImage::scaling).
//   kScalingSpecified: the decoder is asked for the fitted size and what it delivers larger is
//     reduced by the area way, sharpened when the page (not the delivered bitmap) is over three
//     times the target (ChooseScaleMode). The cheapest; the area average and the decode at the
//     smallest scale that covers the target leave the picture softer and more aliased than a
//     filtered reduction of the whole picture would.
//   kScalingFaithful: the decoder is asked for kFaithfulHeadroom times the fitted size (no
//     more than the page), so a decoder that reduces while it decodes (a JPEG's 1/8 .. 8/8)
//     leaves a reduction of about that factor, and the rest is a filtered reduction chosen
//     from the reduction actually left (ChooseFaithfulScaleMode). Close to a Lanczos-3 of the
//     full decode, for a larger decode and a filter pass.
enum ImageScaling : int32_t {
    kScalingSpecified = 0,
    kScalingFaithful = 1,
};
constexpr double kFaithfulHeadroom = 1.5;

// What the decoder is asked for on the faithful road for a page of pageWidth x pageHeight
// fitted to targetWidth x targetHeight: kFaithfulHeadroom times the target, each side no
// larger than the page's (rounded up; never below the target; a page side of 0 or less leaves
// the target as it is).
void HeadroomSize(int32_t pageWidth, int32_t pageHeight, int32_t targetWidth, int32_t targetHeight,
                  int32_t* width, int32_t* height);

// The ScaleBitmap mode of the faithful road for a bitmap of bitmapWidth x bitmapHeight
// delivered larger than the target: 3 when fastScaling applies (as ChooseScaleMode); else 5
// (kScaleAreaFiltered) when the bitmap is kFilteredPreReduce or more times the target in a
// direction (integer division: a decoder that cannot reduce, or a page far larger than the
// box), else 4 (kScaleFiltered). The choice follows the reduction left after the decode, never
// the page's size; the area way's sharpening is not used, a filtered reduction needs none.
int32_t ChooseFaithfulScaleMode(int32_t bitmapWidth, int32_t bitmapHeight, int32_t targetWidth,
                                int32_t targetHeight, bool fastScaling, const BitmapBuffer& bitmap);

class IImage {
public:
    struct Page {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitCount = 0;
        HBITMAP dib = nullptr;
        HPALETTE palette = nullptr;
        HENHMETAFILE metafile = nullptr;
        uint32_t flags = 0;
        int32_t autoRotated = 0;  // 1 when the decoder turned the page upright itself
        TPI_PageInfo pageInfo{};
        BitmapBufferPtr bitmap;  // 16-bit grey or 64-bit colour pages
    };

    // Nothing is opened yet. manager is the plug-in manager whose decoders are asked (the
    // process-wide one unless a test has its own).
    explicit IImage(const char* path, PlugInManager* manager = nullptr);
    ~IImage();
    IImage(const IImage&) = delete;
    IImage& operator=(const IImage&) = delete;

    // Non-zero when a decoder accepts the picture. Opens and closes it only while the answer
    // is not known yet: a picture no decoder accepted is not opened again.
    int IsValid();
    // 0, or kImageNoPage when there is no page index (the picture then stays open).
    int SelectPage(int32_t index);
    // Decodes the current page (all pages with allPages): 1, or 0 with the code in lastResult.
    // An all-pages decode that reached the end of the pages leaves the picture open until
    // ClosePicture; a failed one too (a further Decode answers 0 until then).
    int Decode(const DecodeRequest& request);
    // The DIB section of page index (-1: the current page), owned by the page; null when there
    // is no such page or it has none (as 16-bit grey and 64-bit colour pages).
    HBITMAP PageDib(int32_t index) const;
    // The page record (-1: the current page), or null.
    const Page* GetPage(int32_t index) const;
    // Deletes what page index (-1: current) holds and clears its decoded flags.
    void ReleasePageData(int32_t index);
    // Lets the decoder and the source go; decoded pages keep their products. Answers 1.
    int ClosePicture();

    int32_t PageCount() const { return imageInfo.pageCount; }
    int32_t PageRecords() const { return static_cast<int32_t>(pages.size()); }

    int32_t littleEndian = 1;
    std::unique_ptr<FileImageSource> source;
    int32_t ownsSource = 1;
    ID_PlugIn* decoder = nullptr;  // kept after closing; offered first at the next open
    TPI_HIMAGE imageHandle = nullptr;
    TPI_ImageInfo imageInfo{};
    TPI_OpenRecord openRecord{};
    int32_t decodeTime = 0;  // milliseconds of the last Decode
    int32_t lastResult = 0;
    int32_t currentPage = 0;
    std::vector<std::unique_ptr<Page>> pages;
    ImageTexts info;
    int32_t decodeMode = 0;
    int32_t opens = 0;                    // how many times the picture was opened with a decoder
    int32_t scaling = kScalingSpecified;  // ImageScaling of the next Decode

private:
    int Open();
    int FetchPageInfo(int32_t index);
    // The decoder is asked for decodeWidth x decodeHeight; the bitmap is reduced to
    // targetWidth x targetHeight.
    int DecodePage(int32_t index, const DecodeRequest& request, int32_t targetWidth,
                   int32_t targetHeight, int32_t decodeWidth, int32_t decodeHeight, Page* page);
    void FreeImageInfoBlock();
    int32_t Index(int32_t index) const { return index == -1 ? currentPage : index; }

    PlugInManager* manager_;
    std::unique_ptr<PageDecoder> pageDecoder_;
};

}  // namespace vandaro

#endif
