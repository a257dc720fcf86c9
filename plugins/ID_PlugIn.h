// ID_PlugIn: the record of an image decoder ("IDP_" entry points).
#ifndef VANDARO_PLUGINS_ID_PLUGIN_H
#define VANDARO_PLUGINS_ID_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/KindPlugIn.h"

namespace vandaro {

// The decoder's entry points in the order the record stores them.
struct IDP_EntryPoints {
    IDP_InitProc IDP_Init;
    IDP_FreeProc IDP_Free;
    IDP_GetPlugInInfoProc IDP_GetPlugInInfo;
    IDP_ShowPlugInDialogProc IDP_ShowPlugInDialog;
    IDP_GetErrorProc IDP_GetError;
    IDP_OpenImageProc IDP_OpenImage;
    IDP_CloseImageProc IDP_CloseImage;
    IDP_GetImageInfoProc IDP_GetImageInfo;
    IDP_GetPageInfoProc IDP_GetPageInfo;
    IDP_IsAutoRotatedProc IDP_IsAutoRotated;
    IDP_PageDecodeProc IDP_PageDecode;
    IDP_PageDecodeStartProc IDP_PageDecodeStart;
    IDP_PageDecodeStepProc IDP_PageDecodeStep;
    IDP_PageDecodeStopProc IDP_PageDecodeStop;
    IDP_GetMetadataProc IDP_GetMetadata;
    IDP_FreeMetadataProc IDP_FreeMetadata;
    IDP_GetEmbeddeddataProc IDP_GetEmbeddeddata;
    IDP_FreeEmbeddeddataProc IDP_FreeEmbeddeddata;
    IDP_GetAudioProc IDP_GetAudio;
    IDP_GetColorProfileProc IDP_GetColorProfile;
    IDP_GetMetadataListProc IDP_GetMetadataList;
    IDP_GetSupportedMetadataProc IDP_GetSupportedMetadata;
    IDP_HelpProc IDP_Help;
    IDP_CreateViewProc IDP_CreateView;
    IDP_PreTranslateMessageProc IDP_PreTranslateMessage;
    IDP_ErrorHandlerProc IDP_ErrorHandler;
};

// What a decoder says about itself: the header and a kept copy of every format.
struct DecoderDescription {
    InfoHeader header;
    std::vector<FormatCopy> formats;
};

extern const KindSpec kDecoderKind;

class ID_PlugIn : public VANDARO_KIND_BASE(IDP_EntryPoints, DecoderDescription, IDP) {
public:
    explicit ID_PlugIn(PlugInManager* manager) : KindPlugIn(manager, kDecoderKind) {}

    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

    // Guarded calls: TPI_IDP_ERR_FAILED (-14) when the decoder is disabled, cannot be loaded
    // or faulted, TPI_IDP_ERR_NO_ENTRY (-4) when the entry point does not exist, else the
    // decoder's own answer.

    // TPI_IDP_ERR_QUARANTINED (-7) for a quarantined file, before anything else. On 0 the
    // new handle is registered with the open record's name (so a later fault is charged to
    // the file).
    int OpenImage(const TPI_OpenRecord& open, TPI_HIMAGE* picture);
    // Unregisters the handle after the call, whatever it answered.
    int CloseImage(TPI_HIMAGE picture);
    int GetImageInfo(TPI_HIMAGE picture, TPI_ImageInfo* info);
    int GetPageInfo(TPI_HIMAGE picture, int32_t page, TPI_PageInfo* info);
    int PageDecode(TPI_HIMAGE picture, const TPI_DecodeParams* params, TPI_DecodeResult* result);
    int PageDecodeStop(TPI_HIMAGE picture);
    // -1 (not turned) when the entry point is not resolved at this moment, tested before
    // anything else: without loading the module.
    int IsAutoRotated(TPI_HIMAGE picture);

protected:
    int FetchDescription() override;
    std::vector<std::string> DefaultExtensions() const override;
};

}  // namespace vandaro

#endif
