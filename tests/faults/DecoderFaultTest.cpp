// Faults inside decoders: every guarded call and Init answer -14 and the process goes on;
// the grade decides what becomes of the plug-in; the quarantine keeps a file away from every
// decoder in this run and the next; with "HandleExceptions" off the crash is the host's.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/Module.h"

#include "platform/HostUi.h"
#include "plugins/PictureFile.h"
#include "plugins/Quarantine.h"
#include "tests/faults/PlugInFixture.h"

namespace vandaro {
namespace {

// Runs every call the image model makes on one picture, in its order; answers the first
// call that failed (its name) with its code, or "ok".
struct Outcome {
    std::string failed = "ok";
    int code = 0;
};

Outcome DecodeAll(ID_PlugIn& decoder, const TPI_OpenRecord& open) {
    Outcome run;
    auto step = [&](const char* name, int code) {
        if (run.failed == "ok" && code < 0) {
            run.failed = name;
            run.code = code;
        }
        return code >= 0;
    };
    TPI_HIMAGE picture = nullptr;
    if (!step("open", decoder.OpenImage(open, &picture))) return run;
    TPI_ImageInfo image{};
    TPI_PageInfo page{};
    TPI_DecodeParams params{};
    TPI_DecodeResult result{};
    if (step("imageinfo", decoder.GetImageInfo(picture, &image)) &&
        step("pageinfo", decoder.GetPageInfo(picture, 0, &page)) &&
        step("decode", decoder.PageDecode(picture, &params, &result))) {
        step("stop", decoder.PageDecodeStop(picture));
    }
    if (result.dib) TPI_GlobalFree(result.dib);
    step("close", decoder.CloseImage(picture));
    return run;
}

struct DialogLog {
    int answer = 0;
    int shown = 0;
    std::string path, application;
    static int Handle(void* data, const VANDARO_Dialog* d) {
        auto* log = static_cast<DialogLog*>(data);
        if (d->kind != VANDARO_DIALOG_PLUGIN_FAULT) return 0;
        ++log->shown;
        log->path = d->modulePath;
        log->application = d->application;
        return log->answer;
    }
};

struct PromptLog {
    int answer = 0;
    int asked = 0;
    std::string text;
    static int Handle(void* data, const char*, const char* text) {
        auto* log = static_cast<PromptLog*>(data);
        ++log->asked;
        log->text = text;
        return log->answer;
    }
};

class DecoderFaults : public test::PlugInFixture {
protected:
    void SetUp() override {
        PlugInFixture::SetUp();
        Install({"ID_Alpha.tpi", "ID_Beta.tpi", "ID_NoHandler.tpi", "IDE_Standard.tpi"});
    }
    void TearDown() override {
        SetDialogHandler(nullptr, nullptr);
        SetPromptHandler(nullptr, nullptr);
        PlugInFixture::TearDown();
    }
    Outcome Decode(PlugInManager& m, const char* module, const std::string& path) {
        PictureFile file;
        EXPECT_TRUE(file.Open(path.c_str()));
        return DecodeAll(*Decoder(m, module), file.record());
    }
};

TEST_F(DecoderFaults, EveryGuardedCallContainsEveryKindOfFault) {
    setenv("TPI_TEST_GRADE_alpha", "0", 1);  // grade 0: the decoder stays usable
    auto m = Start();
    for (const char* stage : {"open", "imageinfo", "pageinfo", "decode", "stop", "close"}) {
        for (const char* kind : {"null", "div", "throw"}) {
            std::string text = std::string("accept:alpha fault:alpha:") + stage + ":" + kind;
            Outcome run = Decode(*m, "ID_Alpha.tpi", Picture("a.alp", text));
            EXPECT_EQ(run.failed, stage) << text;
            EXPECT_EQ(run.code, TPI_IDP_ERR_FAILED) << text;
        }
    }
    EXPECT_TRUE(Decoder(*m, "ID_Alpha.tpi")->enabled());
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", Picture("b.alp", "accept:alpha")).failed, "ok");
}

TEST_F(DecoderFaults, GradesDecideWhatBecomesOfThePlugIn) {
    struct Case {
        const char* grade;  // what the error handler answers ("fault": it faults itself)
        int dialogAnswer;   // -1: no dialog handler installed
        bool disabled;      // for this run
        int dialogs;        // dialogs shown
        bool disabledNextRun;
    };
    const Case cases[] = {
        {"0", 1, false, 0, false},
        {"1", -1, false, 0, false},    // nobody to tell: not shown, stays as it is
        {"1", 0, false, 1, false},     // Cancel
        {"1", 1, true, 1, false},      // OK
        {"1", 2, true, 1, true},       // OK, do not load it again
        {"fault", 1, true, 1, false},  // a faulting handler counts as grade 1
        {"4", 1, true, 0, false},
        {"2", 1, true, 0, true},
        {"5", 0, true, 1, false},  // tell and disable for the run
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("grade ") + c.grade + " dialog " + std::to_string(c.dialogAnswer));
        test::ScopedHives hives;  // each case starts with a fresh cache
        DialogLog dialog{c.dialogAnswer};
        SetDialogHandler(c.dialogAnswer < 0 ? nullptr : DialogLog::Handle, &dialog);
        setenv("TPI_TEST_GRADE_alpha", c.grade, 1);
        std::string pic = Picture("a.alp", "accept:alpha fault:alpha:decode:null");
        {
            auto m = Start();
            ClearCalls();
            EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", pic).code, TPI_IDP_ERR_FAILED);
            ID_PlugIn* alpha = Decoder(*m, "ID_Alpha.tpi");
            EXPECT_EQ(!alpha->enabled(), c.disabled);
            EXPECT_EQ(dialog.shown, c.dialogs);
            if (c.dialogs) {
                EXPECT_EQ(dialog.path, folder_ + "/ID_Alpha.tpi");
                EXPECT_EQ(dialog.application, "vdrlib");
            }
            if (c.disabled) {
                // Disabled: unloaded without its Free entry point, never called again.
                EXPECT_EQ(alpha->loaded.load(), 0);
                EXPECT_EQ(CountCalls("alpha Free"), 0);
                int before = static_cast<int>(Calls().size());
                EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", Picture("b.alp", "accept:alpha")).code,
                          TPI_IDP_ERR_FAILED);
                EXPECT_EQ(static_cast<int>(Calls().size()), before);
            }
        }
        SetDialogHandler(nullptr, nullptr);
        auto next = Start();  // the next run, on the same hives and files
        EXPECT_EQ(!Decoder(*next, "ID_Alpha.tpi")->enabled(), c.disabledNextRun);
    }
}

