// The image object: open (source, decoder, image and page information), page selection, and
// the decoding of pages with their sizing, depth and gamma.
//
// Sizing happens twice on purpose: the decoder is asked for the fitted size, so one that can
// decode at a reduced size (a JPEG at 1/2, 1/4, 1/8) does the large part of the reduction
// cheaply; ScaleBitmap covers the rest. Its sharpened area way (mode 1) is chosen when the page
// is more than three times the target, where a plain box average turns soft; below that the
// box average alone (mode 0) is close to a filtered reduction and cheaper. That is the
// specified road (kScalingSpecified). The faithful road (kScalingFaithful) asks the decoder
// for kFaithfulHeadroom times the fitted size instead, because a DCT-scaled decode that only
// just covers the target loses detail and aliases (the smaller its scale, the more), and hands
// what is left, a reduction of about that factor, to the centred filtered reduction; the mode
// follows the reduction actually left, so no sharpening is chosen from a page ratio that the
// decoder has already taken away.
//
// Depth: ReduceDepth makes 8- and 16-bit pictures; a 64-bit colour page asked for 24 or 32 bits
// is converted to that format instead, since ReduceDepth has no 24- or 32-bit target and a
// picture a decoder read must not be lost for want of it. 16-bit grey pages asked for 24 bits
// have fewer bits and stay as they are.
#include "image/object/IImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/ScaleBitmap.h"
#include "image/Convert.h"
#include "image/ReduceDepth.h"
#include "image/object/VectorPicture.h"
#include "platform/Time.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/PlugInManager.h"

namespace vandaro {

namespace {

// The decoder's information record is copied into the object's texts within these bounds.
constexpr uint32_t kMaxInfoTable = 4096;
constexpr size_t kMaxInfoText = 255;

// The copy stops at the first NUL or after limit bytes, whichever comes first, so a text without a
// NUL in its first limit bytes is cut instead of read past: 300 characters with limit 255 keep the
// first 255. Null gives an empty string.
std::string CopyText(const char* text, size_t limit) {
    if (!text) return std::string();
    return std::string(text, strnlen(text, limit));
}

// The block is freed when the record still carries TPI_PAGE_TAKES_BLOCK, the flag FetchPageInfo
// and DecodePage set before they ask the decoder. The pointer is cleared either way, so a second
// call on the same record frees nothing.
void FreePageInfoBlock(TPI_PageInfo* info) {
    if ((info->flags & TPI_PAGE_TAKES_BLOCK) && info->block) TPI_GlobalFree(info->block);
    info->block = nullptr;
}

}  // namespace

// The products of one page decode until the page takes them; whatever is left is deleted.
class PageDecoder {
public:
    ~PageDecoder() { Clear(); }
    // Brings the object back to its freshly built state, so one PageDecoder serves all pages of an
    // all-pages decode. A handle that a page has taken over must be nulled here first, or this
    // would delete it under the page.
    void Clear() {
        if (dib) DeleteObject(dib);
        if (palette) DeleteObject(palette);
        DestroyVectorPicture(metafile);
        dib = nullptr;
        palette = nullptr;
        metafile = nullptr;
        bitmap.reset();
        resultFlags = 0;
        hasTexts = false;
        texts = ImageTexts{};
    }

