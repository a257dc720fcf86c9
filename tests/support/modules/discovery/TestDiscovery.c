/* A module for the discovery tests, in plain C against vandaro/tpi.h alone. Definitions:
 *   TM_TAG          short name: log lines "<tag> <entry>" go to the file $TPI_TEST_LOG
 *   TM_VERSION      a,b,c,d: the module's version note (none without it)
 *   TM_DECODER, TM_ENCODER, TM_ARCHIVE, TM_CAMERA, TM_PANE, TM_COMMAND: the kinds it provides
 *   TM_INIT_RESULT  what every Init answers (0); TM_INFO_RESULT what GetPlugInInfo answers (0)
 *   TM_NO_PAGEDECODE, TM_NO_INVOKE: leave out a required entry point
 * Pictures: a picture whose bytes start with "TMPIC" is accepted and decodes to 2 x 2 pixels;
 * the encoder writes "TMENC" and the pixel format into the target file. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vandaro/tpi.h"

/* The # operator does not expand its argument, so TM_STR adds a step that does: with TM_TAG
   defined as abc, TM_STR(TM_TAG) gives "abc", while TM_STR2(TM_TAG) would give "TM_TAG". */
#define TM_STR2(x) #x
#define TM_STR(x) TM_STR2(x)
#define TM_TAG_TEXT TM_STR(TM_TAG)

#ifndef TM_INIT_RESULT
#define TM_INIT_RESULT 0
#endif
#ifndef TM_INFO_RESULT
#define TM_INFO_RESULT 0
#endif

#ifdef TM_VERSION
/* TM_VERSION is a single macro holding four numbers. Passing it through this wrapper expands it
   first, so TPI_MODULE_VERSION receives four arguments and not one. */
#define TM_VERSION_NOTE(...) TPI_MODULE_VERSION(__VA_ARGS__)
TM_VERSION_NOTE(TM_VERSION);
#endif

/* Appends one line per call and keeps no file open between calls. Without a log path, or when the
   file cannot be opened, it does nothing, so logging never changes what an entry point answers. */
static void TmLog(const char* entry) {
    const char* path = getenv("TPI_TEST_LOG");
    char line[128];
    size_t n;
    int fd;
    if (!path || !*path) return;
    /* Counts tag, space, entry and newline but not the NUL: tag "a" with "IDP_Init" makes 1 + 1 +
       8 + 1 = 11. Refusing n >= 128 leaves room for the NUL that strcat adds. */
    n = strlen(TM_TAG_TEXT) + 1 + strlen(entry) + 1;
    if (n >= sizeof line) return;
    strcpy(line, TM_TAG_TEXT);
    strcat(line, " ");
    strcat(line, entry);
    strcat(line, "\n");
    /* O_APPEND puts each write at the current end of the file, so several modules or processes can
       share one log without overwriting each other. */
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    if (write(fd, line, n) < 0) { /* a lost log line only weakens a test */
    }
    close(fd);
}

/* Common body of the Init entry points. It logs before it checks the host, so a refused call still
   shows in the log; a missing host block or another company text answers 9 whatever TM_INIT_RESULT
   is. */
static int TmInit(const TPI_HostBlock* host, const char* entry) {
    TmLog(entry);
    if (!host || strcmp(host->company, "Tarrowin") != 0) return 9;
    return TM_INIT_RESULT;
}

#if defined(TM_DECODER) || defined(TM_ARCHIVE)
/* Codes hold their letters lowest byte first: 0x54 T, 0x4d M, 0x44 D. Extension lists end with an
   empty text, made by the written \0 together with the literal's own NUL. The second entry has no
   MIME text, so a reader must cope with NULL. */
static const TPI_FormatEntry kFormats[2] = {
    {1, 0x444d54 /* "TMD" */, "Test format " TM_TAG_TEXT, "tmd", "tmd\0tmp\0", "xtra", 21, 22,
     "image/x-tmd"},
    {2, 0x474d54 /* "TMG" */, "Second format", "tmg", "tmg\0", "", 31, 32, NULL}};
/* Shared by the decoder and the archive. The 2 is the number of entries in kFormats and must
   change with it. The name field has 40 bytes, which leaves 29 characters for the tag after
   "Discovery ". */
static const TPI_PlugInInfo kInfo = {5, 6, "Discovery " TM_TAG_TEXT, 3, 2, kFormats};
#endif

#ifdef TM_DECODER
static const TPI_MetadataEntry kMetadata[3] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 10, 11, 12}}};

int IDP_Init(const TPI_HostBlock* host) { return TmInit(host, "IDP_Init"); }
int IDP_Free(void) {
    TmLog("IDP_Free");
    return 0;
}
/* The description is set even when TM_INFO_RESULT reports a failure, so a caller has to go by the
   answer and not by the pointer. It is static data of the module and is gone once the module is
   unloaded. */
