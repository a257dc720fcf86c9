/* The plug-in interface: what a ".tpi" module and the host library hand each other.
 *
 * A plug-in module is an ELF shared object with the extension ".tpi". It provides one or more
 * plug-in kinds, each through entry points whose names carry the kind's prefix:
 *
 *     IDP_  image decoders        IEP_  image encoders       AMP_  archives
 *     DCP_  cameras               PXP_  panes                CXP_  commands
 *
 * The host resolves the entry points by name after loading the module. Every kind needs its
 * Init and GetPlugInInfo entry points and a few working ones (marked "required" below); a
 * module that lacks one of them does not provide that kind. Entry points answer 0 for success
 * and a negative code for failure unless their comment says otherwise.
 *
 * This header is plain C (C11 or C++), declares every entry point with the right type and
 * default visibility, and needs no library of the project to link against: global memory
 * blocks (tpi_memory.h) and vector pictures (tpi_vector.h) are inline or plain records.
 *
 * Records are laid out for this 64-bit platform: fields keep their order, 32-bit values stay
 * 32-bit, pointers and handles are pointers. Texts are NUL-terminated UTF-8 in fixed-size
 * fields. A module writes its file version once with TPI_MODULE_VERSION (below).
 *
 *     #include <vandaro/tpi.h>
 *     TPI_MODULE_VERSION(1, 0, 0, 1);
 *     int IDP_Init(const TPI_HostBlock* host) { return 0; }
 *     int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) { *info = &myInfo; return 0; }
 *     ...
 */
#ifndef VANDARO_TPI_H
#define VANDARO_TPI_H

#include <stddef.h>
#include <stdint.h>

#include "vandaro/tpi_dib.h"
#include "vandaro/tpi_memory.h"
#include "vandaro/tpi_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TPI_EXPORT __attribute__((visibility("default")))
#else
#define TPI_EXPORT
#endif

/* ------------------------------------------------------------------------------------------
 * Result codes. Plug-ins answer 0 or their own negative codes; the host answers these codes
 * from its guarded calls when it did not (or could not) ask the plug-in. Each kind numbers its
 * codes apart, so a value means something only together with its kind. TPI_RESULT_LIST holds
 * every code once, X(name, value, kind prefix, text); the enum is made from it, and the host
 * library's VANDARO_PlugInResultText gives the texts. */
#define TPI_RESULT_LIST(X)                                                               \
    X(TPI_OK, 0, "", "success")                                                          \
    X(TPI_IDP_ERR_NO_ENTRY, -4, "IDP", "decoder: the entry point does not exist")        \
    X(TPI_IDP_ERR_QUARANTINED, -7, "IDP", "decoder: the file is quarantined; not asked") \
    X(TPI_IDP_ERR_NO_PICTURE, -11, "IDP", "decoder: IDP_PageDecode delivered nothing")   \
    X(TPI_IDP_ERR_FAILED, -14, "IDP", "decoder: disabled, not loadable, or it faulted")  \
    X(TPI_IEP_ERR_NO_ENTRY, -4, "IEP", "encoder: the entry point does not exist")        \
    X(TPI_IEP_ERR_FAILED, -12, "IEP", "encoder: disabled, not loadable, or it faulted")  \
    X(TPI_AMP_ERR_NO_ENTRY, -7, "AMP", "archive: the entry point does not exist")        \
    X(TPI_AMP_ERR_FAILED, -12, "AMP", "archive: disabled, not loadable, or it faulted")  \
    X(TPI_DCP_ERR_NO_ENTRY, -2, "DCP", "camera: the entry point does not exist")         \
    X(TPI_DCP_ERR_FAILED, -7, "DCP", "camera: disabled, not loadable, or it faulted")    \
    X(TPI_PXP_ERR_NO_ENTRY, -4, "PXP", "pane: the entry point does not exist")           \
    X(TPI_PXP_ERR_FAILED, -6, "PXP", "pane: disabled, not loadable, or it faulted")      \
    X(TPI_CXP_ERR_NO_ENTRY, -4, "CXP", "command: the entry point does not exist")        \
    X(TPI_CXP_ERR_FAILED, -11, "CXP", "command: disabled, not loadable, or it faulted")

