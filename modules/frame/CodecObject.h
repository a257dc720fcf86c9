// A module's codecs in a shared object of their own beside the module, linked normally against
// the image libraries they use, so that loading the module (which every host start does, to
// describe it) loads none of them.
//
// The first picture that needs the object opens it (beside the module's own file, whatever the
// module is named), resolves its one factory and keeps both for the rest of the process: its
// pictures' code lives there, and some libraries (GLib, OpenMP pools) cannot be unloaded. A
// missing or damaged object, or one built for another table, answers null, which the module
// reports as kNoCodec; the host goes on without it.
//
// An object defines its factory with VANDARO_CODEC_FACTORY(Table, table) where Table is a
// record of function pointers both sides share; the record's size and kVersion guard against
// an object from another build.
#ifndef VANDARO_MODULES_FRAME_CODECOBJECT_H
#define VANDARO_MODULES_FRAME_CODECOBJECT_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "modules/frame/FaultRelease.h"

namespace vandaro::frame {

// The name of the factory every codec object exports.
#define VANDARO_CODEC_FACTORY_NAME "VandaroCodecFactory"

// What the factory is handed: the table's version and size the module expects, and where to
// store the object's release of what a faulted call held (FaultRelease.h: each object keeps a
// list of its own).
using ReleaseFunction = void (*)();
using CodecFactory = const void* (*)(uint32_t version, uint32_t size, ReleaseFunction* release);

class CodecObject {
public:
    // fileName: the object's file name, looked for in the module's own folder.
    explicit CodecObject(const char* fileName) : fileName_(fileName) {}
    CodecObject(const CodecObject&) = delete;
    CodecObject& operator=(const CodecObject&) = delete;

    // The object's table of type Table (which has a static constexpr uint32_t kVersion), or
    // null when the object cannot be used. Opens it on the first call (other threads asking
    // meanwhile wait for it).
    template <class Table>
    const Table* Get() {
        return static_cast<const Table*>(Load(Table::kVersion, sizeof(Table)));
    }

private:
    const void* Load(uint32_t version, uint32_t size);

    const char* fileName_;
    std::once_flag once_;
    const void* table_ = nullptr;
};

// Releases what a faulted call left registered in every codec object this module opened (the
// module's error handlers call it, with the module's own ReleaseStranded).
void ReleaseStrandedInCodecObjects();

// Whether an object file's loadable parts all lie inside it: head holds the file's first
// headSize bytes, fileSize is its whole size. The system's loader maps the segments a file's
// program headers name without asking whether the file holds them, and a cut file then faults
// on the first touch of the missing part; such a file is refused before it is loaded.
bool SegmentsWithin(const uint8_t* head, size_t headSize, uint64_t fileSize);

}  // namespace vandaro::frame

// Defines the object's factory: answers &table when the module expects this Table.
#define VANDARO_CODEC_FACTORY(Table, table)                                                  \
    extern "C" __attribute__((visibility("default"))) const void* VandaroCodecFactory(       \
        uint32_t version, uint32_t size, ::vandaro::frame::ReleaseFunction* release) {       \
        if (version != Table::kVersion || size != sizeof(Table) || !release) return nullptr; \
        *release = &::vandaro::frame::ReleaseStranded;                                       \
        return &(table);                                                                     \
    }

#endif