int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    TmLog("IDP_GetPlugInInfo");
    *info = &kInfo;
    return TM_INFO_RESULT;
}
/* Only the first format has metadata. For other codes the count is 0 although the table pointer is
   still set. */
int IDP_GetSupportedMetadata(uint32_t formatCode, uint32_t* count,
                             const TPI_MetadataEntry** table) {
    *count = formatCode == 0x444d54 ? 3 : 0;
    *table = kMetadata;
    return 0;
}
int IDP_ShowPlugInDialog(TPI_HWND parent) {
    (void)parent;
    return 0;
}
int IDP_OpenImage(const TPI_OpenRecord* open, TPI_HIMAGE* image) {
    /* Its address serves only as a non-null handle. All open pictures share it, which is why
       IDP_CloseImage has nothing to release. */
    static int picture;
    TmLog("IDP_OpenImage");
    /* The size is tested before memcmp, so shorter input is refused without reading past its end.
       Bytes after the five-letter mark are ignored. */
    if (!open || open->size < 5 || memcmp(open->data, "TMPIC", 5) != 0) return -1;
    *image = &picture;
    return 0;
}
int IDP_CloseImage(TPI_HIMAGE image) {
    (void)image;
    return 0;
}
int IDP_GetImageInfo(TPI_HIMAGE image, TPI_ImageInfo* info) {
    (void)image;
    memset(info, 0, sizeof *info);
    info->valid = 1;
    info->pageCount = 1;
    return 0;
}
int IDP_GetPageInfo(TPI_HIMAGE image, int32_t page, TPI_PageInfo* info) {
    (void)image;
    /* Matches the pageCount of 1: page 0 is the only one, and any other index leaves info
       untouched. */
    if (page != 0) return -9;
    memset(info, 0, sizeof *info);
    info->width = 2;
    info->height = 2;
    return 0;
}
#ifndef TM_NO_PAGEDECODE
int IDP_PageDecode(TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result) {
    /* DIB rows are padded to 4 bytes: 2 pixels of 3 bytes make 6, padded to 8, so 16 pixel bytes
       follow the header. GMEM_ZEROINIT makes them black and clears the header fields not set
       below. */
    uint32_t stride = TPI_DibStride(2, 24);
    HGLOBAL dib = TPI_GlobalAlloc(GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + 2 * stride);
    BITMAPINFOHEADER* header;
    (void)image;
    (void)params;
    if (!dib) return -1;
    header = (BITMAPINFOHEADER*)TPI_GlobalLock(dib);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 2;
    header->biHeight = 2;
    header->biPlanes = 1;
    header->biBitCount = 24;
    TPI_GlobalUnlock(dib);
    /* Ownership passes to the caller with the handle; nothing in this module frees the block. */
    result->dib = dib;
    return 0;
}
#endif
#endif

#ifdef TM_ENCODER
static const TPI_EncoderFormatEntry kEncoderFormats[1] = {
    {3, 0x47504a /* "JPG" */, "Test JPEG " TM_TAG_TEXT, "jpg\0own bytes"}};
static const TPI_EncoderInfo kEncoderInfo = {7, 8, "Encoder " TM_TAG_TEXT, 4, 1, kEncoderFormats};

int IEP_Init(const TPI_HostBlock* host) { return TmInit(host, "IEP_Init"); }
int IEP_Free(void) {
    TmLog("IEP_Free");
    return 0;
}
int IEP_GetPlugInInfo(const TPI_EncoderInfo** info) {
    TmLog("IEP_GetPlugInInfo");
    *info = &kEncoderInfo;
    return TM_INFO_RESULT;
}
int IEP_Help(TPI_HWND parent, int32_t topic) {
    (void)parent;
    (void)topic;
    return 0;
}
/* On entry *count is the room in formats, on return the number written. With no room, or for a
   code other than the encoder's own, it fails and writes nothing. */
int IEP_GetValidPixelFormats(uint32_t formatCode, const TPI_EncodeParams* params, int32_t* count,
                             int32_t* formats) {
    (void)params;
    if (formatCode != 0x47504a || *count < 1) return -1;
    formats[0] = TPI_PF_RGB24;
    *count = 1;
    return 0;
}
/* Writes the five mark bytes and then pixelFormat as it lies in memory, so a test can read back
   which format the host passed. The picture's pixels are not used. */
