// The open record a decoder is given for one picture: its name and its bytes, mapped from a
// file or lent by the caller. Enough for choosing a decoder; the image model builds its own
// sources on the same record.
#ifndef VANDARO_PLUGINS_PICTUREFILE_H
#define VANDARO_PLUGINS_PICTUREFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileMapping.h"
#include "vandaro/tpi.h"

namespace vandaro {

class PictureFile {
public:
    PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Maps the file at path (at most 4 GiB - 1 bytes, the open record's size field) and
    // names the record after it. Answers false, leaving an empty record, when it cannot.
    bool Open(const char* path);
    // Lends bytes without a name (the caller keeps them alive while the record is used).
    void Borrow(const uint8_t* data, uint32_t size);

    const TPI_OpenRecord& record() const { return record_; }
    // Whether the picture has a name (the record's name flag).
    bool named() const { return (record_.flags & TPI_OPEN_NAME_FLAG) != 0; }
    const std::string& name() const { return name_; }

private:
    void Reset();
    static int Available(void* context, uint32_t count, uint32_t* available);

    MappedFile mapping_;
    std::string name_;
    TPI_OpenRecord record_{};
};

}  // namespace vandaro

#endif
