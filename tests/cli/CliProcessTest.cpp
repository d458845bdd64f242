// The installed vantrel-cli as a user runs it: its own process, Debian's
// shared libhackrf, and the shared simulator slid under it as libusb-1.0.so.0.

#include <gtest/gtest.h>

#include <filesystem>

#include "CliSupport.h"
#include "DfuFixtures.h"
#include "LoopbackServers.h"
#include "SimProcess.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;

// Installs vantrel-cli with `cmake --install` into a prefix of its own, once
// per test process, as a packager or a user would.
class CliProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_prefix = new TempDir;
        s_install = hackrf_sim::RunProcess(
            {CMAKE_COMMAND, "--install", CLI_BINARY_DIR, "--prefix", s_prefix->Path().string()}, {});
    }
    static void TearDownTestSuite() {
        delete s_prefix;
        s_prefix = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(s_install.exit_status, 0) << s_install.out << s_install.err;
        ASSERT_TRUE(std::filesystem::exists(Executable())) << "cmake --install put no bin/vantrel-cli";
    }

    static std::string Executable() { return (s_prefix->Path() / "bin" / "vantrel-cli").string(); }

    hackrf_sim::ProcessResult RunInstalled(const std::vector<std::string>& args,
                                           hackrf_sim::Environment variables = {}) {
        std::vector<std::string> argv{Executable()};
        argv.insert(argv.end(), args.begin(), args.end());
        return hackrf_sim::RunProcess(argv,
                                      hackrf_sim::SimEnvironment(SIMLIB_DIR, std::move(variables)));
    }

    static TempDir* s_prefix;
    static hackrf_sim::ProcessResult s_install;
};

TempDir* CliProcess::s_prefix = nullptr;
hackrf_sim::ProcessResult CliProcess::s_install;

TEST_F(CliProcess, WritesAnImageIntoTheSimulatedFlash) {
    TempDir dir;
    const Bytes image = RealLookingImage(12345);
    WriteFile(dir.File("image.bin"), image);
    const auto result = RunInstalled({"write", dir.File("image.bin"), "--verify"},
                                     {{"VANTREL_SIM_FLASH_OUT", dir.File("flash.out")}});
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("File size 12345 bytes.\nErasing SPI flash.\n"));
    EXPECT_EQ(ReadFile(dir.File("flash.out")), ErasedThen(image));
}

TEST_F(CliProcess, ReadsTheFlashAndTellsMissingPermissionFromMissingDevice) {
    TempDir dir;
    const Bytes flash = RandomBytes(hackrf_sim::kFlashSize, 21);
    WriteFile(dir.File("flash.in"), flash);
    const auto read = RunInstalled({"read", dir.File("dump.bin")},
                                   {{"VANTREL_SIM_FLASH_IN", dir.File("flash.in")}});
    EXPECT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(ReadFile(dir.File("dump.bin")), flash);

    const auto locked = RunInstalled({"info"}, {{"VANTREL_SIM_DEVICES", "open_error=-3"}});
    EXPECT_EQ(locked.exit_status, 2);
    EXPECT_THAT(locked.err, HasSubstr("plugdev"));

    const auto none = RunInstalled({"info"}, {{"VANTREL_SIM_DEVICES", "none"}});
    EXPECT_EQ(none.exit_status, 2);
    EXPECT_THAT(none.err, HasSubstr("no HackRF found"));
}

TEST_F(CliProcess, FlashRowRunsStartAgainstAMirror) {
    TempDir dir;
    const Bytes image = RealLookingImage(7000);
    HttpServer maker;
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    const auto result =
        RunInstalled({"flash", "0", "--dir", dir.Path().string(), "--maker-server", maker.BaseUrl()},
                     {{"VANTREL_SIM_FLASH_OUT", dir.File("flash.out")}});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("HackRF One Status: Init.\nHackRF One Status: ok.\n"));
    EXPECT_THAT(result.out, HasSubstr("Status: All Done.\n"));
    EXPECT_EQ(ReadFile(dir.File("portapack-h1-havoc.bin")), image);
    EXPECT_EQ(ReadFile(dir.File("flash.out")), ErasedThen(image));
}

TEST_F(CliProcess, PrintsTheSameHelpAsTheLibrary) {
    const auto result = RunInstalled({"--help"}, {{"VANTREL_SIM_DEVICES", "none"}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, RunCli({"--help"}).out);
}

// The whole recovery as a user runs it, and Debian's dfu-util loading the
// same DFU file: the simulated RAM holds the same bytes after either.
TEST_F(CliProcess, RecoversFromDfuModeAndLoadsWhatDfuUtilLoads) {
    TempDir dir;
    const Bytes image = RealLookingImage(30000);
    WriteFile(dir.File("image.bin"), image);
    WriteFile(dir.File("hackrf_one_usb.dfu"), hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 8)));
    const auto recovered = RunInstalled({"recover", "--image", dir.File("image.bin"), "--dfu-image",
                                         dir.File("hackrf_one_usb.dfu")},
                                        {{"VANTREL_SIM_DEVICES", "dfu=1,dfu_comeback=300"},
                                         {"VANTREL_SIM_DFU_RAM_OUT", dir.File("ours.ram")},
                                         {"VANTREL_SIM_FLASH_OUT", dir.File("flash.out")}});
    EXPECT_EQ(recovered.exit_status, 0) << recovered.err;
    EXPECT_THAT(recovered.out, HasSubstr("is up, running from RAM"));
    EXPECT_EQ(ReadFile(dir.File("flash.out")), ErasedThen(image));

    if (!std::filesystem::exists(DFU_UTIL)) GTEST_SKIP() << DFU_UTIL " is not installed";
    const auto peer = hackrf_sim::RunProcess(
        {DFU_UTIL, "--device", "1fc9:000c", "--alt", "0", "--download", dir.File("hackrf_one_usb.dfu")},
        hackrf_sim::SimEnvironment(SIMLIB_DIR, {{"VANTREL_SIM_DEVICES", "dfu=1"},
                                                {"VANTREL_SIM_DFU_RAM_OUT", dir.File("peer.ram")}}));
    ASSERT_TRUE(peer.exited) << peer.err;
    const Bytes ours = ReadFile(dir.File("ours.ram"));
    EXPECT_EQ(ours.size(), 40016u);
    EXPECT_TRUE(ours == ReadFile(dir.File("peer.ram"))) << "dfu-util loaded other bytes";
}

}  // namespace
}  // namespace vantrel::test
