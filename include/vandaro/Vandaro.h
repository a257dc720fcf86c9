/* Vandaro: publishes photos to an on-line album service.
 *
 * A host makes one Vandaro object per publishing job and calls every operation from one
 * thread. Login and Upload run on worker threads of their own; the host follows them by
 * polling GetStatus and GetUploadProgress and stops them with LoginAbort and UploadAbort.
 * Operations answer 1 for success and 0 for failure and leave the reason in GetStatus(),
 * except where a comment below says otherwise. No operation throws.
 *
 *     Vandaro client("en", "MyPhotoApp 2.0", nullptr, nullptr, nullptr, nullptr);
 *     client.Login("albums.example.net", "/login", 80, 30);
 *     while (client.GetStatus() == VANDARO_LOGIN_CONNECTING ||
 *            client.GetStatus() == VANDARO_LOGIN_CONNECTED) sleep_a_little();
 *     client.AlbumOpen();
 *     client.AlbumSetTitle("Summer");
 *     client.AlbumAddImage("/photos/beach.jpg", nullptr, 1, 0, 0, nullptr, nullptr);
 *     client.AlbumClose();
 *     client.Upload(60);   // then poll until VANDARO_UPLOAD_OK, read GetAlbumURL()
 */
#ifndef VANDARO_VANDARO_H
#define VANDARO_VANDARO_H

#include <atomic>
#include <cstdint>

#include "vandaro/Host.h"

/* The client's one status value: the progress of a worker and the result of the host's last
 * operation; whoever writes last wins. */
enum VANDARO_State : int32_t {
    VANDARO_OK = 0,
    VANDARO_LOGIN_CONNECTING = 1,   /* login worker started and connecting */
    VANDARO_LOGIN_CONNECTED = 2,    /* connected; request sent, reply awaited */
    VANDARO_LOGIN_OK = 3,           /* login accepted; limits and upload target stored */
    VANDARO_LOGIN_TIMEOUT = 4,      /* no connection within the time-out */
    VANDARO_LOGIN_FAILURE = 5,      /* request not sent, no or unknown reply, or "VDRERR" */
    VANDARO_LOGIN_TMP = 6,          /* "VDRTMP" reply */
    VANDARO_LOGIN_UPG = 7,          /* "VDRUPG" reply */
    VANDARO_LOGIN_ABORTED = 8,      /* login aborted */
    VANDARO_LOGIN_TERMINATED = 9,   /* the worker did not stop in time and was stopped by force */
    VANDARO_UPLOAD_CONNECTING = 10, /* upload worker started and connecting */
    VANDARO_UPLOAD_CONNECTED = 11,  /* connected; request head being sent */
    VANDARO_UPLOAD_SENDING = 12,    /* head sent; body being sent */
    VANDARO_UPLOAD_WAITING = 13,    /* body sent; reply awaited */
    VANDARO_UPLOAD_OK = 14,         /* album stored; expiry, key and address read */
    VANDARO_UPLOAD_TIMEOUT = 15,    /* no connection, a chunk not taken, or no reply in time */
    VANDARO_UPLOAD_FAILURE = 16,    /* head not accepted, or a "VDRERR" reply */
    VANDARO_UPLOAD_BADREPLY = 17,   /* a "VDRURL" reply that does not parse */
    VANDARO_UPLOAD_ABORTED = 18,    /* upload aborted */
    VANDARO_UPLOAD_TERMINATED = 19, /* the worker did not stop in time and was stopped by force */
    VANDARO_ALBUM_NOT_OPEN = 20,    /* refused because the album is not open */
    VANDARO_ERR_PLUGINS = -1,       /* the plug-in manager did not start; the object is unusable */
    VANDARO_ERR_IMAGE = -2,         /* the picture could not be opened, decoded or scaled */
    VANDARO_ERR_ENCODE = -3,        /* the encoder plug-in failed */
    VANDARO_ERR_FILE = -4,          /* a temporary folder or the album body failed */
    VANDARO_ERR_STOPPED = -5        /* a picture of a batch not converted: the host stopped it */
};

/* Progress and cancel hook: non-zero to go on, zero to stop. */
typedef int (*ProgressCallback)(void* data, int done, int total);

/* One picture of AlbumAddImages: the arguments of one AlbumAddImage call, and its result. */
struct VANDARO_AlbumPicture {
    const char* path;
    const char* description;
    int addDescription;
    int rotation;
    int autoLevels;
    VANDARO_State status; /* OUT: what AlbumAddImage would have left in GetStatus() */
};

namespace vandaro {
class Worker;
class TcpConnection;
}

