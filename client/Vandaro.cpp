// The client object: its fields and their initial values, construction, destruction, Reset,
// assignment, the getters and the debug switch.
//
// Decisions where the object's rules leave room:
// - Reset keeps the two construction texts and the module handle, so a reset client still
//   logs in with its "langid" and writes its "clientid" and "agent" parts.
// - Assignment copies the other client's settings and results but no ownership: this client's
//   workers are stopped and its album deleted first, and afterwards it has no worker, no body
//   file, no temporary folder and no album (not closed, size 0, no pictures), so two objects
//   never close one socket, join one thread or delete one file. Assign only from a client
//   whose workers have ended (its results are written by them).
// - Finished workers are released (joined and deleted) by the next Login or Upload, by
//   LoginAbort and UploadAbort, Reset, assignment and the destructor.
#include "vandaro/Vandaro.h"
#include "client/ClientParts.h"

#include "client/AlbumPicture.h"
#include "client/Exchange.h"
#include "client/Text.h"
#include "client/TraceLines.h"
#include "client/Worker.h"
#include "platform/File.h"
#include "platform/Socket.h"
#include "platform/Trace.h"
#include "plugins/PlugIn.h"

namespace {

// The version the service and the start-up trace line know; the shared object's ABI version
// (its SONAME) is the major of the CMake project version and moves on its own.
constexpr const char kLibraryVersion[] = "1.3.7";

// Set by the first constructor whose plug-in manager start-up succeeds, never cleared. Clients
// are constructed on one thread.
int32_t pluginManagerStarted = 0;

void ReleaseWorker(vandaro::Worker*& worker) {
    delete worker;  // joins
    worker = nullptr;
}

}  // namespace

Vandaro::Vandaro(const char* clientIdText, const char* agentText, void* moduleHandle,
                 const char* defaultModuleFolder, const char* plugInFolder,
                 const char* defaultModuleName) {
    vandaro::SocketsStartup();
    loginThread = nullptr;
    uploadThread = nullptr;
    bodyFile = vandaro::kInvalidFile;
    Init();
    vandaro::CopyText(clientId, clientIdText);
    vandaro::CopyText(agent, agentText);
    module = moduleHandle;
    if (!pluginManagerStarted) {
        if (!InitPlugInManager(defaultModuleFolder, plugInFolder, defaultModuleName)) {
            status = VANDARO_ERR_PLUGINS;
            return;
        }
        pluginManagerStarted = 1;
    }
    status = VANDARO_OK;
    initialised = 1;
    // The one trace line formatted whatever the debug switch says.
    vandaro::Trace(vandaro::trace::kInit, kLibraryVersion, __DATE__, __TIME__);
}

Vandaro::~Vandaro() {
    vandaro::ClientParts::StopWorkers(*this);
    vandaro::SocketsCleanup();
    CleanUp();
}

Vandaro& Vandaro::operator=(const Vandaro& other) {
    if (this == &other) return *this;
    vandaro::ClientParts::StopWorkers(*this);
    CleanUp();
    Init();

    vandaro::CopyText(loginHost, other.loginHost);
    vandaro::CopyText(loginPath, other.loginPath);
    loginPort = other.loginPort;
    loginTimeout = other.loginTimeout;
    vandaro::CopyText(loginResponse, other.loginResponse);
    loginAbort = other.loginAbort.load();
    vandaro::CopyText(uploadHost, other.uploadHost);
    vandaro::CopyText(uploadPath, other.uploadPath);
    maxFiles = other.maxFiles;
    maxWidth = other.maxWidth;
    maxHeight = other.maxHeight;
    imageQuality = other.imageQuality;
    expiry = other.expiry;
    uploadPort = other.uploadPort;
    uploadTimeout = other.uploadTimeout;
    uploadProgress = other.uploadProgress.load();
    uploadAbort = other.uploadAbort.load();
    vandaro::CopyText(uploadFailureMesg, other.uploadFailureMesg);
    albumExpiry = other.albumExpiry;
    vandaro::CopyText(albumKey, other.albumKey);
    vandaro::CopyText(albumURL, other.albumURL);
    albumImageWidth = other.albumImageWidth;
    albumImageHeight = other.albumImageHeight;
    albumImageQuality = other.albumImageQuality;
    albumScaling = other.albumScaling;
    status = other.status.load();
    vandaro::CopyText(clientId, other.clientId);
    vandaro::CopyText(agent, other.agent);
    module = other.module;
    initialised = other.initialised;
    debug = other.debug.load();
    exchangeCause = other.exchangeCause.load();
    uploadSent = other.uploadSent.load();
    chunkPauseMicroseconds = other.chunkPauseMicroseconds.load();
    refusedConnectWait = other.refusedConnectWait.load();
    return *this;
}

