// AlbumAddImages: the batch gives the album body that AlbumAddImage called for each picture in
// turn gives, on any number of threads; one progress run; a stop; every picture's status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/client/album/PictureFixture.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

using BatchTest = PictureFixture;

// The body with its boundary and the album's folder replaced by fixed texts, so the bodies of
// two albums compare.
std::string Normalised(const std::string& body, const std::string& folder) {
    // Boundary and folder path differ between albums, and the path appears in the names of
    // converted files, so both have to go before two bodies can be equal. The search resumes
    // behind each inserted text, so a replacement is never scanned again. Neither text may be
    // empty, since an empty one is found at every position.
    std::string out = body;
    const std::string boundary = body.substr(2, body.find("\r\n", 2) - 2);
    for (auto [from, to] :
         {std::pair{boundary, std::string("BOUNDARY")}, std::pair{folder, std::string("FOLDER")}}) {
        for (size_t at = out.find(from); at != std::string::npos;
             at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}

// Holds a list of pictures that mixes sizes, kinds, rotations and descriptions and includes one
// that fails to decode. OneByOne sends the list through single calls on a separate client and
// gives the reference body and statuses; the tests send copies of the same list through the batch
// call.
class Batch : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        WriteFile(pictures_ + "/descript.ion", "tall.vtp A tall one\r\n");
        paths_ = {Described("wide.vtp", "page=2000x1500"),
                  Described("tall.vtp", "page=900x1600"),
                  Described("broken.vtp", "fail=decode"),
                  Described("deep.vtp", "page=1200x800 kind=rgb555"),
                  Described("flat.vtp", "page=300x300 kind=flat"),
                  Described("grey.vtp", "page=640x480 kind=grey16")};
        // Photos are added only where they are present, so the list has six to nine entries. Tests
        // must use its size and not a fixed number.
        for (const char* photo : {"p07-flower.jpg", "p06-dune.jpg", "p01-dogs.jpg"})
            if (!PhotoPath(photo).empty()) paths_.push_back(PhotoPath(photo));
        const int rotations[] = {0, 90, 180, -90, 270, 45, -270, 0, 90};
        for (size_t i = 0; i < paths_.size(); ++i) {
            VANDARO_AlbumPicture p{};
            // Points into the strings of paths_, so that vector has to be complete before this
            // loop; growing it later could leave the pointers dangling. Copies of the list share
            // the same strings.
            p.path = paths_[i].c_str();
            p.description = i % 3 == 0 ? "Given" : nullptr;
            // On for the even entries and entry 1. Entry 1 has no text of its own, so its
            // description comes from descript.ion; entry 3 has a text that must not be written.
            p.addDescription = i % 2 == 0 ? 1 : (i == 1);
            p.rotation = rotations[i % std::size(rotations)];
            p.autoLevels = i % 2;
            p.status = VANDARO_LOGIN_OK;  // overwritten
            list_.push_back(p);
        }
    }

    // The body and statuses of one AlbumAddImage call per picture, on a client of its own.
    std::string OneByOne(std::vector<VANDARO_State>* statuses, int scaling) {
        auto client = NewClient();
        EXPECT_EQ(client->AlbumSetScaling(scaling), 1);
        std::string folder = NewestFolder();
        for (const auto& p : list_) {
            // The result is ignored because the broken picture is meant to fail; its status is
            // recorded like the others.
            client->AlbumAddImage(p.path, p.description, p.addDescription, p.rotation, p.autoLevels,
                                  nullptr, nullptr);
            statuses->push_back(client->GetStatus());
        }
        std::string body = BodyOf(folder);
        return Normalised(body, folder);
    }
    // Picks the folder by modification time, as several albums can lie side by side. Writing files
    // into an older folder makes that one the newest, so call this right after the album is opened
    // and keep the result.
    std::string NewestFolder() const {
        std::string newest;
        fs::file_time_type time{};
        for (const auto& e : fs::directory_iterator(tmp_))
            if (newest.empty() || e.last_write_time() > time)
                newest = e.path().string(), time = e.last_write_time();
        return newest;
    }
    static std::string BodyOf(const std::string& folder) {
        // The body is found by its name, because converted pictures may lie in the same folder.
        // Without a body the result is empty.
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("Blo", 0) == 0) {
                auto bytes = ReadFile(e.path().string());
                return std::string(bytes.begin(), bytes.end());
            }
        return "";
    }
    // Files of the album's folder other than its body.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Folder()))
            if (e.path().filename().string().rfind("Blo", 0) != 0)
                names.push_back(e.path().filename());
        return names;
    }

    std::vector<std::string> paths_;
    std::vector<VANDARO_AlbumPicture> list_;
};

