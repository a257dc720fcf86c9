/*
 * Fills the open record with a picture's bytes, mapped by Open or lent through Borrow, each
 * starting from Reset.
 */
#include "plugins/PictureFile.h"

namespace vandaro {

PictureFile::PictureFile() { Reset(); }

void PictureFile::Reset() {
    mapping_.Close();
    name_.clear();
    record_ = TPI_OpenRecord{};
    record_.name = name_.c_str();
    record_.available = &PictureFile::Available;
    // Available gets this pointer back as its context, so the object must stay in place while the
    // record is used.
    record_.context = this;
}

bool PictureFile::Open(const char* path) {
    Reset();
    if (!mapping_.Open(path)) return false;
    if (mapping_.size() > UINT32_MAX) {
        mapping_.Close();
        return false;
    }
    name_ = path;
    record_.flags = TPI_OPEN_NAME_FLAG;
    // Taken again because the assignment may have moved the string's buffer.
    record_.name = name_.c_str();
    record_.data = mapping_.data();
    record_.size = static_cast<uint32_t>(mapping_.size());
    return true;
}

void PictureFile::Borrow(const uint8_t* data, uint32_t size) {
    Reset();
    record_.data = data;
    record_.size = data ? size : 0;
}

// Everything is mapped or lent at once: a request is available when it fits.
int PictureFile::Available(void* context, uint32_t count, uint32_t* available) {
    auto* self = static_cast<PictureFile*>(context);
    // Asking 100 bytes of an 80-byte picture answers 0 and leaves *available untouched.
    if (count > self->record_.size) return 0;
    if (available) *available = self->record_.size;
    return 1;
}

}  // namespace vandaro
