// Album bodies as the service reads them: the multipart reader and the album builder (no
// disk), fed in two pieces split at a point chosen by the first byte, and the album record
// decoder over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/AlbumStore.h"
#include "service/UploadReceiver.h"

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
    vandaro::service::DecodeAlbumRecord(std::string_view(text, length), &album);
    return 0;
}
