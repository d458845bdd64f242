// The installed vantrel-cli as a user runs it: its own process, Debian's
// shared libhackrf, and the shared simulator slid under it as libusb-1.0.so.0.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CliSupport.h"
#include "DfuFixtures.h"
#include "FileFixtures.h"
#include "FirmwareImages.h"
#include "LoopbackServers.h"
#include "ReleasesApi.h"
#include "SimProcess.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;

// Installs vantrel-cli with `cmake --install` into a prefix of its own, once
// per test process, as a packager or a user would.
class CliProcess : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The install result is only stored here and
    // judged in SetUp, so that a failed install is reported by each test that depends on it.
    static void SetUpTestSuite() {
        s_prefix = new TempDir;
        s_install = hackrf_sim::RunProcess(
            {CMAKE_COMMAND, "--install", CLI_BINARY_DIR, "--prefix", s_prefix->Path().string()}, {});
    }
    static void TearDownTestSuite() {
        delete s_prefix;
        s_prefix = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to start an
    // executable that was never installed. The first check prints what cmake wrote, the second
    // catches an install that succeeded without delivering the program.
    void SetUp() override {
        ASSERT_EQ(s_install.exit_status, 0) << s_install.out << s_install.err;
        ASSERT_TRUE(std::filesystem::exists(Executable())) << "cmake --install put no bin/vantrel-cli";
    }

    // Valid only between SetUpTestSuite and TearDownTestSuite, because it dereferences s_prefix.
    static std::string Executable() { return (s_prefix->Path() / "bin" / "vantrel-cli").string(); }

    // The path of the executable goes in front of the arguments as argv[0]. The variables passed
    // here are how a test configures the simulator for this one run, and they are handed on
    // through SimEnvironment together with the simulator's directory.
    hackrf_sim::ProcessResult RunInstalled(const std::vector<std::string>& args,
                                           hackrf_sim::Environment variables = {}) {
        std::vector<std::string> argv{Executable()};
        argv.insert(argv.end(), args.begin(), args.end());
        return hackrf_sim::RunProcess(argv,
                                      hackrf_sim::SimEnvironment(SIMLIB_DIR, std::move(variables)));
    }

    // A pointer, so that the directory is created when the suite starts and deleted when it ends,
    // not during static initialisation and program exit.
    static TempDir* s_prefix;
    static hackrf_sim::ProcessResult s_install;
};

TempDir* CliProcess::s_prefix = nullptr;
hackrf_sim::ProcessResult CliProcess::s_install;

// The proof is the simulator's own dump of its flash, not what the program says about it: the file
// named by VANTREL_SIM_FLASH_OUT is compared with ErasedThen(image).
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

// A device that can't be opened and a missing device both exit with 2, so only the message on
// standard error tells them apart: one has to mention plugdev, the other has to say that no HackRF
// was found.
TEST_F(CliProcess, ReadsTheFlashAndTellsMissingPermissionFromMissingDevice) {
    TempDir dir;
    // The input fills the whole flash, so the comparison below also fails if the dump is cut short
    // or padded.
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
    // The checksum is computed from the same bytes that are served as the image, so the two agree
    // by construction.
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    const auto result =
        RunInstalled({"flash", "0", "--dir", dir.Path().string(), "--maker-server", maker.BaseUrl()},
                     {{"VANTREL_SIM_FLASH_OUT", dir.File("flash.out")}});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("HackRF One Status: Init.\nHackRF One Status: ok.\n"));
    EXPECT_THAT(result.out, HasSubstr("Status: All Done.\n"));
    // The download has to remain in the directory given by --dir, under the file name from its
    // URL, and the flash has to hold the same bytes.
    EXPECT_EQ(ReadFile(dir.File("portapack-h1-havoc.bin")), image);
    EXPECT_EQ(ReadFile(dir.File("flash.out")), ErasedThen(image));
}

