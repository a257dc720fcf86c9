// The cheap first look of the camera RAW decoder: which container the first bytes name, before
// LibRaw is asked. Everything that is not one of these containers (JPEG, PNG, plain text,
// headerless sensor dumps recognised by file size alone) is refused here at once.
#ifndef VANDARO_MODULES_CAMRAW_RAWSIGNATURE_H
#define VANDARO_MODULES_CAMRAW_RAWSIGNATURE_H

#include <cstddef>
#include <cstdint>

namespace vandaro::camraw {

enum class RawContainer {
    None,
    Tiff,      // TIFF structure: DNG, CR2, NEF, ARW, PEF, SRW, ... (or a plain TIFF)
    Orf,       // Olympus "IIRO" / "IIRS" / "MMOR"
    Rw2,       // Panasonic "IIU\0"
    Cr3,       // ISO base media file of brand "crx "
    Raf,       // "FUJIFILM"
    Crw,       // Canon CIFF "HEAPCCDR"
    Mrw,       // Minolta "\0MRM"
    X3f,       // Sigma "FOVb"
    Iiq,       // Phase One "IIII"
};

RawContainer SniffRawContainer(const uint8_t* data, size_t size);

// For a TIFF structure: true when IFD0 marks a camera RAW by itself (a DNGVersion tag, or the
// "CR" mark of Canon's CR2 after the header). Reads only within [data, data + size).
bool TiffNamesRaw(const uint8_t* data, size_t size);

}  // namespace vandaro::camraw

#endif