TEST_F(DecoderFaults, APlugInWithoutAnErrorHandlerHasGradeOne) {
    DialogLog dialog{1};
    SetDialogHandler(DialogLog::Handle, &dialog);
    auto m = Start();
    EXPECT_EQ(
        Decode(*m, "ID_NoHandler.tpi", Picture("a.nht", "accept:* fault:nohandler:open:div")).code,
        TPI_IDP_ERR_FAILED);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_FALSE(Decoder(*m, "ID_NoHandler.tpi")->enabled());
}

TEST_F(DecoderFaults, TheStandardModuleShowsNothingForGradeOne) {
    DialogLog dialog{1};
    SetDialogHandler(DialogLog::Handle, &dialog);
    auto m = Start();
    EXPECT_EQ(
        Decode(*m, "IDE_Standard.tpi", Picture("a.std", "accept:* fault:standard:decode:null"))
            .code,
        TPI_IDP_ERR_FAILED);
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_TRUE(Decoder(*m, "IDE_Standard.tpi")->enabled());
}

TEST_F(DecoderFaults, FaultsWhileLoadingAnswerTheFailedCode) {
    // Described once without faults, so the next run has the records from the cache and
    // loads the module at the first call.
    Start();
    struct Case {
        const char* fault;
        const char* entry;
    };
    const Case cases[] = {
        {"init:null", "Init"}, {"init:throw", "Init"}, {"info:div", "GetPlugInInfo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        setenv("TPI_TEST_FAULT_beta", c.fault, 1);
        setenv("TPI_TEST_GRADE_beta", "0", 1);
        auto m = Start();
        ClearCalls();
        ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(Decode(*m, "ID_Beta.tpi", Picture("a.bet", "accept:*")).code, TPI_IDP_ERR_FAILED);
        EXPECT_EQ(CountCalls(std::string("beta ") + c.entry), 1);
        EXPECT_EQ(CountCalls("beta OpenImage"), 0);
        EXPECT_EQ(beta->loaded.load(), 0);
        unsetenv("TPI_TEST_FAULT_beta");
        // The fault was the module's, not the file's: with the fault gone it works again.
        EXPECT_EQ(Decode(*m, "ID_Beta.tpi", Picture("a.bet", "accept:*")).failed, "ok");
    }
}

// A fault in a module's constructor or destructor happens inside the dynamic loader, whose
// lock the jump out of it leaves taken: the process goes on, but loads no module any more
// (another thread's load would wait for that lock for ever), and it still ends.
TEST_F(DecoderFaults, AFaultInsideTheLoaderStopsModuleLoadingInsteadOfHanging) {
    for (const char* fault : {"load:null", "unload:div"}) {
        SCOPED_TRACE(fault);
        EXPECT_EXIT(
            {
                alarm(20);  // a hang ends the child instead of the test run
                setenv("TPI_TEST_FAULT_beta", fault, 1);
                setenv("TPI_TEST_GRADE_beta", "0", 1);
                auto m = Start();  // alpha is described first, then beta faults
                bool stopped = ModuleLoaderStopped();
                int code = 0;
                std::string pic = Picture("a.alp", "accept:*");
                std::thread other([&] {
                    PictureFile file;
                    file.Open(pic.c_str());
                    code = DecodeAll(*Decoder(*m, "ID_Alpha.tpi"), file.record()).code;
                });
                other.join();
                m.reset();
                _exit(stopped && code == TPI_IDP_ERR_FAILED ? 7 : 1);
            },
            ::testing::ExitedWithCode(7), "");
    }
}

TEST_F(DecoderFaults, AFaultInFreeIsContainedAtUnload) {
    setenv("TPI_TEST_FAULT_alpha", "free:null", 1);
    setenv("TPI_TEST_GRADE_alpha", "0", 1);
    auto m = Start();  // describing loads and unloads every module: Free faults each time
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", Picture("a.alp", "accept:*")).failed, "ok");
    Decoder(*m, "ID_Alpha.tpi")->Unload();
    EXPECT_GE(CountCalls("alpha Free"), 2);
    m.reset();
}

TEST_F(DecoderFaults, AQuarantinedFileIsRefusedWithoutAskingAnyDecoderInThisRunAndTheNext) {
    PromptLog prompt{1};
    SetPromptHandler(PromptLog::Handle, &prompt);
    setenv("TPI_TEST_GRADE_alpha", "1", 1);
    std::string pic = Picture("broken.png", "accept:* fault:alpha:decode:null");
    auto m = Start();
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", pic).failed, "decode");
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_NE(prompt.text.find("The file broken.png is corrupt"), std::string::npos);
    // The file took the blame: the plug-in stays enabled.
    EXPECT_TRUE(Decoder(*m, "ID_Alpha.tpi")->enabled());

    ClearCalls();
    PictureFile file;
    ASSERT_TRUE(file.Open(pic.c_str()));
    TPI_HIMAGE picture = nullptr;
    EXPECT_EQ(Decoder(*m, "ID_Beta.tpi")->OpenImage(file.record(), &picture),
              TPI_IDP_ERR_QUARANTINED);
    EXPECT_EQ(m->FindDecoder(file.record(), nullptr, &picture, true), nullptr);
    EXPECT_TRUE(Calls().empty());
    // Other files still open.
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", Picture("good.png", "accept:*")).failed, "ok");

    // A new process reads the same hive: still refused, still no decoder asked.
    ClearCalls();
    EXPECT_EXIT(
        {
            auto next = Start();
            PictureFile f;
            TPI_HIMAGE h = nullptr;
            bool refused = f.Open(pic.c_str()) &&
                           next->FindDecoder(f.record(), nullptr, &h, true) == nullptr &&
                           Calls().empty();
            _exit(refused ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(DecoderFaults, AFaultWhileOpeningAsksAboutThePathOfTheOpenRecord) {
    PromptLog prompt{0};
    SetPromptHandler(PromptLog::Handle, &prompt);
    setenv("TPI_TEST_GRADE_beta", "4", 1);
    auto m = Start();
    EXPECT_EQ(Decode(*m, "ID_Beta.tpi", Picture("x.bet", "accept:* fault:beta:open:throw")).code,
              TPI_IDP_ERR_FAILED);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_NE(prompt.text.find("x.bet"), std::string::npos);
    EXPECT_FALSE(Decoder(*m, "ID_Beta.tpi")->enabled());  // No: the plug-in takes the blame
    EXPECT_TRUE(Quarantine::Instance().files().empty());
}

TEST_F(DecoderFaults, WithTheQuarantineOffAFaultAsksNothing) {
    PromptLog prompt{1};
    SetPromptHandler(PromptLog::Handle, &prompt);
    {
        RegKey key =
            RegKey::Open(RegHive::User, "Software\\Tarrowin\\PlugIns\\V2\\Quarantine", true);
        int32_t zero = 0;
        ASSERT_EQ(key.Set("enable", kRegNumber, &zero, sizeof zero), kRegOk);
    }
    Quarantine::Instance().Reload();
    setenv("TPI_TEST_GRADE_alpha", "0", 1);
    auto m = Start();
    std::string pic = Picture("a.alp", "accept:* fault:alpha:decode:null");
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", pic).failed, "decode");
    EXPECT_EQ(prompt.asked, 0);
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", pic).failed, "decode");  // opened as any other
}

TEST_F(DecoderFaults, WithHandleExceptionsOffTheCrashIsTheHosts) {
    SetRootByte("HandleExceptions", 0);
    std::string pic = Picture("a.alp", "accept:* fault:alpha:decode:null");
    EXPECT_EXIT(
        {
            auto m = Start();
            ASSERT_EQ(m->handleExceptions, 0);
            Decode(*m, "ID_Alpha.tpi", pic);
            _exit(0);
        },
        [](int status) {
            if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            return WIFEXITED(status) && WEXITSTATUS(status) != 0;  // the sanitizer's report
#else
            return false;
#endif
        },
        "");
    // With it on (the default, and a value of another size counts as absent), it is caught.
    {
        RegKey key = RegKey::Open(RegHive::Machine, kPlugInRootKey, true);
        int32_t zero = 0;
        ASSERT_EQ(key.Set("HandleExceptions", kRegNumber, &zero, sizeof zero), kRegOk);
    }
    auto m = Start();
    EXPECT_EQ(m->handleExceptions, 1);
    EXPECT_EQ(Decode(*m, "ID_Alpha.tpi", pic).failed, "decode");
}

}  // namespace
}  // namespace vandaro
