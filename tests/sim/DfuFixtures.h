#pragma once

// DFU files for tests, built here without the code under test: an LPC43xx
// boot image (16-byte header, then the code) and the 16-byte DFU suffix of
// DFU 1.1 Appendix B, with its CRC computed bit by bit.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace hackrf_sim {

using DfuBytes = std::vector<std::uint8_t>;

// The CRC-32 of the DFU suffix: reflected polynomial 0xEDB88320, register
// preset to all ones and, unlike zlib's, never inverted at the end.
inline std::uint32_t DfuSuffixCrc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// An image for the ROM's USB boot: the unencrypted, unhashed header (0xDA:
// AES not active, no hash; then the size in 512-byte blocks; 0xFF fill),
// then `code_size` pseudo-random bytes.
inline DfuBytes LpcBootImage(std::size_t code_size, std::uint32_t seed = 1) {
    const std::size_t blocks = code_size / 512 + 1;
    DfuBytes image = {0xDA, 0xFF, std::uint8_t(blocks), std::uint8_t(blocks >> 8)};
    image.resize(16, 0xFF);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < code_size; ++i) image.push_back(std::uint8_t(random()));
    return image;
}

// The 16 suffix bytes for `covered` (the bytes its CRC covers, ending where
// the suffix starts): bcdDevice, idProduct, idVendor, bcdDFU 1.00, "UFD",
// bLength 16, dwCRC.
inline DfuBytes DfuSuffixFor(const DfuBytes& covered, std::uint16_t vendor = 0x1FC9,
                             std::uint16_t product = 0x000C) {
    DfuBytes suffix = {0x00,
                       0x00,
                       std::uint8_t(product),
                       std::uint8_t(product >> 8),
                       std::uint8_t(vendor),
                       std::uint8_t(vendor >> 8),
                       0x00,
                       0x01,
                       'U',
                       'F',
                       'D',
                       16};
    DfuBytes all = covered;
    all.insert(all.end(), suffix.begin(), suffix.end());
    const std::uint32_t crc = DfuSuffixCrc(all.data(), all.size());
    for (int i = 0; i < 4; ++i) suffix.push_back(std::uint8_t(crc >> (8 * i)));
    return suffix;
}

// A DFU 1.1 file: `payload` and a suffix whose CRC covers everything before it.
inline DfuBytes DfuFile(const DfuBytes& payload, std::uint16_t vendor = 0x1FC9,
                        std::uint16_t product = 0x000C) {
    DfuBytes file = payload;
    const DfuBytes suffix = DfuSuffixFor(payload, vendor, product);
    file.insert(file.end(), suffix.begin(), suffix.end());
    return file;
}

// hackrf_one_usb.dfu as the HackRF firmware build makes it: dfu-suffix on
// the code first, then the 16-byte LPC header put in front, so the suffix's
// CRC does not cover the header.
inline DfuBytes HackrfReleaseLayout(const DfuBytes& boot_image) {
    const DfuBytes header(boot_image.begin(), boot_image.begin() + 16);
    const DfuBytes code(boot_image.begin() + 16, boot_image.end());
    DfuBytes file = header;
    const DfuBytes with_suffix = DfuFile(code);
    file.insert(file.end(), with_suffix.begin(), with_suffix.end());
    return file;
}

}  // namespace hackrf_sim
