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
 *
 * The public interface is this header with State.h, Host.h and Progress.h, and the plug-in
 * headers tpi*.h for modules. The other VANDARO_ functions libvandaro.so exports (the
 * conversion, the filter table and the plug-in records of the source tree's client/HostTools.h)
 * serve the project's command-line host, are not installed and may change with it.
 */
#ifndef VANDARO_VANDARO_H
#define VANDARO_VANDARO_H

#include <atomic>
#include <cstdint>

#include "vandaro/Host.h"
#include "vandaro/Progress.h"
#include "vandaro/State.h"

extern "C" {
/* The text of a plug-in result code of vandaro/tpi.h (TPI_RESULT_LIST), which depends on the
 * plug-in kind because the kinds number their codes apart: kind is the kind's three-letter
 * prefix ("IDP", "IEP", "AMP", "DCP", "PXP" or "CXP"). A static text valid for the life of the
 * process; "unknown result code" for a code the kind does not define (or a null or unknown
 * kind), TPI_OK gives its text for every kind. */
VANDARO_API const char* VANDARO_PlugInResultText(const char* kind, int code);
}

/* How AlbumAddImage and AlbumAddImages scale a picture to the album size (AlbumSetScaling).
 * Figures from bench/album/run.sh: twelve camera photos of 1.7 to 6.3 megapixels into a
 * 1024 x 768 box at quality 85, each album picture against an exact Lanczos-3 reduction of the
 * fully decoded photo (mean absolute difference per sample / SSIM of the luma; the reference
 * itself through the encoder, the floor, gives 1.97 / 0.9831, vipsthumbnail 2.00 / 0.9827),
 * and the time of one process converting all twelve against djpeg -scale M/8 | cjpeg at the
 * smallest M/8 that covers the box (1.00; vipsthumbnail on one thread takes about 2):
 *   VANDARO_SCALING_SPECIFIED  the decoder reduces to the smallest scale that covers the box
 *       (a JPEG at M/8 of its size) and the area average does the rest, sharpened when the
 *       picture is over three times the box: 2.25 / 0.9748, the worst photo 4.09 / 0.940
 *       (fine sand); 0.9 to 1.2 times djpeg | cjpeg.
 *   VANDARO_SCALING_FAITHFUL  the decoder is asked for 1.5 times the box, so it leaves a
 *       reduction of 1.5 to 2, and a Lanczos-3 reduction that keeps the picture in place (on
 *       up to four threads) does the rest: 1.99 / 0.9826, no photo more than 0.01 from
 *       vipsthumbnail's; 1.1 to 1.3 times djpeg | cjpeg, about a fifth more time than the
 *       specified road, and a few MiB more memory (below 40 MiB for these photos).
 * The default is VANDARO_SCALING_FAITHFUL: for a fifth more time it takes away nine tenths of
 * the specified road's distance from the floor, and the worst photo's error by 30 percent,
 * while staying faster than the thumbnailers it matches. Hosts that convert many pictures
 * where time matters more than faithfulness choose the specified road. */
enum VANDARO_Scaling : int32_t {
    VANDARO_SCALING_SPECIFIED = 0,
    VANDARO_SCALING_FAITHFUL = 1,
};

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
struct ClientParts;
}  // namespace vandaro

