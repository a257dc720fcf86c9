// Album bodies as the service reads them: the multipart reader and the album builder (no
// disk), fed in two pieces split at a point chosen by the first byte, and the album record
// decoder over the same bytes, with the pages and ZIP names of a record that decodes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/AlbumStore.h"
#include "service/UploadReceiver.h"
#include "service/View.h"
#include "service/ZipStream.h"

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
        // A decoded record's pages (the album's and each picture's viewer) carry no
        // bidirectional control from the record.
        std::string pages = vandaro::service::RenderAlbumPage(album);
        for (int n = 1; n <= static_cast<int>(album.files.size()); ++n)
            pages += vandaro::service::RenderPicturePage(album, n);
        for (size_t at = pages.find('\xE2'); at != std::string::npos;
             at = pages.find('\xE2', at + 1)) {
            if (at + 2 >= pages.size()) break;
            unsigned char b1 = static_cast<unsigned char>(pages[at + 1]);
            unsigned char b2 = static_cast<unsigned char>(pages[at + 2]);
            if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) ||
                (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
                __builtin_trap();
        }
        vandaro::service::ZipEntryNames(album);
    }
    return 0;
}
