/* The progress and cancel hook of the Vandaro library, shared by the client, the image model
 * and the filter engine. Plain C, so any layer can include it without the client class. */
#ifndef VANDARO_PROGRESS_H
#define VANDARO_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the caller's data, the units done so far and the units in all (the unit is the
 * caller's: rows, pictures or percent). Answers non-zero to go on, zero to stop: the operation
 * then fails at its next check, frees what it made and reports the stop as its own code. */
typedef int (*ProgressCallback)(void* data, int done, int total);

#ifdef __cplusplus
}
#endif

#endif
