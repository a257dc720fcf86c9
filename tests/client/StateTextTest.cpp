// The texts of the client's states, of the exchange causes and of the plug-in result codes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vandaro/Vandaro.h"
#include "vandaro/tpi.h"

namespace {

// Checks three lookups that turn a number into a text: the client's states, the exchange causes
// and the plug-in result codes. The list-driven tests expand the library's own X-macro lists, so
// an entry added to a list is checked here without a change to the test. The table-driven tests
// hold fixed inputs beside their expected texts and cover the values outside the lists, where each
// lookup must answer with its fallback text.
TEST(StateText, EveryStateHasAText) {
    std::set<std::string> texts;
    int states = 0;
// Expanded once for each entry of the list. The set drops duplicates while the counter does not,
// so two states with one text leave the set smaller than the count.
#define VANDARO_STATE_CHECK(name, value, text)                       \
    EXPECT_STREQ(VANDARO_StateText(name), text) << #name;            \
    EXPECT_STRNE(VANDARO_StateText(name), "unknown state") << #name; \
    texts.insert(VANDARO_StateText(name));                           \
    ++states;
    VANDARO_STATE_LIST(VANDARO_STATE_CHECK)
#undef VANDARO_STATE_CHECK
    EXPECT_EQ(texts.size(), static_cast<size_t>(states)) << "two states share a text";
}

TEST(CauseText, EveryCauseHasItsOwnTextAndOthersAreUnknown) {
    std::set<std::string> texts;
    int causes = 0;
#define VANDARO_CAUSE_CHECK(name, value, text)            \
    EXPECT_STREQ(VANDARO_CauseText(name), text) << #name; \
    texts.insert(VANDARO_CauseText(name));                \
    ++causes;
    VANDARO_CAUSE_LIST(VANDARO_CAUSE_CHECK)
#undef VANDARO_CAUSE_CHECK
    EXPECT_EQ(texts.size(), static_cast<size_t>(causes)) << "two causes share a text";
    EXPECT_EQ(texts.count("unknown cause"), 0u);
    // The count serves as the first value past the end. That works while the causes are numbered
    // from 0 without a gap; with causes 0, 1 and 3 the count 3 would be a known cause.
    for (int other : {-1, causes, 1000}) EXPECT_STREQ(VANDARO_CauseText(other), "unknown cause");
}

// Numbers on both sides of the known range are tried, up to the two ends of a 32-bit int, so a
// lookup that used the value as an unchecked index would show up here.
TEST(StateText, KnownValuesAndOthers) {
    struct Case {
        int state;
        const char* text;
    } cases[] = {
        {0, "nothing running; the last operation succeeded"},
        {VANDARO_ALBUM_NOT_OPEN, "refused because the album is not open"},
        {-5, "a picture of a batch not converted: the host stopped it"},
        {21, "unknown state"},
        {-6, "refused: a list is missing or a count is negative"},
        {-7, "unknown state"},
        {0x7fffffff, "unknown state"},
        {static_cast<int>(0x80000000u), "unknown state"},
    };
    for (const Case& c : cases) EXPECT_STREQ(VANDARO_StateText(c.state), c.text) << c.state;
}

// The kind is matched first, exactly and with its case, and only then the code. That is why code 0
// is a success for IDP and unknown for XYZ.
TEST(PlugInResultText, TheKindDecidesWhatACodeMeans) {
    struct Case {
        const char* kind;
        int code;
        const char* text;
    } cases[] = {
        {"IDP", TPI_OK, "success"},
        {"CXP", 0, "success"},
        // -7 is three different things.
        {"IDP", -7, "decoder: the file is quarantined; not asked"},
        {"AMP", -7, "archive: the entry point does not exist"},
        {"DCP", -7, "camera: disabled, not loadable, or it faulted"},
        {"IEP", TPI_IEP_ERR_FAILED, "encoder: disabled, not loadable, or it faulted"},
        {"PXP", TPI_PXP_ERR_NO_ENTRY, "pane: the entry point does not exist"},
        {"CXP", TPI_CXP_ERR_FAILED, "command: disabled, not loadable, or it faulted"},
        {"IDP", TPI_IDP_ERR_NO_PICTURE, "decoder: IDP_PageDecode delivered nothing"},
        // A code of another kind, a plug-in's own code, an unknown or empty kind.
        {"IEP", TPI_IDP_ERR_QUARANTINED, "unknown result code"},
        {"IDP", -100, "unknown result code"},
        {"XYZ", 0, "unknown result code"},
        {"", 0, "unknown result code"},
        {nullptr, 0, "unknown result code"},
        {"idp", -7, "unknown result code"},
    };
    // A null kind is replaced before it is streamed, since a standard stream must not be given a
    // null char pointer.
    for (const Case& c : cases)
        EXPECT_STREQ(VANDARO_PlugInResultText(c.kind, c.code), c.text)
            << (c.kind ? c.kind : "(null)") << " " << c.code;
}

}  // namespace
