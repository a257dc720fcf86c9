/*
 * Runs the two exchanges with the album service, login and upload, and turns their ends into words
 * for the user. The client works in the background while FollowWorker polls its status, draws
 * progress and aborts it when the user stops or the outcome is already known. LogIn and SendAlbum
 * wrap this in a retry loop with growing pauses, each with its own rule for what may be tried
 * again. The caller gets an ExchangeResult and has to look at stopped before status, since a
 * stopped exchange carries no words of its own. The bandwidth helpers turn the user's rate into
 * the client's pause between chunks.
 */
#include "tools/vandaro/ServiceExchange.h"

#include <vandaro/Vandaro.h>

#include <chrono>
#include <climits>
#include <thread>

#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ProgressBars.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

// Also the longest a stop request waits before the loops here notice it, apart from the time the
// calls themselves take.
constexpr int kPollMs = 20;
constexpr int kChunkBytes = 4096;  // the library's chunk of the album body
constexpr int kFirstRetryPauseMs = 500;
constexpr int kLongestRetryPauseMs = 8000;

bool IsOneOf(int value, std::initializer_list<int> values) {
    for (int v : values)
        if (v == value) return true;
    return false;
}

// Sleeps ms, or less when the user asks to stop; false then.
bool PauseUnlessStopped(int ms) {
    // Sleeps in steps of kPollMs so that a stop cuts a long pause short: 500 ms are 25 steps, each
    // with its own test.
    for (int waited = 0; waited < ms; waited += kPollMs) {
        if (StopRequested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return !StopRequested();
}

// Polls while the status is one of running. stop() is called once when the user asks to stop
// (result.stopped) or when known(status, cause) says the end is already known; tick() on
// every poll. Answers the final status and the cause that made it known (else the last one).
template <typename Stop, typename Tick>
ExchangeResult FollowWorker(Vandaro& client, std::initializer_list<int> running,
                            bool (*known)(int status, int cause), Stop stop, Tick tick) {
    ExchangeResult result;
    bool asked = false;
    int knownCause = VANDARO_CAUSE_NONE;
    for (;;) {
        const int status = client.GetStatus();
        const int cause = client.GetExchangeCause();
        // Runs before the end is tested, so the final state is shown once more before the loop is
        // left.
        tick();
        if (!IsOneOf(status, running)) {
            result.status = status;
            // An abort can change the cause the client reports, so the one seen before the abort
            // is preferred.
            result.cause = knownCause != VANDARO_CAUSE_NONE ? knownCause : cause;
            return result;
        }
        // asked keeps stop() to a single call; afterwards the loop only waits for the worker to
        // leave its running states. Returning earlier would let the caller start a new try while
        // the old worker still runs.
        if (!asked && (StopRequested() || known(status, cause))) {
            asked = true;
            result.stopped = StopRequested();
            if (!result.stopped) knownCause = cause;
            stop();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// The login's end is never known before the worker ends: a refused connect ends it at once
// (SetRefusedConnectWait).
bool LoginEndKnown(int, int) { return false; }

// The upload's is when the service hung up while its answer is awaited after the whole body:
// the worker would wait out its time-out for an answer that cannot come.
bool UploadEndKnown(int status, int cause) {
    return status == VANDARO_UPLOAD_WAITING &&
           IsOneOf(cause, {VANDARO_CAUSE_CLOSED, VANDARO_CAUSE_RESET});
}

// Rounds to tenths with integers: 500 gives "0.5 s", 1250 gives 13 tenths and so "1.3 s".
std::string Seconds(int ms) {
    const int tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

// Puts the cause first, as it says more than the status; a cause without a case here falls back to
// the status words. SendAlbum passes an empty host, which gives the general wording for the
// address.
std::string ExchangeWords(int status, int cause, const std::string& host, int port) {
    const std::string where =
        host.empty() ? "the service's upload address" : Visible(host) + ":" + std::to_string(port);
    switch (cause) {
    case VANDARO_CAUSE_NO_SUCH_HOST:
        return "no such host: " + Visible(host);
    case VANDARO_CAUSE_LOOKUP_FAILED:
        return "the host name " + Visible(host) + " could not be looked up";
    case VANDARO_CAUSE_REFUSED:
        return "nothing listening at " + where;
    case VANDARO_CAUSE_UNREACHABLE:
        return where + " cannot be reached";
    case VANDARO_CAUSE_CONNECT_TIMEOUT:
        return "the service is not answering in time (no connection)";
    case VANDARO_CAUSE_SEND_TIMEOUT:
        return "the service is not answering in time (it takes nothing)";
    case VANDARO_CAUSE_REPLY_TIMEOUT:
        return "the service is not answering in time";
    case VANDARO_CAUSE_CLOSED:
    case VANDARO_CAUSE_RESET:
        return "the service closed the connection";
    case VANDARO_CAUSE_BAD_REPLY:
        return "the service did not answer as an album service";
    default:
        return StatusWords(status);
    }
}

// Accepts "off" or digits with one optional suffix, in steps of 1000, from 1000 to 1000000000
// bytes a second. "500k" gives 500 * 1000 = 500000. On false *bytesPerSecond is left as it was.
bool ParseBandwidth(const std::string& text, int64_t* bytesPerSecond, std::string* error) {
    if (text == "off") {
        *bytesPerSecond = 0;
        return true;
    }
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string suffix = text.substr(digits);
    int64_t unit = suffix.empty()                   ? 1
                   : suffix == "k" || suffix == "K" ? 1000
                   : suffix == "M"                  ? 1000000
                   : suffix == "G"                  ? 1000000000
                                                    : 0;
    const int64_t kHighest = 1000000000;
    int64_t value = 0;
    // At most 10 digits keep the sum below far inside int64_t, and a unit of 0 marks an unknown
    // suffix; both are settled before the division by unit.
    bool fits = digits > 0 && digits <= 10 && unit > 0;
    for (size_t i = 0; fits && i < digits; ++i) value = value * 10 + (text[i] - '0');
    // Compared by division, so the product is only formed when it is within the limit: "2G" fails
    // as 2 > 1.
    if (fits && value > kHighest / unit) fits = false;
    if (!fits || value * unit < 1000) {
        *error = "--bwlimit " + text +
                 ": give off or a rate of 1k to 1G bytes a second (such as 500k or 2M)";
        return false;
    }
    *bytesPerSecond = value * unit;
    return true;
}

// Microseconds to wait per chunk so that chunks go out no faster than the rate, rounded up to stay
// below it: 500000 bytes a second give 4096000000 / 500000 = 8192. The time the sending itself
// takes comes on top.
int ChunkPauseFor(int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0) return 0;
    const int64_t pause = (int64_t{kChunkBytes} * 1000000 + bytesPerSecond - 1) / bytesPerSecond;
    return pause > INT_MAX ? INT_MAX : static_cast<int>(pause);
}

// The pause before retry number attempt, counted from 1: 500, 1000, 2000, 4000, then 8000 for
// every later one. The loop ends at the longest pause, so a high attempt cannot overflow.
int RetryPauseMs(int attempt) {
    int64_t pause = kFirstRetryPauseMs;
    for (int i = 1; i < attempt && pause < kLongestRetryPauseMs; ++i) pause *= 2;
    return static_cast<int>(pause < kLongestRetryPauseMs ? pause : kLongestRetryPauseMs);
}

// Logs in, trying again only on VANDARO_LOGIN_TMP; any other failure is final at once. retries
// counts the tries after the first, so 3 allows four logins.
ExchangeResult LogIn(Vandaro& client, const std::string& host, const std::string& path, int port,
                     int timeoutSeconds, int retries) {
    client.SetRefusedConnectWait(0);
    for (int attempt = 0;; ++attempt) {
        if (!client.Login(host.c_str(), path.c_str(), port, timeoutSeconds)) {
            ExchangeResult result;
            result.status = client.GetStatus();
            result.words = std::string("the login did not start: ") + StatusWords(result.status);
            return result;
        }
        ExchangeResult result = FollowWorker(
            client, {VANDARO_LOGIN_CONNECTING, VANDARO_LOGIN_CONNECTED}, LoginEndKnown,
            [&] { client.LoginAbort(); }, [] {});
        if (result.stopped || result.status == VANDARO_LOGIN_OK) return result;
        result.words = ExchangeWords(result.status, result.cause, host, port);
        // The service's own text is added only when no connection cause explains the failure.
        if (result.cause == VANDARO_CAUSE_NONE && *client.GetLoginResponse())
            result.words += ": " + Visible(client.GetLoginResponse());
        if (result.status != VANDARO_LOGIN_TMP || attempt >= retries) return result;
        const int pause = RetryPauseMs(attempt + 1);
        ShowProgress("login: " + result.words + "; retry " + std::to_string(attempt + 1) + " of " +
                     std::to_string(retries) + " in " + Seconds(pause));
        EndProgress();
        // A stop during the pause is marked here, as the finished try ended without one.
        if (!PauseUnlessStopped(pause)) {
            result.stopped = true;
            return result;
        }
    }
}

// Uploads the closed album, trying again only when the connection was lost before the whole body
// was out. Once all bytes are sent the service may already have the album, and a second try could
// publish it twice.
ExchangeResult SendAlbum(Vandaro& client, int timeoutSeconds, int retries, int64_t bytesPerSecond) {
    client.UploadSetChunkPause(ChunkPauseFor(bytesPerSecond));
    client.SetRefusedConnectWait(0);
    for (int attempt = 0;; ++attempt) {
        if (!client.Upload(timeoutSeconds)) {
            ExchangeResult result;
            result.status = client.GetStatus();
            result.words = std::string("the upload did not start: ") + StatusWords(result.status);
            return result;
        }
        // Made anew for each try, as a retry sends the album from its start again.
        UploadProgress progress(client.GetUploadSize(), bytesPerSecond);
        ExchangeResult result = FollowWorker(
            client,
            {VANDARO_UPLOAD_CONNECTING, VANDARO_UPLOAD_CONNECTED, VANDARO_UPLOAD_SENDING,
             VANDARO_UPLOAD_WAITING},
            UploadEndKnown, [&] { client.UploadAbort(); },
            [&] {
                // The library's percentage keeps the last try's until this one sends a chunk.
                const uint64_t sent = client.GetUploadSent(), size = client.GetUploadSize();
                // The division rounds down, so 100 appears only when every byte is out: 999 of
                // 1000 bytes show 99. An empty album shows 100 instead of dividing by zero.
                progress.Show(size ? static_cast<int>(sent * 100 / size) : 100, sent);
            });
        progress.Finish();
        if (result.stopped || result.status == VANDARO_UPLOAD_OK) return result;
        result.words = ExchangeWords(result.status, result.cause, "", 0);
        if (result.cause == VANDARO_CAUSE_NONE && *client.GetUploadFailureMesg())
            result.words += ": " + Visible(client.GetUploadFailureMesg());
        // Read before the next Upload call, while the count still belongs to the try that failed.
        const bool whole = client.GetUploadSent() >= client.GetUploadSize();
        const bool transient = IsOneOf(
            result.cause, {VANDARO_CAUSE_REFUSED, VANDARO_CAUSE_RESET, VANDARO_CAUSE_CLOSED});
        if (whole && transient)
            result.words += " after the whole album was sent; it is not sent again";
        if (whole || !transient || attempt >= retries) return result;
        const int pause = RetryPauseMs(attempt + 1);
        ShowProgress("upload: " + result.words + " (" + Bytes(client.GetUploadSent()) + " of " +
                     Bytes(client.GetUploadSize()) + " sent); retry " +
                     std::to_string(attempt + 1) + " of " + std::to_string(retries) + " in " +
                     Seconds(pause));
        EndProgress();
        if (!PauseUnlessStopped(pause)) {
            result.stopped = true;
            return result;
        }
    }
}

}  // namespace vandaro::cli