enum {
#define TPI_RESULT_ENUM(name, value, kind, text) name = value,
    TPI_RESULT_LIST(TPI_RESULT_ENUM)
#undef TPI_RESULT_ENUM
};

/* Grade bits answered by an ErrorHandler entry point after the host caught a fault. */
enum {
    TPI_GRADE_TELL_USER = 0x01,    /* tell the user */
    TPI_GRADE_DISABLE_SAVE = 0x02, /* disable the plug-in and remember that in later runs */
    TPI_GRADE_DISABLE_RUN = 0x04   /* disable the plug-in for this run */
};

/* Pixel-format codes, as IEP_GetValidPixelFormats and TPI_EncodeImage name them. The indexed
 * codes are 64 (grey palette) or 128 (colour palette) plus the bit count. */
enum {
    TPI_PF_NONE = 0,
    TPI_PF_GREY1 = 65,
    TPI_PF_GREY4 = 68,
    TPI_PF_GREY8 = 72,
    TPI_PF_INDEX1 = 129,
    TPI_PF_INDEX4 = 132,
    TPI_PF_INDEX8 = 136,
    TPI_PF_RGB555 = 37,
    TPI_PF_RGB24 = 40,
    TPI_PF_RGB32 = 296,
    TPI_PF_GREY16 = 80, /* biCompression TPI_BI_GREY16 */
    TPI_PF_RGB64 = 48
};

/* The biCompression mark of a 16-bit grey bitmap. */
#define TPI_BI_GREY16 1000u

/* A four-character format code: up to four ASCII characters read as a little-endian 32-bit
 * integer, so TPI_FORMAT_CODE('J','P','G',0) is 0x47504A. */
#define TPI_FORMAT_CODE(a, b, c, d)                                                            \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

/* ------------------------------------------------------------------------------------------
 * Handles. All opaque to the host; a plug-in makes them what it likes. */
typedef void* TPI_HWND;     /* a window of the host; null on this platform's hosts */
typedef void* TPI_HIMAGE;   /* an open picture of a decoder */
typedef void* TPI_HENCODE;  /* a multi-page encoding job of an encoder */
typedef void* TPI_HARCHIVE; /* an open archive */
typedef void* TPI_HCAMERA;  /* a connected camera */
typedef void* TPI_HPANE;    /* a started pane */

/* ------------------------------------------------------------------------------------------
 * The module's file version, as an ELF note that the host reads from the file without
 * loading the module. Write TPI_MODULE_VERSION(major, minor, third, fourth) once, at file
 * scope, in one source file of the module; each part is an unsigned 16-bit number. A module
 * without it has no version (an older copy of a module that has one).
 *
 * The note follows the ELF note rule: name size, descriptor size, type, then the name and the
 * descriptor, each padded to 4 bytes. */
#define TPI_VERSION_NOTE_SECTION ".note.tpi.version"
#define TPI_VERSION_NOTE_NAME "TPI"
#define TPI_VERSION_NOTE_TYPE 1u

typedef struct TPI_VersionNote {
    uint32_t nameSize;   /* 4: "TPI" and its NUL */
    uint32_t descSize;   /* 8 */
    uint32_t type;       /* TPI_VERSION_NOTE_TYPE */
    char name[4];        /* TPI_VERSION_NOTE_NAME */
    uint16_t version[4]; /* major, minor, third, fourth */
} TPI_VersionNote;

#if defined(__GNUC__)
#define TPI_MODULE_VERSION(major, minor, third, fourth)                  \
    __attribute__((section(TPI_VERSION_NOTE_SECTION), used, aligned(4))) \
    const TPI_VersionNote TPI_moduleVersionNote = {                      \
        4u,                                                              \
        8u,                                                              \
        TPI_VERSION_NOTE_TYPE,                                           \
        TPI_VERSION_NOTE_NAME,                                           \
        {(uint16_t)(major), (uint16_t)(minor), (uint16_t)(third), (uint16_t)(fourth)}}
