// The byte form of the plug-in info cache: a value is a sequence of blocks, each a 16-bit
// little-endian length followed by that many bytes. Readers take from a block at most the
// bytes they expect and then skip the whole block, so a longer block written by another
// version still reads; every read is checked against the block's end.
#ifndef VANDARO_PLUGINS_CACHEENTRY_H
#define VANDARO_PLUGINS_CACHEENTRY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vandaro {

// The largest block: its length must fit the 16-bit length field.
constexpr size_t kMaxCacheBlock = 0xFFFF;

// Builds one block at a time: Begin, then Put* calls, then End.
class CacheWriter {
public:
    void Begin();
    void Put(const void* data, size_t size);
    void Put16(uint16_t value);
    void Put32(uint32_t value);
    void Put64(uint64_t value);
    // The text and its NUL.
    void PutText(const std::string& text);
    // Bytes still free in the block being built.
    size_t Room() const;
    // Closes the block; false (and the block dropped) when it grew past kMaxCacheBlock.
    bool End();
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
};

// One block's bytes, read from the front.
class CacheBlock {
public:
    CacheBlock() = default;
    CacheBlock(const uint8_t* data, size_t size) : pos_(data), end_(data + size) {}
    bool Take(void* out, size_t size);
    bool Take16(uint16_t* value);
    bool Take32(uint32_t* value);
    bool Take64(uint64_t* value);
    // A NUL-ended text; false when the block ends before the NUL or it is longer than max.
    bool TakeText(std::string* text, size_t max);
    // A list of NUL-ended texts closed by an empty text, kept as its bytes (closing NUL
    // included); false when the block ends first or the list is longer than max bytes.
    bool TakeList(std::string* list, size_t max);
    size_t left() const { return static_cast<size_t>(end_ - pos_); }

private:
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// Walks the blocks of a value.
class CacheReader {
public:
    CacheReader(const uint8_t* data, size_t size) : pos_(data), end_(data + size) {}
    // The next block; false when the value ends or the block runs past its end.
    bool Next(CacheBlock* block);
    bool AtEnd() const { return pos_ == end_; }

private:
    const uint8_t* pos_;
    const uint8_t* end_;
};

}  // namespace vandaro

#endif