TEST_F(Batch, GivesTheBodyOfOneCallPerPictureOnAnyNumberOfThreads) {
    bool first = true;
    for (int scaling : {VANDARO_SCALING_SPECIFIED, VANDARO_SCALING_FAITHFUL}) {
        std::vector<VANDARO_State> expected;
        const std::string reference = OneByOne(&expected, scaling);
        ASSERT_NE(reference.find("FOLDER/0001.jpg"), std::string::npos);
        ASSERT_EQ(expected[2], VANDARO_ERR_IMAGE);  // the broken picture, in the middle
        for (int threads : {1, 2, 8, 0}) {
            // The fixture's client serves the first round only. The move leaves client_ empty, so
            // later rounds need a client of their own.
            auto client = first ? std::move(client_) : NewClient();
            first = false;
            ASSERT_EQ(client->AlbumSetScaling(scaling), 1);
            const std::string own = NewestFolder();
            // A fresh copy for each round, since the call writes a status into every entry.
            std::vector<VANDARO_AlbumPicture> list = list_;
            // One failing picture makes the whole call answer 0, yet the pictures after it are
            // still converted and appended, as the equal bodies show.
            EXPECT_EQ(client->AlbumAddImages(list.data(), static_cast<int>(list.size()), threads,
                                             nullptr, nullptr),
                      0)
                << "the broken picture fails";
            EXPECT_EQ(client->GetStatus(), VANDARO_ERR_IMAGE) << "the first failure";
            EXPECT_EQ(Normalised(BodyOf(own), own), reference)
                << threads << " threads, scaling " << scaling;
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].status, expected[i]) << i;
            size_t files = 0;
            // Looks in this round's own folder; Leftovers() relies on Folder(), which does not fit
            // once several albums exist.
            for (const auto& e : fs::directory_iterator(own))
                files += e.path().filename().string().rfind("Blo", 0) != 0;
            EXPECT_EQ(files, 0u) << "converted files left in " << own;
            if (threads != 1) continue;
            // The album goes on after the batch, with the next number.
            const std::string more = Described("more.vtp", "page=50x50");
            ASSERT_EQ(client->AlbumAddImage(more.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
            // A picture that fails uses up no number. With six pictures and one broken, 0001 to
            // 0005 are taken and the next file is 0006.jpg, which equals the list size.
            EXPECT_NE(BodyOf(own).find(own + "/" +
                                       [&] {
                                           char n[16];
                                           std::snprintf(
                                               n, sizeof n, "%04d.jpg",
                                               static_cast<int>(
                                                   list.size()));  // one broken: count - 1 + 1
                                           return std::string(n);
                                       }()),
                      std::string::npos);
        }
    }
}

// Records every report and can ask for a stop at a chosen position. The vector has no lock, so the
// hook depends on reports arriving one at a time even when several threads convert.
struct Progress {
    std::vector<std::pair<int, int>> calls;
    int stopAbove = -1;  // answers 0 once the position passes this
    int stopAt = -1;     // answers 0 at this position
    static int Hook(void* data, int done, int total) {
        auto* p = static_cast<Progress*>(data);
        p->calls.emplace_back(done, total);
        // The conditional applies to the whole "or" expression: either stop condition gives 0. The
        // default of -1 switches both off, as positions start at 0.
        return (p->stopAbove >= 0 && done > p->stopAbove) || done == p->stopAt ? 0 : 1;
    }
};

