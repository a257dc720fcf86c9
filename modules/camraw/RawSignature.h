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
    Tiff,  // TIFF structure: DNG, CR2, NEF, ARW, PEF, SRW, ... (or a plain TIFF)
    Orf,   // Olympus "IIRO" / "IIRS" / "MMOR"
    Rw2,   // Panasonic "IIU\0"
    Cr3,   // ISO base media file of brand "crx "
    Raf,   // "FUJIFILM"
    Crw,   // Canon CIFF "HEAPCCDR"
    Mrw,   // Minolta "\0MRM"
    X3f,   // Sigma "FOVb"
    Iiq,   // Phase One "IIII"
};

RawContainer SniffRawContainer(const uint8_t* data, size_t size);

// What IFD0 of a TIFF structure says about the file. Reads only within [data, data + size).
struct TiffMarks {
    bool raw = false;   // a camera RAW by its own word: a DNGVersion tag, or Canon's "CR" mark
    bool make = false;  // a Make tag: every maker's TIFF-based RAW carries one (a scan may too)
    // IFD0 is a whole picture of its own in a plain colour model (grey, RGB, palette, CMYK,
    // YCbCr, Lab) and the file has no sub-IFDs: a TIFF as editors, scanners and cameras' TIFF
    // modes write it, never a RAW (whose sensor data is a CFA directory, in IFD0 or a sub-IFD).
    bool plainPicture = false;
};
TiffMarks ReadTiffMarks(const uint8_t* data, size_t size);

// Whether LibRaw is to be asked at all: the bytes are one of the containers, and a TIFF
// structure calls itself a RAW or names a maker without holding a plain picture in IFD0. A TIFF
// that does neither is a plain TIFF, refused before LibRaw's heuristics (which take a maker's
// 16-bit grey TIFF for a mosaic) are run on it. Needs no library: the module asks it before it
// opens its codec object.
bool MayBeRaw(const uint8_t* data, size_t size);

}  // namespace vandaro::camraw

#endif
