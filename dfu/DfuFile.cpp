/*
 * Takes a DFU file apart and accepts it only if its suffix, size, CRC, device ids and boot header
 * all hold. CheckDfuFile reads the file and passes the bytes to CheckDfuBytes, except that an
 * oversized file is judged from its last 16 bytes alone. Both share CheckSuffixFrame, which fills
 * in the suffix fields before anything relies on them. The payload is set only with the verdict
 * Valid.
 */
#include "DfuFile.h"

#include <zlib.h>

#include "RegularFile.h"

namespace vantrel::dfu {

namespace {

// The longest suffix bLength can describe.
constexpr std::size_t kLongestSuffix = 255;

std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The last 16 bytes of a file: "UFD" in bytes 8-10, read backwards as "DFU".
bool HasSignature(const std::uint8_t* suffix) {
    return suffix[8] == 'U' && suffix[9] == 'F' && suffix[10] == 'D';
}

// AES_ACTIVE 0x1A (not encrypted) in the low six bits of the first byte, as
// dfu-util recognises an unencrypted LPC prefix.
bool IsBootHeader(const std::uint8_t* data, std::size_t size) {
    // The top two bits of both bytes are ignored: a first byte of 0xDA passes just as 0x1A does.
    return size >= kBootHeaderLength && (data[0] & 0x3F) == 0x1A && (data[1] & 0x3F) == 0x3F;
}

// The checks that need only the suffix and the file's size.
bool CheckSuffixFrame(const std::uint8_t* suffix, std::uint64_t file_size, DfuFileCheck& check) {
    if (file_size < kDfuSuffixLength || !HasSignature(suffix)) {
        check.verdict = DfuFileVerdict::NoSuffix;
        return false;
    }
    check.suffix_length = suffix[11];
    check.stored_crc = Le32(suffix + 12);
    check.vendor_id = Le16(suffix + 4);
    check.product_id = Le16(suffix + 2);
    if (check.suffix_length < kDfuSuffixLength || check.suffix_length > file_size) {
        check.verdict = DfuFileVerdict::BadSuffixLength;
        return false;
    }
    // The length test above keeps this subtraction from wrapping below zero.
    if (file_size - check.suffix_length > kDfuRamLimit) {
        check.verdict = DfuFileVerdict::TooLarge;
        return false;
    }
    return true;
}

bool IdMatches(std::uint16_t id, std::uint16_t wanted) { return id == wanted || id == 0xFFFF; }

}  // namespace

std::uint32_t DfuCrc(const std::uint8_t* data, std::size_t size) {
    // zlib inverts its result at the end; the ~ undoes that, which gives the form a DFU suffix
    // stores.
    return ~std::uint32_t(crc32_z(0L, data, size));
}

DfuFileCheck CheckDfuBytes(std::vector<std::uint8_t> bytes) {
    DfuFileCheck check;
    check.file_size = bytes.size();
    if (bytes.size() < kDfuSuffixLength) {
        check.verdict = DfuFileVerdict::NoSuffix;
        return check;
    }
    if (!CheckSuffixFrame(bytes.data() + bytes.size() - kDfuSuffixLength, bytes.size(), check)) return check;

    // Everything but the last four bytes, which hold the stored CRC itself.
    const std::size_t covered = bytes.size() - 4;
    check.computed_crc = DfuCrc(bytes.data(), covered);
    if (check.computed_crc != check.stored_crc) {
        // The HackRF build's layout: the suffix was made for what follows the header.
        const bool release_layout = covered >= kBootHeaderLength && IsBootHeader(bytes.data(), bytes.size()) &&
                                    DfuCrc(bytes.data() + kBootHeaderLength, covered - kBootHeaderLength) ==
                                        check.stored_crc;
        if (!release_layout) {
            check.verdict = DfuFileVerdict::BadCrc;
            return check;
        }
        // computed_crc keeps the value for the whole file, so it differs from stored_crc although
        // the file is accepted.
        check.crc_skips_boot_header = true;
    }
    if (!IdMatches(check.vendor_id, kNxpVendorId) || !IdMatches(check.product_id, kLpcDfuProductId)) {
        check.verdict = DfuFileVerdict::OtherDevice;
        return check;
    }
    // Cuts the length the suffix states, which may be more than 16 bytes. This waits until the CRC
    // is done, since the CRC covers most of the suffix.
    bytes.resize(bytes.size() - check.suffix_length);
    if (!IsBootHeader(bytes.data(), bytes.size())) {
        check.verdict = DfuFileVerdict::NoBootHeader;
        return check;
    }
    check.payload = std::move(bytes);
    check.verdict = DfuFileVerdict::Valid;
    return check;
}

DfuFileCheck CheckDfuFile(const std::string& path) {
    DfuFileCheck unreadable;
    const OpenedFile file = OpenRegularFile(path);
    if (!file.Valid()) {
        unreadable.kind = file.kind;
        if (file.NotRegular()) unreadable.verdict = DfuFileVerdict::NotRegularFile;
        return unreadable;
    }
    const std::uint64_t size = file.size;

    // The limit is 98304 + 255 = 98559 bytes. At 98560, even the longest suffix leaves 98305 bytes
    // to load, one too many, so reading the whole file would change nothing.
    if (size > kDfuRamLimit + kLongestSuffix) {
        // Too large whatever its suffix says; only the kind of refusal is left.
        std::uint8_t suffix[kDfuSuffixLength];
        if (!ReadFileAt(file.fd.Get(), suffix, sizeof suffix, size - kDfuSuffixLength)) return unreadable;
        DfuFileCheck check;
        check.file_size = size;
        if (CheckSuffixFrame(suffix, size, check)) check.verdict = DfuFileVerdict::TooLarge;
        return check;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!ReadFileAt(file.fd.Get(), bytes.data(), bytes.size(), 0)) return unreadable;
    return CheckDfuBytes(std::move(bytes));
}

}  // namespace vantrel::dfu
