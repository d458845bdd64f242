// `recover` against a simulated HackRF held in DFU mode: the whole recovery
// (DFU load, the HackRF coming up, flash, verify, restart), each refused DFU
// file, each fault of the DFU device, and Ctrl-C during the load.

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "CliSupport.h"
#include "ExitCodes.h"
#include "DfuFixtures.h"
#include "LoopbackServers.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSerial = kDfuModeSerial;

// The RAM firmware as the HackRF release ships it.
Bytes RamFirmware() { return hackrf_sim::LpcBootImage(40000, 12); }

// Matches on the request code alone, so it tells that a command reached a device at some time
// since the simulator began recording, not how often or with which arguments.
bool Sent(std::uint8_t request) {
    const auto requests = hackrf_sim::Requests();
    return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.request == request; });
}

// Counts DNLOAD requests only; other DFU requests in the record do not add to it. The interrupt
// test also calls it from a second thread while a run is under way, to learn when the load has
// begun.
int DfuDownloads() {
    const auto requests = hackrf_sim::DfuRequests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.request == hackrf_sim::kDfuDnload; }));
}

class CliRecover : public DeviceTest {
protected:
    // Returns the path of the file it wrote in the test's own directory, so a call can stand
    // directly inside an argument list.
    std::string Write(const Bytes& bytes, const std::string& name) {
        const std::string path = m_dir.File(name);
        WriteFile(path, bytes);
        return path;
    }
    // The file name is fixed, so two calls in one test give the same path. Without an argument the
    // file is a well-formed one, which leaves the other inputs of a test as the only reason for a
    // refusal.
    std::string DfuImage(const Bytes& file = hackrf_sim::DfuFile(RamFirmware())) {
        return Write(file, "hackrf_one_usb.dfu");
    }
};

// dfu_file is a plain function pointer, so the bytes are built when the test runs and not while
// the cases are being registered. Only lambdas without captures convert to it.
struct WholeCase {
    const char* name;
    Bytes (*dfu_file)();
    bool by_row;  // ROW from a mirror, else --image FILE
};

class CliRecoverWhole : public CliRecover, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(CliRecoverWhole, LoadsTheRamFirmwareThenFlashesVerifiesAndRestarts) {
    // The delayed comeback makes the run pass through its waiting state, which the order checks
    // below look for in the output.
    hackrf_sim::AddDevice(HeldInDfuMode([](DeviceConfig& c) { c.dfu.comeback_ms = 200; }));
    const Bytes image = RealLookingImage(60000, 14);
    const Bytes dfu_file = GetParam().dfu_file();
    HttpServer maker;
    // The mirror is filled in every case, but only a by_row run is given its address; the other
    // cases read the image from a file.
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));

    std::vector<std::string> args = {"recover", "--dfu-image", DfuImage(dfu_file)};
    if (GetParam().by_row) {
        args.insert(args.end(), {"0", "--dir", m_dir.Path().string(), "--maker-server", maker.BaseUrl()});
    } else {
        args.insert(args.end(), {"--image", Write(image, "portapack.bin")});
    }
    const CliResult result = RunCli(args);
    ASSERT_EQ(result.code, 0) << result.err;

    // The last 16 bytes of a DFU file are its suffix, which describes the file and is not
    // firmware, so the RAM must hold everything before them and nothing of them.
    EXPECT_EQ(hackrf_sim::DfuRam(), Bytes(dfu_file.begin(), dfu_file.end() - 16));
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(image));
    // The word "Verifying" in the output would not prove a verification; a read request recorded
    // by the simulator shows that the flash was read back.
    EXPECT_TRUE(Sent(hackrf_sim::kSpiflashRead)) << "no read-back";
    EXPECT_TRUE(Sent(hackrf_sim::kReset));
    EXPECT_FALSE(hackrf_sim::InDfuMode());
    // Each state of the radio, in order.
    const auto at = [&](const char* text) { return result.out.find(text); };
    // Each check compares first occurrences in stdout. A missing left-hand text yields npos, the
    // largest value of its type, which is less than nothing, so that check fails.
    EXPECT_LT(at("HackRF in DFU mode found"), at("into its RAM"));
    EXPECT_LT(at("into its RAM"), at("waiting for the HackRF One to come up"));
    EXPECT_LT(at("waiting for the HackRF One"), at(kSerial));
    EXPECT_LT(at("is up, running from RAM"), at("Recovered"));
    // Progress is looked for on stderr, while the states above are looked for on stdout; moving a
    // message from one stream to the other breaks these checks.
    EXPECT_THAT(result.err, HasSubstr("Loading 40016 bytes..."));
    EXPECT_THAT(result.err, HasSubstr("Verifying: done"));
}