#endif

/* ------------------------------------------------------------------------------------------
 * What every kind's Init entry point receives: it describes the host. */
typedef struct TPI_HostBlock {
    uint32_t flags;       /* 0 */
    char company[40];     /* "Tarrowin" */
    char application[40]; /* "vdrlib" */
} TPI_HostBlock;

/* One format of a decoder or an archive plug-in. */
typedef struct TPI_FormatEntry {
    uint32_t formatFlags;     /* the plug-in's own */
    uint32_t formatCode;      /* TPI_FORMAT_CODE of the format */
    char formatName[40];      /* display name */
    char defaultExtension[8]; /* usual extension, without the dot */
    /* every extension of the format (no dots), each ended by a NUL, the list ended by an
     * empty text: "jpg\0jpeg\0\0". Never null; an empty list is a single empty text. */
    const char* extensions;
    char extra[8];        /* the plug-in's own */
    int32_t value1;       /* the plug-in's own */
    int32_t value2;       /* the plug-in's own */
    const char* mimeText; /* the plug-in's own text, or null */
} TPI_FormatEntry;

/* One metadata entry answered by IDP_GetSupportedMetadata: 16 bytes of the plug-in's own. */
typedef struct TPI_MetadataEntry {
    uint32_t value[4];
} TPI_MetadataEntry;

/* The description a plug-in gives of itself (decoders and archives list TPI_FormatEntry
 * records). It stays owned by the plug-in; the host copies it. The first five fields are the
 * description's header. */
typedef struct TPI_PlugInInfo {
    int32_t version;     /* the plug-in's own */
    int32_t flags;       /* the plug-in's own */
    char name[40];       /* display name */
    int32_t iconIndex;   /* icon index in the module (no icons on this platform) */
    int32_t formatCount; /* entries behind formats */
    const TPI_FormatEntry* formats;
} TPI_PlugInInfo;

/* One format of an encoder: 68 bytes, no pointers. */
typedef struct TPI_EncoderFormatEntry {
    uint32_t formatFlags; /* the plug-in's own */
    uint32_t formatCode;  /* TPI_FORMAT_CODE of the format */
    char formatName[40];  /* display name */
    /* from byte 48: the usual extension as a NUL-ended text; the bytes after its NUL up to
     * the 68th are the plug-in's own */
    char defaultExtension[20];
} TPI_EncoderFormatEntry;

typedef struct TPI_EncoderInfo {
    int32_t version;
    int32_t flags;
    char name[40];
    int32_t iconIndex;
    int32_t formatCount;
    const TPI_EncoderFormatEntry* formats;
} TPI_EncoderInfo;

/* A camera plug-in's entry: 52 bytes of its own, no pointers. */
typedef struct TPI_CameraEntry {
    uint32_t entryFlags;
    uint32_t entryCode;
    char entryName[40];
    int32_t value;
} TPI_CameraEntry;

typedef struct TPI_CameraInfo {
    int32_t version;
    int32_t flags;
    char name[40];
    int32_t iconIndex;
    int32_t entryCount;
    const TPI_CameraEntry* entries;
} TPI_CameraInfo;

/* A command plug-in's entry: 276 bytes, no pointers. */
typedef struct TPI_CommandEntry {
    uint32_t commandFlags;
    uint32_t commandId;    /* handed back to CXP_InvokeCommand */
    char commandName[40];  /* menu text */
    char commandText[228]; /* the plug-in's own: a hint or description */
} TPI_CommandEntry;

typedef struct TPI_CommandInfo {
    int32_t version;
    int32_t flags;
    char name[40];
    int32_t iconIndex;
    int32_t commandCount;
    const TPI_CommandEntry* commands;
} TPI_CommandInfo;

/* A pane's own record: size bytes in all, this field included; the rest is the plug-in's.
 * It holds no pointers, so the host may keep a byte copy. */
typedef struct TPI_PaneRecord {
    uint32_t size;
} TPI_PaneRecord;

