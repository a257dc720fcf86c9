// The plug-in manager's tables of records: Table, a growable array of record pointers that
// may own its records, and STable, a Table kept sorted by order and module file name.
#ifndef VANDARO_PLUGINS_TABLE_H
#define VANDARO_PLUGINS_TABLE_H

#include <cstdint>

namespace vandaro {

class PlugIn;

class Table {
public:
    static constexpr int32_t kInitialCapacity = 32;
    static constexpr int32_t kGrowth = 64;

    // owns: clearing or destroying the table destroys its records.
    explicit Table(bool owns, int32_t capacity = kInitialCapacity);
    virtual ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Appends a record (null does nothing); a full table first grows by growth entries.
    void Append(PlugIn* record);

    // Destroys the records when the table owns them, then starts again with room for 32.
    void Clear();

    int32_t count() const { return count_; }
    int32_t capacity() const { return last_ + 1; }
    bool owns() const { return owns_; }
    PlugIn* operator[](int32_t index) const { return items_[index]; }
    PlugIn* const* begin() const { return items_; }
    PlugIn* const* end() const { return items_ + count_; }

protected:
    PlugIn** items_ = nullptr;
    int32_t count_ = 0;
    int32_t last_ = -1;
    bool owns_;
    int32_t growth_ = kGrowth;
    void (*destroyItem_)(PlugIn*);
};

class STable : public Table {
public:
    explicit STable(bool owns, int32_t capacity = kInitialCapacity) : Table(owns, capacity) {}

    // Appends the record, then moves it forward while it sorts before the one in front, so
    // records of equal key keep their insertion order.
    void Insert(PlugIn* record);

    // a sorts before b: lower order, or equal order and a lower module file name (ASCII case
    // folded).
    static bool SortsBefore(const PlugIn* a, const PlugIn* b);
};

}  // namespace vandaro

#endif
