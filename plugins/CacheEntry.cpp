/*
 * Packs values into length-prefixed blocks and takes them out again with bounds checks. A block is
 * two length bytes, low byte first, followed by its content. The writer needs Begin, then the Put
 * calls, then End; it remembers one start position, so blocks cannot be nested. On the reading
 * side Next hands out one block at a time, and the Take calls must follow the order of the Puts.
 */
#include "plugins/CacheEntry.h"

#include <cstring>

namespace vandaro {

void CacheWriter::Begin() {
    start_ = bytes_.size();
    // Two bytes are held for the length, which only End knows.
    bytes_.push_back(0);
    bytes_.push_back(0);
}

void CacheWriter::Put(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void CacheWriter::Put16(uint16_t value) {
    // Bytes are split by shifting, so the stored order does not depend on the machine: 0x1234 is
    // written as 34 12.
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Put(b, 2);
}

void CacheWriter::Put32(uint32_t value) {
    Put16(static_cast<uint16_t>(value));
    Put16(static_cast<uint16_t>(value >> 16));
}

void CacheWriter::Put64(uint64_t value) {
    Put32(static_cast<uint32_t>(value));
    Put32(static_cast<uint32_t>(value >> 32));
}

void CacheWriter::PutText(const std::string& text) { Put(text.c_str(), text.size() + 1); }

size_t CacheWriter::Room() const {
    size_t used = bytes_.size() - start_ - 2;
    return used >= kMaxCacheBlock ? 0 : kMaxCacheBlock - used;
}

bool CacheWriter::End() {
    size_t length = bytes_.size() - start_ - 2;
    if (length > kMaxCacheBlock) {
        // An oversized block is removed together with its length bytes, so the blocks before it
        // stay readable.
        bytes_.resize(start_);
        return false;
    }
    bytes_[start_] = static_cast<uint8_t>(length);
    bytes_[start_ + 1] = static_cast<uint8_t>(length >> 8);
    return true;
}

bool CacheBlock::Take(void* out, size_t size) {
    if (left() < size) return false;
    if (size == 0) return true;
    std::memcpy(out, pos_, size);
    pos_ += size;
    return true;
}

bool CacheBlock::Take16(uint16_t* value) {
    uint8_t b[2];
    if (!Take(b, 2)) return false;
    *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool CacheBlock::Take32(uint32_t* value) {
    uint16_t lo, hi;
    // If only the low half is there, it has been consumed when this fails, so the block should not
    // be read further.
    if (!Take16(&lo) || !Take16(&hi)) return false;
    *value = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
}

bool CacheBlock::Take64(uint64_t* value) {
    uint32_t lo, hi;
    if (!Take32(&lo) || !Take32(&hi)) return false;
    *value = lo | (static_cast<uint64_t>(hi) << 32);
    return true;
}

bool CacheBlock::TakeText(std::string* text, size_t max) {
    if (left() == 0) return false;
    const void* nul = std::memchr(pos_, 0, left());
    if (!nul) return false;
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - pos_);
    // max counts the characters without the closing zero byte, unlike in TakeList.
    if (length > max) return false;
    text->assign(reinterpret_cast<const char*>(pos_), length);
    pos_ += length + 1;
    return true;
}

bool CacheBlock::TakeList(std::string* list, size_t max) {
    const uint8_t* p = pos_;
    while (p < end_) {
        // p is at the start of a text; an empty text closes the list.
        if (*p == 0) {
            // The length includes the closing empty text: "a", "b" and the end make 5 bytes. An
            // empty list is a single zero byte.
            size_t length = static_cast<size_t>(p + 1 - pos_);
            if (length > max) return false;
            list->assign(reinterpret_cast<const char*>(pos_), length);
            pos_ = p + 1;
            return true;
        }
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end_ - p));
        if (!nul) return false;
        p = static_cast<const uint8_t*>(nul) + 1;
    }
    return false;
}

bool CacheReader::Next(CacheBlock* block) {
    if (end_ - pos_ < 2) return false;
    size_t length = pos_[0] | (static_cast<size_t>(pos_[1]) << 8);
    // A block cut short is refused, and the position stays where it was.
    if (static_cast<size_t>(end_ - pos_ - 2) < length) return false;
    *block = CacheBlock(pos_ + 2, length);
    pos_ += 2 + length;
    return true;
}

}  // namespace vandaro