class VANDARO_API Vandaro {
public:
    /* clientId and agent are cut to 63 characters and must not be null. module is the host's
     * module handle (may be null). The three texts configure the plug-in manager in the first
     * client of the process: a folder of the default module, a plug-in folder, and the default
     * module's file name ("ide_standard.tpi" when null). GetStatus() tells whether it worked. */
    Vandaro(const char* clientId, const char* agent, void* module, const char* plugInText1,
            const char* plugInText2, const char* plugInText3);
    /* Stops the workers (asking first, then by force), deletes the album's files. */
    ~Vandaro();
    /* Copies the other client's settings and results (status, texts, limits, upload target,
     * album results and picture settings) after stopping this client's workers and deleting
     * its album. Workers, sockets and album files are never shared: the copy has no running
     * worker and no album of its own. */
    Vandaro& operator=(const Vandaro& other);
    Vandaro(const Vandaro&) = delete;

    /* Back to the initial state from any state: 1, or 0 (nothing done) on an unusable object.
     * The two construction texts and the module handle are kept. Tracing is off afterwards. */
    int Reset();
    /* Non-zero turns trace lines on. */
    void SetDebug(int debug);

    VANDARO_State GetStatus();
    const char* GetLoginResponse();   /* message of a refused login */
    int UploadGetMaxFiles();
    int UploadGetMaxWidth();
    int UploadGetMaxHeight();
    int UploadGetImageQuality();
    int UploadGetExpiry();
    unsigned long GetUploadSize();    /* bytes of the closed album body */
    int GetUploadProgress();          /* percent of the body sent, 0 to 100 */
    const char* GetUploadFailureMesg();
    int GetAlbumExpiry();
    const char* GetAlbumKey();
    const char* GetAlbumURL();

    /* Starts the login worker: 1; 0 on an unusable object, while an earlier login worker still
     * runs, or when no thread could be started (status VANDARO_LOGIN_FAILURE). A timeoutSeconds
     * of 0 or less means "no limit" for the connect wait; LoginAbort still stops the worker. */
    int Login(const char* host, const char* path, int port, int timeoutSeconds);
    /* 1 when a running login was stopped; 0 when none ran or the forced stop failed. Asks the
     * worker to stop and waits for it up to the login time-out (1 second when that is 0 or
     * less), then stops it by force: shuts its socket down so its pending call returns, and
     * joins it (status VANDARO_LOGIN_TERMINATED). No thread is ever cancelled. */
    int LoginAbort();

    int AlbumOpen();
    int AlbumSetImageSize(int width, int height);
    int AlbumSetStyle(const char* style);
    int AlbumSetTitle(const char* title);
    int AlbumSetComment(const char* comment);
    int AlbumSetUserid(const char* idType, const char* idValue);
    int AlbumSetImageQuality(int quality);
    int AlbumAddFile(const char* path, const char* description, int addDescription);
    int AlbumEMail(const char* fromEmail, const char* fromName, const char* toEmail,
                   const char* toName, const char* subject, const char* message);
    int AlbumClose();
    /* Converts a picture into an album JPEG and appends it as a "file" part, then, when
     * addDescription is non-zero, a "desc" part (the given description, else the picture
     * folder's "descript.ion" entry, else the file name; with addDescription 0 the description
     * is not used and may be null). The picture is decoded through the decoder plug-ins at the
     * size that fits the album's picture size (AlbumSetImageSize, or the login's limits) and is
     * never enlarged. The standard module already turns a picture upright from its EXIF
     * orientation (IDP_IsAutoRotated answers 0 then); rotation turns the upright picture further
     * clockwise by 90, 180 or 270 degrees (-90, -180 and -270 count as 270, 180 and 90; any
     * other value as 0), and the box is swapped for quarter turns so that the turned picture
     * fits the album size. autoLevels non-zero stretches the levels (0.5 percent of the pixels
     * become black and white). A picture the turn or the levels cannot take (a bit depth they do
     * not handle, a picture of one flat colour) is added without that step. The picture takes
     * the album's next number ("%04d.jpg" in the album's folder) once it is decoded, also when
     * its encoding then fails, so the numbers of an album's files may have gaps.
     * progress (may be null) sees one run from 0 to 2 x N: the pixel-format conversion for the
     * encoder as (done, 2 x N), then the encoder's reports as (N + done, 2 x N); only the second
     * half when no conversion is needed; decoding reports nothing. Answering 0 stops the work.
     * Status: VANDARO_OK; VANDARO_ALBUM_NOT_OPEN (nothing done); VANDARO_ERR_IMAGE (the file
     * cannot be opened or decoded; the album is unchanged and no number is used);
     * VANDARO_ERR_ENCODE (no JPEG encoder, the encoder failed, or progress stopped it);
     * VANDARO_ERR_FILE (the album body could not take the picture or its description). */
    int AlbumAddImage(const char* path, const char* description, int addDescription, int rotation,
                      int autoLevels, ProgressCallback progress, void* progressData);
    /* Converts count pictures on up to threads threads (0 or less: the machine's hardware
     * threads; at most 64) and appends them in list order, with the same album body bytes as
     * AlbumAddImage called for each in turn (numbers, descriptions and the gaps after failures
     * included). Writes every picture's status (what AlbumAddImage would have left in
     * GetStatus()); a picture that fails does not stop the others. progress sees one run from
     * 0 to count x 1000 (each picture 1000, of which its conversion has done a share) and is
     * called on the calling thread only; answering 0 stops the batch: pictures already
     * appended stay, no further picture is converted or appended, those left get
     * VANDARO_ERR_STOPPED, and no converted file of theirs stays in the album's folder. At most
     * twice threads converted pictures wait to be appended at any time. Answers 1 when every
     * picture was appended, else 0 (GetStatus() then tells the first failure in list order);
     * with the album not open every status is VANDARO_ALBUM_NOT_OPEN. */
    int AlbumAddImages(VANDARO_AlbumPicture* pictures, int count, int threads,
                       ProgressCallback progress, void* progressData);
    /* 1 when a decoder plug-in accepts the file; 0 for a folder, a missing file or a file no
     * decoder takes. Needs no open album or login; leaves the status alone. */
    int IsSupportedImage(const char* path);

