// IE_PlugIn: the record of an image encoder ("IEP_" entry points).
#ifndef VANDARO_PLUGINS_IE_PLUGIN_H
#define VANDARO_PLUGINS_IE_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/KindPlugIn.h"

namespace vandaro {

// The encoder's entry points in the order the record stores them.
struct IEP_EntryPoints {
    IEP_InitProc IEP_Init;
    IEP_FreeProc IEP_Free;
    IEP_GetPlugInInfoProc IEP_GetPlugInInfo;
    IEP_ShowPlugInDialogProc IEP_ShowPlugInDialog;
    IEP_GetErrorProc IEP_GetError;
    IEP_GetDefaultEncodeParamsProc IEP_GetDefaultEncodeParams;
    IEP_ShowEncodeParamsDialogProc IEP_ShowEncodeParamsDialog;
    IEP_GetValidPixelFormatsProc IEP_GetValidPixelFormats;
    IEP_ImageEncodeProc IEP_ImageEncode;
    IEP_ImageEncodeStartProc IEP_ImageEncodeStart;
    IEP_ImageEncodePageProc IEP_ImageEncodePage;
    IEP_ImageEncodeFinishProc IEP_ImageEncodeFinish;
    IEP_SetMetadataListProc IEP_SetMetadataList;
    IEP_GetSupportedMetadataProc IEP_GetSupportedMetadata;
    IEP_HelpProc IEP_Help;
    IEP_ErrorHandlerProc IEP_ErrorHandler;
    IEP_SetEncodingInfoProc IEP_SetEncodingInfo;
    IEP_SetAudioProc IEP_SetAudio;
    IEP_SetColorProfileProc IEP_SetColorProfile;
    IEP_SetMetadataProc IEP_SetMetadata;
};

// The header and the 68-byte format entries as the encoder handed them over.
using EncoderDescription = EntryDescription<TPI_EncoderFormatEntry>;

extern const KindSpec kEncoderKind;

class IE_PlugIn : public VANDARO_KIND_BASE(IEP_EntryPoints, EncoderDescription, IEP) {
public:
    explicit IE_PlugIn(PlugInManager* manager) : KindPlugIn(manager, kEncoderKind) {}

    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

    // Guarded calls: TPI_IEP_ERR_FAILED (-12) when the encoder is disabled, cannot be loaded
    // or faulted, TPI_IEP_ERR_NO_ENTRY (-4) when the entry point does not exist, else the
    // encoder's own answer. A fault is charged to no picture.
    int GetValidPixelFormats(uint32_t formatCode, const TPI_EncodeParams* params, int32_t* count,
                             int32_t* formats);
    int ImageEncode(const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
                    const TPI_EncodeOptions* options, const TPI_EncodeImage* image,
                    const TPI_EncodeCallback* callback);

protected:
    int FetchDescription() override;
    std::vector<std::string> DefaultExtensions() const override;
};

}  // namespace vandaro

#endif
