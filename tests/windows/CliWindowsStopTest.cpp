// Ctrl-C in the console that vantrel-cli.exe shares with this test, under
// wine against the simulated HackRF. The console's other processes see the
// event too, so ctest runs these tests alone (RUN_SERIAL).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "WindowsKit.h"
#include "hackrf_sim.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool Logged(const std::string& log, const char* request) {
    return Text(ReadAll(log)).find(request) != std::string::npos;
}

struct StopCase {
    const char* name;
    const char* ready_after;  // the simulator's log shows this request
};

class WindowsStop : public ::testing::TestWithParam<StopCase> {
protected:
    ScratchFolder m_dir;
};

TEST_P(WindowsStop, CtrlCStopsAtARequestBoundary) {
    const std::string image = m_dir.File("image.bin");
    const std::string log = m_dir.File("sim.log");
    WriteAll(image, TextTrapImage(hackrf_sim::kFlashSize));
    RunningCli cli({"write", image}, {{"VANTREL_SIM_DEVICES", "realistic_timing=1"}, {"VANTREL_SIM_LOG", log}},
                   false);
    ASSERT_TRUE(WaitFor([&] { return Logged(log, GetParam().ready_after); })) << cli.ErrSoFar();
    if (!RunningCli::PressCtrlC()) {
        GTEST_SKIP() << "no console to press Ctrl-C in (error " << ::GetLastError()
                     << "); script/test-windows runs the tests on a terminal for one";
    }
    const ProgramResult result = cli.Finish();
    EXPECT_EQ(result.code, 7) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr("vantrel-cli: Ctrl-C: stopping at the next safe point."));
    EXPECT_FALSE(Logged(log, "(reset)")) << "a half-written HackRF was restarted";
    EXPECT_EQ(TemporaryFilesIn(m_dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Phases, WindowsStop,
                         ::testing::Values(StopCase{"DuringTheErase", "(spiflash_status)"},
                                           StopCase{"DuringTheWrite", "(spiflash_write)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// flash --all: the Ctrl-C reaches the parent, which passes it on to each
// child (a process group of its own) as Ctrl-Break and through the child's
// stop event; wine delivers only the latter.
TEST(WindowsFlashAllStop, CtrlCReachesEveryChild) {
    ScratchFolder dir;
    LoopbackHttp maker;
    const std::string log = dir.File("sim.log");
    const Bytes image = TextTrapImage(hackrf_sim::kFlashSize);
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image));
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    RunningCli cli({"flash", "0", "--all", "--dir", fs::path(dir.Path()).make_preferred().string(),
                    "--maker-server", maker.BaseUrl()},
                   {{"VANTREL_SIM_DEVICES", "serial=0000000000000000000000000000aaa1,realistic_timing=1;"
                                            "serial=0000000000000000000000000000aaa2,realistic_timing=1"},
                    {"VANTREL_SIM_LOG", log}},
                   false);
    ASSERT_TRUE(WaitFor([&] { return Logged(log, "(spiflash_write)"); })) << cli.ErrSoFar();
    if (!RunningCli::PressCtrlC()) GTEST_SKIP() << "no console to press Ctrl-C in";
    const ProgramResult result = cli.Finish();
    EXPECT_EQ(result.code, 7) << result.out << result.err;
    EXPECT_THAT(result.out + result.err, HasSubstr("interrupted (exit 7)"));
    EXPECT_FALSE(Logged(log, "(reset)")) << "a half-written HackRF was restarted";
    EXPECT_EQ(TemporaryFilesIn(dir.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel::wintest