TEST_F(Batch, ReportsOneRunOverTheWholeBatch) {
    Progress progress;
    std::vector<VANDARO_AlbumPicture> list = list_;
    client_->AlbumAddImages(list.data(), static_cast<int>(list.size()), 3, &Progress::Hook,
                            &progress);
    ASSERT_FALSE(progress.calls.empty());
    // Each picture counts for 1000 steps, so nine pictures make 9000. The run must end there even
    // though one of them fails.
    const int total = static_cast<int>(list.size()) * 1000;
    EXPECT_EQ(progress.calls.front().first, 0);
    int last = -1;
    for (auto [done, t] : progress.calls) {
        EXPECT_EQ(t, total);
        // Positions must rise strictly, so a repeated report fails as well. Starting from -1 lets
        // the first 0 pass.
        EXPECT_GT(done, last);
        last = done;
    }
    EXPECT_EQ(last, total);
}

// The first report is 0, before any picture is started, however many pictures run at once;
// a host that answers 0 to it stops the batch before any work.
TEST_F(Batch, TheFirstReportIsZeroBeforeAnyWork) {
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d.vtp", i);
        paths.push_back(Described(name, "page=40x30"));
    }
    std::vector<VANDARO_AlbumPicture> many;
    // Done in a second loop, after the last path is stored, because the entries keep pointers into
    // the strings.
    for (const std::string& p : paths) many.push_back({p.c_str(), nullptr, 0, 0, 0, VANDARO_OK});
    Progress progress;
    ASSERT_EQ(client_->AlbumAddImages(many.data(), static_cast<int>(many.size()), 64,
                                      &Progress::Hook, &progress),
              1);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front(), std::make_pair(0, 200000));
    EXPECT_EQ(progress.calls.back(), std::make_pair(200000, 200000));

    const std::string folder = Folder();
    // The album already holds the 200 pictures from above, so the refused batch is judged by an
    // unchanged number of parts.
    const size_t before = BodyParts(BodyOf(folder)).size();
    Progress refuse;
    refuse.stopAt = 0;
    std::vector<VANDARO_AlbumPicture> list = list_;
    EXPECT_EQ(client_->AlbumAddImages(list.data(), static_cast<int>(list.size()), 4,
                                      &Progress::Hook, &refuse),
              0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_STOPPED);
    EXPECT_EQ(refuse.calls.size(), 1u);
    for (const auto& p : list) EXPECT_EQ(p.status, VANDARO_ERR_STOPPED);
    EXPECT_EQ(BodyParts(BodyOf(folder)).size(), before) << "nothing appended";
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Batch, AStopKeepsWhatWasAppendedAndConvertsNothingMore) {
    for (int threads : {1, 4}) {
        // The one-thread round comes first and takes the fixture's client; the other opens a new
        // album, and its folder is looked up at once while it is the newest.
        auto client = threads == 1 ? std::move(client_) : NewClient();
        const std::string folder = NewestFolder();
        Progress progress;
        // The first picture covers 0 to 1000 and the second 1000 to 2000, so the first position
        // above 1500 falls within the second when one thread works in order.
        progress.stopAbove = 1500;  // during the second picture
        std::vector<VANDARO_AlbumPicture> list = list_;
        EXPECT_EQ(client->AlbumAddImages(list.data(), static_cast<int>(list.size()), threads,
                                         &Progress::Hook, &progress),
                  0);
        EXPECT_EQ(client->GetStatus(), VANDARO_ERR_STOPPED);
        // Counts the entries before the first stopped one. The loop further down then requires
        // everything behind it to be stopped too, so no picture is added after a gap.
        size_t appended = 0;
        while (appended < list.size() && list[appended].status != VANDARO_ERR_STOPPED) ++appended;
        // On one thread the position passes 1500 once the first picture is in and the second
        // under way (or in, when it was quicker than the next report); on more, the pictures in
        // flight together may pass it before the first is appended.
        if (threads == 1) {
            EXPECT_EQ(list[0].status, VANDARO_OK);
            EXPECT_GE(appended, 1u);
            EXPECT_LE(appended, 2u);
        }
        EXPECT_LT(appended, list.size());
        for (size_t i = appended; i < list.size(); ++i)
            EXPECT_EQ(list[i].status, VANDARO_ERR_STOPPED) << i;
        EXPECT_EQ(progress.calls.back().first > 1500, true);
        // No call after the stop, and no converted file left behind.
        EXPECT_EQ(std::count_if(progress.calls.begin(), progress.calls.end(),
                                [](auto c) { return c.first > 1500; }),
                  1);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("Blo", 0) != 0)
                left.push_back(e.path().filename());
        // The message is evaluated only when the check fails, and then there is a first entry to
        // print.
        EXPECT_TRUE(left.empty()) << left.front();
        // The body holds exactly the pictures appended before the stop.
        size_t files = 0;
        // Each comparison adds 1 for a file part and 0 for a text field, so descriptions do not
        // disturb the count.
        for (const auto& part : BodyParts(BodyOf(folder))) files += part.name == "file";
        EXPECT_EQ(files, appended);
    }
}

