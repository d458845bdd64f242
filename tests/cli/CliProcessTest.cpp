// The built vantrel-cli as a user runs it: its own process, Debian's shared
// libhackrf, and the shared simulator slid under it as libusb-1.0.so.0.

#include <gtest/gtest.h>

#include "CliSupport.h"
#include "SimProcess.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;

hackrf_sim::ProcessResult RunInstalled(const std::vector<std::string>& args,
                                       hackrf_sim::Environment variables = {}) {
    std::vector<std::string> argv{VANTREL_CLI_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return hackrf_sim::RunProcess(argv, hackrf_sim::SimEnvironment(SIMLIB_DIR, std::move(variables)));
}

TEST(CliProcess, WritesAnImageIntoTheSimulatedFlash) {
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

TEST(CliProcess, ReadsTheFlashAndTellsMissingPermissionFromMissingDevice) {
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

TEST(CliProcess, HelpIsPrintedWithoutTouchingUsb) {
    const auto result = RunInstalled({"--help"}, {{"VANTREL_SIM_DEVICES", "none"}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, RunCli({"--help"}).out);
}

}  // namespace
}  // namespace vantrel::test
