// The album body: a multipart/form-data body written part by part into the album body file.
//
// Layout (CRLF = bytes 13 10, B = the boundary text):
//   each part:  CRLF B CRLF <part header, ending with an empty line> <content>
//   the end:    CRLF B "--" CRLF NUL
// The delimiter line of every part is the boundary itself, exactly as the upload declares it
// in its Content-Type (no two extra hyphens in front). A part's content has no line end of its
// own: the CRLF that opens the next part, or the end, closes it. The file begins with CRLF,
// which ends the upload's request head, and ends with a NUL that counts in its size.
//
// The body file goes through three states: open for writing (BlobOpen), parts appended in the
// order of the calls (BlobOutputString, BlobOutputData, BlobOutputFile), ended and closed
// (BlobEnd). Each write stops at the first failure and answers 0; nothing is rolled back.
#ifndef VANDARO_CLIENT_ALBUMBODY_H
#define VANDARO_CLIENT_ALBUMBODY_H

#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace vandaro {

// The boundary's form; the two numbers are the low and high 32-bit halves of the UTC time in
// 100-ns units since 1601, in upper-case hexadecimal. At most 52 characters.
constexpr const char kBoundaryFormat[] = "---------------------------VANDARO--%X%X";
constexpr size_t kBoundarySize = 256;
// Part headers are formatted into this many bytes; a longer one (a file part with a long
// path) is formatted in a heap buffer and written whole, never cut.
constexpr size_t kPartHeaderBuffer = 256;
// File parts are copied through one heap buffer of this size.
constexpr size_t kFileCopyBuffer = 65536;

enum class PartKind { Text, Data, File };

// Formats the boundary from a time; boundary has kBoundarySize bytes.
void FormatBoundary(uint64_t time100ns, char* boundary);

// Writes one part: CRLF, the boundary, CRLF, the header of its kind, then the content (for a
// text part the value without its NUL, for a data part length bytes of data). For a file part
// content is ignored and filePath both appears in the header and names the file whose bytes
// are copied; the header stays in the body when the file cannot be opened. 1 when the part
// was written whole, else 0.
int WriteBodyPart(FileHandle body, const char* boundary, PartKind kind, const char* name,
                  const char* filePath, const void* content, size_t length);
// Writes the end (CRLF, boundary, "--", CRLF, NUL); 1 done, 0 on a failed write.
int WriteBodyEnd(FileHandle body, const char* boundary);

}  // namespace vandaro

#endif