int Vandaro::Reset() {
    if (!initialised) return 0;
    vandaro::ClientParts::StopWorkers(*this);
    CleanUp();
    char keptClientId[sizeof clientId];
    char keptAgent[sizeof agent];
    vandaro::CopyText(keptClientId, clientId);
    vandaro::CopyText(keptAgent, agent);
    void* keptModule = module;
    Init();
    vandaro::CopyText(clientId, keptClientId);
    vandaro::CopyText(agent, keptAgent);
    module = keptModule;
    initialised = 1;
    status = VANDARO_OK;
    return 1;
}

void Vandaro::SetRefusedConnectWait(int wait) { refusedConnectWait = wait != 0; }

void Vandaro::SetDebug(int on) {
    debug = on != 0;
    vandaro::SetPlugInTrace(on != 0);  // the plug-in manager's trace lines follow it
}

// Every field to its initial value. Only sets values: callers have released the workers and
// files the fields named.
void Vandaro::Init() {
    loginHost[0] = '\0';
    loginPath[0] = '\0';
    loginPort = 80;
    loginTimeout = 30;
    loginThreadId = 0;
    loginThread = nullptr;
    loginResponse[0] = '\0';
    loginAbort = 0;
    uploadHost[0] = '\0';
    uploadPath[0] = '\0';
    maxFiles = 0;
    maxWidth = 0;
    maxHeight = 0;
    imageQuality = 0;
    expiry = 0;
    uploadPort = 0;
    uploadTimeout = 0;
    uploadThreadId = 0;
    uploadThread = nullptr;
    uploadSize = 0;
    uploadProgress = 0;
    uploadAbort = 0;
    uploadFailureMesg[0] = '\0';
    albumExpiry = 0;
    albumKey[0] = '\0';
    albumURL[0] = '\0';
    albumImageWidth = 0;
    albumImageHeight = 0;
    pictureCount = 0;
    albumImageQuality = 0;
    albumScaling = vandaro::kAlbumDefaultScaling;
    status = VANDARO_OK;
    clientId[0] = '\0';
    agent[0] = '\0';
    bodyFile = vandaro::kInvalidFile;
    bodyPath[0] = '\0';
    boundary[0] = '\0';
    tempFolder[0] = '\0';
    module = nullptr;
    initialised = 0;
    albumClosed = 0;
    debug = 0;
    exchangeCause = VANDARO_CAUSE_NONE;
    uploadSent = 0;
    chunkPauseMicroseconds = vandaro::kDefaultChunkPauseMicroseconds;
    refusedConnectWait = 1;
}

// Releases the album's files; failures are ignored. Leaves bodyPath and tempFolder as they are.
void Vandaro::CleanUp() {
    if (bodyFile != vandaro::kInvalidFile) {
        vandaro::CloseFile(bodyFile);
        bodyFile = vandaro::kInvalidFile;
    }
    if (bodyPath[0]) vandaro::DeleteFile(bodyPath);
    if (tempFolder[0]) vandaro::RemoveEmptyFolder(tempFolder);
}

void vandaro::ClientParts::StopWorkers(Vandaro& c) {
    if (c.loginThread) c.LoginAbort();
    if (c.uploadThread) c.UploadAbort();
    ReleaseWorker(c.loginThread);
    ReleaseWorker(c.uploadThread);
}

VANDARO_State Vandaro::GetStatus() const { return static_cast<VANDARO_State>(status.load()); }
const char* Vandaro::GetLoginResponse() const { return loginResponse; }
int Vandaro::UploadGetMaxFiles() const { return maxFiles; }
int Vandaro::UploadGetMaxWidth() const { return maxWidth; }
int Vandaro::UploadGetMaxHeight() const { return maxHeight; }
int Vandaro::UploadGetImageQuality() const { return imageQuality; }
int Vandaro::UploadGetExpiry() const { return expiry; }
unsigned long Vandaro::GetUploadSize() const { return uploadSize; }
int Vandaro::GetUploadProgress() const { return uploadProgress.load(); }
const char* Vandaro::GetUploadFailureMesg() const { return uploadFailureMesg; }
int Vandaro::GetAlbumExpiry() const { return albumExpiry; }
const char* Vandaro::GetAlbumKey() const { return albumKey; }
const char* Vandaro::GetAlbumURL() const { return albumURL; }
VANDARO_Cause Vandaro::GetExchangeCause() const {
    return static_cast<VANDARO_Cause>(exchangeCause.load());
}
unsigned long Vandaro::GetUploadSent() const { return uploadSent.load(); }
