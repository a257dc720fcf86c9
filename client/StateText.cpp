// The texts of the client's states, of the exchange causes and of the plug-in result codes, all
// taken from the lists that make their enums (VANDARO_STATE_LIST, VANDARO_CAUSE_LIST,
// TPI_RESULT_LIST), so no value can lack its text.
#include <cstring>

#include "vandaro/Vandaro.h"
#include "vandaro/tpi.h"

extern "C" {

VANDARO_API const char* VANDARO_StateText(int state) {
    switch (state) {
#define VANDARO_STATE_CASE(name, value, text) \
    case value:                               \
        return text;
        VANDARO_STATE_LIST(VANDARO_STATE_CASE)
#undef VANDARO_STATE_CASE
    }
    return "unknown state";
}

VANDARO_API const char* VANDARO_CauseText(int cause) {
    switch (cause) {
#define VANDARO_CAUSE_CASE(name, value, text) \
    case value:                               \
        return text;
        VANDARO_CAUSE_LIST(VANDARO_CAUSE_CASE)
#undef VANDARO_CAUSE_CASE
    }
    return "unknown cause";
}

VANDARO_API const char* VANDARO_PlugInResultText(const char* kind, int code) {
    if (!kind) return "unknown result code";
    // A switch cannot hold the list: the kinds share values. TPI_OK (kind "") serves them all.
    struct Row {
        const char* kind;
        int code;
        const char* text;
    };
    static const Row kRows[] = {
#define TPI_RESULT_ROW(name, value, kindPrefix, text) {kindPrefix, value, text},
        TPI_RESULT_LIST(TPI_RESULT_ROW)
#undef TPI_RESULT_ROW
    };
    static const char* const kKinds[] = {"IDP", "IEP", "AMP", "DCP", "PXP", "CXP"};
    bool known = false;
    for (const char* k : kKinds) known = known || std::strcmp(kind, k) == 0;
    if (!known) return "unknown result code";
    for (const Row& row : kRows) {
        if (row.code != code) continue;
        if (row.kind[0] == '\0' || std::strcmp(row.kind, kind) == 0) return row.text;
    }
    return "unknown result code";
}
}  // extern "C"