/* A pane's description: the five header fields and a value of the plug-in's own (the
 * 60-byte header), then its pane record. */
typedef struct TPI_PaneInfo {
    int32_t version;
    int32_t flags;
    char name[40];
    int32_t iconIndex;
    int32_t formatCount;        /* the plug-in's own; panes list no formats */
    int32_t paneFlags;          /* the plug-in's own */
    const TPI_PaneRecord* pane; /* null, or size bytes */
} TPI_PaneInfo;

/* ------------------------------------------------------------------------------------------
 * Decoder records. */

/* Asks the picture's source for count bytes: answers 1 when that many are available (and
 * then stores the number available in *available when it is not null), else 0. Mapped files
 * are available at once. */
typedef int (*TPI_AvailableProc)(void* context, uint32_t count, uint32_t* available);

/* What IDP_OpenImage is given. The bytes stay owned by the host and valid until
 * IDP_CloseImage. */
typedef struct TPI_OpenRecord {
    uint32_t flags;              /* TPI_OPEN_NAME_FLAG: the source's name flag */
    const char* name;            /* the picture's path, or an empty text */
    const uint8_t* data;         /* the picture's bytes */
    uint32_t size;               /* number of bytes */
    TPI_AvailableProc available; /* the availability callback */
    void* context;               /* its first argument */
} TPI_OpenRecord;

enum { TPI_OPEN_NAME_FLAG = 0x01 };

/* Filled by IDP_GetImageInfo. */
typedef struct TPI_ImageInfo {
    uint32_t flags; /* TPI_IMAGE_* bits */
    int32_t valid;  /* non-zero: the decoder accepts the picture */
    int32_t own3;   /* the decoder's own */
    int32_t own4;
    int32_t own5;
    int32_t own6;
    int32_t pageCount; /* pages of the picture */
    int32_t own8;
    HGLOBAL block; /* a block the caller takes over when TPI_IMAGE_TAKES_BLOCK is set */
} TPI_ImageInfo;

enum {
    TPI_IMAGE_MULTIPAGE_1 = 0x01, /* either bit: the picture has several pages */
    TPI_IMAGE_MULTIPAGE_2 = 0x02,
    TPI_IMAGE_TAKES_BLOCK = 0x40 /* set by the caller: it frees ImageInfo.block */
};

/* Filled by IDP_GetPageInfo. */
typedef struct TPI_PageInfo {
    uint32_t flags; /* TPI_PAGE_* bits */
    int32_t width;
    int32_t height;
    int32_t own[14]; /* the decoder's own */
    HGLOBAL block;   /* a block the caller takes over when TPI_PAGE_TAKES_BLOCK is set */
} TPI_PageInfo;

enum {
    TPI_PAGE_PROPERTY = 0x02,       /* a decoder property the host carries on */
    TPI_PAGE_SIZE_BY_PIXELS = 0x10, /* the page may be sized by a pixel count */
    TPI_PAGE_TAKES_BLOCK = 0x800    /* set by the caller: it frees PageInfo.block */
};

/* What IDP_PageDecode is asked. Zero-filled by the host before it is set. */
typedef struct TPI_DecodeParams {
    uint32_t flags; /* TPI_DECODE_* bits */
    int32_t page;   /* page index */
    int32_t zero3;
    int32_t zero4;
    int32_t zero5;
    int32_t zero6;
    int32_t width;  /* target width */
    int32_t height; /* target height */
    int32_t decodeMode;
    int32_t value1; /* handed through from the caller */
    int32_t value2;
    void* reserved; /* null */
} TPI_DecodeParams;

enum {
    TPI_DECODE_AS_DECODED = 0x02, /* the caller takes the bitmap as it is */
    TPI_DECODE_HINT1 = 0x04,
    TPI_DECODE_WANT_INFO = 0x10, /* the caller asks for TPI_DecodeInfo */
    TPI_DECODE_HINT2 = 0x20,
    TPI_DECODE_HINT3 = 0x40
};