// The first two cases differ only in how the DFU file is laid out, the first and third only in
// where the image comes from. The name becomes part of the test name, so it must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Paths, CliRecoverWhole,
    ::testing::Values(WholeCase{"ImageFile", [] { return hackrf_sim::DfuFile(RamFirmware()); }, false},
                      WholeCase{"ReleaseLayoutDfuFile",
                                [] { return hackrf_sim::HackrfReleaseLayout(RamFirmware()); }, false},
                      WholeCase{"RowFromAMirror", [] { return hackrf_sim::DfuFile(RamFirmware()); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    Bytes (*dfu_file)();
    const char* message;
};

class CliRecoverRefusedFile : public CliRecover, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CliRecoverRefusedFile, SendsNothing) {
    // Kept in a variable because its flash contents are the reference for the comparison at the
    // end.
    const DeviceConfig config = HeldInDfuMode();
    hackrf_sim::AddDevice(config);
    // The image is an acceptable one, the same that the retry test flashes with success, so the
    // refusal can only come from the DFU file.
    const CliResult result = RunCli({"recover", "--image", Write(RealLookingImage(5000), "image.bin"),
                                     "--dfu-image", DfuImage(GetParam().dfu_file())});
    EXPECT_EQ(result.code, cli::kExitDfuFileRefused);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_THAT(result.err, HasSubstr("Nothing was sent to the HackRF."));
    // Stricter than counting downloads: the file has to be judged before any DFU request at all,
    // even a status query.
    EXPECT_TRUE(hackrf_sim::DfuRequests().empty());
    EXPECT_TRUE(hackrf_sim::InDfuMode());
    // The configured contents may be shorter than the chip, so they are padded to its full size
    // with 0xFF, the value of erased flash, before the two are compared.
    Bytes untouched = config.flash;
    untouched.resize(hackrf_sim::kFlashSize, 0xFF);
    EXPECT_EQ(hackrf_sim::Flash(), untouched);
}

// TooLarge holds 100000 bytes against a limit of 96 * 1024 = 98304, so its size is the only thing
// wrong with it. NoSuffix and PlainImage both lack a suffix but expect different words: the first
// is still a boot image, the second is not.
INSTANTIATE_TEST_SUITE_P(
    Files, CliRecoverRefusedFile,
    ::testing::Values(
        RefusedCase{"NoSuffix", [] { return RamFirmware(); }, "it has no DFU suffix"},
        RefusedCase{"BadCrc", [] {
                        Bytes file = hackrf_sim::DfuFile(RamFirmware());
                        // One bit flips after the suffix has been computed, so the suffix itself
                        // stays readable and only its CRC disagrees with the contents.
                        file[1000] ^= 0x40;
                        return file;
                    }, "is damaged: its DFU suffix CRC is"},
        RefusedCase{"TooLarge", [] { return hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(100000)); },
                    "larger than the 96 KiB of RAM"},
        // The flash image given for the RAM firmware: the common mistake.
        RefusedCase{"PlainImage", [] { return RealLookingImage(70000, 15); }, "is not a DFU file"}),
    [](const auto& info) { return std::string(info.param.name); });

// devices lists what is attached before the run; an empty list stands for no HackRF at all.
struct FaultCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    int code;
    const char* message;
    bool loaded;  // blocks reached the device
};

class CliRecoverFault : public CliRecover, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CliRecoverFault, EndsWithItsExitCodeAndLeavesTheFlash) {
    for (const DeviceConfig& config : GetParam().devices) hackrf_sim::AddDevice(config);
    // One second of waiting keeps NeverComesBack short, and its expected message quotes that same
    // "within 1 s".
    const CliResult result = RunCli({"recover", "--image", Write(RealLookingImage(5000), "image.bin"),
                                     "--dfu-image", DfuImage(), "--wait", "1"});
    EXPECT_EQ(result.code, GetParam().code) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    // Compares both ways: a case with loaded set to false demands that no block was sent, not
    // merely that none is required.
    EXPECT_EQ(DfuDownloads() > 0, GetParam().loaded);
    EXPECT_FALSE(Sent(hackrf_sim::kSpiflashErase));
    EXPECT_FALSE(Sent(hackrf_sim::kSpiflashWrite));
}