class VANDARO_API Vandaro {
public:
    /* clientId and agent are cut to 63 characters and must not be null: clientId is sent as the
     * login's "langid" and the album's "clientid", agent as the album's "agent". module is the
     * host's module handle (may be null). The last three texts start the process-wide plug-in
     * manager, and only the first client whose start-up succeeds uses them (later clients
     * ignore them); any of them may be null:
     *   defaultModuleFolder  the folder that holds the default module ("" or null: look for the
     *                        module by name in the plug-in folders);
     *   plugInFolder         an extra folder scanned for decoders; when given (even ""), the
     *                        default module serves only as what the scan did not find in it
     *                        (normally the encoder); when null, the plug-in folders are scanned
     *                        for decoders and encoders, or, with a defaultModuleFolder, only the
     *                        default module is described;
     *   defaultModuleName    the default module's file name ("ide_standard.tpi" when null); it
     *                        must be described and load, or the client is unusable.
     * GetStatus() tells whether construction worked: VANDARO_OK, or VANDARO_ERR_PLUGINS for an
     * unusable object (which still answers the getters, SetDebug, AlbumSetImageSize,
     * AlbumSetImageQuality and IsSupportedImage). */
    Vandaro(const char* clientId, const char* agent, void* module, const char* defaultModuleFolder,
            const char* plugInFolder, const char* defaultModuleName);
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
    /* What the login and upload workers do when their connect is refused (nothing listens at
     * the port) or the host cannot be reached: non-zero (after construction and Reset) waits
     * out the time-out all the same, as for a service that is still starting, ending in
     * VANDARO_LOGIN_TIMEOUT or VANDARO_UPLOAD_TIMEOUT; 0 ends in that status at once. Either
     * way GetExchangeCause() tells VANDARO_CAUSE_REFUSED or VANDARO_CAUSE_UNREACHABLE. Takes
     * effect at the next Login or Upload. */
    void SetRefusedConnectWait(int wait);

    /* The getters check nothing, change nothing and may be called in any state, also on an
     * unusable object and while a worker runs. A worker writes its result fields before its
     * final status, so a figure of a worker is meaningful once GetStatus() shows that status
     * (VANDARO_LOGIN_OK, VANDARO_UPLOAD_OK, ...); before, it is 0 or empty (after construction
     * or Reset) or left from an earlier run. A returned text is the object's own buffer, not
     * a copy: valid while the object lives; its contents change when a worker, Reset or an
     * assignment writes the field. */

    /* The state of a running worker or the result of the last operation (VANDARO_StateText
     * gives its text). Safe to poll from the host's thread while a worker runs. */
    VANDARO_State GetStatus() const;
    /* The message the service sent with a refused login (VANDARO_LOGIN_FAILURE, _TMP, _UPG),
     * at most 255 characters; empty when it sent none. */
    const char* GetLoginResponse() const;
    /* The service's largest number of files per album, from an accepted login. */
    int UploadGetMaxFiles() const;
    /* The service's largest picture width in pixels, from an accepted login; also the default
     * width of album pictures. */
    int UploadGetMaxWidth() const;
    /* The service's largest picture height in pixels, from an accepted login; also the default
     * height of album pictures. */
    int UploadGetMaxHeight() const;
    /* The JPEG quality the service asks for, from an accepted login; also the default quality
     * of album pictures. */
    int UploadGetImageQuality() const;
    /* The service's album lifetime figure, from an accepted login, passed on as received. */
    int UploadGetExpiry() const;
    /* Bytes of the album body, set by AlbumClose; 0 before and after Reset. */
    unsigned long GetUploadSize() const;
    /* Percent of the album body sent by the upload worker, 0 to 100; safe to poll while the
     * upload runs. */
    int GetUploadProgress() const;
    /* The message the service sent with a refused upload (VANDARO_UPLOAD_FAILURE), at most 255
     * characters; empty when it sent none. */
    const char* GetUploadFailureMesg() const;
    /* The expiry figure of the stored album, from the upload reply (VANDARO_UPLOAD_OK), passed
     * on as received. */
    int GetAlbumExpiry() const;
    /* The key of the stored album, at most 32 characters, from the upload reply. */
    const char* GetAlbumKey() const;
    /* The address at which the stored album can be viewed, from the upload reply. */
    const char* GetAlbumURL() const;
    /* Why the last login or upload ended as it did (VANDARO_CauseText gives its text):
     * VANDARO_CAUSE_NONE when Login or Upload starts and while nothing went wrong, so also
     * after a reply the service sent (an accepted, refused or "VDRTMP" login, a stored or
     * refused album); else what the connection met. The worker sets it before its final
     * status, except that a refused or unreachable connect is told as soon as it is seen,
     * while the status still says VANDARO_LOGIN_CONNECTING or VANDARO_UPLOAD_CONNECTING: the
     * worker itself waits out its time-out then (a service may be starting) unless the host
     * said not to (SetRefusedConnectWait). A name that does not resolve ends the worker at once
     * (VANDARO_LOGIN_FAILURE or VANDARO_UPLOAD_FAILURE with VANDARO_CAUSE_NO_SUCH_HOST or
     * VANDARO_CAUSE_LOOKUP_FAILED). Safe to poll while a worker runs. */
    VANDARO_Cause GetExchangeCause() const;
    /* Bytes of the album body the running or last upload has handed to the connection: 0 when
     * Upload starts, GetUploadSize() once the whole body went. A service keeps only complete
     * bodies, so an upload that ended with less cannot have been stored. Safe to poll. */
    unsigned long GetUploadSent() const;

