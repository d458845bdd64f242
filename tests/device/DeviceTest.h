#pragma once

// What the device tests share: a clean simulator and libhackrf state per
// case, images to write (some that pass for firmware), and the request log as readable lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "FlashRead.h"
#include "TempDir.h"
#include "hackrf_sim.h"

// libhackrf's record of the last libusb failure; not in its header.
extern "C" int last_libusb_error;

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An image that passes for Cortex-M firmware: initial SP in the LPC43xx RAM,
// an odd reset address, random bytes after the vector table.
inline Bytes RealLookingImage(std::size_t size, std::uint32_t seed = 1) {
    Bytes image = RandomBytes(size, seed);
    // As hackrf and PortaPack firmware start: stack at the top of the AHB
    // SRAM, reset handler in Thumb code.
    const std::uint32_t words[2] = {0x20008000, 0x10000195};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b) image[w * 4 + b] = std::uint8_t(words[w] >> (8 * b));
    return image;
}

// The same with a "HACKRFFW" information block naming `platform_mask`.
inline Bytes ImageWithPlatforms(std::uint32_t platform_mask, std::size_t size = 0x2000) {
    Bytes image = RealLookingImage(size, 7);
    const char magic[] = "HACKRFFW";
    std::copy(magic, magic + 8, image.begin() + 0x400);
    image[0x408] = 1;  // struct version
    image[0x409] = 0;
    image[0x40A] = 0;  // not the DFU build
    image[0x40B] = 0;
    for (int b = 0; b < 4; ++b) image[0x40C + b] = std::uint8_t(platform_mask >> (8 * b));
    return image;
}

// A HackRF that tells its board (id and revision), the platforms its
// firmware supports and its USB API, its flash holding old firmware (not
// erased).
inline hackrf_sim::DeviceConfig BoardDevice(std::uint8_t id, std::uint8_t rev, std::uint32_t platforms,
                                            std::uint16_t api = 0x0108) {
    hackrf_sim::DeviceConfig config;
    config.board_id = id;
    config.board_rev = rev;
    config.supported_platforms = platforms;
    config.usb_api_version = api;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 42);
    return config;
}

// The flash of a device set up with `contents`: the rest of the chip is erased.
inline Bytes FlashHolding(Bytes contents) {
    contents.resize(hackrf_sim::kFlashSize, 0xFF);
    return contents;
}

// The serial of the HackRF One that comes up from HeldInDfuMode().
inline constexpr const char* kDfuModeSerial = "0000000000000000000000000000d00d";

// A HackRF held in DFU mode, its flash holding what a broken write left
// behind; `shape` adds faults.
inline hackrf_sim::DeviceConfig HeldInDfuMode(void (*shape)(hackrf_sim::DeviceConfig&) = nullptr) {
    hackrf_sim::DeviceConfig config = hackrf_sim::DfuModeDevice();
    config.serial = kDfuModeSerial;
    config.flash = RandomBytes(200000, 13);
    if (shape) shape(config);
    return config;
}

// The flash after writing `image` over an erased chip.
inline Bytes ErasedThen(const Bytes& image) {
    Bytes flash(hackrf_sim::kFlashSize, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

inline std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", value);
    return text;
}

// One line per vendor request, e.g. "erase", "write 0x00100 256", "off".
inline std::string Describe(const hackrf_sim::RequestRecord& r) {
    using namespace hackrf_sim;
    switch (r.request) {
        case kSetTransceiverMode:
            return r.value == 0 ? "off" : "mode " + std::to_string(r.value);
        case kSpiflashErase: return "erase";
        case kSpiflashWrite: return "write " + Hex(r.address()) + " " + std::to_string(r.length);
        case kSpiflashRead: return "read " + Hex(r.address()) + " " + std::to_string(r.length);
        case kReset: return "reset";
        case kSpiflashStatus: return "status";
        case kBoardIdRead: return "board id";
        case kBoardRevRead: return "board rev";
        case kSupportedPlatformRead: return "platforms";
        default: return "request " + std::to_string(r.request);
    }
}

inline std::vector<std::string> RequestLines(int device = 0) {
    std::vector<std::string> lines;
    for (const auto& record : hackrf_sim::Requests(device)) lines.push_back(Describe(record));
    return lines;
}

// The page writes of an image of `size` bytes, or of its first `count` pages.
inline std::vector<std::string> PageWrites(std::size_t size, std::size_t count = SIZE_MAX) {
    std::vector<std::string> lines;
    for (std::size_t address = 0; address < size && lines.size() < count; address += 256) {
        const std::size_t length = size - address < 256 ? size - address : 256;
        lines.push_back("write " + Hex(static_cast<std::uint32_t>(address)) + " " +
                        std::to_string(length));
    }
    return lines;
}

// The read-back of `size` bytes from address 0, as the writer's verify asks
// for it.
inline std::vector<std::string> ReadBacks(std::size_t size) {
    std::vector<std::string> lines;
    for (std::size_t address = 0; address < size;) {
        const std::size_t length = vantrel::FlashReadChunkLength(size - address);
        lines.push_back("read " + Hex(static_cast<std::uint32_t>(address)) + " " +
                        std::to_string(length));
        address += length;
    }
    return lines;
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every case starts from an empty bus and a fresh libhackrf state, and must
// leave no handle, claimed interface or USB context behind.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        hackrf_sim::Reset();
        last_libusb_error = 0;
    }
    void TearDown() override {
        EXPECT_EQ(hackrf_sim::OpenHandles(), 0) << "a device handle stayed open";
        EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0) << "an interface stayed claimed";
        EXPECT_EQ(hackrf_sim::LiveContexts(), 0) << "the library was not ended";
        EXPECT_EQ(hackrf_sim::InitCount(), hackrf_sim::ExitCount());
    }

    TempDir m_dir;
};

}  // namespace vantrel::test
