// Debian's dfu-util against the shared simulator's HackRF in DFU mode: the
// evidence that the simulated ROM bootloader answers like a device the peer
// tool loads, and what the peer sends of each kind of file.

#include "DfuFixtures.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hackrf_sim::DfuBytes;

DfuBytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const DfuBytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DfuUtilPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(DFU_UTIL, X_OK) != 0 || access(DFU_SUFFIX, X_OK) != 0)
            GTEST_SKIP() << "Debian's dfu-util (" DFU_UTIL ", " DFU_SUFFIX ") is not installed";
        char pattern[] = "/tmp/vantrel-dfu-peer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // dfu-util -d 1fc9:000c -a 0 -D FILE, as the HackRF documentation has it.
    hackrf_sim::ProcessResult Load(const DfuBytes& file, const std::string& devices = "dfu=1") {
        WriteBytes(dir_ / "image.dfu", file);
        return hackrf_sim::RunProcess(
            {DFU_UTIL, "--device", "1fc9:000c", "--alt", "0", "--download", (dir_ / "image.dfu").string()},
            hackrf_sim::SimEnvironment(SIMLIB_DIR, {{"VANTREL_SIM_DEVICES", devices},
                                                    {"VANTREL_SIM_DFU_RAM_OUT", Path("ram.out")},
                                                    {"VANTREL_SIM_LOG", Path("requests.log")}}));
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    DfuBytes Ram() const { return ReadBytes(dir_ / "ram.out"); }
    std::vector<std::string> LogLines() const {
        std::ifstream in(dir_ / "requests.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_;
};

TEST_F(DfuUtilPeer, LoadsTheFileWithoutItsSuffixInTransferSizeBlocks) {
    const DfuBytes payload = hackrf_sim::LpcBootImage(9000);
    const auto result = Load(hackrf_sim::DfuFile(payload));
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.exited);
    EXPECT_TRUE(Has(result.out, "Device returned transfer size 2048")) << result.out;
    EXPECT_FALSE(Has(result.err, "suffix")) << result.err;
    EXPECT_EQ(Ram(), payload);

    // As with the real ROM, which starts the image as soon as the closing
    // block is in: dfu-util cannot read the status after it and exits non-zero.
    EXPECT_TRUE(Has(result.err, "unable to read DFU status after completion")) << result.err;
    EXPECT_NE(result.exit_status, 0);

    std::vector<std::string> downloads;
    for (const std::string& line : LogLines())
        if (Has(line, "(dfu_dnload)")) downloads.push_back(line.substr(line.find("value=")));
    const std::vector<std::string> expected = {
        "value=0x0000 index=0x0000 length=2048 result=2048", "value=0x0001 index=0x0000 length=2048 result=2048",
        "value=0x0002 index=0x0000 length=2048 result=2048", "value=0x0003 index=0x0000 length=2048 result=2048",
        "value=0x0004 index=0x0000 length=824 result=824",   "value=0x0005 index=0x0000 length=0 result=0"};
    EXPECT_EQ(downloads, expected);
}

// The fixtures' suffix is byte for byte what dfu-util's own dfu-suffix adds,
// and their release layout what the HackRF firmware build makes with it:
// dfu-suffix on the code, then the LPC header in front. (Given the header
// too, dfu-suffix would rewrite it in its own form.)
TEST_F(DfuUtilPeer, DfuSuffixAddsTheSameSuffixAsTheFixtures) {
    const DfuBytes image = hackrf_sim::LpcBootImage(3000, 5);
    const DfuBytes code(image.begin() + 16, image.end());
    WriteBytes(dir_ / "code.dfu", code);
    const auto added = hackrf_sim::RunProcess(
        {DFU_SUFFIX, "--vid", "1fc9", "--pid", "000c", "--did", "0", "--add", Path("code.dfu")}, {});
    ASSERT_TRUE(added.exited);
    ASSERT_EQ(added.exit_status, 0) << added.out << added.err;
    const DfuBytes suffixed = ReadBytes(dir_ / "code.dfu");
    EXPECT_EQ(suffixed, hackrf_sim::DfuFile(code));

    DfuBytes release(image.begin(), image.begin() + 16);
    release.insert(release.end(), suffixed.begin(), suffixed.end());
    EXPECT_EQ(release, hackrf_sim::HackrfReleaseLayout(image));
}

// hackrf_one_usb.dfu carries a suffix whose CRC leaves out the LPC header
// put in front of it afterwards. dfu-util then takes the file for one
// without a suffix and sends all of it, the suffix too.
TEST_F(DfuUtilPeer, SendsAllOfAReleaseLayoutFile) {
    const DfuBytes file = hackrf_sim::HackrfReleaseLayout(hackrf_sim::LpcBootImage(5000, 3));
    const auto result = Load(file);
    ASSERT_TRUE(result.exited);
    EXPECT_TRUE(Has(result.err, "DFU suffix CRC does not match")) << result.err;
    EXPECT_EQ(Ram(), file);
}

TEST_F(DfuUtilPeer, DfuElevenManifestEndsWithTheUsbReset) {
    const DfuBytes payload = hackrf_sim::LpcBootImage(100);
    const auto result = Load(hackrf_sim::DfuFile(payload), "dfu=1,dfu_manifest=wait_reset");
    ASSERT_TRUE(result.exited);
    EXPECT_TRUE(Has(result.out, "dfuMANIFEST-WAIT-RESET")) << result.out;
    EXPECT_TRUE(Has(result.out, "Resetting USB to switch back to runtime mode")) << result.out;
    EXPECT_EQ(Ram(), payload);
}

struct FaultCase {
    const char* name;
    const char* devices;  // VANTREL_SIM_DEVICES
    const char* message;  // what dfu-util prints, on stdout or stderr
};

class DfuUtilFault : public DfuUtilPeer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DfuUtilFault, IsReportedByThePeer) {
    const auto result = Load(hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(9000)), GetParam().devices);
    ASSERT_TRUE(result.exited);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_TRUE(Has(result.out + result.err, GetParam().message)) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DfuUtilFault,
    ::testing::Values(FaultCase{"NoDevice", "none", "No DFU capable USB device available"},
                      FaultCase{"NormalHackRFOnly", "", "No DFU capable USB device available"},
                      FaultCase{"StallOnThirdBlock", "dfu=1,dfu_stall_block=3",
                                "Error during download (LIBUSB_ERROR_PIPE)"},
                      FaultCase{"WriteErrorOnSecondBlock", "dfu=1,dfu_error_block=2,dfu_error_status=errWRITE",
                                "DFU state(10) = dfuERROR, status(3) = Device is unable to write memory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
