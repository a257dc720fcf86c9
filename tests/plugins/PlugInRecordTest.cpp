// Plug-in records on real modules: tables and their order, load results, unloading and
// disabling, texts, and the cache entry of every kind.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/Module.h"
#include "platform/Trace.h"
#include "plugins/AM_PlugIn.h"
#include "plugins/CX_PlugIn.h"
#include "plugins/DC_PlugIn.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PX_PlugIn.h"
#include "plugins/PlugInText.h"
#include "plugins/Table.h"
#include "tests/plugins/PlugInTestSupport.h"

namespace vandaro {
namespace {

using test::DiscoveryModule;

// A record of kind K for a module file, with the file's size and time as discovery sets them.
template <class K>
std::unique_ptr<K> RecordFor(const std::string& path) {
    // The result of FileSizeAndTime is not looked at, so a path with no file behind it still gives
    // a record; LoadResultsZeroToFour needs that for missing.tpi. The size and time matter to the
    // cache tests: TakeCacheEntry answers 0 when either differs from what the entry holds.
    auto record = std::make_unique<K>(nullptr);
    record->SetPath(path);
    FileSizeAndTime(path.c_str(), &record->fileSize, &record->fileTime);
    return record;
}

// True while the module file is mapped into this process.
bool InMemory(const std::string& path) {
    // RTLD_NOLOAD maps nothing and answers a handle only for a file that is already mapped. That
    // handle still counts as a reference, so the dlclose below must give it back; without it the
    // probe itself would keep the module in memory and later checks would stay true.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

TEST(Table, GrowsBy64AndClearsBackTo32) {
    Table table(false);
    std::vector<std::unique_ptr<ID_PlugIn>> records;
    for (int i = 0; i < 33; ++i) records.push_back(std::make_unique<ID_PlugIn>(nullptr));
    for (int i = 0; i < 32; ++i) table.Append(records[i].get());
    // The table is exactly full here, so this also shows that a null record is dropped before any
    // growth: count and capacity both stay 32.
    table.Append(nullptr);
    EXPECT_EQ(table.count(), 32);
    EXPECT_EQ(table.capacity(), 32);
    // The 33rd record meets a full table and makes it grow by 64, from 32 to 96. The records
    // belong to the vector, as the table was made with false.
    table.Append(records[32].get());
    EXPECT_EQ(table.count(), 33);
    EXPECT_EQ(table.capacity(), 96);
    EXPECT_EQ(table[32], records[32].get());
    table.Clear();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.capacity(), 32);
}

// Order decides first and the file name second; the folder plays no part. Order 1 leads, then the
// three rows of order 5: ID_b and id_B are equal without case and keep their insertion order, /a
// before /y, and ID_C follows although its folder is /b. 0x8000 comes last because orders compare
// as unsigned; as a signed 16-bit number it would be negative and come first.
TEST(STable, SortsByOrderThenFileNameIgnoringCaseAndKeepsTies) {
    struct Row {
        const char* path;
        uint16_t order;
    } rows[] = {{"/b/ID_C.tpi", 5},
                {"/a/ID_b.tpi", 5},
                {"/z/ID_x.tpi", 1},
                {"/y/id_B.tpi", 5},
                {"/c/ID_a.tpi", 0x8000}};
    std::vector<std::unique_ptr<ID_PlugIn>> records;
    STable table(false);
    for (const Row& r : rows) {
        records.push_back(std::make_unique<ID_PlugIn>(nullptr));
        records.back()->SetPath(r.path);
        records.back()->order = r.order;
        table.Insert(records.back().get());
    }
    std::vector<std::string> paths;
    for (PlugIn* p : table) paths.emplace_back(p->path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/z/ID_x.tpi", "/a/ID_b.tpi", "/y/id_B.tpi",
                                               "/b/ID_C.tpi", "/c/ID_a.tpi"}));
}

