/*
 * Splits a multipart/form-data body into parts while it arrives and checks each part's header
 * lines. Feed appends bytes to one buffer and runs Step until it needs more input or the state is
 * final; Step consumes from the front of the buffer and moves the state on. A finished header
 * block goes through ParsePartHeader, and the result reaches the sink as BeginPart, then PartData
 * in pieces, then EndPart. A malformed piece or a refusal by the sink ends in Fail, after which
 * Feed answers false for good.
 */
#include "service/Multipart.h"

#include <cstring>

namespace vandaro::service {

namespace {

// Maps only ASCII A to Z, whatever the locale; other bytes, such as those of a UTF-8 name, pass
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != Lower(prefix[i])) return false;
    return true;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The client puts names and paths between quotes as they are, so a quoted value ends at the
// quote that is followed by optional spaces and then ';' or the end of the line; quotes
// inside a path stay part of it.
bool ParseDisposition(std::string_view rest, PartHeader* header) {
    // Without a ';' semi is npos: substr then takes the whole rest, the loop is skipped, and the
    // missing name makes the answer false.
    size_t semi = rest.find(';');
    if (TrimSpaces(rest.substr(0, semi)) != "form-data") return false;
    bool haveName = false;
    // At the top of each pass semi is the index in rest of the ';' before the next parameter.
    while (semi != std::string_view::npos) {
        rest.remove_prefix(semi + 1);
        rest = TrimSpaces(rest);
        size_t eq = rest.find('=');
        // A trailing ';' ends here too: in form-data; name="a"; the third piece is empty, has no
        // '=', and the line is refused.
        if (eq == std::string_view::npos) return false;
        std::string param;
        for (char c : TrimSpaces(rest.substr(0, eq))) param.push_back(Lower(c));
        rest.remove_prefix(eq + 1);
        rest = TrimSpaces(rest);
        std::string_view value;
        if (!rest.empty() && rest.front() == '"') {
            size_t close = std::string_view::npos;
            // In filename="a"b.txt" the second quote is followed by b, so the search goes on to
            // the last one and the value is a"b.txt.
            for (size_t i = 1; i < rest.size(); ++i) {
                if (rest[i] != '"') continue;
                std::string_view after = TrimSpaces(rest.substr(i + 1));
                if (after.empty() || after.front() == ';') {
                    close = i;
                    break;
                }
            }
            if (close == std::string_view::npos) return false;
            // The value lies between the quotes: for "ab" close is 3, and substr(1, 2) gives ab.
            value = rest.substr(1, close - 1);
            rest.remove_prefix(close + 1);
            // Only spaces can stand between the closing quote and this ';', because the search
            // above accepted the quote on that condition.
            semi = rest.find(';');
        } else {
            semi = rest.find(';');
            value = TrimSpaces(rest.substr(0, semi));
        }
        // Other parameters are skipped, and a repeated one overwrites the earlier value.
        if (param == "name") {
            header->name.assign(value);
            haveName = true;
        } else if (param == "filename") {
            header->fileName.assign(value);
            header->hasFileName = true;
        }
    }
    return haveName && !header->name.empty();
}

}  // namespace

bool ParsePartHeader(std::string_view block, PartHeader* header) {
    *header = PartHeader{};
    // The result is reset before this check, so after a false answer it holds no values of an
    // earlier part, though it may be partly filled from this one.
    if (block.size() > kMaxPartHeaderBytes) return false;
    bool disposition = false;
    while (!block.empty()) {
        size_t end = block.find("\r\n");
        std::string_view line = block.substr(0, end);
        // The last line has no CR LF, so end is npos and the block is emptied, which ends the
        // loop.
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
        // Lines are cut only at CR LF, so a lone CR or LF is still inside one and is refused here.
        // The unsigned type keeps bytes from 0x80 up from counting as negative and thus as control
        // bytes.
        for (unsigned char c : line)
            if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
        if (StartsWithNoCase(line, "content-disposition:")) {
            // 20 is the length of "content-disposition:", as 13 below is that of "content-type:".
            // A second disposition line is refused, so two names can never compete.
            if (disposition || !ParseDisposition(line.substr(20), header)) return false;
            disposition = true;
        } else if (StartsWithNoCase(line, "content-type:")) {
            header->contentType.assign(TrimSpaces(line.substr(13)));
        } else if (line.find(':') == std::string_view::npos) {
            return false;
        }
    }
    return disposition;
}