/* Information a decoder may report about the picture. It stays owned by the decoder. */
typedef struct TPI_DecodeInfo {
    uint32_t size;    /* sizeof(TPI_DecodeInfo) */
    const char* text; /* information text, or null */
    int32_t numbers[4];
    uint32_t tableCount; /* numbers behind table */
    const int32_t* table;
    const char* texts[3]; /* descriptive texts of up to 255 characters, or null */
} TPI_DecodeInfo;

/* Filled by IDP_PageDecode. Zero-filled by the host before the call; the host takes over
 * dib and metafile. */
typedef struct TPI_DecodeResult {
    uint32_t flags;        /* TPI_RESULT_* bits */
    HGLOBAL dib;           /* a packed DIB (tpi_dib.h), or null */
    HENHMETAFILE metafile; /* a vector picture (tpi_vector.h), or null */
    int32_t own4;          /* the decoder's own */
    int32_t own5;
    int32_t own6;
    int32_t own7;
    const TPI_DecodeInfo* info; /* with TPI_RESULT_HAS_INFO */
} TPI_DecodeResult;

enum {
    TPI_RESULT_HAS_INFO = 0x01,
    TPI_RESULT_FLAG1 = 0x02, /* carried on by the host as page flags */
    TPI_RESULT_FLAG2 = 0x04,
    TPI_RESULT_FLAG3 = 0x08
};

/* ------------------------------------------------------------------------------------------
 * Encoder records. */

/* The encoder parameter record (nine 32-bit values). */
typedef struct TPI_EncodeParams {
    int32_t size;    /* 36 */
    int32_t value2;  /* 0 */
    int32_t quality; /* JPEG quality, 0 to 100 */
    int32_t value4;  /* 6 */
    int32_t value5;  /* 2 */
    int32_t value6;  /* 85 */
    int32_t value7;  /* 2 */
    int32_t value8;  /* 0 */
    int32_t value9;  /* 0 */
} TPI_EncodeParams;

typedef struct TPI_EncodeTarget {
    int32_t kind;        /* 0: a file */
    uint32_t formatCode; /* TPI_FORMAT_CODE of the format to write */
    const char* path;    /* output file */
} TPI_EncodeTarget;

typedef struct TPI_EncodeOptions {
    int32_t value1; /* 0 */
    int32_t value2; /* 1 */
} TPI_EncodeOptions;

/* The picture to write. Zero-filled by the host before it is set. */
typedef struct TPI_EncodeImage {
    int32_t value1;                 /* 0 */
    const BITMAPINFOHEADER* header; /* followed by its colour table */
    const void* pixels;             /* rows as tpi_dib.h describes */
    int32_t pixelFormat;            /* TPI_PF_* code of the pixels */
    int32_t value5;                 /* 0 */
    int32_t value6;                 /* 0 */
    int32_t value7;                 /* 0 */
    int32_t value8;                 /* -1 */
    int32_t value9;                 /* 0 */
    int32_t value10;
    int32_t value11;
    int32_t value12;
    int32_t value13;
} TPI_EncodeImage;

/* Progress: answers non-zero to go on, 0 to stop. */
typedef int (*TPI_ProgressProc)(void* data, int32_t done, int32_t total);

typedef struct TPI_EncodeCallback {
    TPI_ProgressProc progress; /* may be null */
    void* data;                /* its first argument */
} TPI_EncodeCallback;

/* ------------------------------------------------------------------------------------------
 * Entry points. Each kind has a function type XXX_NameProc per entry point and a prototype.
 * The common ones of every kind: Init receives the host block; Free is called before the
 * module is unloaded (not after the plug-in was disabled); GetPlugInInfo stores a pointer to
 * the plug-in's own description (which must stay valid while the module is loaded);
 * ErrorHandler is called after a fault with a pointer to a value holding 0 and answers the
 * TPI_GRADE_* bits. */

