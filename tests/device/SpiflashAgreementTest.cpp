// Debian's hackrf_spiflash, run under the shared simulator, and our writer,
// run under the static one, leave the same flash for the same image. The
// peer tool accepting the simulated device and agreeing with us is the
// evidence that the simulator answers like the hardware.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ConsoleCapture.h"
#include "DeviceTest.h"
#include "FlashWriter.h"
#include "SimProcess.h"

namespace vantrel::test {
namespace {

// An image the peer's compatibility check accepts: it looks for the board's
// product name in UTF-16LE somewhere in the image.
Bytes PeerAcceptedImage(std::size_t size, std::uint32_t seed) {
    Bytes image = RandomBytes(size, seed);
    const std::string product = "HackRF One";
    const std::size_t at = size > 0x300 ? 0x200 : 0;
    for (std::size_t i = 0; i < product.size(); ++i) {
        image[at + 2 * i] = static_cast<std::uint8_t>(product[i]);
        image[at + 2 * i + 1] = 0;
    }
    return image;
}

class SpiflashAgreement : public DeviceTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SpiflashAgreement, PeerToolLeavesTheSameFlash) {
    if (!std::filesystem::exists(HACKRF_SPIFLASH)) GTEST_SKIP() << HACKRF_SPIFLASH " is not installed";
    const Bytes old = RandomBytes(hackrf_sim::kFlashSize, 80);
    const Bytes image = PeerAcceptedImage(GetParam(), 81);
    WriteFile(m_dir.File("old.bin"), old);
    WriteFile(m_dir.File("image.bin"), image);

    const auto peer = hackrf_sim::RunProcess(
        {HACKRF_SPIFLASH, "-w", m_dir.File("image.bin")},
        hackrf_sim::SimEnvironment(SIMLIB_DIR, {{"VANTREL_SIM_FLASH_IN", m_dir.File("old.bin")},
                                                {"VANTREL_SIM_FLASH_OUT", m_dir.File("peer.bin")}}));
    ASSERT_TRUE(peer.exited) << peer.err;
    ASSERT_EQ(peer.exit_status, 0) << peer.out << peer.err;
    // The peer prints the same size and erase lines as our writer.
    EXPECT_NE(peer.out.find("File size " + std::to_string(GetParam()) + " bytes.\n"), std::string::npos);
    EXPECT_NE(peer.out.find("Erasing SPI flash.\n"), std::string::npos);
    const Bytes peer_flash = ReadFile(m_dir.File("peer.bin"));
    ASSERT_EQ(peer_flash.size(), hackrf_sim::kFlashSize) << peer.err;

    hackrf_sim::DeviceConfig config;
    config.flash = old;
    hackrf_sim::AddDevice(config);
    Console console;
    ASSERT_EQ(CaptureConsole(console, [&] { return FlashImageFile(m_dir.File("image.bin")); }), 0);

    const Bytes ours = hackrf_sim::Flash();
    EXPECT_TRUE(ours == peer_flash) << "the flashes differ";
    EXPECT_TRUE(ours == ErasedThen(image));
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, SpiflashAgreement,
                         ::testing::Values(kFlashImageLimit, 257, 100, 70000),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

}  // namespace
}  // namespace vantrel::test