// The buffer starts with a CR LF of its own, so a boundary at the very first byte of the body
// matches delimiter_ like any later one. The sink is kept as a plain pointer and must outlive the
// feeding.
MultipartReader::MultipartReader(std::string_view boundary, MultipartSink* sink)
    : delimiter_("\r\n" + std::string(boundary)), sink_(sink), buffer_("\r\n") {}

// Answers false so that Step can return it directly, which also ends the loop in Feed.
bool MultipartReader::Fail(const char* why) {
    state_ = State::kError;
    error_ = why;
    buffer_.clear();
    return false;
}

bool MultipartReader::Feed(const char* data, size_t size) {
    if (state_ == State::kError) return false;
    if (state_ == State::kEpilogue) return true;
    buffer_.append(data, size);
    // One call may carry several parts; Step answers true after each change of state that may
    // leave more to process.
    while (Step()) {}
    return state_ != State::kError;
}

bool MultipartReader::Step() {
    switch (state_) {
    case State::kPreamble: {
        size_t at = buffer_.find(delimiter_);
        if (at == std::string::npos) {
            // Keep what could be the start of a delimiter; count the rest as preamble.
            size_t keep = delimiter_.size() - 1;
            // A delimiter cut by the end of the input can have at most its size less one byte
            // here. With a 10-byte delimiter and 25 bytes held, 16 are dropped and 9 stay.
            if (buffer_.size() > keep) {
                preambleSeen_ += buffer_.size() - keep;
                buffer_.erase(0, buffer_.size() - keep);
            }
            if (preambleSeen_ > kMaxPreambleBytes) Fail("no delimiter at the start of the body");
            return false;
        }
        preambleSeen_ += at;
        if (preambleSeen_ > kMaxPreambleBytes) return Fail("no delimiter at the start of the body");
        buffer_.erase(0, at + delimiter_.size());
        state_ = State::kAfterDelimiter;
        return true;
    }
    case State::kAfterDelimiter:
        // The two bytes that decide between another part and the end may come in separate calls.
        if (buffer_.size() < 2) return false;
        if (buffer_.compare(0, 2, "\r\n") == 0) {
            buffer_.erase(0, 2);
            state_ = State::kHeaders;
            return true;
        }
        if (buffer_.compare(0, 2, "--") == 0) {
            buffer_.clear();
            state_ = State::kEpilogue;
            return false;
        }
        return Fail("a delimiter line is followed by neither CR LF nor \"--\"");
    case State::kHeaders: {
        size_t end;
        // A block without lines starts directly with the empty line; ParsePartHeader then gets an
        // empty view and refuses it for want of a disposition.
        if (buffer_.compare(0, 2, "\r\n") == 0) {
            end = 0;  // no header lines at all
        } else {
            end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (buffer_.size() > kMaxPartHeaderBytes) return Fail("part header too long");
                return false;
            }
            // end now counts the last line's CR LF. For "A: b", CR LF, CR LF the find gives 4 and
            // end becomes 6: 4 bytes are parsed and 8 erased, so the content starts at the front
            // of the buffer.
            end += 2;
        }
        if (end > kMaxPartHeaderBytes) return Fail("part header too long");
        PartHeader header;
        if (std::memchr(buffer_.data(), '\0', end) ||
            !ParsePartHeader(std::string_view(buffer_).substr(0, end == 0 ? 0 : end - 2), &header))
            return Fail("malformed part header");
        buffer_.erase(0, end + 2);
        if (!sink_->BeginPart(header)) return Fail("refused by the sink");
        state_ = State::kContent;
        return true;
    }
    case State::kContent: {
        size_t at = buffer_.find(delimiter_);
        if (at == std::string::npos) {
            // The tail that could begin a delimiter is held back, so the sink never gets delimiter
            // bytes as content, however the input is cut.
            size_t keep = delimiter_.size() - 1;
            if (buffer_.size() > keep) {
                size_t give = buffer_.size() - keep;
                // The pointer leads into buffer_, which is erased next, so the sink must use or
                // copy the bytes before it returns.
                if (!sink_->PartData(buffer_.data(), give)) return Fail("refused by the sink");
                buffer_.erase(0, give);
            }
            return false;
        }
        // An empty part has its delimiter at 0 and gets BeginPart and EndPart without any
        // PartData.
        if (at > 0 && !sink_->PartData(buffer_.data(), at)) return Fail("refused by the sink");
        if (!sink_->EndPart()) return Fail("refused by the sink");
        buffer_.erase(0, at + delimiter_.size());
        state_ = State::kAfterDelimiter;
        return true;
    }
    case State::kEpilogue:
    case State::kError:
        return false;
    }
    return false;
}

}  // namespace vandaro::service