    HBITMAP dib = nullptr;
    HPALETTE palette = nullptr;
    HENHMETAFILE metafile = nullptr;
    // Set instead of dib for 64-bit colour and 16-bit grey pictures; DecodePage fills one of the
    // two, not both.
    BitmapBufferPtr bitmap;
    uint32_t resultFlags = 0;
    bool hasTexts = false;
    ImageTexts texts;
};

// Shrinks w x h to fit the box bw x bh with its proportions kept, and never enlarges. A box side
// of 0 stands for the page's own side. 4000 x 3000 in 800 x 800: the width is the tighter side, so
// the result is 800 wide and MulDiv(3000, 800, 4000) = 600 high. A page with a zero side is
// answered unchanged.
void FittedSize(int32_t w, int32_t h, int32_t bw, int32_t bh, int32_t* outW, int32_t* outH) {
    if (bw == 0) bw = w;
    if (bh == 0) bh = h;
    int32_t fw = w, fh = h;
    if (w != 0 && h != 0) {
        // Compares bw / bh with w / h by cross-multiplying, in 64 bits because the product of two
        // 32-bit sides can overflow 32.
        if (int64_t(bw) * h < int64_t(bh) * w) {
            if (bw < w) {
                fw = bw;
                fh = MulDiv(h, bw, w);
            }
        } else if (bh < h) {
            fw = MulDiv(w, bh, h);
            fh = bh;
        }
        // Very long pages round to nothing on the short side: 10000 x 10 in 100 x 100 gives a
        // height of 0.1, rounded to 0, and is raised to 1.
        if (fw < 1) fw = 1;
        if (fh < 1) fh = 1;
    }
    *outW = fw;
    *outH = fh;
}

int32_t ChooseScaleMode(int32_t pageWidth, int32_t pageHeight, int32_t targetWidth,
                        int32_t targetHeight, bool fastScaling, const BitmapBuffer& bitmap) {
    // Fast scaling is taken for more than 8 bits and for 8-bit grey; 8-bit colour and lower depths
    // go on to the area modes even when it is asked for.
    if (fastScaling && (bitmap.BitCount() > 8 || (bitmap.BitCount() == 8 && bitmap.IsGrey())))
        return kScaleNearest;
    // The division is a whole-number one, so the sharpened mode begins at a ratio of 4: 3999 /
    // 1000 is 3 and stays with the plain average, 4000 / 1000 is 4. The checks for a positive
    // target also keep a zero from being divided by.
    if ((targetWidth > 0 && pageWidth / targetWidth > 3) ||
        (targetHeight > 0 && pageHeight / targetHeight > 3))
        return kScaleAreaSharpened;
    return kScaleArea;
}

void HeadroomSize(int32_t pageWidth, int32_t pageHeight, int32_t targetWidth, int32_t targetHeight,
                  int32_t* width, int32_t* height) {
    auto side = [](int32_t page, int32_t target) {
        if (page <= 0) return target;
        const double wanted = std::ceil(double(target) * kFaithfulHeadroom);
        return std::max(target, static_cast<int32_t>(std::min<double>(wanted, page)));
    };
    *width = side(pageWidth, targetWidth);
    *height = side(pageHeight, targetHeight);
}

int32_t ChooseFaithfulScaleMode(int32_t bitmapWidth, int32_t bitmapHeight, int32_t targetWidth,
                                int32_t targetHeight, bool fastScaling,
                                const BitmapBuffer& bitmap) {
    if (fastScaling && (bitmap.BitCount() > 8 || (bitmap.BitCount() == 8 && bitmap.IsGrey())))
        return kScaleNearest;
    if ((targetWidth > 0 && bitmapWidth / targetWidth >= kFilteredPreReduce) ||
        (targetHeight > 0 && bitmapHeight / targetHeight >= kFilteredPreReduce))
        return kScaleAreaFiltered;
    return kScaleFiltered;
}

IImage::IImage(const char* path, PlugInManager* manager)
    : source(new FileImageSource(path, 0, 0)),
      manager_(manager ? manager : &PlugInManager::Instance()) {
    // A value of 1 with no open picture makes IsValid try an open; Open sets it to 0 before its
    // first step that can fail.
    imageInfo.valid = 1;
}

// The order matters: ClosePicture still uses the decoder and the source, so it runs before the
// source goes. The page information blocks are freed last and separately, because ReleasePageData
// leaves them alone.
IImage::~IImage() {
    FreeImageInfoBlock();
    ClosePicture();
    for (size_t i = 0; i < pages.size(); ++i) ReleasePageData(static_cast<int32_t>(i));
    pageDecoder_.reset();
    // A source that belongs to someone else is let go first, so the reset below does not delete
    // it.
    if (!ownsSource) source.release();
    source.reset();
    for (auto& page : pages) FreePageInfoBlock(&page->pageInfo);
    pages.clear();
}

void IImage::FreeImageInfoBlock() {
    if ((imageInfo.flags & TPI_IMAGE_TAKES_BLOCK) && imageInfo.block)
        TPI_GlobalFree(imageInfo.block);
    imageInfo.block = nullptr;
}

// Opens the source, has the manager find a decoder for it, then reads the image information and
// that of page 0. It refuses while a picture is open, so ClosePicture must come between two opens.
// The result of FetchPageInfo(0) is not passed on; Decode asks for its page again and reports the
// failure there.
int IImage::Open() {
    if (imageHandle || !source) return kImageNoSource;
    imageInfo.valid = 0;
    if (!source->OpenSource()) return kImageSourceFailed;
    littleEndian = source->IsLittleEndian();
    int32_t nameFlag = 0;
    const char* name = source->GetSourceName(&nameFlag);
    openRecord = TPI_OpenRecord{};
    openRecord.flags = nameFlag ? TPI_OPEN_NAME_FLAG : 0;
    // Decoders get an empty name rather than null, and the last argument of FindDecoder tells
    // whether there is a real one.
    openRecord.name = name ? name : "";
    openRecord.data = source->data;
    openRecord.size = source->size;
    openRecord.available = &ImageSourceAvailable;
    openRecord.context = source.get();
    TPI_HIMAGE handle = nullptr;
    ID_PlugIn* found = manager_->FindDecoder(openRecord, decoder, &handle, name && *name);
    if (!found) {
        source->CloseSource();
        return kImageNoDecoder;
    }
    decoder = found;
    imageHandle = handle;
    ++opens;
    // The block from an earlier open has to go before GetImageInfo writes a new pointer over it.
    FreeImageInfoBlock();
    const int32_t pagesBefore = imageInfo.pageCount;
    imageInfo.flags |= TPI_IMAGE_TAKES_BLOCK;
    int answer = decoder->GetImageInfo(imageHandle, &imageInfo);
    // A reopen must not lose pages already found: if FetchPageInfo has counted 5 and the decoder
    // now reports 1, the count stays 5.
    imageInfo.pageCount = std::max(pagesBefore, imageInfo.pageCount);
    if (answer < 0) return answer;
    FetchPageInfo(0);
    return kImageOk;
}

// Fetches in order up to index, so that pages[i] is page i of the image. With 2 pages known, index
// 4 asks for pages 2, 3 and 4; a known page costs no decoder call. Pages fetched before a failure
// are kept.
int IImage::FetchPageInfo(int32_t index) {
    if (!decoder || !imageHandle) return kImageNoSource;
    if (index < 0) return kImageNoPage;
    while (pages.size() < size_t(index) + 1) {
        TPI_PageInfo record{};
        record.flags = TPI_PAGE_TAKES_BLOCK;
        int answer = decoder->GetPageInfo(imageHandle, static_cast<int32_t>(pages.size()), &record);
        if (answer < 0) {
            // The record is not stored on failure, so a block the decoder attached to it would be
            // lost if it were not freed here.
            FreePageInfoBlock(&record);
            return answer;
        }
        auto page = std::make_unique<Page>();
        // The page takes over the record's block with this copy; the destructor frees it.
        page->pageInfo = record;
        if (record.flags & TPI_PAGE_SIZE_BY_PIXELS) page->flags |= kPageSizeByPixels;
        if (record.flags & TPI_PAGE_PROPERTY) page->flags |= kPageProperty;
        pages.push_back(std::move(page));
        imageInfo.pageCount = std::max(imageInfo.pageCount, static_cast<int32_t>(pages.size()));
    }
    return kImageOk;
}

int IImage::IsValid() {
    if (imageInfo.valid == 1 && !imageHandle) {
        lastResult = Open();
        // Runs after a failed open too, since Open can fail with the picture already open.
        ClosePicture();
    }
    return imageInfo.valid;
}

// A page whose information is known is selected without opening anything; another one needs an
// open and a fetch. The close comes first because Open refuses an open picture. currentPage
// changes only on success.
int IImage::SelectPage(int32_t index) {
    ClosePicture();
    if (index < 0) return kImageNoPage;
    if (size_t(index) >= pages.size()) {
        if (Open() < 0 || FetchPageInfo(index) < 0) return kImageNoPage;
        ClosePicture();
    }
    currentPage = index;
    return kImageOk;
}

// The decoder's handle is closed before the source, whose data and context the open record gave to
// the decoder. Dropping pageDecoder_ is also what lets Decode run again. Decoded pages and the
// decoder pointer stay.
int IImage::ClosePicture() {
    pageDecoder_.reset();
    if (decoder && imageHandle) decoder->CloseImage(imageHandle);
    imageHandle = nullptr;
    if (source) source->CloseSource();
    return 1;
}

// Answers null for a page not fetched yet, even if pageCount already includes it.
const IImage::Page* IImage::GetPage(int32_t index) const {
    index = Index(index);
    if (index < 0 || size_t(index) >= pages.size()) return nullptr;
    return pages[size_t(index)].get();
}

// The page keeps ownership: the handle dies with the page's next decode or ReleasePageData. Pages
// held as a BitmapBuffer answer null.
HBITMAP IImage::PageDib(int32_t index) const {
    const Page* page = GetPage(index);
    return page && (page->flags & kPageHasDib) ? page->dib : nullptr;
}

void IImage::ReleasePageData(int32_t index) {
    index = Index(index);
    if (index < 0 || size_t(index) >= pages.size()) return;
    Page& page = *pages[size_t(index)];
    if ((page.flags & kPageHasDib) && page.dib) DeleteObject(page.dib);
    if ((page.flags & kPageHasPalette) && page.palette) DeleteObject(page.palette);
    if ((page.flags & kPageHasMetafile) && page.metafile) DestroyVectorPicture(page.metafile);
    page.bitmap.reset();
    page.dib = nullptr;
    page.palette = nullptr;
    page.metafile = nullptr;
    // The bits for kPageSizeByPixels and kPageProperty stay set, as they describe the page and not
    // its decoded data.
    page.flags &= ~uint32_t(kPageDecoded | kPageHasDib | kPageHasMetafile | kPageHasPalette |
                            kPageHasBitmap | kPageResult1 | kPageResult2 | kPageResult3);
}

int IImage::Decode(const DecodeRequest& request) {
    if (pageDecoder_) return 0;
    const int32_t first = request.allPages ? 0 : currentPage;
    const int32_t last = request.allPages ? static_cast<int32_t>(pages.size()) - 1 : currentPage;
    for (int32_t i = first; i <= last; ++i) ReleasePageData(i);
    lastResult = 0;
    decodeTime = 0;
    const int64_t start = MonotonicMilliseconds();
    int answer = Open();
    if (answer < 0) {
        lastResult = answer;
        return 0;
    }
    pageDecoder_ = std::make_unique<PageDecoder>();
    decodeMode = request.decodeMode;
    for (int32_t i = first;;) {
        answer = FetchPageInfo(i);
        if (answer < 0) {
            lastResult = answer;
            return 0;  // the picture stays open until ClosePicture or destruction
        }
        Page& page = *pages[size_t(i)];
        int32_t tw = 0, th = 0;
        FittedSize(page.pageInfo.width, page.pageInfo.height, request.width, request.height, &tw,
                   &th);
        if (request.maxPixels != 0 && (page.flags & kPageSizeByPixels) && page.pageInfo.width > 0 &&
            page.pageInfo.height > 0) {
            double s = std::sqrt(double(request.maxPixels) /
                                 (double(page.pageInfo.width) * double(page.pageInfo.height)));
            tw = static_cast<int32_t>(page.pageInfo.width * s);
            th = static_cast<int32_t>(page.pageInfo.height * s);
        }
        int32_t dw = tw, dh = th;
        if (scaling == kScalingFaithful)
            HeadroomSize(page.pageInfo.width, page.pageInfo.height, tw, th, &dw, &dh);
        PageDecoder& pd = *pageDecoder_;
        pd.Clear();
        lastResult = DecodePage(i, request, tw, th, dw, dh, &page);
        page.flags |= kPageDecoded;
        if (pd.resultFlags & TPI_RESULT_FLAG1) page.flags |= kPageResult1;
        if (pd.resultFlags & TPI_RESULT_FLAG2) page.flags |= kPageResult2;
        if (pd.resultFlags & TPI_RESULT_FLAG3) page.flags |= kPageResult3;
        if (pd.hasTexts && (request.decodeMode == 5 || request.wantInfo)) info = pd.texts;
        page.autoRotated = decoder->IsAutoRotated(imageHandle) == 0 ? 1 : 0;
        if (pd.bitmap) {
            page.bitmap = std::move(pd.bitmap);
            page.flags |= kPageHasBitmap;
        } else if (pd.dib) {
            page.dib = pd.dib;
            pd.dib = nullptr;
            page.flags |= kPageHasDib;
        }
        if (pd.palette) {
            page.palette = pd.palette;
            pd.palette = nullptr;
            page.flags |= kPageHasPalette;
        }
        if (pd.metafile) {
            page.metafile = pd.metafile;
            pd.metafile = nullptr;
            page.flags |= kPageHasMetafile | kPageSizeByPixels;
        }
        DIBSECTION section{};
        if (page.dib && GetDibSection(page.dib, &section)) {
            page.width = section.dsBm.bmWidth;
            page.height = section.dsBm.bmHeight;
            page.bitCount = section.dsBm.bmBitsPixel;
        } else if (page.bitmap) {
            page.width = page.bitmap->Width();
            page.height = page.bitmap->Height();
            page.bitCount = page.bitmap->BitCount();
        } else {
            page.width = tw;
            page.height = th;
            page.bitCount = 24;
        }
        if (!request.allPages || lastResult != 0 ||
            !(imageInfo.flags & (TPI_IMAGE_MULTIPAGE_1 | TPI_IMAGE_MULTIPAGE_2)))
            break;
        // The end of the pages shows as a page whose information cannot be had, which each
        // decoder answers with a code of its own (kImageNoPage, the standard module's -25 "no
        // such page"): it ends an all-pages decode as a success, and the picture stays open
        // until ClosePicture (or destruction).
        if (FetchPageInfo(i + 1) < 0) {
            decodeTime = static_cast<int32_t>(MonotonicMilliseconds() - start);
            return 1;
        }
        ++i;
    }
    ClosePicture();
    if (request.allPages && lastResult == kImageNoPage) lastResult = 0;
    decodeTime = static_cast<int32_t>(MonotonicMilliseconds() - start);
    return lastResult == 0 ? 1 : 0;
}

int IImage::DecodePage(int32_t index, const DecodeRequest& request, int32_t targetWidth,
                       int32_t targetHeight, int32_t decodeWidth, int32_t decodeHeight,
                       Page* page) {
    PageDecoder& pd = *pageDecoder_;
    TPI_DecodeParams params{};
    if (request.keepAsDecoded) params.flags |= TPI_DECODE_AS_DECODED;
    if (request.decoderHint1) params.flags |= TPI_DECODE_HINT1;
    if (request.wantInfo) params.flags |= TPI_DECODE_WANT_INFO;
    if (request.decoderHint2) params.flags |= TPI_DECODE_HINT2;
    if (request.decoderHint3) params.flags |= TPI_DECODE_HINT3;
    params.page = index;
    params.width = decodeWidth;
    params.height = decodeHeight;
    params.decodeMode = request.decodeMode;
    params.value1 = request.decoderValue1;
    params.value2 = request.decoderValue2;
    TPI_DecodeResult result{};
    const int decoded = decoder->PageDecode(imageHandle, &params, &result);
    pd.resultFlags = result.flags;
    pd.metafile = result.metafile;  // taken over whatever the answer
    HGLOBAL dib = result.dib;
    if (!dib && !result.metafile) return decoded == TPI_IDP_ERR_NO_PICTURE ? decoded : kImageFailed;
    if ((result.flags & TPI_RESULT_HAS_INFO) && result.info &&
        result.info->size >= sizeof(TPI_DecodeInfo)) {
        const TPI_DecodeInfo& in = *result.info;
        pd.hasTexts = true;
        pd.texts.text = CopyText(in.text, 4095);
        std::memcpy(pd.texts.numbers, in.numbers, sizeof in.numbers);
        if (in.table && in.tableCount <= kMaxInfoTable)
            pd.texts.table.assign(in.table, in.table + in.tableCount);
        for (int t = 0; t < 3; ++t) pd.texts.texts[t] = CopyText(in.texts[t], kMaxInfoText);
    }
    // The page information is asked for again before the decoded pixels are used, as
    // decoders expect; it goes into a scratch record (the page keeps the one it has).
    auto refetch = [&]() {
        TPI_PageInfo scratch{};
        scratch.flags = TPI_PAGE_TAKES_BLOCK;
        int answer = decoder->GetPageInfo(imageHandle, index, &scratch);
        FreePageInfoBlock(&scratch);
        return answer;
    };
    if (!dib) {
        if (!request.renderMetafile) return decoded;
        int answer = refetch();
        if (answer != 0) return answer;
        int64_t w = targetWidth, h = targetHeight;
        if (request.supersampleMetafile) {
            w *= 4;
            h *= 4;
        }
        if (w > INT32_MAX || h > INT32_MAX) return kImageFailed;
        dib = DrawVectorPicture(pd.metafile, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                request.topDown != 0);
        if (!dib) return kImageFailed;
    }
    BitmapBufferPtr bitmap(BitmapBuffer::AttachPackedDib(dib));
    if (!bitmap) {
        TPI_GlobalFree(dib);
        return kImageFailed;
    }
    int answer = refetch();
    if (answer != 0) return answer;
    if (!request.keepAsDecoded) {
        if (bitmap->Width() > targetWidth || bitmap->Height() > targetHeight) {
            int32_t w = targetWidth, h = targetHeight;
            if (!request.keepFittedSize && (request.decodeMode == 0 || request.decodeMode == 3)) {
                float s = std::min(float(request.width) / float(bitmap->Width()),
                                   float(request.height) / float(bitmap->Height()));
                if (s <= 1.0f) {
                    w = std::max(1, static_cast<int32_t>(float(bitmap->Width()) * s + 0.5f));
                    h = std::max(1, static_cast<int32_t>(float(bitmap->Height()) * s + 0.5f));
                }
            }
            const bool fast = request.fastScaling != 0;
            const int32_t mode = scaling == kScalingFaithful
                                     ? ChooseFaithfulScaleMode(bitmap->Width(), bitmap->Height(), w,
                                                               h, fast, *bitmap)
                                     : ChooseScaleMode(page->pageInfo.width, page->pageInfo.height,
                                                       w, h, fast, *bitmap);
            BitmapBuffer* scaled = ScaleBitmap(bitmap.get(), w, h, mode, nullptr, nullptr, 5, 0);
            if (!scaled) return kImageFailed;
            bitmap.reset(scaled);
        }
        int dither = request.ditherMode;
        if (request.forceReduce && dither == kReduceMedianCut) dither = kReduceFloydSteinberg;
        if (request.bitCount < bitmap->BitCount() || request.forceReduce) {
            BitmapBuffer* reduced = nullptr;
            if ((request.bitCount == 24 || request.bitCount == 32) &&
                bitmap->FormatCode() == kFormat64) {
                reduced = ConvertTo(bitmap.get(), request.bitCount == 24 ? kFormat24 : kFormat32,
                                    nullptr, nullptr, nullptr, 0);
                if (reduced == bitmap.get()) reduced = nullptr;
            } else {
                int colours = 0;
                if (request.bitCount == 8) colours = dither == kReduceMedianCut ? 236 : 240;
                reduced = ReduceDepth(bitmap.get(), dither, request.bitCount, colours, nullptr);
            }
            if (!reduced) return kImageFailed;
            bitmap.reset(reduced);
        }
        if (request.gamma != 1.0) bitmap->ApplyGamma(request.gamma);
    }
    const int code = bitmap->FormatCode();
    if (code == kFormat64 || code == kFormatGrey16) {
        BitmapBuffer* hold = BitmapBuffer::CreateBitmap(
            bitmap->Width(), bitmap->header->biHeight, code == kFormat64 ? 64 : 16, 0, nullptr,
            bitmap->bits, code == kFormatGrey16, kBitmapOwnPixels);
        if (!hold) return kImageFailed;
        pd.bitmap.reset(hold);
    } else {
        pd.dib = bitmap->MakeDibSection();
        if (pd.dib && bitmap->BitCount() <= 8) pd.palette = bitmap->MakePalette(1.0);
    }
    bitmap.reset();
    if (!pd.dib && !pd.bitmap) return kImageFailed;
    return decoded;
}

}  // namespace vandaro
