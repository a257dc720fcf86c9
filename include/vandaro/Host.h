/* Host hooks of the Vandaro library: where trace lines go, and how the library asks the
 * user a question or shows one of its dialogs. Every hook is optional. With no trace sink,
 * trace lines go nowhere; with no prompt handler, every question answers No; with no dialog
 * handler, no dialog is shown. Handlers may be called from any thread that runs library code
 * (the host's own, a login or upload worker, a filter worker); they must not call back into a
 * Vandaro object. Installing a hook is not synchronised with library activity: install them
 * before the first Vandaro object is made. */
#ifndef VANDARO_HOST_H
#define VANDARO_HOST_H

#if defined(__GNUC__)
#define VANDARO_API __attribute__((visibility("default")))
#else
#define VANDARO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one formatted trace line (at most 4095 bytes, usually ending in a line feed). */
typedef void (*VANDARO_TraceSink)(void* data, const char* line);

/* A yes/no question to the user: answers 1 for Yes, 0 for No. */
typedef int (*VANDARO_PromptHandler)(void* data, const char* caption, const char* text);

/* Which dialog the library wants shown. */
typedef enum VANDARO_DialogKind {
    /* Plug-in discovery is describing one module afresh; shown modeless, updated per module.
     * moduleName and moduleFolder say which; the answer is ignored. */
    VANDARO_DIALOG_DISCOVERY = 1,
    /* Discovery is over: a progress dialog shown for it may go away. The answer is ignored. */
    VANDARO_DIALOG_DISCOVERY_END = 2,
    /* A plug-in failed in a way it cannot recover from. modulePath names it. Answer 0 for
     * Cancel (leave the plug-in as it is), 1 for OK (disable it for this run), 2 for OK with
     * "do not load it again" ticked (disable it and remember that). */
    VANDARO_DIALOG_PLUGIN_FAULT = 3
} VANDARO_DialogKind;

typedef struct VANDARO_Dialog {
    VANDARO_DialogKind kind;
    const char* application;  /* the application name the library runs for */
    const char* moduleName;   /* file name of the module concerned */
    const char* moduleFolder; /* its folder */
    const char* modulePath;   /* its full path */
} VANDARO_Dialog;

typedef int (*VANDARO_DialogHandler)(void* data, const VANDARO_Dialog* dialog);

/* Install (or, with null, remove) the hooks. data is handed back to each call. */
VANDARO_API void VANDARO_SetTraceSink(VANDARO_TraceSink sink, void* data);
VANDARO_API void VANDARO_SetPromptHandler(VANDARO_PromptHandler handler, void* data);
VANDARO_API void VANDARO_SetDialogHandler(VANDARO_DialogHandler handler, void* data);

#ifdef __cplusplus
}
#endif

#endif