TEST(STable, OwningTableDestroysItsRecords) {
    test::TempDir dir;
    test::ModuleLog log(dir / "log");
    {
        // The inner block ends the table's life before the log and the mapping are checked. The
        // log object stands outside it, so TPI_TEST_LOG is still set when the destructor calls
        // Free.
        STable table(true);
        auto record = RecordFor<ID_PlugIn>(DiscoveryModule("ID_One"));
        ASSERT_EQ(record->Load(), kLoadOk);
        // release() hands the record to the table, which deletes it; keeping the unique_ptr as
        // owner too would delete it twice.
        table.Insert(record.release());
    }
    EXPECT_EQ(log.Count("one IDP_Free"), 1) << "a loaded record calls Free when destroyed";
    EXPECT_FALSE(InMemory(DiscoveryModule("ID_One")));
}

TEST(PlugIn, LoadResultsZeroToFour) {
    test::TempDir dir;
    // The file exists but is no shared library, so it fails in the loader itself, with the same
    // result as the missing file.
    test::WriteFile(dir / "garbage.tpi", std::string(3000, 'x'));
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {DiscoveryModule("ID_One"), kLoadOk},
        {dir / "garbage.tpi", kLoadFailed},
        {dir / "missing.tpi", kLoadFailed},
        {DiscoveryModule("ID_NoPageDecode"), kLoadMissingEntry},
        {DiscoveryModule("ID_Init5"), kLoadInitRefused},
        {DiscoveryModule("ID_InfoFail"), kLoadNoDescription},
        {DiscoveryModule("AM_Cabinet_1110"), kLoadMissingEntry},  // no decoder in it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto record = RecordFor<ID_PlugIn>(c.path);
        EXPECT_EQ(record->Load(), c.result);
        EXPECT_EQ(record->loaded.load(), c.result == kLoadOk ? 1 : 0);
        EXPECT_EQ(record->module != nullptr, c.result == kLoadOk);
        // These checks are for modules that were mapped and then turned down. Such a load must
        // undo itself completely: the library closed and the entry points cleared, or a later call
        // could jump into unmapped code.
        if (c.result != kLoadOk && c.result != kLoadFailed) {
            EXPECT_FALSE(InMemory(c.path)) << "given back after a refusal";
            EXPECT_FALSE(record->HasRequiredEntryPoints()) << "no stale entry points";
        }
    }
}

TEST(PlugIn, OtherKindsNeedTheirRequiredEntryPoints) {
    // Init and GetPlugInInfo of the command kind but no CXP_InvokeCommand: no command.
    auto command = RecordFor<CX_PlugIn>(DiscoveryModule("CX_NoInvoke"));
    EXPECT_EQ(command->Load(), kLoadMissingEntry);
    EXPECT_FALSE(command->flags & kFlagProvides);
    // One file can serve several kinds. Loaded as a command record, ALL_Six yields a description
    // with its single command, whatever else the module exports.
    auto all = RecordFor<CX_PlugIn>(DiscoveryModule("ALL_Six"));
    EXPECT_EQ(all->Load(), kLoadOk);
    EXPECT_EQ(all->description->entries.size(), 1u);
    EXPECT_EQ(all->description->entries[0].commandId, 42u);
}

TEST(PlugIn, GuardedCallOnADisabledRecordAnswersTheKindsCodeWithoutLoading) {
    struct Case {
        std::unique_ptr<PlugIn> record;
        int code;
    };
    // All six records share this one file, so a difference in the answers comes from the record's
    // class and not from the module.
    const std::string path = DiscoveryModule("ALL_Six");
    Case cases[] = {{RecordFor<AM_PlugIn>(path), TPI_AMP_ERR_FAILED},
                    {RecordFor<DC_PlugIn>(path), TPI_DCP_ERR_FAILED},
                    {RecordFor<PX_PlugIn>(path), TPI_PXP_ERR_FAILED},
                    {RecordFor<CX_PlugIn>(path), TPI_CXP_ERR_FAILED},
                    {RecordFor<ID_PlugIn>(path), TPI_IDP_ERR_FAILED},
                    {RecordFor<IE_PlugIn>(path), TPI_IEP_ERR_FAILED}};
    // Taken before the loop and compared after it: twelve calls, two on each of six disabled
    // records, must leave the process's load counter unchanged.
    const uint64_t loads = ModuleLoadCount();
    for (Case& c : cases) {
        c.record->Disable();
        EXPECT_EQ(c.record->Help(nullptr, 0), c.code) << c.record->kind();
        EXPECT_EQ(c.record->ShowPlugInDialog(nullptr), c.code) << c.record->kind();
    }
    EXPECT_EQ(ModuleLoadCount(), loads);
    EXPECT_EQ(TPI_DCP_ERR_FAILED, -7);
    // Enabled, the module loads for the call; an entry point it lacks answers the kind's
    // missing code.
    auto camera = RecordFor<DC_PlugIn>(path);
    // The two codes tell the cases apart: FAILED when the record is disabled, NO_ENTRY when the
    // module was loaded but has no such function for this kind. The module stays loaded after the
    // call, as the next check shows.
    EXPECT_EQ(camera->Help(nullptr, 0), TPI_DCP_ERR_NO_ENTRY);
    EXPECT_EQ(camera->loaded.load(), 1);
}

