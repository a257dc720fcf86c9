// Fuzz target of the plug-in info cache reader: the first byte picks the kind (archive,
// command, camera, decoder, encoder, pane), the rest is a cache entry as a registry value
// would hold it. The record is made to match the entry's own size and time, so that the
// description blocks are read too; an entry that is taken over must write back to an entry
// that is taken over again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "plugins/AM_PlugIn.h"
#include "plugins/CX_PlugIn.h"
#include "plugins/DC_PlugIn.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PX_PlugIn.h"

namespace {

std::unique_ptr<vandaro::PlugIn> Make(uint8_t kind) {
    switch (kind % 6) {
    case 0:
        return std::make_unique<vandaro::AM_PlugIn>(nullptr);
    case 1:
        return std::make_unique<vandaro::CX_PlugIn>(nullptr);
    case 2:
        return std::make_unique<vandaro::DC_PlugIn>(nullptr);
    case 3:
        return std::make_unique<vandaro::ID_PlugIn>(nullptr);
    case 4:
        return std::make_unique<vandaro::IE_PlugIn>(nullptr);
    default:
        return std::make_unique<vandaro::PX_PlugIn>(nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kind = data[0];
    const uint8_t* entry = data + 1;
    const size_t length = size - 1;

    auto record = Make(kind);
    record->SetPath("/fuzz/module.tpi");
    // Size at bytes 6..9 and time at 10..17 of the value (after the block length).
    if (length >= 20) {
        record->fileSize = entry[6] | entry[7] << 8 | entry[8] << 16 | uint32_t(entry[9]) << 24;
        record->fileTime = 0;
        for (int i = 7; i >= 0; --i) record->fileTime = record->fileTime << 8 | entry[10 + i];
    }
    if (record->TakeCacheEntry(entry, length)) {
        auto written = record->MakeCacheEntry();
        auto again = Make(kind);
        again->SetPath("/fuzz/module.tpi");
        again->fileSize = record->fileSize;
        again->fileTime = record->fileTime;
        if (!again->TakeCacheEntry(written.data(), written.size())) abort();
        if (again->MakeCacheEntry() != written) abort();
    }
    return 0;
}