// The stall set with stall_block = 4 is reported as block 3, and -9 is libusb's code for a stalled
// control transfer. RunningHackRFOnly shares its exit code with NoDevice, but its message must
// point to the ordinary flash commands.
INSTANTIATE_TEST_SUITE_P(
    Faults, CliRecoverFault,
    ::testing::Values(
        FaultCase{"NoDevice", {}, cli::kExitNoDfuDevice, "hold the DFU button, press\nand release RESET, then release DFU", false},
        FaultCase{"RunningHackRFOnly", {DeviceConfig{}}, cli::kExitNoDfuDevice, "`vantrel-cli flash ROW` or `write FILE`", false},
        FaultCase{"NoPermission", {HeldInDfuMode([](DeviceConfig& c) { c.open_error = LIBUSB_ERROR_ACCESS; })}, cli::kExitNoDfuDevice,
                  "plugdev", false},
        FaultCase{"StallMidLoad", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.stall_block = 4; })}, cli::kExitDfuLoadFailed,
                  "the DFU load failed at DNLOAD of block 3: Pipe error (-9)", true},
        FaultCase{"BadStatus", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.error_block = 2; })}, cli::kExitDfuLoadFailed,
                  "errWRITE (the device cannot write the memory) in state dfuERROR", true},
        FaultCase{"NeverComesBack", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.never_back = true; })}, cli::kExitHackrfNotUp,
                  "the HackRF did not come up within 1 s of the DFU load", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulator is not reset between the two runs, so the second starts from whatever state the
// failed load left and must complete with the very same arguments.
TEST_F(CliRecover, AFailedLoadLeavesTheDeviceInDfuModeForARetry) {
    hackrf_sim::AddDevice(HeldInDfuMode([](DeviceConfig& c) { c.dfu.stall_block = 5; }));
    const std::string image = Write(RealLookingImage(5000), "image.bin");
    const std::vector<std::string> args = {"recover", "--image", image, "--dfu-image", DfuImage()};
    EXPECT_EQ(RunCli(args).code, cli::kExitDfuLoadFailed);
    EXPECT_TRUE(hackrf_sim::InDfuMode());
    EXPECT_EQ(RunCli(args).code, 0);
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(RealLookingImage(5000)));
}