TEST(PlugIn, RefusedInitIsAskedAgainAtTheNextLoad) {
    test::TempDir dir;
    test::ModuleLog log(dir / "log");
    auto record = RecordFor<ID_PlugIn>(DiscoveryModule("ID_Init5"));
    EXPECT_EQ(record->Load(), kLoadInitRefused);
    EXPECT_EQ(record->Load(), kLoadInitRefused);
    // Two Init lines for two loads prove that the refusal is not remembered in the record. A
    // plug-in that refuses once can still be accepted on a later attempt.
    EXPECT_EQ(log.Count("init5 IDP_Init"), 2);
    EXPECT_FALSE(record->flags & kFlagProvides);
}

TEST(PlugIn, LoadSetsFlagsAndFetchesTheDescriptionAfresh) {
    auto record = RecordFor<ID_PlugIn>(DiscoveryModule("DE_Both"));
    ASSERT_EQ(record->Load(), kLoadOk);
    // Flags describe one kind in one file. The decoder part of DE_Both has a dialog, while the
    // encoder part of the same file, loaded at the end of this test, has help instead.
    EXPECT_EQ(record->flags, kFlagProvides | kFlagEnabled | kFlagHasDialog);
    ASSERT_TRUE(record->description);
    const auto& d = *record->description;
    EXPECT_STREQ(d.header.name, "Discovery both");
    EXPECT_EQ(d.header.version, 5);
    EXPECT_EQ(d.header.iconIndex, 3);
    ASSERT_EQ(d.formats.size(), 2u);
    EXPECT_EQ(d.formats[0].formatCode, 0x444d54u);
    EXPECT_TRUE(d.formats[0].ListsExtension("TMP"));
    EXPECT_FALSE(d.formats[1].ListsExtension("tmp"));
    EXPECT_EQ(d.formats[0].mimeText, "image/x-tmd");
    EXPECT_EQ(d.formats[1].mimeText, "");
    EXPECT_EQ(d.formats[0].metadata.size(), 3u);
    EXPECT_EQ(d.formats[1].metadata.size(), 0u);

    // Cached descriptions are replaced when the module is loaded.
    auto bytes = record->MakeCacheEntry();
    auto cached = RecordFor<ID_PlugIn>(DiscoveryModule("DE_Both"));
    ASSERT_TRUE(cached->TakeCacheEntry(bytes.data(), bytes.size()));
    // The cached name is spoiled on purpose. The cache and the module would otherwise give the
    // same text, and the test could not tell whether Load fetched the description again or kept
    // the cached one.
    CopyText(cached->description->header.name, 40, "stale");
    ASSERT_EQ(cached->Load(), kLoadOk);
    EXPECT_STREQ(cached->description->header.name, "Discovery both");

    auto encoder = RecordFor<IE_PlugIn>(DiscoveryModule("DE_Both"));
    ASSERT_EQ(encoder->Load(), kLoadOk);
    EXPECT_EQ(encoder->flags, kFlagProvides | kFlagEnabled | kFlagHasHelp);
}