int IEP_ImageEncode(const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
                    const TPI_EncodeOptions* options, const TPI_EncodeImage* image,
                    const TPI_EncodeCallback* callback) {
    int fd;
    (void)params;
    (void)options;
    (void)callback;
    fd = open(target->path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return -1;
    /* A short write counts as a failure too. The descriptor is closed on either path, but the
       incomplete file stays. */
    if (write(fd, "TMENC", 5) != 5 ||
        write(fd, &image->pixelFormat, sizeof image->pixelFormat) != sizeof image->pixelFormat) {
        close(fd);
        return -1;
    }
    close(fd);
    return 0;
}
#endif

#ifdef TM_ARCHIVE
int AMP_Init(const TPI_HostBlock* host) { return TmInit(host, "AMP_Init"); }
int AMP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    TmLog("AMP_GetPlugInInfo");
    *info = &kInfo;
    return TM_INFO_RESULT;
}
/* Opening always fails and leaves the handle unset; the archive part is there to be found and
   described, not to unpack anything. */
int AMP_OpenArchive(const char* path, TPI_HARCHIVE* archive) {
    (void)path;
    (void)archive;
    return -1;
}
int AMP_CloseArchive(TPI_HARCHIVE archive) {
    (void)archive;
    return 0;
}
int AMP_GetArchiveInfo(TPI_HARCHIVE archive, void* info) {
    (void)archive;
    (void)info;
    return -1;
}
int AMP_FileDecode(TPI_HARCHIVE archive, int32_t index, const char* target) {
    (void)archive;
    (void)index;
    (void)target;
    return -1;
}
#endif

#ifdef TM_CAMERA
static const TPI_CameraEntry kCameraEntries[2] = {{1, 2, "Camera one", 3}, {4, 5, "Camera two", 6}};
/* The 2 must match the number of entries in kCameraEntries. */
static const TPI_CameraInfo kCameraInfo = {9, 10, "Camera " TM_TAG_TEXT, 0, 2, kCameraEntries};
int DCP_Init(const TPI_HostBlock* host) { return TmInit(host, "DCP_Init"); }
int DCP_GetPlugInInfo(const TPI_CameraInfo** info) {
    TmLog("DCP_GetPlugInInfo");
    *info = &kCameraInfo;
    return TM_INFO_RESULT;
}
/* No connection is ever made, so the calls below only answer fixed values and touch none of their
   arguments. */
int DCP_Connect(TPI_HCAMERA* camera) {
    (void)camera;
    return -1;
}
int DCP_Disconnect(TPI_HCAMERA camera) {
    (void)camera;
    return 0;
}
int DCP_GetDirInfo(TPI_HCAMERA camera, const char* folder, void** info) {
    (void)camera;
    (void)folder;
    (void)info;
    return -1;
}
int DCP_FreeDirInfo(TPI_HCAMERA camera, void* info) {
    (void)camera;
    (void)info;
    return 0;
}
int DCP_FreeFileInfo(TPI_HCAMERA camera, void* info) {
    (void)camera;
    (void)info;
    return 0;
}
int DCP_GetFileInfo(TPI_HCAMERA camera, const char* name, void** info) {
    (void)camera;
    (void)name;
    (void)info;
    return -1;
}
int DCP_GetFile(TPI_HCAMERA camera, const char* name, const char* target) {
    (void)camera;
    (void)name;
    (void)target;
    return -1;
}
#endif

#ifdef TM_PANE
/* The claimed size of 12 covers the head's 4 bytes and the 8 that follow, so a copy made by size
   must reach past the head. Changing the array's length means changing the 12. */
static const struct {
    TPI_PaneRecord head;
    uint8_t bytes[8];
} kPaneRecord = {{12}, {1, 2, 3, 4, 5, 6, 7, 8}};
static const TPI_PaneInfo kPaneInfo = {11, 12, "Pane " TM_TAG_TEXT, 0, 0, 77, &kPaneRecord.head};
int PXP_Init(const TPI_HostBlock* host) { return TmInit(host, "PXP_Init"); }
int PXP_GetPlugInInfo(const TPI_PaneInfo** info) {
    TmLog("PXP_GetPlugInInfo");
    *info = &kPaneInfo;
    return TM_INFO_RESULT;
}
int PXP_StartPane(TPI_HWND parent, TPI_HPANE* pane) {
    (void)parent;
    (void)pane;
    return -1;
}
#endif

#ifdef TM_COMMAND
static const TPI_CommandEntry kCommands[1] = {{1, 42, "Do it", "Does it"}};
static const TPI_CommandInfo kCommandInfo = {13, 14, "Command " TM_TAG_TEXT, 0, 1, kCommands};
int CXP_Init(const TPI_HostBlock* host) { return TmInit(host, "CXP_Init"); }
int CXP_GetPlugInInfo(const TPI_CommandInfo** info) {
    TmLog("CXP_GetPlugInInfo");
    *info = &kCommandInfo;
    return TM_INFO_RESULT;
}
#ifndef TM_NO_INVOKE
/* Answers success for any command and logs nothing, so the log cannot show that a command ran. */
int CXP_InvokeCommand(uint32_t commandId, TPI_HWND parent, const void* context) {
    (void)commandId;
    (void)parent;
    (void)context;
    return 0;
}
#endif
#endif
