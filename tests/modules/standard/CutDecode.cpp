/*
 * Loads one decoder through the plug-in manager, then decodes pictures whose file shrinks between
 * open and decode. Callers must check loaded() before DecodeCut, which uses the decoder pointer
 * unchecked. The resident memory helper answers 0 when the figures cannot be read.
 */
#include "tests/modules/standard/CutDecode.h"

#include <unistd.h>

#include <cstdio>

#include "plugins/PictureFile.h"

namespace vandaro::test {

CutDecoder::CutDecoder(const char* module) {
    manager_.Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
    manager_.AddFolder(LibDir());
    if (manager_.AddModule(kKindDecoder, module) != 1) return;
    auto* decoder = static_cast<ID_PlugIn*>(manager_.decoderTable[0]);
    if (decoder->Load() == kLoadOk) decoder_ = decoder;
}

int CutDecoder::DecodeCut(const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ / "picture";
    WriteFile(path, bytes);
    PictureFile file;
    if (!file.Open(path.c_str())) return 1;
    TPI_HIMAGE picture = nullptr;
    if (decoder_->OpenImage(file.record(), &picture) != 0) return 2;
    const long page = sysconf(_SC_PAGESIZE);
    // Cuts at a page boundary: 100000 bytes with 4096-byte pages leave 32768. Files under three
    // pages become empty.
    if (truncate(path.c_str(), static_cast<off_t>(bytes.size() / 3 / page * page)) != 0) return 3;
    TPI_DecodeParams params{};
    TPI_DecodeResult result{};
    const int rc = decoder_->PageDecode(picture, &params, &result);
    if (result.dib) TPI_GlobalFree(result.dib);
    decoder_->CloseImage(picture);
    return rc;
}

long ResidentKilobytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace vandaro::test
