// Debian's dfu-util, run under the shared simulator, and our loader, run
// under the static one, put the same bytes into the RAM of the simulated ROM
// bootloader, in the same blocks, for the same DFU file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DfuFile.h"
#include "DfuFixtures.h"
#include "DfuLoader.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "hackrf_sim.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DfuBytes;

DfuBytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const DfuBytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// "length=2048" of every DNLOAD line in the shared simulator's log.
std::vector<int> PeerBlockLengths(const std::string& log_path) {
    std::ifstream in(log_path);
    std::vector<int> lengths;
    for (std::string line; std::getline(in, line);) {
        if (line.find("(dfu_dnload)") == std::string::npos) continue;
        lengths.push_back(std::stoi(line.substr(line.find("length=") + 7)));
    }
    return lengths;
}

std::vector<int> OurBlockLengths() {
    std::vector<int> lengths;
    for (const auto& r : hackrf_sim::DfuRequests())
        if (r.request == hackrf_sim::kDfuDnload) lengths.push_back(r.length);
    return lengths;
}

struct AgreementCase {
    const char* name;
    DfuBytes (*file)();
    std::size_t peer_extra;  // trailing bytes dfu-util sends beyond our payload
};

class DfuUtilAgreement : public ::testing::TestWithParam<AgreementCase> {
protected:
    void SetUp() override { hackrf_sim::Reset(); }
};

TEST_P(DfuUtilAgreement, PeerToolLeavesTheSameRam) {
    if (!std::filesystem::exists(DFU_UTIL)) GTEST_SKIP() << DFU_UTIL " is not installed";
    TempDir dir;
    const DfuBytes file = GetParam().file();
    WriteBytes(dir.File("image.dfu"), file);

    const auto peer = hackrf_sim::RunProcess(
        {DFU_UTIL, "--device", "1fc9:000c", "--alt", "0", "--download", dir.File("image.dfu")},
        hackrf_sim::SimEnvironment(SIMLIB_DIR, {{"VANTREL_SIM_DEVICES", "dfu=1"},
                                                {"VANTREL_SIM_DFU_RAM_OUT", dir.File("peer.ram")},
                                                {"VANTREL_SIM_LOG", dir.File("peer.log")}}));
    ASSERT_TRUE(peer.exited) << peer.err;
    const DfuBytes peer_ram = ReadBytes(dir.File("peer.ram"));

    const dfu::DfuFileCheck check = dfu::CheckDfuFile(dir.File("image.dfu"));
    ASSERT_EQ(check.verdict, dfu::DfuFileVerdict::Valid);
    hackrf_sim::AddDevice(hackrf_sim::DfuModeDevice());
    ASSERT_EQ(dfu::LoadIntoRam(check.payload).outcome, dfu::DfuOutcome::Loaded);
    const DfuBytes ours = hackrf_sim::DfuRam();

    EXPECT_EQ(ours, DfuBytes(file.begin(), file.end() - 16));
    ASSERT_EQ(peer_ram.size(), ours.size() + GetParam().peer_extra);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), peer_ram.begin())) << "the loaded bytes differ";
    if (GetParam().peer_extra == 0) {
        EXPECT_EQ(PeerBlockLengths(dir.File("peer.log")), OurBlockLengths());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DfuUtilAgreement,
    ::testing::Values(
        AgreementCase{"OneBlock", [] { return hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(1000, 1)); }, 0},
        AgreementCase{"ExactBlocks", [] { return hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(3 * 2048 - 16, 2)); },
                      0},
        AgreementCase{"HackrfSized", [] { return hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(47000, 3)); }, 0},
        AgreementCase{"FillsTheRam",
                      [] { return hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(dfu::kDfuRamLimit - 16, 4)); }, 0},
        // dfu-util does not take this suffix for one (its CRC leaves the
        // header out) and sends it along; the ROM runs what the header
        // describes, so the trailing 16 bytes change nothing.
        AgreementCase{"HackrfReleaseLayout",
                      [] { return hackrf_sim::HackrfReleaseLayout(hackrf_sim::LpcBootImage(47000, 5)); }, 16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
