// Album bodies as the service reads them: the multipart reader and the album builder (no
// disk), fed in two pieces split at a point chosen by the first byte, and the album record
// decoder over the same bytes, with the page of a record that decodes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/AlbumStore.h"
#include "service/UploadReceiver.h"
#include "service/View.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    size_t split = length == 0 ? 0 : data[0] % (length + 1);
    vandaro::service::Config config;
    config.maxFiles = 4;
    config.maxPart = 4096;
    config.maxField = 1024;
    vandaro::service::AlbumBuilder builder(config, nullptr);
    vandaro::service::MultipartReader reader("--B", &builder);
    if (reader.Feed(text, split)) reader.Feed(text + split, length - split);
    if (builder.album().files.size() > 4) __builtin_trap();
    vandaro::service::Album album;
    if (vandaro::service::DecodeAlbumRecord(std::string_view(text, length), &album)) {
        // A decoded record's page carries no bidirectional control from the record.
        std::string page = vandaro::service::RenderAlbumPage(album);
        for (size_t at = page.find('\xE2'); at != std::string::npos; at = page.find('\xE2', at + 1)) {
            if (at + 2 >= page.size()) break;
            unsigned char b1 = static_cast<unsigned char>(page[at + 1]);
            unsigned char b2 = static_cast<unsigned char>(page[at + 2]);
            if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
                __builtin_trap();
        }
    }
    return 0;
}
