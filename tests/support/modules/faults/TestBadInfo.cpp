// A module of all six kinds whose descriptions are broken in the way $TPI_TEST_INFO says, for
// the tests of copying what a module answers about itself:
//   good      sound descriptions
//   count     a count of 0x7fffffff over one entry (panes: a pane record claiming that size)
//   info      the description itself lies in memory no one may read
//   list      the description is readable, its entries (panes: its pane record) are not
//   text      decoder: an extension list, archive: a MIME text that runs on into unreadable
//             memory (the other kinds are sound)
//   edge      every text ends with its NUL on the last byte before unreadable memory (sound)
//   metadata  decoder: the supported-metadata table lies in unreadable memory
// Every entry point appends "<tag> <entry>" to $TPI_TEST_LOG as in TestCommon.h.
#include <sys/mman.h>
#include <unistd.h>
#include <vandaro/tpi.h>

#include <cstring>

#include "TestCommon.h"

TPI_MODULE_VERSION(1, 0, 0, 3);

namespace {

bool Mode(const char* mode) {
    const char* m = getenv("TPI_TEST_INFO");
    return m && strcmp(m, mode) == 0;
}

// Two pages: the first readable, the second never readable (kept reserved, so no later
// mapping takes its place).
char* Readable() {
    static char* pages = [] {
        const long page = sysconf(_SC_PAGESIZE);
        void* p =
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return static_cast<char*>(nullptr);
        mprotect(static_cast<char*>(p) + page, page, PROT_NONE);
        return static_cast<char*>(p);
    }();
    return pages;
}
char* Unreadable() { return Readable() + sysconf(_SC_PAGESIZE); }

// bytes placed so that they end exactly where the readable page ends.
const char* AtPageEnd(const char* bytes, size_t size) {
    char* at = Unreadable() - size;
    memcpy(at, bytes, size);
    return at;
}

template <class Info>
const Info* Answer(const Info* sound) {
    return Mode("info") ? reinterpret_cast<const Info*>(Unreadable()) : sound;
}

template <class Entry>
const Entry* Entries(const Entry* sound) {
    return Mode("list") ? reinterpret_cast<const Entry*>(Unreadable()) : sound;
}

int32_t Count(int32_t sound) { return Mode("count") ? 0x7fffffff : sound; }

void FillName(char (&name)[40], const char* text) {
    memset(name, 0, sizeof name);
    strncpy(name, text, sizeof name - 1);
}

}  // namespace

#define TPI_TEST_COMMON(P)               \
    int P##_Init(const TPI_HostBlock*) { \
        tpitest::Log(#P "_Init");        \
        return 0;                        \
    }                                    \
    int P##_Free(void) { return 0; }     \
    int P##_ErrorHandler(int32_t*) { return tpitest::Grade(); }

extern "C" {

// Decoder.
TPI_TEST_COMMON(IDP)
int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    tpitest::Log("IDP_GetPlugInInfo");
    static TPI_FormatEntry format;
    static TPI_PlugInInfo sound;
    format = TPI_FormatEntry{
        1, TPI_FORMAT_CODE('B', 'A', 'D', 0), "Bad", "bad", "bad\0\0", "", 0, 0, "image/x-bad"};
    if (Mode("text")) format.extensions = AtPageEnd("bad\0run", 7);  // no closing empty text
    if (Mode("edge")) {
        format.extensions = AtPageEnd("bad\0edge\0\0", 10);
        format.mimeText = nullptr;
    }
    sound = TPI_PlugInInfo{1, 0, {}, 0, Count(1), Entries(&format)};
    FillName(sound.name, "Bad-info decoder");
    *info = Answer(&sound);
    return 0;
}
int IDP_GetSupportedMetadata(uint32_t, uint32_t* count, const TPI_MetadataEntry** table) {
    static const TPI_MetadataEntry entries[1] = {{{1, 2, 3, 4}}};
    *count = 1;
    *table = Mode("metadata") ? reinterpret_cast<const TPI_MetadataEntry*>(Unreadable()) : entries;
    return 0;
}
int IDP_OpenImage(const TPI_OpenRecord*, TPI_HIMAGE*) { return -1; }
int IDP_CloseImage(TPI_HIMAGE) { return 0; }
int IDP_GetImageInfo(TPI_HIMAGE, TPI_ImageInfo*) { return -1; }
int IDP_GetPageInfo(TPI_HIMAGE, int32_t, TPI_PageInfo*) { return -1; }
int IDP_PageDecode(TPI_HIMAGE, const TPI_DecodeParams*, TPI_DecodeResult*) { return -1; }