    /* Starts the login worker: 1; 0 on an unusable object, while an earlier login worker still
     * runs, or when no thread could be started (status VANDARO_LOGIN_FAILURE). timeoutSeconds
     * bounds the whole exchange, the connect and the reply line together: the worker ends
     * within that time (and a second at most for its ending) whatever the peer does, also one
     * that sends a byte a second; VANDARO_LOGIN_TIMEOUT then, with VANDARO_CAUSE_CONNECT_TIMEOUT
     * or VANDARO_CAUSE_REPLY_TIMEOUT telling which part ran out. Each byte of the reply line
     * still waits at most 10 seconds. 0 or less means "no limit" for the connect wait (the
     * 15-second send and the 10 seconds a byte stay); LoginAbort still stops the worker. */
    int Login(const char* host, const char* path, int port, int timeoutSeconds);
    /* 1 when a running login was stopped; 0 when none ran or the forced stop failed. Asks the
     * worker to stop and waits for it up to the login time-out (1 second when that is 0 or
     * less), then stops it by force: shuts its socket down so its pending call returns, and
     * joins it (status VANDARO_LOGIN_TERMINATED). No thread is ever cancelled. */
    int LoginAbort();

    /* The album operations append parts to the album body in the order of the calls. Unless a
     * sentence here says otherwise, each needs an open album (opened, not yet closed) and
     * answers 1 with status VANDARO_OK; 0 with VANDARO_ALBUM_NOT_OPEN when the album is not
     * open, or with VANDARO_ERR_FILE when the body could not be written (the parts written so
     * far stay, and the album stays open). Texts must not be null unless a sentence says so.
     * AlbumOpen makes the album's temporary folder and body file: 1; 0 with status unchanged
     * on an unusable object or when an album is open or closed already; 0 with
     * VANDARO_ERR_FILE when the folder or body file could not be made. AlbumSetImageSize (both
     * at least 1) and AlbumSetImageQuality (0 to 100) set what AlbumAddImage converts to, need
     * no album and answer 0, changing nothing, for other values. AlbumAddFile appends the file
     * at path and, when addDescription is non-zero, a description: description when not null
     * or empty, else the picture's entry in the "descript.ion" file of its folder, else its
     * file name. AlbumEMail appends each of its six texts that is neither null nor empty.
     * AlbumClose ends the body and records its size (GetUploadSize); the closed album can be
     * uploaded and no longer changed until Reset. */
    int AlbumOpen();
    int AlbumSetImageSize(int width, int height);
    int AlbumSetStyle(const char* style);
    int AlbumSetTitle(const char* title);
    int AlbumSetComment(const char* comment);
    int AlbumSetUserid(const char* idType, const char* idValue);
    int AlbumSetImageQuality(int quality);
    /* The road of the album pictures converted from now on (VANDARO_Scaling above): 1; 0,
     * changing nothing, for another value. Needs no album; leaves the status alone. */
    int AlbumSetScaling(int scaling);
    int AlbumAddFile(const char* path, const char* description, int addDescription);
    int AlbumEMail(const char* fromEmail, const char* fromName, const char* toEmail,
                   const char* toName, const char* subject, const char* message);
    int AlbumClose();
    /* Converts a picture into an album JPEG and appends it as a "file" part, then, when
     * addDescription is non-zero, a "desc" part (the given description, else the picture
     * folder's "descript.ion" entry, else the file name; with addDescription 0 the description
     * is not used and may be null). The picture is fitted into the album's picture size
     * (AlbumSetImageSize, or the login's limits) on the road AlbumSetScaling chose (the decoder
     * plug-ins asked for that size, or for 1.5 times it on the faithful road) and is never
     * enlarged. The standard module already turns a picture upright from its EXIF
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
     * called on the calling thread only, first with 0 before any picture is started;
     * answering 0 stops the batch: pictures already
     * appended stay, no further picture is converted or appended, those left get
     * VANDARO_ERR_STOPPED, and no converted file of theirs stays in the album's folder. At most
     * twice threads converted pictures wait to be appended at any time. Answers 1 when every
     * picture was appended, else 0 (GetStatus() then tells the first failure in list order);
     * with the album not open every status is VANDARO_ALBUM_NOT_OPEN. A null list or a
     * negative count answers 0 with VANDARO_ERR_ARGUMENT and changes nothing else. */
    int AlbumAddImages(VANDARO_AlbumPicture* pictures, int count, int threads,
                       ProgressCallback progress, void* progressData);
    /* 1 when a decoder plug-in accepts the file and decodes its first page, so that
     * AlbumAddImage can convert it; 0 for a folder, a missing file, a file no decoder takes and
     * a picture whose page cannot be decoded (a file cut short inside its picture data). The
     * page is decoded into a small box (a JPEG at an eighth of its size). Needs no open album
     * or login; leaves the status alone. */
    int IsSupportedImage(const char* path);