TEST(PlugIn, UnloadCallsFreeAndDisablingDoesNot) {
    test::TempDir dir;
    test::ModuleLog log(dir / "log");
    const std::string path = DiscoveryModule("ID_One");
    auto record = RecordFor<ID_PlugIn>(path);
    ASSERT_EQ(record->Load(), kLoadOk);
    // Unload calls Free and then lets the library go, but keeps the description. It must therefore
    // hold no pointers into the module's memory.
    record->Unload();
    EXPECT_EQ(log.Count("one IDP_Free"), 1);
    EXPECT_FALSE(InMemory(path));
    ASSERT_TRUE(record->description) << "the description outlives the module";

    ASSERT_EQ(record->Load(), kLoadOk);
    // The count was 1 after the Unload above and must still be 1 here: Disable unmaps the second
    // load without calling Free.
    record->Disable();
    EXPECT_EQ(log.Count("one IDP_Free"), 1) << "no Free for a disabled plug-in";
    EXPECT_FALSE(InMemory(path));
    EXPECT_FALSE(record->enabled());
    EXPECT_EQ(record->ShowPlugInDialog(nullptr), TPI_IDP_ERR_FAILED);
    EXPECT_FALSE(InMemory(path)) << "a disabled record is not loaded for a call";
}

TEST(PlugIn, TraceLinesOfLoadingAndUnloading) {
    std::vector<std::string> lines;
    auto quiet = RecordFor<ID_PlugIn>(DiscoveryModule("ID_One"));
    // The sink is set while the switch is still off, so a line written regardless of the switch
    // fails the test at once.
    SetTraceSink([](void*, const char*) { ADD_FAILURE() << "traced while the switch is off"; },
                 nullptr);
    quiet->Load();
    quiet->Unload();
    SetPlugInTrace(true);
    // The sink is a plain function pointer with a data pointer beside it, so the lambda can
    // capture nothing; the vector reaches it through data.
    SetTraceSink(
        [](void* data, const char* line) {
            static_cast<std::vector<std::string>*>(data)->push_back(line);
        },
        &lines);
    test::TempDir dir;
    test::WriteFile(dir / "bad.tpi", "not a module");
    auto good = RecordFor<ID_PlugIn>(DiscoveryModule("ID_One"));
    auto bad = RecordFor<ID_PlugIn>(dir / "bad.tpi");
    good->Load();
    good->Unload();
    bad->Load();
    // Sink and switch outlive this test, and the sink's data points to the local vector. Both are
    // put back before the first ASSERT, which could otherwise leave the function early with
    // tracing on and a dangling pointer.
    SetTraceSink(nullptr, nullptr);
    SetPlugInTrace(false);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "PIM: Loading ID_One.tpi\n");
    EXPECT_EQ(lines[1], "PIM: Unloading ID_One.tpi\n");
    EXPECT_EQ(lines[2], "PIM: Loading bad.tpi\n");
    // rfind with position 0 can match at the start alone, so this is a prefix test; the error text
    // after the colon is left open. The failed load accounts for two of the four lines.
    EXPECT_EQ(lines[3].rfind("PIM: LoadLibrary failed on bad.tpi: ", 0), 0u) << lines[3];
}