TEST_F(Batch, NeedsAnOpenAlbum) {
    Vandaro closed("en", "Host 2.0", nullptr, standard_.c_str(), plugins_.c_str(), kDefaultModule);
    std::vector<VANDARO_AlbumPicture> list = list_;
    EXPECT_EQ(
        closed.AlbumAddImages(list.data(), static_cast<int>(list.size()), 2, nullptr, nullptr), 0);
    EXPECT_EQ(closed.GetStatus(), VANDARO_ALBUM_NOT_OPEN);
    // The refusal is written into every entry as well as into the client, so the old values in the
    // list are replaced.
    for (const auto& p : list) EXPECT_EQ(p.status, VANDARO_ALBUM_NOT_OPEN);
    // An existing list with a count of 0 is a success that does nothing. The next test shows that
    // a null list is refused even with that count.
    EXPECT_EQ(client_->AlbumAddImages(list.data(), 0, 2, nullptr, nullptr), 1);
    EXPECT_EQ(client_->GetStatus(), VANDARO_OK);
}

TEST_F(Batch, AMissingListOrANegativeCountIsRefusedWithAStatus) {
    std::vector<VANDARO_AlbumPicture> list = list_;
    const std::string body = Body();
    struct Case {
        VANDARO_AlbumPicture* pictures;
        int count;
    } cases[] = {{nullptr, 3}, {nullptr, 0}, {list.data(), -1}, {list.data(), INT32_MIN}};
    for (const Case& c : cases) {
        // This call succeeds and sets the status to OK, so the argument error checked below must
        // come from the batch call and not from the case before it.
        ASSERT_EQ(client_->AlbumAddImage(list[0].path, nullptr, 0, 0, 0, nullptr, nullptr), 1);
        const std::string before = Body();
        EXPECT_EQ(client_->AlbumAddImages(c.pictures, c.count, 2, nullptr, nullptr), 0) << c.count;
        EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_ARGUMENT) << c.count;
        EXPECT_EQ(Body(), before);
    }
    // Unlike a batch without an open album, a refused argument leaves the entries untouched: they
    // still hold the value that SetUp gave them.
    for (const auto& p : list) EXPECT_EQ(p.status, VANDARO_LOGIN_OK) << "no status written";
}

}  // namespace
}  // namespace vandaro::test