    /* Starts the upload worker for a closed album: 1; 0 when the album is not closed or an
     * earlier upload worker still runs. timeoutSeconds bounds the connect wait and the wait for
     * the reply; 0 or less means no limit (UploadAbort still stops the worker). */
    int Upload(int timeoutSeconds);
    int UploadAbort();

private:
    void Init();
    void CleanUp();
    int InitPlugInManager(const char* folderText, const char* pluginFolderText,
                          const char* defaultName);
    void StopWorkers();
    // Worker bodies: run on the worker's thread; worker.Stop() goes to their TcpConnection.
    static int LoginThread(Vandaro* self, vandaro::Worker& worker);
    static int UploadThread(Vandaro* self, vandaro::Worker& worker);
    int StopWorker(vandaro::Worker*& worker, std::atomic<int32_t>& abortFlag, int timeout,
                   VANDARO_State aborted, VANDARO_State terminated);

    int BlobOpen();
    int BlobOutputString(const char* name, const char* value);
    int BlobOutputData(const char* name, const void* data, unsigned long length);
    int BlobOutputFile(const char* name, const char* path);
    int BlobEnd();

    int AlbumAddString(const char* name, const char* value);
    int AlbumAddData(const char* name, const void* data, unsigned long length);
    int AlbumAddDesc(const char* path, const char* description);
    // The output path of album picture number (the temporary folder's "%04d.jpg"); 0 when it
    // does not fit.
    int AlbumPicturePath(int32_t number, char* path, unsigned long size) const;
    // Appends a converted album picture: its "file" part, then deletes it, then its "desc"
    // part when asked; sets status and answers as AlbumAddImage's last steps.
    int AlbumAppendPicture(const char* outputPath, const char* path, const char* description,
                           int addDescription);
    bool AlbumIsOpen() const;

    char loginHost[256];
    char loginPath[256];
    int32_t loginPort;
    int32_t loginTimeout;
    uint32_t loginThreadId;
    vandaro::Worker* loginThread;
    char loginResponse[256];
    std::atomic<int32_t> loginAbort;
    char uploadHost[256];
    char uploadPath[256];
    int32_t maxFiles;
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t imageQuality;
    int32_t expiry;
    int32_t uploadPort;
    int32_t uploadTimeout;
    uint32_t uploadThreadId;
    vandaro::Worker* uploadThread;
    uint32_t uploadSize;
    std::atomic<int32_t> uploadProgress;
    std::atomic<int32_t> uploadAbort;
    char uploadFailureMesg[256];
    int32_t albumExpiry;
    char albumKey[33];
    char albumURL[256];
    int32_t albumImageWidth;
    int32_t albumImageHeight;
    int32_t pictureCount;
    int32_t albumImageQuality;
    std::atomic<int32_t> status;
    char clientId[64];
    char agent[64];
    int bodyFile;
    char bodyPath[261];
    char boundary[256];
    char tempFolder[260];
    void* module;
    int32_t initialised;
    int32_t albumClosed;
    std::atomic<int32_t> debug;
};

#endif