TEST(PlugIn, Texts) {
    auto record = RecordFor<ID_PlugIn>(DiscoveryModule("DE_Both"));
    ASSERT_EQ(record->Load(), kLoadOk);
    char buffer[64];
    // The size counts the terminating zero: 5 bytes hold "DE_B" and the zero. The extension list
    // is shortened by whole items: "TMD TMG" needs 8 bytes, so with 6 the answer is "TMD" and not
    // "TMD T".
    struct Case {
        int request;
        size_t size;
        std::string text;
    } cases[] = {
        {0, 64, "DE_Both.tpi"},
        {0, 5, "DE_B"},
        {2, 64, "Discovery both"},
        {3, 64, "TMD TMG"},
        {3, 6, "TMD"},  // the second does not fit
        {4, 64, test::BinaryDir() + "/tests/support/modules/discovery"},
    };
    for (const Case& c : cases) {
        // Filling the buffer first makes a missing terminator visible, since the text would then
        // run on into the '#' characters.
        memset(buffer, '#', sizeof buffer);
        record->GetText(c.request, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.text) << c.request << " " << c.size;
    }
    // Request 1 must leave the caller's buffer untouched, so a caller has to put something valid
    // in it beforehand.
    strcpy(buffer, "kept");
    record->GetText(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(record->ExtractIcon(true), nullptr);
}

// Every kind: a record loaded from the module writes an entry that a fresh record reads back
// to the same entry, without loading the module.
template <class K>
void ExpectCacheRoundTrip(int32_t kind) {
    // The kind number serves to name the failing kind in the test output; the record class alone
    // decides what is loaded and cached.
    SCOPED_TRACE(kind);
    const std::string path = DiscoveryModule("ALL_Six");
    auto loaded = RecordFor<K>(path);
    ASSERT_EQ(loaded->Load(), kLoadOk);
    // The order is not something Load supplies here, so a value set by hand shows that the entry
    // carries it.
    loaded->order = 17;
    auto entry = loaded->MakeCacheEntry();
    loaded->Unload();

    // Read after the first record has loaded and unloaded, so any increase would come from
    // TakeCacheEntry.
    const uint64_t loads = ModuleLoadCount();
    auto cached = RecordFor<K>(path);
    ASSERT_TRUE(cached->TakeCacheEntry(entry.data(), entry.size()));
    EXPECT_EQ(ModuleLoadCount(), loads);
    EXPECT_EQ(cached->order, 17);
    EXPECT_EQ(cached->flags, loaded->flags);
    ASSERT_TRUE(cached->description);
    // Writing the entry again and comparing the bytes covers all stored fields at once, including
    // those with no check of their own. The header comparison below works after Unload because the
    // description stays with the record.
    EXPECT_EQ(cached->MakeCacheEntry(), entry);
    EXPECT_EQ(0, memcmp(cached->Header(), loaded->Header(), sizeof(InfoHeader)));
}

TEST(PlugInCache, RoundTripForEveryKind) {
    ExpectCacheRoundTrip<AM_PlugIn>(kKindArchive);
    ExpectCacheRoundTrip<CX_PlugIn>(kKindCommand);
    ExpectCacheRoundTrip<DC_PlugIn>(kKindCamera);
    ExpectCacheRoundTrip<ID_PlugIn>(kKindDecoder);
    ExpectCacheRoundTrip<IE_PlugIn>(kKindEncoder);
    ExpectCacheRoundTrip<PX_PlugIn>(kKindPane);
}

TEST(PlugInCache, EntriesKeepTheirByteLayout) {
    auto encoder = RecordFor<IE_PlugIn>(DiscoveryModule("ALL_Six"));
    ASSERT_EQ(encoder->Load(), kLoadOk);
    // The two bytes differ, so a swapped byte order would show: the entry must hold 02 and then
    // 01.
    encoder->order = 0x0102;
    auto e = encoder->MakeCacheEntry();
    // Header block: length 18, order, flags, size, time (low half first), format 100.
    ASSERT_GE(e.size(), 20u);
    // The length word does not count itself. The 18 bytes are order 2, flags 2, size 4, time 8 and
    // format 2, which puts the time at offset 10, the format at 18 and the next block at 20.
    EXPECT_EQ(e[0] | e[1] << 8, 18);
    EXPECT_EQ(e[2] | e[3] << 8, 0x0102);
    EXPECT_EQ(e[4] | e[5] << 8, encoder->flags);
    EXPECT_EQ(e[18] | e[19] << 8, 100);
    uint64_t time = 0;
    // Runs from the highest byte, e[17], down to e[10], shifting as it goes, which rebuilds the
    // little-endian value on any host.
    for (int i = 7; i >= 0; --i) time = time << 8 | e[10 + i];
    EXPECT_EQ(time, encoder->fileTime);
    // Description header block (56 bytes), then one block of the 68-byte format entry.
    ASSERT_EQ(e.size(), 20u + 2 + 56 + 2 + 68);
    EXPECT_EQ(e[20] | e[21] << 8, 56);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e[22 + 8])), "Encoder six");
    EXPECT_EQ(e[78] | e[79] << 8, 68);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e[80 + 48])), "jpg");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e[80 + 52])), "own bytes");

    auto pane = RecordFor<PX_PlugIn>(DiscoveryModule("ALL_Six"));
    ASSERT_EQ(pane->Load(), kLoadOk);
    auto p = pane->MakeCacheEntry();
    // The same arithmetic with other sizes: the 60-byte header starts at 22, so the second length
    // word is at 82 and the total is 96 bytes.
    ASSERT_EQ(p.size(), 20u + 2 + 60 + 2 + 12);
    EXPECT_EQ(p[20] | p[21] << 8, 60);
    EXPECT_EQ(p[82] | p[83] << 8, 12);
}

