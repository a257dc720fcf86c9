/* Global memory blocks: how plug-ins and the library hand each other memory. A block is
 * reached through a handle, has a lock count, and is freed by whoever the receiving side's
 * rules name (a decoded packed DIB, for instance, is freed by the library). The functions are
 * inline over the C library's allocator, which the library and every module of the process
 * share, so a plug-in needs no library of the project to make or free one.
 *
 * Handles are checked: a null or foreign handle is refused (null / 0), never dereferenced
 * beyond its magic word. A block is not thread-safe: one side uses it at a time. */
#ifndef VANDARO_TPI_MEMORY_H
#define VANDARO_TPI_MEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
    GPTR = GMEM_FIXED | GMEM_ZEROINIT
};

#define TPI_GLOBAL_MAGIC 0x47424c4bu /* "KLBG" */
#define TPI_GLOBAL_MAX_BYTES ((size_t)1 << 40)

typedef struct TPI_GlobalBlock {
    uint32_t magic;
    uint32_t lockCount;
    size_t size;
    uint32_t flags;
    uint32_t reserved;
    /* the block's bytes follow, 16-byte aligned */
} TPI_GlobalBlock;

typedef TPI_GlobalBlock* HGLOBAL;

static inline void* TPI_GlobalData_(HGLOBAL h) {
    return (unsigned char*)h + ((sizeof(TPI_GlobalBlock) + 15u) & ~(size_t)15u);
}

/* A new block of bytes bytes (zero-filled with GMEM_ZEROINIT), or null. */
static inline HGLOBAL TPI_GlobalAlloc(uint32_t flags, size_t bytes) {
    size_t head = (sizeof(TPI_GlobalBlock) + 15u) & ~(size_t)15u;
    if (bytes > TPI_GLOBAL_MAX_BYTES) return NULL;
    HGLOBAL h = (HGLOBAL)((flags & GMEM_ZEROINIT) ? calloc(1, head + bytes) : malloc(head + bytes));
    if (!h) return NULL;
    h->magic = TPI_GLOBAL_MAGIC;
    h->lockCount = 0;
    h->size = bytes;
    h->flags = flags;
    h->reserved = 0;
    return h;
}

/* The block's memory, counting one lock; null for a bad handle. */
static inline void* TPI_GlobalLock(HGLOBAL h) {
    if (!h || h->magic != TPI_GLOBAL_MAGIC) return NULL;
    h->lockCount++;
    return TPI_GlobalData_(h);
}

/* Drops one lock; answers non-zero while the block stays locked. */
static inline int TPI_GlobalUnlock(HGLOBAL h) {
    if (!h || h->magic != TPI_GLOBAL_MAGIC || h->lockCount == 0) return 0;
    return --h->lockCount != 0;
}

/* The block's size in bytes; 0 for a bad handle. */
static inline size_t TPI_GlobalSize(HGLOBAL h) {
    return (h && h->magic == TPI_GLOBAL_MAGIC) ? h->size : 0;
}

/* Frees the block: null on success, the handle itself when it is not a block. */
static inline HGLOBAL TPI_GlobalFree(HGLOBAL h) {
    if (!h) return NULL;
    if (h->magic != TPI_GLOBAL_MAGIC) return h;
    h->magic = 0;
    free(h);
    return NULL;
}

#ifdef __cplusplus
}
#endif

#endif