    /* Starts the upload worker for a closed album: 1; 0 when the album is not closed or an
     * earlier upload worker still runs. timeoutSeconds bounds the connect wait and the wait for
     * the reply; 0 or less means no limit (UploadAbort still stops the worker). The body goes
     * in chunks of 4096 bytes with the chunk pause (UploadSetChunkPause) after each. */
    int Upload(int timeoutSeconds);
    /* The pause after each 4096-byte chunk of the album body, in microseconds: 50000 (50 ms,
     * at most 81,920 bytes a second, leaving the host's line free) after construction and
     * Reset; 0 sends the body as fast as the connection takes it. Needs no album; takes effect
     * at the next Upload. 1 done; 0 (nothing changed) for a negative value. */
    int UploadSetChunkPause(int microseconds);
    /* As LoginAbort, for the upload worker: waits up to the upload time-out (1 second when
     * that is 0 or less), then stops it by force (status VANDARO_UPLOAD_TERMINATED). */
    int UploadAbort();

private:
    // The class's own private operations; the other helpers of the implementation are members of
    // vandaro::ClientParts (client/ClientParts.h), which sees these fields.
    friend struct vandaro::ClientParts;
    void Init();
    void CleanUp();
    int InitPlugInManager(const char* folderText, const char* pluginFolderText,
                          const char* defaultName);
    // Worker bodies: run on the worker's thread; worker.Stop() goes to their TcpConnection.
    static int LoginThread(Vandaro* self, vandaro::Worker& worker);
    static int UploadThread(Vandaro* self, vandaro::Worker& worker);

    int BlobOpen();
    int BlobOutputString(const char* name, const char* value);
    int BlobOutputData(const char* name, const void* data, unsigned long length);
    int BlobOutputFile(const char* name, const char* path);
    int BlobEnd();

    int AlbumAddString(const char* name, const char* value);
    int AlbumAddData(const char* name, const void* data, unsigned long length);
    int AlbumAddDesc(const char* path, const char* description);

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
    int32_t albumScaling;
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
    std::atomic<int32_t> exchangeCause;
    std::atomic<uint32_t> uploadSent;
    std::atomic<int32_t> chunkPauseMicroseconds;  // read by the workers as they start
    std::atomic<int32_t> refusedConnectWait;
};

#endif