// Ctrl-C between two blocks: the loader aborts the download, the ROM stays
// in DFU mode and idle, the flash is untouched, and the same command works.
TEST_F(CliRecover, InterruptDuringTheLoadLeavesItReadyToRetry) {
    // A 40 ms wait for each of the 44 blocks adds up to 1.76 s, which leaves the other thread
    // ample time to interrupt in the middle of the load.
    hackrf_sim::AddDevice(HeldInDfuMode([](DeviceConfig& c) { c.dfu.poll_timeout_ms = 40; }));
    const Bytes firmware = hackrf_sim::LpcBootImage(90000, 16);  // 44 blocks: about 2 s
    const std::string dfu_image = DfuImage(hackrf_sim::DfuFile(firmware));
    const std::string image = Write(RealLookingImage(5000), "image.bin");

    // Shared by both threads: set once the run has returned, and read by the interrupter so that
    // it stops polling even if no block was ever sent.
    std::atomic<bool> done{false};
    // Polls every millisecond until the first DNLOAD is recorded, so the signal falls inside the
    // load and not before it. The command runs in this same process, hence the signal to getpid().
    std::thread interrupter([&] {
        while (!done && DfuDownloads() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // done is read again here because a SIGINT with no run left to catch it would by default
        // end the test process.
        if (!done) ::kill(::getpid(), SIGINT);
    });
    const CliResult result = RunCli({"recover", "--image", image, "--dfu-image", dfu_image});
    // Must come before the join: if the run ended without sending a block, the interrupter would
    // otherwise loop forever.
    done = true;
    interrupter.join();

    EXPECT_EQ(result.code, 7) << result.err;
    EXPECT_THAT(result.err, HasSubstr("still in DFU mode"));
    EXPECT_THAT(result.err, HasSubstr("run the same command again"));
    EXPECT_TRUE(hackrf_sim::InDfuMode());
    EXPECT_EQ(hackrf_sim::DfuStateOf(), hackrf_sim::kDfuIdle);
    // The whole image takes 44 blocks, so a smaller count shows that the load stopped before its
    // end.
    EXPECT_LT(DfuDownloads(), 44);
    EXPECT_FALSE(Sent(hackrf_sim::kSpiflashErase));

    const CliResult retry = RunCli({"recover", "--image", image, "--dfu-image", dfu_image});
    EXPECT_EQ(retry.code, 0) << retry.err;
    // The RAM must equal the complete firmware, which shows that the retry loaded from the first
    // block again and did not continue the aborted download.
    EXPECT_EQ(hackrf_sim::DfuRam(), firmware);
}

// The DFU file is a good one, and still no DFU request may appear: the image has to be checked
// before the load begins, while the device is unchanged.
TEST_F(CliRecover, AnImageThatCannotBeFirmwareIsRefusedBeforeTheLoad) {
    hackrf_sim::AddDevice(HeldInDfuMode());
    const CliResult result = RunCli({"recover", "--image", Write(BytesOf("<html>404</html>"), "page.bin"),
                                     "--dfu-image", DfuImage()});
    EXPECT_EQ(result.code, 4);
    EXPECT_THAT(result.err, HasSubstr("is an HTML page, not a firmware image"));
    EXPECT_TRUE(hackrf_sim::DfuRequests().empty());
}

TEST_F(CliRecover, TakesExactlyOneOfRowAndImage) {
    hackrf_sim::AddDevice(HeldInDfuMode());
    const std::string dfu_image = DfuImage();
    EXPECT_EQ(RunCli({"recover", "--dfu-image", dfu_image}).code, 1);
    EXPECT_EQ(RunCli({"recover", "0", "--image", Write(RealLookingImage(900), "i.bin"), "--dfu-image", dfu_image})
                  .code,
              1);
    // The built-in rows are 0 to 4, so 9 names none of them.
    EXPECT_EQ(RunCli({"recover", "9", "--dfu-image", dfu_image}).code, 1);
    EXPECT_EQ(RunCli({"recover", "0"}).code, 1);  // --dfu-image is required
    // It flashes the HackRF that comes up, which no serial given beforehand names.
    EXPECT_EQ(RunCli({"recover", "0", "--dfu-image", dfu_image, "--serial", "aa"}).code, 1);
    EXPECT_EQ(RunCli({"recover", "0", "--dfu-image", dfu_image, "--verify"}).code, 1);  // always verifies
    // One check covers all the runs above, since the record accumulates over the whole test.
    EXPECT_TRUE(hackrf_sim::DfuRequests().empty());
}

TEST_F(CliRecover, InfoListsAHackRFInDfuMode) {
    DeviceConfig running;
    running.serial = "000000000000000000000000000000aa";
    hackrf_sim::AddDevice(running);
    hackrf_sim::AddDevice(HeldInDfuMode());
    const CliResult both = RunCli({"info"});
    EXPECT_EQ(both.code, 0);
    EXPECT_THAT(both.out, HasSubstr("Serial number: 000000000000000000000000000000aa"));
    // The text stops before the closing bracket, so whatever follows the USB id is left open.
    EXPECT_THAT(both.out, HasSubstr("Found a HackRF in DFU mode (USB 1fc9:000c"));
    EXPECT_THAT(both.out, HasSubstr("`vantrel-cli recover`"));

    // Removes both devices, so the second run sees only the one held in DFU mode.
    hackrf_sim::Reset();
    hackrf_sim::AddDevice(HeldInDfuMode());
    const CliResult alone = RunCli({"info"});
    // A HackRF in DFU mode does not count as a usable one for the exit code, yet the message must
    // not claim that nothing was found.
    EXPECT_EQ(alone.code, 2);
    EXPECT_THAT(alone.out, HasSubstr("Found a HackRF in DFU mode"));
    EXPECT_THAT(alone.err, Not(HasSubstr("no HackRF found")));
}

TEST(CliRecoverHelp, DocumentsTheRecoverExitCodes) {
    const std::string help = RunCli({"--help"}).out;
    // The leading space right-aligns the one-digit codes with 10 to 12, so these strings pin the
    // layout of the table as well as its words.
    for (const char* line : {" 8  image written and verified, but the HackRF did not restart",
                             " 9  recover: no HackRF in DFU mode", "10  recover: DFU file refused",
                             "11  recover: DFU load", "12  recover: the HackRF did not come up"}) {
        EXPECT_THAT(help, HasSubstr(line));
    }
}

}  // namespace
}  // namespace vantrel::test