// Encoder.
TPI_TEST_COMMON(IEP)
int IEP_GetPlugInInfo(const TPI_EncoderInfo** info) {
    tpitest::Log("IEP_GetPlugInInfo");
    static TPI_EncoderFormatEntry format;
    static TPI_EncoderInfo sound;
    format = TPI_EncoderFormatEntry{};
    format.formatCode = TPI_FORMAT_CODE('B', 'A', 'D', 0);
    sound = TPI_EncoderInfo{1, 0, {}, 0, Count(1), Entries(&format)};
    FillName(sound.name, "Bad-info encoder");
    *info = Answer(&sound);
    return 0;
}
int IEP_GetValidPixelFormats(uint32_t, const TPI_EncodeParams*, int32_t* count, int32_t*) {
    *count = 0;
    return 0;
}
int IEP_ImageEncode(const TPI_EncodeTarget*, const TPI_EncodeParams*, const TPI_EncodeOptions*,
                    const TPI_EncodeImage*, const TPI_EncodeCallback*) {
    return -1;
}

// Archive.
TPI_TEST_COMMON(AMP)
int AMP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    tpitest::Log("AMP_GetPlugInInfo");
    static TPI_FormatEntry format;
    static TPI_PlugInInfo sound;
    format = TPI_FormatEntry{
        1,          TPI_FORMAT_CODE('B', 'A', 'R', 0), "Bad archive", "bar", "bar\0\0", "", 0, 0,
        "app/x-bad"};
    if (Mode("text")) format.mimeText = AtPageEnd("app/x-runs-on", 13);  // no NUL
    if (Mode("edge")) format.mimeText = AtPageEnd("app/x-edge", 11);
    sound = TPI_PlugInInfo{1, 0, {}, 0, Count(1), Entries(&format)};
    FillName(sound.name, "Bad-info archive");
    *info = Answer(&sound);
    return 0;
}
int AMP_OpenArchive(const char*, TPI_HARCHIVE*) { return -1; }
int AMP_CloseArchive(TPI_HARCHIVE) { return 0; }
int AMP_GetArchiveInfo(TPI_HARCHIVE, void*) { return -1; }
int AMP_FileDecode(TPI_HARCHIVE, int32_t, const char*) { return -1; }

// Camera.
TPI_TEST_COMMON(DCP)
int DCP_GetPlugInInfo(const TPI_CameraInfo** info) {
    tpitest::Log("DCP_GetPlugInInfo");
    static TPI_CameraEntry entry;
    static TPI_CameraInfo sound;
    entry = TPI_CameraEntry{};
    entry.entryCode = 0x444142;
    sound = TPI_CameraInfo{1, 0, {}, 0, Count(1), Entries(&entry)};
    FillName(sound.name, "Bad-info camera");
    *info = Answer(&sound);
    return 0;
}
int DCP_Connect(TPI_HCAMERA*) { return -1; }
int DCP_Disconnect(TPI_HCAMERA) { return 0; }
int DCP_GetDirInfo(TPI_HCAMERA, const char*, void**) { return -1; }
int DCP_FreeDirInfo(TPI_HCAMERA, void*) { return 0; }
int DCP_FreeFileInfo(TPI_HCAMERA, void*) { return 0; }
int DCP_GetFileInfo(TPI_HCAMERA, const char*, void**) { return -1; }
int DCP_GetFile(TPI_HCAMERA, const char*, const char*) { return -1; }

// Pane.
TPI_TEST_COMMON(PXP)
int PXP_GetPlugInInfo(const TPI_PaneInfo** info) {
    tpitest::Log("PXP_GetPlugInInfo");
    static TPI_PaneRecord record;
    static TPI_PaneInfo sound;
    record.size = Mode("count") ? 0x7fffffff : sizeof record;
    sound = TPI_PaneInfo{
        1,
        0,
        {},
        0,
        0,
        7,
        Mode("list") ? reinterpret_cast<const TPI_PaneRecord*>(Unreadable()) : &record};
    FillName(sound.name, "Bad-info pane");
    *info = Answer(&sound);
    return 0;
}
int PXP_StartPane(TPI_HWND, TPI_HPANE*) { return -1; }

// Command.
TPI_TEST_COMMON(CXP)
int CXP_GetPlugInInfo(const TPI_CommandInfo** info) {
    tpitest::Log("CXP_GetPlugInInfo");
    static TPI_CommandEntry entry;
    static TPI_CommandInfo sound;
    entry = TPI_CommandEntry{};
    entry.commandId = 1;
    sound = TPI_CommandInfo{1, 0, {}, 0, Count(1), Entries(&entry)};
    FillName(sound.name, "Bad-info command");
    *info = Answer(&sound);
    return 0;
}
int CXP_InvokeCommand(uint32_t, TPI_HWND, const void*) { return 0; }

}  // extern "C"