// The shipped program lists the bus through the system's libusb (here the
// simulator in its place), beside Debian's libhackrf.
TEST_F(CliProcess, InfoNoticesAHackRFInDfuMode) {
    const auto result = RunInstalled({"info"}, {{"VANTREL_SIM_DEVICES", "dfu=1"}});
    // Noticing the device doesn't count as success: info still exits with 2. The finding goes to
    // standard output and the advice to recover goes to standard error.
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Found a HackRF in DFU mode (USB 1fc9:000c"));
    EXPECT_THAT(result.err, HasSubstr("recover the one in DFU mode"));
}

// A bench of three, the middle one failing: the image is fetched once, each
// HackRF is written by a process of its own, and the run ends with a line
// per serial and the worst code.
TEST_F(CliProcess, FlashAllWritesEveryHackRFFromAProcessOfItsOwn) {
    TempDir dir;
    const Bytes image = RealLookingImage(9000);
    HttpServer maker;
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    // The serials differ in their last characters because the children's output is labelled with
    // the last eight: the first one shows up as "000000a1: ".
    const std::string serials[3] = {"000000000000000000000000000000a1",
                                    "000000000000000000000000000000b2",
                                    "000000000000000000000000000000c3"};
    // Semicolons separate devices and commas separate the settings of one device. The string
    // describes three devices, and the fail_write settings belong to the second only, so device=1
    // in the log is the failing one.
    const std::string devices = "serial=" + serials[0] + ";serial=" + serials[1] +
                                ",fail_write=3,fail_write_error=PIPE;serial=" + serials[2];
    const auto result = RunInstalled(
        {"flash", "havoc/master", "--all", "--verify", "--dir", dir.Path().string(),
         "--maker-server", maker.BaseUrl()},
        {{"VANTREL_SIM_DEVICES", devices},
         {"VANTREL_SIM_LOG", dir.File("sim.log")},
         {"VANTREL_SIM_HANDLES_OUT", dir.File("handles")}});
    ASSERT_TRUE(result.exited) << result.err;
    // Two boards succeed and one fails with 5, and the whole run has to report the 5. The third
    // board's "ok" below also shows that a failure in the middle doesn't stop the others.
    EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
    EXPECT_EQ(maker.RequestCount("/Uploads/Download/portapack-h1-havoc.bin"), 1u);
    EXPECT_EQ(maker.RequestCount("/Uploads/Download/havoc.md5"), 1u);

    const auto out = Lines(result.out);
    // The size is unsigned, so with fewer than three lines out.size() - 3 would wrap around and
    // index far outside the vector.
    ASSERT_GE(out.size(), 3u) << result.out;
    EXPECT_EQ(out[out.size() - 3], serials[0] + "  ok");
    EXPECT_THAT(out[out.size() - 2],
                HasSubstr(serials[1] + "  failed (exit 5): the flash failed: "));
    EXPECT_EQ(out[out.size() - 1], serials[2] + "  ok");
    // The children's lines come under the end of their serial.
    EXPECT_THAT(result.out, HasSubstr("000000a1: Done: "));
    EXPECT_THAT(result.err, HasSubstr("000000b2: vantrel-cli: the flash failed"));

    // Each HackRF was erased once, written and (but for the failing one) verified.
    const std::string log = Text(ReadFile(dir.File("sim.log")));
    for (int device = 0; device < 3; ++device) {
        const std::string erase = "device=" + std::to_string(device) + " OUT request=10 ";
        // The first check is needed for the second: with no erase at all, find and rfind would
        // both return npos and compare equal. Once one is found, equal positions mean it is the
        // only one. The space after "request=10" keeps longer request numbers from matching.
        EXPECT_NE(log.find(erase), std::string::npos) << device;
        EXPECT_EQ(log.find(erase), log.rfind(erase)) << device;
    }
    const std::string reset = "request=30 (reset)";
    EXPECT_NE(log.find("device=0 OUT " + reset), std::string::npos);
    // The board whose write failed must not be reset, while its two neighbours must be.
    EXPECT_EQ(log.find("device=1 OUT " + reset), std::string::npos);
    EXPECT_NE(log.find("device=2 OUT " + reset), std::string::npos);

    // Four processes (the parent and three children), each closing everything.
    const auto handles = Lines(Text(ReadFile(dir.File("handles"))));
    // A set, so that a process is counted once however many lines carry its pid, which is the text
    // before the first space. Three children alone would give 3 and fail the check for 4.
    std::set<std::string> pids;
    for (const std::string& line : handles) {
        pids.insert(line.substr(0, line.find(' ')));
        EXPECT_THAT(line, HasSubstr("open_handles=0 claimed_interfaces=0 live_contexts=0"));
    }
    EXPECT_EQ(pids.size(), 4u);
}

// A release row on a mixed bench: the release is resolved once, each HackRF
// gets its board family's image, and a board that no family serves is
// refused without being touched.
TEST_F(CliProcess, FlashAllGivesEachBoardItsReleaseImage) {
    TempDir dir;
    const Bytes one = MayhemImage("v2.3.1", 1);
    // Each family gets an image of its own, and both travel in one zip, so a single download has
    // to serve two different boards.
    const Bytes pro = FirmwareImage({kImageFlashSize, 0x10u, "v2.3.1", true, 0, 2});
    ReleasesApi api;
    FakeRelease release{"v2.3.1", false, false, {}};
    release.assets.push_back({"mayhem_v2.3.1_FIRMWARE.zip",
                              MakeZip({{"firmware/firmware_hackrf.bin", Text(one)},
                                       {"firmware/firmware_hpro.bin", Text(pro)}}),
                              {}, {}, {}});
    api.Publish(release);
    const std::string serials[3] = {"000000000000000000000000000000a1",
                                    "000000000000000000000000000000b2",
                                    "000000000000000000000000000000c3"};
    // The first device keeps the simulator's default board, the second is given board=5 with
    // platforms=16, and the third board=1, which is the id quoted in the refusal expected below.
    const std::string devices = "serial=" + serials[0] + ";serial=" + serials[1] +
                                ",board=5,platforms=16;serial=" + serials[2] + ",board=1";
    // The XDG variables move the cache and configuration into the temporary directory. With the
    // user's own cache in reach, an earlier download could satisfy the run and the count of one
    // byte request would no longer hold.
    const auto result = RunInstalled(
        {"flash", "mayhem-stable", "--all", "--github-api", api.Base()},
        {{"VANTREL_SIM_DEVICES", devices},
         {"VANTREL_SIM_LOG", dir.File("sim.log")},
         {"XDG_CACHE_HOME", dir.File("cache")},
         {"XDG_CONFIG_HOME", dir.File("config")}});
    ASSERT_TRUE(result.exited) << result.err;
    // The only failure is the refused board, so its code 4 becomes the code of the run although
    // the other two were written.
    EXPECT_EQ(result.exit_status, 4) << result.out << result.err;
    EXPECT_EQ(api.ByteRequests(), 1u);
    const auto out = Lines(result.out);
    ASSERT_GE(out.size(), 3u) << result.out;
    EXPECT_EQ(out[out.size() - 3], serials[0] + "  ok");
    EXPECT_EQ(out[out.size() - 2], serials[1] + "  ok");
    EXPECT_THAT(out[out.size() - 1],
                HasSubstr(serials[2] + "  failed (exit 4): row mayhem-stable has no image for this board (id 1)"));
    const std::string log = Text(ReadFile(dir.File("sim.log")));
    EXPECT_NE(log.find("device=0 OUT request=10 "), std::string::npos);
    EXPECT_NE(log.find("device=1 OUT request=10 "), std::string::npos);
    // The exit code alone would not show whether the refusal came in time; the missing erase
    // request in the log does.
    EXPECT_EQ(log.find("device=2 OUT request=10 "), std::string::npos) << "the unserved board was erased";
}

TEST_F(CliProcess, PrintsTheSameHelpAsTheLibrary) {
    // Help has to work with no device on the bus, hence "none". The text is compared with that of
    // RunCli, so the README check on RunCli's help carries over to the installed program.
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
    // One run covers both stages: the DFU file is loaded into RAM, the device comes back running
    // from it, and the image is then written to flash. The simulator dumps RAM and flash to
    // separate files, so each stage is checked on its own.
    const auto recovered = RunInstalled({"recover", "--image", dir.File("image.bin"), "--dfu-image",
                                         dir.File("hackrf_one_usb.dfu")},
                                        {{"VANTREL_SIM_DEVICES", "dfu=1,dfu_comeback=300"},
                                         {"VANTREL_SIM_DFU_RAM_OUT", dir.File("ours.ram")},
                                         {"VANTREL_SIM_FLASH_OUT", dir.File("flash.out")}});
    EXPECT_EQ(recovered.exit_status, 0) << recovered.err;
    EXPECT_THAT(recovered.out, HasSubstr("is up, running from RAM"));
    EXPECT_EQ(ReadFile(dir.File("flash.out")), ErasedThen(image));

    // The skip comes after the checks of the program's own recovery, so those run on machines
    // without dfu-util too; only the comparison with it is left out.
    if (!std::filesystem::exists(DFU_UTIL)) GTEST_SKIP() << DFU_UTIL " is not installed";
    // dfu-util gets a fresh simulated device and a RAM dump file of its own, so it can't overwrite
    // the dump it is compared with. It is judged by the bytes it loaded; of the process itself
    // only the normal exit is required.
    const auto peer = hackrf_sim::RunProcess(
        {DFU_UTIL, "--device", "1fc9:000c", "--alt", "0", "--download", dir.File("hackrf_one_usb.dfu")},
        hackrf_sim::SimEnvironment(SIMLIB_DIR, {{"VANTREL_SIM_DEVICES", "dfu=1"},
                                                {"VANTREL_SIM_DFU_RAM_OUT", dir.File("peer.ram")}}));
    ASSERT_TRUE(peer.exited) << peer.err;
    const Bytes ours = ReadFile(dir.File("ours.ram"));
    // The dump is 16 bytes longer than the 40000 passed to LpcBootImage. Fixing the size first
    // also keeps two empty dumps from passing as equal.
    EXPECT_EQ(ours.size(), 40016u);
    // Comparing inside EXPECT_TRUE keeps a failure to the one message, where EXPECT_EQ would print
    // bytes from both buffers.
    EXPECT_TRUE(ours == ReadFile(dir.File("peer.ram"))) << "dfu-util loaded other bytes";
}

}  // namespace
}  // namespace vantrel::test
