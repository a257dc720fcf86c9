// Read batches of the registry: reads share one transaction per hive and see the hive as it
// was at the first of them; the connection's own writes end it and are read back; other
// processes go on writing meanwhile and are seen once the batch is over.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

uint32_t Number(const RegKey& key, const char* name) {
    uint32_t value = 0, size = sizeof value;
    return key.Query(name, nullptr, &value, &size) == kRegOk ? value : 0xFFFFFFFFu;
}

// Another process's write: a connection of its own to the hive file, outside the layer.
int WriteElsewhere(const std::string& file, uint32_t value) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "UPDATE vals SET data = ?1 WHERE name = 'count'", -1, &st,
                                nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_blob(st, 1, &value, sizeof value, SQLITE_TRANSIENT);
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        }
        sqlite3_finalize(st);
    }
    int persist = 1;  // leave the hive's files as the layer keeps them
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_close_v2(db);
    return rc;
}

TEST(RegistryBatch, ReadsSeeOneStateOwnWritesEndItOthersWriteMeanwhile) {
    test::ScopedHives hives;
    RegKey key = RegKey::Open(RegHive::User, "Software\\Batch", true);
    ASSERT_TRUE(key);
    uint32_t one = 1;
    ASSERT_EQ(key.Set("count", kRegNumber, &one, sizeof one), kRegOk);
    {
        RegReadBatch batch;
        EXPECT_EQ(Number(key, "count"), 1u);
        // Another process is not kept from writing by the batch ...
        ASSERT_EQ(WriteElsewhere(hives.userHive(), 2), SQLITE_OK);
        // ... and the batch goes on seeing the hive as it was.
        EXPECT_EQ(Number(key, "count"), 1u);
        // A write of this connection ends the batch's transaction: it is kept, and the next
        // read sees it (and everything written before it).
        uint32_t three = 3;
        ASSERT_EQ(key.Set("other", kRegNumber, &three, sizeof three), kRegOk);
        EXPECT_EQ(Number(key, "other"), 3u);
        EXPECT_EQ(Number(key, "count"), 2u);
        ASSERT_EQ(WriteElsewhere(hives.userHive(), 4), SQLITE_OK);
        EXPECT_EQ(Number(key, "count"), 2u);
        {
            RegReadBatch inner;  // nested: the outer one still holds
        }
        EXPECT_EQ(Number(key, "count"), 2u);
    }
    // Over: the next read sees the hive as it is now.
    EXPECT_EQ(Number(key, "count"), 4u);
    // Keys are looked up inside a batch too, and a key made inside one is kept.
    {
        RegReadBatch batch;
        EXPECT_TRUE(RegKey::Open(RegHive::User, "Software\\Batch", false));
        RegKey made = RegKey::Open(RegHive::User, "Software\\Batch\\Made", true);
        ASSERT_TRUE(made);
        EXPECT_EQ(made.Set("x", kRegNumber, &one, sizeof one), kRegOk);
    }
    EXPECT_EQ(Number(RegKey::Open(RegHive::User, "Software\\Batch\\Made", false), "x"), 1u);
}

}  // namespace
}  // namespace vandaro
