// What the frame's pictures and the modules' codecs share wherever they are linked: the texts of
// the result codes, the copying of fixed text fields and the base picture.
#include <cstring>

#include "modules/frame/Frame.h"

namespace vandaro::frame {

const char* ResultText(int code) {
    switch (code) {
    case kOk:
        return "no error";
#define VANDARO_FRAME_RESULT_TEXT(name, value, text) \
    case name:                                       \
        return text;
        VANDARO_FRAME_RESULTS(VANDARO_FRAME_RESULT_TEXT)
#undef VANDARO_FRAME_RESULT_TEXT
    default:
        return nullptr;
    }
}

void CopyText(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

int ErrorText(int32_t code, char* text, int32_t size) {
    const char* message = ResultText(code);
    if (!message || !text || size <= 0) return kBadArgument;
    CopyText(text, static_cast<size_t>(size), message);
    return kOk;
}

int Picture::PageSize(int page, int32_t* width, int32_t* height) {
    if (page != 0) return kNoPage;
    *width = width_;
    *height = height_;
    return kOk;
}

}  // namespace vandaro::frame