#define TPI_DECLARE(ret, name, args) \
    typedef ret(*name##Proc) args;   \
    TPI_EXPORT ret name args

/* Image decoders. Required: Init, GetPlugInInfo, OpenImage, CloseImage, GetImageInfo,
 * GetPageInfo, PageDecode. */
TPI_DECLARE(int, IDP_Init, (const TPI_HostBlock* host));
TPI_DECLARE(int, IDP_Free, (void));
TPI_DECLARE(int, IDP_GetPlugInInfo, (const TPI_PlugInInfo** info));
TPI_DECLARE(int, IDP_ShowPlugInDialog, (TPI_HWND parent));
TPI_DECLARE(int, IDP_GetError, (int32_t code, char* text, int32_t size));
/* Opens the picture of the open record; on 0, *image is the new picture handle. */
TPI_DECLARE(int, IDP_OpenImage, (const TPI_OpenRecord* open, TPI_HIMAGE* image));
TPI_DECLARE(int, IDP_CloseImage, (TPI_HIMAGE image));
/* 0 or more on success. */
TPI_DECLARE(int, IDP_GetImageInfo, (TPI_HIMAGE image, TPI_ImageInfo* info));
TPI_DECLARE(int, IDP_GetPageInfo, (TPI_HIMAGE image, int32_t page, TPI_PageInfo* info));
/* 0: the decoder turned the picture by itself. */
TPI_DECLARE(int, IDP_IsAutoRotated, (TPI_HIMAGE image));
TPI_DECLARE(int, IDP_PageDecode,
            (TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result));
TPI_DECLARE(int, IDP_PageDecodeStart,
            (TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result));
TPI_DECLARE(int, IDP_PageDecodeStep, (TPI_HIMAGE image, TPI_DecodeResult* result));
TPI_DECLARE(int, IDP_PageDecodeStop, (TPI_HIMAGE image));
TPI_DECLARE(int, IDP_GetMetadata, (TPI_HIMAGE image, uint32_t id, HGLOBAL* data));
TPI_DECLARE(int, IDP_FreeMetadata, (TPI_HIMAGE image, HGLOBAL data));
TPI_DECLARE(int, IDP_GetEmbeddeddata, (TPI_HIMAGE image, uint32_t id, HGLOBAL* data));
TPI_DECLARE(int, IDP_FreeEmbeddeddata, (TPI_HIMAGE image, HGLOBAL data));
TPI_DECLARE(int, IDP_GetAudio, (TPI_HIMAGE image, HGLOBAL* data));
TPI_DECLARE(int, IDP_GetColorProfile, (TPI_HIMAGE image, HGLOBAL* data));
TPI_DECLARE(int, IDP_GetMetadataList,
            (TPI_HIMAGE image, uint32_t* count, const TPI_MetadataEntry** list));
TPI_DECLARE(int, IDP_Help, (TPI_HWND parent, int32_t topic));
TPI_DECLARE(int, IDP_CreateView, (TPI_HIMAGE image, TPI_HWND parent, TPI_HWND* view));
TPI_DECLARE(int, IDP_PreTranslateMessage, (void* message));
TPI_DECLARE(int, IDP_ErrorHandler, (int32_t * value));
/* The metadata entries of one format: *count entries at *table (owned by the plug-in). */
TPI_DECLARE(int, IDP_GetSupportedMetadata,
            (uint32_t formatCode, uint32_t* count, const TPI_MetadataEntry** table));

/* Image encoders. Required: Init, GetPlugInInfo, GetValidPixelFormats, ImageEncode. */
TPI_DECLARE(int, IEP_Init, (const TPI_HostBlock* host));
TPI_DECLARE(int, IEP_Free, (void));
TPI_DECLARE(int, IEP_GetPlugInInfo, (const TPI_EncoderInfo** info));
TPI_DECLARE(int, IEP_ShowPlugInDialog, (TPI_HWND parent));
TPI_DECLARE(int, IEP_GetError, (int32_t code, char* text, int32_t size));
TPI_DECLARE(int, IEP_GetDefaultEncodeParams, (uint32_t formatCode, TPI_EncodeParams* params));
TPI_DECLARE(int, IEP_ShowEncodeParamsDialog,
            (TPI_HWND parent, uint32_t formatCode, TPI_EncodeParams* params));
/* Writes up to *count TPI_PF_* codes that the format takes into formats and sets *count to
 * the number written. */
TPI_DECLARE(int, IEP_GetValidPixelFormats,
            (uint32_t formatCode, const TPI_EncodeParams* params, int32_t* count,
             int32_t* formats));
/* Writes the picture to the target; reports progress through the callback and stops when it
 * answers 0. */
TPI_DECLARE(int, IEP_ImageEncode,
            (const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
             const TPI_EncodeOptions* options, const TPI_EncodeImage* image,
             const TPI_EncodeCallback* callback));
TPI_DECLARE(int, IEP_ImageEncodeStart,
            (const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
             const TPI_EncodeOptions* options, TPI_HENCODE* job));
TPI_DECLARE(int, IEP_ImageEncodePage,
            (TPI_HENCODE job, const TPI_EncodeImage* image, const TPI_EncodeCallback* callback));
TPI_DECLARE(int, IEP_ImageEncodeFinish, (TPI_HENCODE job));
TPI_DECLARE(int, IEP_SetAudio, (TPI_HENCODE job, HGLOBAL data));
TPI_DECLARE(int, IEP_SetMetadata, (TPI_HENCODE job, uint32_t id, HGLOBAL data));
TPI_DECLARE(int, IEP_Help, (TPI_HWND parent, int32_t topic));
TPI_DECLARE(int, IEP_ErrorHandler, (int32_t * value));
TPI_DECLARE(int, IEP_SetColorProfile, (TPI_HENCODE job, HGLOBAL data));
TPI_DECLARE(int, IEP_SetMetadataList,
            (TPI_HENCODE job, uint32_t count, const TPI_MetadataEntry* list));
TPI_DECLARE(int, IEP_GetSupportedMetadata,
            (uint32_t formatCode, uint32_t* count, const TPI_MetadataEntry** table));
TPI_DECLARE(int, IEP_SetEncodingInfo, (TPI_HENCODE job, const void* info));

/* Archives. Required: Init, GetPlugInInfo, OpenArchive, CloseArchive, GetArchiveInfo,
 * FileDecode. The host calls only the common entry points; the others are the plug-in's. */
TPI_DECLARE(int, AMP_Init, (const TPI_HostBlock* host));
TPI_DECLARE(int, AMP_Free, (void));
TPI_DECLARE(int, AMP_GetPlugInInfo, (const TPI_PlugInInfo** info));
TPI_DECLARE(int, AMP_GetError, (int32_t code, char* text, int32_t size));
TPI_DECLARE(int, AMP_ShowPlugInDialog, (TPI_HWND parent));
TPI_DECLARE(int, AMP_OpenArchive, (const char* path, TPI_HARCHIVE* archive));
TPI_DECLARE(int, AMP_CloseArchive, (TPI_HARCHIVE archive));
TPI_DECLARE(int, AMP_GetArchiveInfo, (TPI_HARCHIVE archive, void* info));
TPI_DECLARE(int, AMP_FileDecode, (TPI_HARCHIVE archive, int32_t index, const char* target));
TPI_DECLARE(int, AMP_FileDecodeStart, (TPI_HARCHIVE archive, int32_t index, const char* target));
TPI_DECLARE(int, AMP_FileDecodeStep, (TPI_HARCHIVE archive));
TPI_DECLARE(int, AMP_FileDecodeStop, (TPI_HARCHIVE archive));
TPI_DECLARE(int, AMP_CreateArchive, (const char* path, TPI_HARCHIVE* archive));
TPI_DECLARE(int, AMP_DeleteFiles, (TPI_HARCHIVE archive, const char* const* names, int32_t count));
TPI_DECLARE(int, AMP_AddFiles,
            (TPI_HARCHIVE archive, const char* const* paths, int32_t count, const void* params));
TPI_DECLARE(int, AMP_RenameFiles,
            (TPI_HARCHIVE archive, const char* const* from, const char* const* to, int32_t count));
TPI_DECLARE(int, AMP_GetDefaultAddParams, (void* params));
TPI_DECLARE(int, AMP_ShowAddParamsDialog, (TPI_HWND parent, void* params));
TPI_DECLARE(int, AMP_Help, (TPI_HWND parent, int32_t topic));
TPI_DECLARE(int, AMP_ErrorHandler, (int32_t * value));

/* Cameras. Required: Init, GetPlugInInfo, Connect, Disconnect, GetDirInfo, FreeDirInfo,
 * FreeFileInfo, GetFileInfo, GetFile. */
TPI_DECLARE(int, DCP_Init, (const TPI_HostBlock* host));
TPI_DECLARE(int, DCP_Free, (void));
TPI_DECLARE(int, DCP_GetPlugInInfo, (const TPI_CameraInfo** info));
TPI_DECLARE(int, DCP_ShowPlugInDialog, (TPI_HWND parent));
TPI_DECLARE(int, DCP_GetError, (int32_t code, char* text, int32_t size));
TPI_DECLARE(int, DCP_Connect, (TPI_HCAMERA * camera));
TPI_DECLARE(int, DCP_Disconnect, (TPI_HCAMERA camera));
TPI_DECLARE(int, DCP_GetDirInfo, (TPI_HCAMERA camera, const char* folder, void** info));
TPI_DECLARE(int, DCP_FreeDirInfo, (TPI_HCAMERA camera, void* info));
TPI_DECLARE(int, DCP_FreeFileInfo, (TPI_HCAMERA camera, void* info));
TPI_DECLARE(int, DCP_GetFileInfo, (TPI_HCAMERA camera, const char* name, void** info));
TPI_DECLARE(int, DCP_GetFile, (TPI_HCAMERA camera, const char* name, const char* target));
TPI_DECLARE(int, DCP_GetFileStart, (TPI_HCAMERA camera, const char* name, const char* target));
TPI_DECLARE(int, DCP_GetFileStep, (TPI_HCAMERA camera));
TPI_DECLARE(int, DCP_GetFileStop, (TPI_HCAMERA camera));
TPI_DECLARE(int, DCP_DeleteFile, (TPI_HCAMERA camera, const char* name));
TPI_DECLARE(int, DCP_TakePicture, (TPI_HCAMERA camera));
TPI_DECLARE(int, DCP_TakePictureConfig, (TPI_HCAMERA camera, TPI_HWND parent));
TPI_DECLARE(int, DCP_Help, (TPI_HWND parent, int32_t topic));
TPI_DECLARE(int, DCP_ErrorHandler, (int32_t * value));

/* Panes. Required: Init, GetPlugInInfo, StartPane. */
TPI_DECLARE(int, PXP_Init, (const TPI_HostBlock* host));
TPI_DECLARE(int, PXP_Free, (void));
TPI_DECLARE(int, PXP_GetPlugInInfo, (const TPI_PaneInfo** info));
TPI_DECLARE(int, PXP_StartPane, (TPI_HWND parent, TPI_HPANE* pane));
TPI_DECLARE(int, PXP_PreTranslateMessage, (void* message));
TPI_DECLARE(int, PXP_ShowPlugInDialog, (TPI_HWND parent));
TPI_DECLARE(int, PXP_Help, (TPI_HWND parent, int32_t topic));
TPI_DECLARE(int, PXP_ErrorHandler, (int32_t * value));

/* Commands. Required: Init, GetPlugInInfo, InvokeCommand. */
TPI_DECLARE(int, CXP_Init, (const TPI_HostBlock* host));
TPI_DECLARE(int, CXP_Free, (void));
TPI_DECLARE(int, CXP_GetPlugInInfo, (const TPI_CommandInfo** info));
TPI_DECLARE(int, CXP_ShowPlugInDialog, (TPI_HWND parent));
TPI_DECLARE(int, CXP_InvokeCommand, (uint32_t commandId, TPI_HWND parent, const void* context));
TPI_DECLARE(int, CXP_Help, (TPI_HWND parent, int32_t topic));
TPI_DECLARE(int, CXP_ErrorHandler, (int32_t * value));

#undef TPI_DECLARE

#ifdef __cplusplus
}
#endif

#endif