TEST(PlugInCache, StaleOlderCutAndLongerEntries) {
    const std::string path = DiscoveryModule("DE_Both");
    auto loaded = RecordFor<ID_PlugIn>(path);
    ASSERT_EQ(loaded->Load(), kLoadOk);
    loaded->order = 9;
    const auto entry = loaded->MakeCacheEntry();

    // Stale size or time: 0, but the order is handed over.
    for (int field : {0, 1}) {
        auto r = RecordFor<ID_PlugIn>(path);
        if (field == 0) r->fileSize += 1;
        if (field == 1) r->fileTime += 1;
        EXPECT_EQ(r->TakeCacheEntry(entry.data(), entry.size()), 0);
        EXPECT_EQ(r->order, 9);
        EXPECT_FALSE(r->description);
    }
    // An older format number.
    auto older = entry;
    older[18] = 150;
    auto r = RecordFor<ID_PlugIn>(path);
    EXPECT_EQ(r->TakeCacheEntry(older.data(), older.size()), 0);

    // Every cut: never taken over with half a description, flags left as they were.
    for (size_t n = 0; n < entry.size(); ++n) {
        auto c = RecordFor<ID_PlugIn>(path);
        EXPECT_EQ(c->TakeCacheEntry(entry.data(), n), 0) << n;
        EXPECT_FALSE(c->description) << n;
        EXPECT_EQ(c->flags, kFlagEnabled) << n;
    }

    // Every block made longer by bytes of a later version: still read, same description.
    std::vector<uint8_t> longer;
    CacheReader in(entry.data(), entry.size());
    CacheBlock block;
    size_t pos = 0;
    while (pos + 2 <= entry.size()) {
        // Walks the blocks by their length words and raises each by 5, so the header block goes
        // from 18 to 23. The length must grow with the added bytes, or the reader would take them
        // for the next block's length.
        size_t len = entry[pos] | entry[pos + 1] << 8;
        size_t grown = len + 5;
        longer.push_back(static_cast<uint8_t>(grown));
        longer.push_back(static_cast<uint8_t>(grown >> 8));
        longer.insert(longer.end(), entry.begin() + pos + 2, entry.begin() + pos + 2 + len);
        longer.insert(longer.end(), {1, 2, 3, 4, 5});
        pos += 2 + len;
    }
    auto l = RecordFor<ID_PlugIn>(path);
    ASSERT_EQ(l->TakeCacheEntry(longer.data(), longer.size()), 1);
    // The rewritten entry has the original lengths, so the extra bytes were skipped and not
    // carried along.
    EXPECT_EQ(l->MakeCacheEntry(), entry);
}

TEST(PlugInCache, EntryOfAKindTheModuleLacks) {
    auto camera = RecordFor<DC_PlugIn>(DiscoveryModule("ID_One"));
    // The load fails, yet the record can still write an entry. Reading it back answers 1 with
    // kFlagProvides clear, so the lack of this kind is known without loading the module again.
    ASSERT_EQ(camera->Load(), kLoadMissingEntry);
    auto entry = camera->MakeCacheEntry();
    EXPECT_EQ(entry.size(), 20u) << "a header block alone";
    auto again = RecordFor<DC_PlugIn>(DiscoveryModule("ID_One"));
    EXPECT_EQ(again->TakeCacheEntry(entry.data(), entry.size()), 1);
    EXPECT_FALSE(again->flags & kFlagProvides);
}

}  // namespace
}  // namespace vandaro
