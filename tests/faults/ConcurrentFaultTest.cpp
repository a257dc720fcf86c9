// Decoders called from several threads at once while another thread makes a decoder fault
// again and again: every clean call succeeds, every faulting call answers -14, nothing hangs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostUi.h"
#include "plugins/PictureFile.h"
#include "tests/faults/PlugInFixture.h"

namespace vandaro {
namespace {

class ConcurrentFaults : public test::PlugInFixture {};

// Opens, decodes and closes one picture; answers the first failing code, or 0.
int DecodeOnce(ID_PlugIn& decoder, const TPI_OpenRecord& open) {
    TPI_HIMAGE picture = nullptr;
    int code = decoder.OpenImage(open, &picture);
    if (code != 0) return code;
    TPI_DecodeParams params{};
    TPI_DecodeResult result{};
    code = decoder.PageDecode(picture, &params, &result);
    if (result.dib) TPI_GlobalFree(result.dib);
    int closed = decoder.CloseImage(picture);
    return code != 0 ? code : closed;
}

TEST_F(ConcurrentFaults, CleanCallsSucceedWhileAnotherThreadFaults) {
    Install({"ID_Alpha.tpi", "ID_Beta.tpi"});
    // The faulting decoder keeps its grade 0, so it stays loaded and faults every time; the
    // same decoder is also used cleanly by the other threads.
    setenv("TPI_TEST_GRADE_beta", "0", 1);
    unsetenv("TPI_TEST_LOG");  // keep the threads off the log file
    auto m = Start();
    ID_PlugIn* alpha = Decoder(*m, "ID_Alpha.tpi");
    ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
    PictureFile good, clean, bad;
    ASSERT_TRUE(good.Open(Picture("good.alp", "accept:*").c_str()));
    ASSERT_TRUE(clean.Open(Picture("clean.bet", "accept:*").c_str()));
    ASSERT_TRUE(bad.Open(Picture("bad.bet", "accept:* fault:beta:decode:null").c_str()));

    constexpr int kRounds = 150;
    std::atomic<int> ok{0}, caught{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Also find the decoder: the search reads descriptions while others call.
                TPI_HIMAGE h = nullptr;
                ID_PlugIn* found = m->FindDecoder(good.record(), nullptr, &h, true);
                if (found) found->CloseImage(h);
                int code = DecodeOnce(t ? *beta : *alpha, t ? clean.record() : good.record());
                (code == 0 && found == alpha ? ok : wrong)++;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
            (DecodeOnce(*beta, bad.record()) == TPI_IDP_ERR_FAILED ? caught : wrong)++;
    });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 2 * kRounds);
    EXPECT_EQ(caught.load(), kRounds);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(beta->enabled());
}

TEST_F(ConcurrentFaults, ADecoderDisabledByAFaultOnOneThreadFailsCleanlyOnOthers) {
    Install({"ID_Alpha.tpi", "ID_Beta.tpi"});
    setenv("TPI_TEST_GRADE_beta", "4", 1);
    unsetenv("TPI_TEST_LOG");
    auto m = Start();
    ID_PlugIn* alpha = Decoder(*m, "ID_Alpha.tpi");
    ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
    PictureFile good, bad;
    ASSERT_TRUE(good.Open(Picture("good.alp", "accept:*").c_str()));
    ASSERT_TRUE(bad.Open(Picture("bad.bet", "accept:* fault:beta:decode:div").c_str()));
    std::atomic<int> ok{0};
    std::thread a([&] {
        for (int i = 0; i < 100; ++i) ok += DecodeOnce(*alpha, good.record()) == 0;
    });
    std::thread b([&] { EXPECT_EQ(DecodeOnce(*beta, bad.record()), TPI_IDP_ERR_FAILED); });
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 100);
    EXPECT_FALSE(beta->enabled());
    EXPECT_EQ(DecodeOnce(*beta, good.record()), TPI_IDP_ERR_FAILED);
}

