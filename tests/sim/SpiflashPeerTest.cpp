// Debian's own hackrf tools, run against the shared simulator: the evidence
// that the simulator answers like a device that the peer tool accepts.

#include "SimProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One mebibyte: the size of both the flash contents fed to the simulator and the dump expected
// back from it.
constexpr std::size_t kFlashSize = 0x100000;
// 102400 bytes, an exact multiple of 256, so the division in the write-count check below loses
// nothing. It must stay below kFlashSize to leave a tail to test for erasure.
constexpr std::size_t kImageSize = 100 * 1024;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pseudo-random bytes carrying the product name in UTF-16LE, which is what
// hackrf_spiflash's compatibility check looks for in a HackRF One image.
std::vector<std::uint8_t> HackRFOneImage(std::size_t size) {
    // The fixed seed gives the same image on each run, so a failure can be reproduced.
    std::mt19937 random(20220901);
    std::vector<std::uint8_t> image(size);
    for (auto& byte : image) byte = std::uint8_t(random());
    const std::string name = "HackRF One";
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Ten characters at two bytes each, low byte first, fill 0x100 to 0x113: 'H' lands at
        // 0x100 and its zero at 0x101. There is no bounds check, so size must be at least 0x114
        // (276).
        image[0x100 + 2 * i] = std::uint8_t(name[i]);
        image[0x100 + 2 * i + 1] = 0;
    }
    return image;
}

std::size_t CountLines(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // Counts occurrences, which equals lines only while the needle appears at most once per line.
    // The search resumes one character on, so overlapping matches count too: "aa" in "aaa" gives
    // 2.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Gives each test its own temporary directory, through which the test and the simulated run
// exchange files: inputs are written there first, Run() leaves the flash dump and request log
// beside them, and the checks read those back.
class PeerTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(HACKRF_SPIFLASH, X_OK) != 0 || access(HACKRF_INFO, X_OK) != 0)
            GTEST_SKIP() << "Debian's hackrf tools (" HACKRF_SPIFLASH ", " HACKRF_INFO ") are not installed";
        // mkdtemp replaces the X characters in place, so this has to be a writable array rather
        // than a pointer to a literal.
        char pattern[] = "/tmp/vantrel-sim-peer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        // TearDown also runs after a skip or a failed mkdtemp, when dir_ is still empty and there
        // is nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Takes sim by value because it appends the two output paths to the caller's settings. Both
    // paths are fixed, so a second Run in one test would name the same files.
    hackrf_sim::ProcessResult Run(std::vector<std::string> argv, hackrf_sim::Environment sim = {}) {
        sim.emplace_back("VANTREL_SIM_FLASH_OUT", (dir_ / "flash.out").string());
        sim.emplace_back("VANTREL_SIM_LOG", (dir_ / "requests.log").string());
        return hackrf_sim::RunProcess(argv, hackrf_sim::SimEnvironment(SIMLIB_DIR, sim));
    }

    // Yields an empty string if the log can't be opened, so a check for zero matches proves
    // something only beside one that expects a match.
    std::string Log() const {
        std::ifstream in(dir_ / "requests.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(PeerTool, SpiflashWritesTheImageAndErasesTheRest) {
    const auto image = HackRFOneImage(kImageSize);
    WriteBytes(dir_ / "image.bin", image);
    // Old contents everywhere, so a skipped erase would show after the image.
    WriteBytes(dir_ / "flash.in", std::vector<std::uint8_t>(kFlashSize, 0x00));

    const auto result = Run({HACKRF_SPIFLASH, "-w", (dir_ / "image.bin").string()},
                            {{"VANTREL_SIM_FLASH_IN", (dir_ / "flash.in").string()}});
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Erasing SPI flash."), std::string::npos) << result.out;

    const auto flash = ReadBytes(dir_ / "flash.out");
    // Must stop the test on a mismatch: the comparisons below index into flash without checking
    // its length.
    ASSERT_EQ(flash.size(), kFlashSize);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + kImageSize, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));

    const std::string log = Log();
    EXPECT_EQ(CountLines(log, "(spiflash_erase)"), 1u);
    // One request per 256-byte page: 102400 / 256 = 400.
    EXPECT_EQ(CountLines(log, "(spiflash_write)"), kImageSize / 256);
    EXPECT_EQ(CountLines(log, "result=-"), 0u) << log;
}

// One row of the failure table; name becomes the test's suffix, so it must be unique and use only
// characters valid in a test name.
struct FailureCase {
    const char* name;
    const char* devices;  // VANTREL_SIM_DEVICES
    const char* message;  // part of what hackrf_spiflash prints on stderr
};

// PeerTool already derives from Test, so only the parameter interface is added here.
class SpiflashFailure : public PeerTool, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SpiflashFailure, IsReportedByThePeer) {
    // 4096 bytes make 16 pages of 256, enough for the case that fails on the third write to reach
    // it.
    WriteBytes(dir_ / "image.bin", HackRFOneImage(4096));
    const auto result = Run({HACKRF_SPIFLASH, "-w", (dir_ / "image.bin").string()},
                            {{"VANTREL_SIM_DEVICES", GetParam().devices}});
    ASSERT_TRUE(result.exited);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpiflashFailure,
    ::testing::Values(FailureCase{"NoDevice", "none", "HackRF not found (-5)"},
                      FailureCase{"UnplugOnThirdPage", "fail_write=3,fail_write_error=NO_DEVICE",
                                  "No such device (it may have been disconnected) (-1000)"},
                      FailureCase{"ClaimBusy", "claim_error=BUSY", "Resource busy (-1000)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerTool, InfoListsEveryDevice) {
    // Semicolons separate devices and commas separate one device's settings; the adjacent literals
    // join into a single string.
    const auto result = Run({HACKRF_INFO}, {{"VANTREL_SIM_DEVICES",
                                             "serial=000000000000000000000000000000a1;"
                                             "serial=000000000000000000000000000000b2,api=0x0108,"
                                             "version=2024.02.1"}});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(CountLines(result.out, "Found HackRF"), 2u) << result.out;
    EXPECT_NE(result.out.find("Serial number: 000000000000000000000000000000a1"), std::string::npos);
    EXPECT_NE(result.out.find("Serial number: 000000000000000000000000000000b2"), std::string::npos);
    // The API number 0x0108 is printed as 1.08, high byte before the point and low byte after it.
    EXPECT_NE(result.out.find("Firmware Version: 2024.02.1 (API:1.08)"), std::string::npos) << result.out;
}

}  // namespace
