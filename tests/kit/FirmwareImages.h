#pragma once

// Firmware images as Mayhem and HackRF releases build them, for every test
// that judges, flashes or reads one: a Cortex-M vector table, an optional
// "HACKRFFW" information block and, where asked, a last word that makes the
// word sum of the 1 MiB flash 0. Written independently of the code under test.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vantrel::test {

inline constexpr std::size_t kImageFlashSize = 0x100000;

// The sum of the little-endian words of `image` padded with 0xFF to 1 MiB.
inline std::uint32_t WordSumOfFlash(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> flash(kImageFlashSize, 0xFF);
    std::copy(image.begin(), image.begin() + std::min(image.size(), kImageFlashSize), flash.begin());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < flash.size(); i += 4) {
        sum += std::uint32_t(flash[i]) | std::uint32_t(flash[i + 1]) << 8 |
               std::uint32_t(flash[i + 2]) << 16 | std::uint32_t(flash[i + 3]) << 24;
    }
    return sum;
}

// Makes the word sum 0 by choosing the image's last word, as Mayhem's build
// does (the image must be a whole number of words long).
inline void SealChecksum(std::vector<std::uint8_t>& image) {
    const std::size_t last = image.size() - 4;
    for (int b = 0; b < 4; ++b) image[last + b] = 0;
    // The word that is 0 now counts 0; padding beyond the image counts too.
    const std::uint32_t word = 0u - WordSumOfFlash(image);
    for (int b = 0; b < 4; ++b) image[last + b] = std::uint8_t(word >> (8 * b));
}

struct ImageRecipe {
    std::size_t size = kImageFlashSize;
    std::optional<std::uint32_t> platforms;  // nothing: a legacy image without the block
    std::string version;                     // the block's version text
    bool seal = false;                       // set the last word for a zero word sum
    std::size_t blank_tail = 0;              // this many bytes at the end are 0xFF (before sealing)
    std::uint32_t seed = 1;                  // tells images apart
};

inline std::vector<std::uint8_t> FirmwareImage(const ImageRecipe& recipe) {
    std::mt19937 generator(recipe.seed);
    std::vector<std::uint8_t> image(recipe.size);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(generator());
    // As HackRF and PortaPack firmware start: stack at the top of the AHB
    // SRAM, reset handler in Thumb code.
    const std::uint32_t words[2] = {0x20008000, 0x10000195};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b) image[w * 4 + b] = std::uint8_t(words[w] >> (8 * b));
    if (recipe.platforms && image.size() >= 0x430) {
        std::memcpy(image.data() + 0x400, "HACKRFFW", 8);
        image[0x408] = 1;  // struct version
        image[0x409] = 0;
        image[0x40A] = 0;  // not the DFU build
        image[0x40B] = 0;
        for (int b = 0; b < 4; ++b) image[0x40C + b] = std::uint8_t(*recipe.platforms >> (8 * b));
        std::fill(image.begin() + 0x410, image.begin() + 0x430, 0);
        std::memcpy(image.data() + 0x410, recipe.version.data(), std::min<std::size_t>(recipe.version.size(), 32));
    }
    const std::size_t tail = std::min(recipe.blank_tail, image.size());
    std::fill(image.end() - static_cast<std::ptrdiff_t>(tail), image.end(), 0xFF);
    if (recipe.seal) SealChecksum(image);
    return image;
}

// A Mayhem release image for the HackRF One (platforms 0x0A) with a valid checksum.
inline std::vector<std::uint8_t> MayhemImage(const std::string& version = "v2.3.1",
                                             std::uint32_t seed = 1) {
    return FirmwareImage({kImageFlashSize, 0x0Au, version, true, 0, seed});
}

// `image` with one bit of the byte at `offset` changed: outside the
// information block it still reads, but a sealed image's word sum no longer
// holds.
inline std::vector<std::uint8_t> WithOneBitFlipped(std::vector<std::uint8_t> image, std::size_t offset) {
    image[offset] ^= 0x10;
    return image;
}

}  // namespace vantrel::test