// One thread makes a decoder fault with grade 4 (disable and unload) again and again, enabling
// it each time after, while another keeps calling the same decoder (a call that takes a
// while and holds no picture): the module is never pulled from under a call, so the other
// thread only ever sees success or the failed code.
TEST_F(ConcurrentFaults, DisablingADecoderWhileAnotherThreadIsInsideItWaitsForThatCall) {
    Install({"ID_Beta.tpi"});
    setenv("TPI_TEST_GRADE_beta", "4", 1);
    setenv("TPI_TEST_SLOW_beta", "1", 1);
    unsetenv("TPI_TEST_LOG");
    auto m = Start();
    ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
    PictureFile bad;
    ASSERT_TRUE(bad.Open(Picture("bad.bet", "accept:* fault:beta:decode:null").c_str()));
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, other{0};
    std::thread user([&] {
        while (!stop) {
            int code = beta->Help(nullptr, 0);
            if (code == 0)
                ++ok;
            else if (code != TPI_IDP_ERR_FAILED)
                ++other;
        }
    });
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(DecodeOnce(*beta, bad.record()), TPI_IDP_ERR_FAILED);
        beta->flags |= kFlagEnabled;
    }
    while (ok.load() == 0) std::this_thread::yield();  // at least one clean call went through
    stop = true;
    user.join();
    EXPECT_EQ(other.load(), 0);
}

// While the user is asked about a fault of a decoder (the fault dialog on the faulting
// thread), other threads go on calling that decoder: a host whose dialog waits for another
// thread must not find that thread stuck in the decoder.
TEST_F(ConcurrentFaults, CallsGoOnWhileTheFaultDialogIsOpen) {
    Install({"ID_Beta.tpi"});
    setenv("TPI_TEST_GRADE_beta", "1", 1);
    unsetenv("TPI_TEST_LOG");
    auto m = Start();
    ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
    PictureFile clean, bad;
    ASSERT_TRUE(clean.Open(Picture("clean.bet", "accept:*").c_str()));
    ASSERT_TRUE(bad.Open(Picture("bad.bet", "accept:* fault:beta:decode:null").c_str()));
    ASSERT_EQ(DecodeOnce(*beta, clean.record()), 0);  // loaded

    struct Shared {
        ID_PlugIn* beta;
        const TPI_OpenRecord* clean;
        std::atomic<int> otherResult{1};
    } shared{beta, &clean.record()};
    SetDialogHandler(
        [](void* data, const VANDARO_Dialog*) {
            auto* sh = static_cast<Shared*>(data);
            // Another thread decodes with the same decoder while this dialog is open.
            std::thread other([sh] { sh->otherResult = DecodeOnce(*sh->beta, *sh->clean); });
            other.join();
            return 0;  // Cancel: leave the decoder as it is
        },
        &shared);
    EXPECT_EQ(DecodeOnce(*beta, bad.record()), TPI_IDP_ERR_FAILED);
    SetDialogHandler(nullptr, nullptr);
    EXPECT_EQ(shared.otherResult.load(), 0);
    EXPECT_TRUE(beta->enabled());
}

// Two decoders fault at once and the user answers "OK, do not load it again" in both dialogs,
// which are open together: each thread saves the descriptions while holding the lock of its
// own record, and neither waits for the other's.
TEST_F(ConcurrentFaults, TwoFaultsSavedAtOnceDoNotWaitForEachOther) {
    Install({"ID_Alpha.tpi", "ID_Beta.tpi"});
    unsetenv("TPI_TEST_LOG");
    auto m = Start();
    PictureFile a, b;
    ASSERT_TRUE(a.Open(Picture("a.alp", "accept:* fault:alpha:decode:null").c_str()));
    ASSERT_TRUE(b.Open(Picture("b.bet", "accept:* fault:beta:decode:div").c_str()));
    struct Meeting {
        std::mutex lock;
        std::condition_variable cv;
        int open = 0;
    } meeting;
    SetDialogHandler(
        [](void* data, const VANDARO_Dialog*) {
            auto* mt = static_cast<Meeting*>(data);
            std::unique_lock<std::mutex> hold(mt->lock);
            ++mt->open;
            mt->cv.notify_all();
            // Both dialogs open at the same time (bounded, so a lost fault cannot hang this).
            mt->cv.wait_for(hold, std::chrono::seconds(5), [mt] { return mt->open == 2; });
            return 2;
        },
        &meeting);
    std::thread t1([&] {
        EXPECT_EQ(DecodeOnce(*Decoder(*m, "ID_Alpha.tpi"), a.record()), TPI_IDP_ERR_FAILED);
    });
    std::thread t2([&] {
        EXPECT_EQ(DecodeOnce(*Decoder(*m, "ID_Beta.tpi"), b.record()), TPI_IDP_ERR_FAILED);
    });
    t1.join();
    t2.join();
    SetDialogHandler(nullptr, nullptr);
    EXPECT_EQ(meeting.open, 2);
    m.reset();
    auto next = Start();  // both stay disabled in the next run
    EXPECT_FALSE(Decoder(*next, "ID_Alpha.tpi")->enabled());
    EXPECT_FALSE(Decoder(*next, "ID_Beta.tpi")->enabled());
}

}  // namespace
}  // namespace vandaro
