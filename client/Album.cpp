// Album operations: open an album (its temporary folder and body file), append its fields,
// files, descriptions and e-mail parts in the order of the calls, and close it.
//
// Operations that need an open album answer 0 with VANDARO_ALBUM_NOT_OPEN when it is not, 0
// with VANDARO_ERR_FILE when a write to the body fails (the parts written so far stay; the album
// stays open), and 1 with VANDARO_OK on success.
#include <cstring>
#include <string>

#include "client/AlbumBody.h"
#include "client/AlbumPaths.h"
#include "client/ClientParts.h"
#include "client/DescriptionFile.h"
#include "client/TraceLines.h"
#include "platform/File.h"
#include "platform/Trace.h"
#include "vandaro/Vandaro.h"

namespace {

// Descriptions are cut to this many characters.
constexpr size_t kMaxDescriptionText = 4096;

}  // namespace

bool vandaro::ClientParts::AlbumIsOpen(const Vandaro& c) {
    return c.initialised && !c.albumClosed && c.bodyFile != vandaro::kInvalidFile;
}

int Vandaro::AlbumOpen() {
    if (!initialised || albumClosed || bodyFile != vandaro::kInvalidFile) return 0;
    char folder[vandaro::kMaxPath];
    // The folder takes the unique name of a file made for the purpose: made exclusively, then
    // replaced by a folder of the same name (mkdir never follows a link planted meanwhile).
    bool ok = vandaro::GetTempFolder(folder, sizeof folder) > 0 &&
              vandaro::CreateTempFile(folder, "Vandaro_", tempFolder, sizeof tempFolder) &&
              vandaro::DeleteFile(tempFolder) && vandaro::CreateFolderPath(tempFolder) &&
              vandaro::CreateTempFile(tempFolder, "Blob_", bodyPath, sizeof bodyPath) &&
              BlobOpen() && BlobOutputString("clientid", clientId) &&
              BlobOutputString("agent", agent);
    // What was made stays until CleanUp.
    status = ok ? VANDARO_OK : VANDARO_ERR_FILE;
    return ok;
}

int Vandaro::AlbumSetImageSize(int width, int height) {
    if (width < 1 || height < 1) return 0;
    albumImageWidth = width;
    albumImageHeight = height;
    status = VANDARO_OK;
    return 1;
}

int Vandaro::AlbumSetImageQuality(int quality) {
    if (quality < 0 || quality > 100) return 0;
    albumImageQuality = quality;
    status = VANDARO_OK;
    return 1;
}

int Vandaro::AlbumSetScaling(int scaling) {
    if (scaling != VANDARO_SCALING_SPECIFIED && scaling != VANDARO_SCALING_FAITHFUL) return 0;
    albumScaling = scaling;
    return 1;
}

int Vandaro::AlbumAddString(const char* name, const char* value) {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    int ok = BlobOutputString(name, value);
    status = ok ? VANDARO_OK : VANDARO_ERR_FILE;
    return ok;
}

int Vandaro::AlbumSetStyle(const char* style) { return AlbumAddString("style", style); }
int Vandaro::AlbumSetTitle(const char* title) { return AlbumAddString("title", title); }
int Vandaro::AlbumSetComment(const char* comment) { return AlbumAddString("comment", comment); }

int Vandaro::AlbumSetUserid(const char* idType, const char* idValue) {
    return AlbumAddString("useridtype", idType) && AlbumAddString("useridvalue", idValue);
}

int Vandaro::AlbumAddData(const char* name, const void* data, unsigned long length) {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    int ok = BlobOutputData(name, data, length);
    status = ok ? VANDARO_OK : VANDARO_ERR_FILE;
    return ok;
}

int Vandaro::AlbumAddFile(const char* path, const char* description, int addDescription) {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    if (!BlobOutputFile("file", path)) {
        status = VANDARO_ERR_FILE;
        return 0;
    }
    if (addDescription) return AlbumAddDesc(path, description);
    status = VANDARO_OK;
    return 1;
}

int Vandaro::AlbumAddDesc(const char* path, const char* description) {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    std::string text;
    std::string found;
    if (description && *description) {
        text.assign(description, strnlen(description, kMaxDescriptionText));
    } else if (vandaro::LookUpDescription(path, &found) && !found.empty()) {
        text = std::string(vandaro::FileNamePart(path)) + ": " + found;
        if (text.size() > kMaxDescriptionText) text.resize(kMaxDescriptionText);
    } else {
        text = vandaro::FileNamePart(path);
    }
    return AlbumAddString("desc", text.c_str());
}

int Vandaro::AlbumEMail(const char* fromEmail, const char* fromName, const char* toEmail,
                        const char* toName, const char* subject, const char* message) {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    const char* names[] = {"from_email", "from_name", "to_email", "to_name", "subject", "message"};
    const char* values[] = {fromEmail, fromName, toEmail, toName, subject, message};
    for (int i = 0; i < 6; ++i) {
        if (!values[i] || !*values[i]) continue;
        if (!BlobOutputString(names[i], values[i])) {
            status = VANDARO_ERR_FILE;
            return 0;
        }
    }
    status = VANDARO_OK;
    return 1;
}

int Vandaro::AlbumClose() {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    if (!BlobOutputString("EOF", "EOF") || !BlobEnd()) {
        status = VANDARO_ERR_FILE;
        return 0;
    }
    // The body file is closed now: a failure here leaves the album neither open nor closed.
    vandaro::FileHandle body = vandaro::OpenFileForReading(bodyPath, 0);
    int64_t size = body != vandaro::kInvalidFile ? vandaro::SizeOfFile(body) : -1;
    if (body != vandaro::kInvalidFile) vandaro::CloseFile(body);
    if (size < 0 || size > 0xFFFFFFFFll) {
        status = VANDARO_ERR_FILE;
        return 0;
    }
    uploadSize = static_cast<uint32_t>(size);
    if (debug) vandaro::Trace(vandaro::trace::kAlbumClose, static_cast<unsigned long>(uploadSize));
    status = VANDARO_OK;
    albumClosed = 1;
    return 1;
}
