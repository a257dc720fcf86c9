/*
 * Keeps record pointers in one heap array that is swapped for a larger one when full. The sorted
 * table puts a new record at the end through Append, then swaps it forward into place. An owning
 * table deletes its records in Clear, which the destructor also runs.
 */
#include "plugins/Table.h"

#include <algorithm>

#include "plugins/PlugIn.h"
#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

void DestroyRecord(PlugIn* record) { delete record; }

}  // namespace

Table::Table(bool owns, int32_t capacity)
    : items_(new PlugIn*[static_cast<size_t>(capacity)]()),
      last_(capacity - 1),
      owns_(owns),
      destroyItem_(DestroyRecord) {}

Table::~Table() {
    Clear();
    delete[] items_;
}

void Table::Append(PlugIn* record) {
    if (!record) return;
    // last_ is the highest usable index, so 32 records against a last_ of 31 mean full, and the
    // array grows to 96.
    if (count_ > last_) {
        int32_t capacity = last_ + 1 + growth_;
        auto* grown = new PlugIn*[static_cast<size_t>(capacity)]();
        std::copy(items_, items_ + count_, grown);
        delete[] items_;
        items_ = grown;
        last_ = capacity - 1;
    }
    items_[count_++] = record;
}

void Table::Clear() {
    if (owns_) {
        for (int32_t i = 0; i < count_; ++i) destroyItem_(items_[i]);
    }
    delete[] items_;
    items_ = new PlugIn*[kInitialCapacity]();
    count_ = 0;
    last_ = kInitialCapacity - 1;
    growth_ = kGrowth;
}

void STable::Insert(PlugIn* record) {
    if (!record) return;
    Append(record);
    // The walk stops at the first record in front that does not sort later, so it relies on the
    // earlier ones being in order already.
    for (int32_t i = count_ - 1; i > 0 && SortsBefore(items_[i], items_[i - 1]); --i)
        std::swap(items_[i], items_[i - 1]);
}

bool STable::SortsBefore(const PlugIn* a, const PlugIn* b) {
    if (a->order != b->order) return a->order < b->order;
    return CompareNoCase(ModuleFileName(a->path), ModuleFileName(b->path)) < 0;
}

}  // namespace vandaro
