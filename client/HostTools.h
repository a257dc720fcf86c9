// What the project's command-line host (tools/vandaro) needs of the library's inside, exported
// from libvandaro.so as C so that the installed program runs on the installed library: the
// album picture conversion (convert), the filter table and a filter run (filter), and the
// plug-in manager's folders, modules, decoder search and quarantine (plugins, check,
// quarantine), and the fitted size of a picture (a dry run of publish). Not part of the public interface (vandaro/Vandaro.h says what is): these change
// with the host. Every function runs on the host's thread after its first client was made,
// while no other thread of the library runs, unless a sentence says otherwise.
#ifndef VANDARO_CLIENT_HOSTTOOLS_H
#define VANDARO_CLIENT_HOSTTOOLS_H

#include <cstdint>

#include "vandaro/Host.h"
#include "vandaro/Progress.h"
#include "vandaro/State.h"

extern "C" {

/* Converts the picture at path into the album JPEG AlbumAddImage would add, at outputPath,
 * fitted into boxWidth x boxHeight (rotation and autoLevels as AlbumAddImage takes them, scaling
 * a VANDARO_Scaling road). Answers VANDARO_OK, VANDARO_ERR_IMAGE, VANDARO_ERR_ENCODE or
 * VANDARO_ERR_STOPPED. Safe on several threads at once. */
VANDARO_API VANDARO_State VANDARO_ConvertPicture(const char* path, const char* outputPath,
                                                 int boxWidth, int boxHeight, int quality,
                                                 int rotation, int autoLevels,
                                                 ProgressCallback progress, void* progressData,
                                                 int scaling);

/* The filter table: each filter of the engine by name, its type code and its parameters with
 * their defaults (texts valid for the life of the process). */
struct VANDARO_FilterParameter {
    const char* name;
    const char* defaultText;
};
struct VANDARO_Filter {
    const char* name; /* "gaussian-blur" */
    int32_t type;     /* the engine's type code */
    int parameterCount;
    const VANDARO_FilterParameter* parameters;
};
VANDARO_API int VANDARO_FilterCount(void);
/* Filter index (0 to VANDARO_FilterCount() - 1), or null. */
VANDARO_API const VANDARO_Filter* VANDARO_FilterAt(int index);
/* The index of a filter by name (ASCII case folded) or type code ("10"); -1 when none. */
VANDARO_API int VANDARO_FindFilter(const char* nameOrCode);

/* One run of a filter (or of the scaling entry) on a picture file: the picture read through
 * the decoders at its own size, the result written through the encoder of outputFormat. */
struct VANDARO_FilterJob {
    int filter;               /* a filter's index, or -1 for the scaling entry */
    const char* const* names; /* count PARAM=VALUE pairs for the filter's record */
    const char* const* values;
    int count;
    const char* input; /* null: only check the filter's arguments */
    const char* output;
    uint32_t outputFormat;   /* the encoder's format code ("JPG", "PNG", "BMP") */
    int quality;             /* of a JPEG result */
    int width, height, mode; /* scaling: the result's size and mode (0 to 3) */
    int method, allowFloatPath;
    ProgressCallback progress;
    void* progressData;
};
enum VANDARO_FilterResult {
    VANDARO_FILTER_DONE = 0,
    VANDARO_FILTER_BAD_ARGUMENT = 1, /* error names the argument */
    VANDARO_FILTER_NO_PICTURE = 2,   /* the input cannot be read */
    VANDARO_FILTER_NO_RESULT = 3,    /* the filter gave no picture */
    VANDARO_FILTER_NOT_WRITTEN = 4   /* the encoder failed (no output is left) */
};
/* A stop asked for through progress ends the run early with VANDARO_FILTER_NO_RESULT. */
VANDARO_API int VANDARO_FilterPicture(const VANDARO_FilterJob* job, char* error, int errorSize);

/* Adds folder to the plug-in folders and describes the decoders and encoders found there (a
 * module described before is not described again): 1, or 0 when the folder does not exist. */
VANDARO_API int VANDARO_AddPlugInFolder(const char* folder);

typedef void (*VANDARO_TextSink)(void* data, const char* text);
/* Each plug-in folder, in the manager's order. */
VANDARO_API void VANDARO_EachPlugInFolder(VANDARO_TextSink sink, void* data);

/* One record of the manager: one plug-in kind of one module file. */
struct VANDARO_ModuleRecord {
    const char* kind;    /* "decoder", "encoder", "archive", "camera", "command", "pane" */
    const char* file;    /* module file name */
    const char* path;    /* its full path */
    const char* name;    /* display name from its description */
    int version;         /* description version */
    const char* formats; /* default extensions, upper case, blank-separated */
    const char* state;   /* "enabled", "disabled" or "quarantined" */
};
typedef void (*VANDARO_ModuleSink)(void* data, const VANDARO_ModuleRecord* record);
/* Each record in discovery order (the texts valid during the call). */
VANDARO_API void VANDARO_EachModule(VANDARO_ModuleSink sink, void* data);

/* The display name and file ("Name (file.tpi)") of the decoder that opens path, into text;
 * 1, or 0 (text empty) when none does. A file in the quarantine is offered to no decoder. */
VANDARO_API int VANDARO_DecoderFor(const char* path, char* text, int size);

/* 1 when path is in the quarantine (compared as the decoders' search compares it). */
VANDARO_API int VANDARO_IsQuarantined(const char* path);
/* Each quarantined file, in the order they were added (read afresh). */
VANDARO_API void VANDARO_EachQuarantined(VANDARO_TextSink sink, void* data);
/* The path as the quarantine stores and compares it (absolute and normalised, against the
 * working folder of the moment), into text: 1, or 0 (text empty) for an empty path or no room. */
VANDARO_API int VANDARO_QuarantinePath(const char* path, char* text, int size);
/* Takes path (as given, or as its absolute path) out of the quarantine, compared without regard
 * to ASCII case: 1, or 0 when it was not there or the list could not be written. */
VANDARO_API int VANDARO_RemoveFromQuarantine(const char* path);
/* Empties the quarantine: 1, or 0 when the list could not be written. */
VANDARO_API int VANDARO_ClearQuarantine(void);

/* The size the album picture of path gets when it is fitted into boxWidth x boxHeight (a side
 * of 0: no limit) after the turn for rotation, without decoding it: 1, or 0 when no decoder
 * gives its first page's size. */
VANDARO_API int VANDARO_FittedPictureSize(const char* path, int boxWidth, int boxHeight,
                                          int rotation, int* width, int* height);
}

#endif
