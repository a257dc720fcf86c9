// Modules of the archive, camera, pane and command kinds, for tests. Built with TPI_TEST_TAG
// and one of TPI_TEST_AM, TPI_TEST_DC, TPI_TEST_PX, TPI_TEST_CX (several may be given: one
// module then provides several kinds). TPI_TEST_NO_INVOKE leaves "CXP_InvokeCommand" out.
// Faults of the common entry points come from $TPI_TEST_FAULT_<tag> as in TestCommon.h.
#include <vandaro/tpi.h>

#include <cstring>

#include "TestCommon.h"

// Provides stub plug-ins for up to four kinds in one module, each answering with a fixed table
// that a test can compare with what a host reports. A kind's section pairs a constant info
// structure with a GetPlugInInfo that hands out its address, while its Init, Free, dialog, help
// and error entry points come from one shared macro. The info calls log first, then give the
// requested fault its chance, and write the pointer last, so a faulting call still shows in the
// log. Calls that would open an archive, reach a camera or start a pane just answer -1.
TPI_MODULE_VERSION(2, 1, 0, 0);

// P is pasted into the function names and also turned into text for the log: AMP gives AMP_Init,
// which logs "AMP_Init". The prefix keeps the kinds apart in the log of a module that has several.
// The stage names carry no prefix, so a fault set for "init" applies to the Init of each kind
// built in. Expand this inside extern "C", or the exported names get mangled.
#define TPI_TEST_COMMON(P)                         \
    int P##_Init(const TPI_HostBlock* host) {      \
        tpitest::Log(#P "_Init");                  \
        tpitest::MaybeFault("init");               \
        return 0;                                  \
    }                                              \
    int P##_Free(void) {                           \
        tpitest::Log(#P "_Free");                  \
        tpitest::MaybeFault("free");               \
        return 0;                                  \
    }                                              \
    int P##_ShowPlugInDialog(TPI_HWND parent) {    \
        tpitest::Log(#P "_ShowPlugInDialog");      \
        tpitest::MaybeFault("dialog");             \
        return 0;                                  \
    }                                              \
    int P##_Help(TPI_HWND parent, int32_t topic) { \
        tpitest::Log(#P "_Help");                  \
        tpitest::MaybeFault("help");               \
        return 0;                                  \
    }                                              \
    int P##_ErrorHandler(int32_t* value) { return tpitest::Grade(); }

extern "C" {

#ifdef TPI_TEST_AM
namespace {
// Extension lists are NUL-separated and end with an empty item, so "tar\0tgz\0\0" holds two. The
// second entry's last field is null, which a reader of the table has to cope with.
const TPI_FormatEntry kArchiveFormats[2] = {
    {1, TPI_FORMAT_CODE('Z', 'I', 'P', 0), "Zip archive", "zip", "zip\0\0", "x", 1, 2, "app/zip"},
    {2, TPI_FORMAT_CODE('T', 'A', 'R', 0), "Tape archive", "tar", "tar\0tgz\0\0", "", 3, 4,
     nullptr}};
const TPI_PlugInInfo kArchiveInfo = {3, 0, "Test archive", 0, 2, kArchiveFormats};
}  // namespace
TPI_TEST_COMMON(AMP)
int AMP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    tpitest::Log("AMP_GetPlugInInfo");
    tpitest::MaybeFault("info");
    *info = &kArchiveInfo;
    return 0;
}
// Fails without writing *archive, so no handle originates here and AMP_CloseArchive has nothing to
// release.
int AMP_OpenArchive(const char* path, TPI_HARCHIVE* archive) { return -1; }
int AMP_CloseArchive(TPI_HARCHIVE archive) { return 0; }
int AMP_GetArchiveInfo(TPI_HARCHIVE archive, void* info) { return -1; }
int AMP_FileDecode(TPI_HARCHIVE archive, int32_t index, const char* target) { return -1; }
#endif

#ifdef TPI_TEST_DC
namespace {
const TPI_CameraEntry kCameraEntries[1] = {{1, 0x4d4143, "Test camera", 9}};
const TPI_CameraInfo kCameraInfo = {4, 0, "Test camera", 0, 1, kCameraEntries};
}  // namespace
TPI_TEST_COMMON(DCP)
int DCP_GetPlugInInfo(const TPI_CameraInfo** info) {
    tpitest::Log("DCP_GetPlugInInfo");
    tpitest::MaybeFault("info");
    *info = &kCameraInfo;
    return 0;
}
int DCP_Connect(TPI_HCAMERA* camera) { return -1; }
int DCP_Disconnect(TPI_HCAMERA camera) { return 0; }
int DCP_GetDirInfo(TPI_HCAMERA camera, const char* folder, void** info) { return -1; }
// The free calls ignore their pointer, since the matching get calls fail without handing one out.
int DCP_FreeDirInfo(TPI_HCAMERA camera, void* info) { return 0; }
int DCP_FreeFileInfo(TPI_HCAMERA camera, void* info) { return 0; }
int DCP_GetFileInfo(TPI_HCAMERA camera, const char* name, void** info) { return -1; }
int DCP_GetFile(TPI_HCAMERA camera, const char* name, const char* target) { return -1; }
#endif

#ifdef TPI_TEST_PX
namespace {
// The size field counts itself: 4 + 3 * 4 = 16 bytes. It has to stay first, because the record is
// passed on under another type.
struct PaneRecord {
    uint32_t size;
    uint32_t values[3];
};
const PaneRecord kPane = {sizeof(PaneRecord), {7, 8, 9}};
const TPI_PaneInfo kPaneInfo = {
    5, 0, "Test pane", 0, 0, 42, reinterpret_cast<const TPI_PaneRecord*>(&kPane)};
}  // namespace
TPI_TEST_COMMON(PXP)
int PXP_GetPlugInInfo(const TPI_PaneInfo** info) {
    tpitest::Log("PXP_GetPlugInInfo");
    tpitest::MaybeFault("info");
    *info = &kPaneInfo;
    return 0;
}
int PXP_StartPane(TPI_HWND parent, TPI_HPANE* pane) { return -1; }
#endif

#ifdef TPI_TEST_CX
namespace {
// The entry starts zeroed and strncpy stops one byte short of each field, so even a cut name or
// text stays NUL-terminated.
TPI_CommandEntry MakeCommand(uint32_t id, const char* name) {
    TPI_CommandEntry e{};
    e.commandId = id;
    strncpy(e.commandName, name, sizeof(e.commandName) - 1);
    strncpy(e.commandText, "a test command", sizeof(e.commandText) - 1);
    return e;
}
const TPI_CommandEntry kCommands[2] = {MakeCommand(1, "First"), MakeCommand(2, "Second")};
const TPI_CommandInfo kCommandInfo = {6, 0, "Test command", 0, 2, kCommands};
}  // namespace
TPI_TEST_COMMON(CXP)
int CXP_GetPlugInInfo(const TPI_CommandInfo** info) {
    tpitest::Log("CXP_GetPlugInInfo");
    tpitest::MaybeFault("info");
    *info = &kCommandInfo;
    return 0;
}
#ifndef TPI_TEST_NO_INVOKE
// Succeeds for whatever id it gets, including ones not in kCommands; the log line is its only
// effect.
int CXP_InvokeCommand(uint32_t commandId, TPI_HWND parent, const void* context) {
    tpitest::Log("CXP_InvokeCommand");
    return 0;
}
#endif
#endif

}  // extern "C"
