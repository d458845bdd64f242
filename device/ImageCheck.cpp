#include "ImageCheck.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "FileHandle.h"
#include "RegularFile.h"
#include "FlashWriter.h"

namespace vantrel {

namespace {

// LPC4320/4330 (the HackRF One's MCU) RAM, from the LPC43xx user manual's
// memory map: local SRAM 128 KiB at 0x10000000 and 72 KiB at 0x10080000, AHB
// SRAM 64 KiB at 0x20000000. Upper bounds are inclusive (an empty full-
// descending stack starts at the top).
struct RamRegion {
    std::uint32_t begin;
    std::uint32_t end;
};
constexpr RamRegion kLpc43xxRam[] = {
    {0x10000000, 0x10020000},
    {0x10080000, 0x10092000},
    {0x20000000, 0x20010000},
};

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The checks that follow the vector table. A damaged file is named first:
// whatever else it claims cannot be trusted then. `board_platforms` 0 means
// no board (or an unknown one): its needs are not checked.
ImageCheckResult Compatibility(const std::uint8_t* data, std::size_t size,
                               std::uint32_t board_platforms, ImageCheckResult result) {
    result.board_platforms = board_platforms;
    const FirmwareImageFacts facts = ReadFirmwareFacts(data, size);
    if (facts.info) {
        result.has_info_block = true;
        result.platform_mask = facts.info->supported_platforms;
        result.version = facts.info->version;
        result.checksum_required = facts.checksum_required;
    }
    if (facts.checksum_required && !facts.checksum_holds) {
        result.verdict = ImageVerdict::BadChecksum;
        return result;
    }
    if (board_platforms != 0 && facts.info && (result.platform_mask & board_platforms) == 0) {
        result.verdict = ImageVerdict::WrongPlatform;
        return result;
    }
    if (!facts.info && NeedsInformationBlock(board_platforms)) {
        result.verdict = ImageVerdict::LegacyImage;
        return result;
    }
    result.verdict = ImageVerdict::Plausible;
    return result;
}

bool StartsWithCaseless(const std::uint8_t* data, std::size_t size, const char* word) {
    for (std::size_t i = 0; word[i] != '\0'; ++i) {
        if (i >= size) return false;
        const int c = data[i] >= 'A' && data[i] <= 'Z' ? data[i] - 'A' + 'a' : data[i];
        if (c != word[i]) return false;
    }
    return true;
}

// The usual wrong files: a release archive saved as the image, and the web
// page that a download fetched instead of the file.
ImageLook LookOf(const std::uint8_t* data, std::size_t size) {
    if (StartsWithCaseless(data, size, "pk\x03\x04") || StartsWithCaseless(data, size, "pk\x05\x06"))
        return ImageLook::ZipArchive;
    std::size_t at = 0;
    if (StartsWithCaseless(data, size, "\xef\xbb\xbf")) at = 3;  // a UTF-8 byte-order mark
    while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
    for (const char* tag : {"<!doctype html", "<html", "<head", "<!--"}) {
        if (StartsWithCaseless(data + at, size - at, tag)) return ImageLook::HtmlPage;
    }
    return ImageLook::Unknown;
}

}  // namespace

bool InLpc43xxRam(std::uint32_t address) {
    for (const RamRegion& region : kLpc43xxRam) {
        if (address >= region.begin && address <= region.end) return true;
    }
    return false;
}

ImageCheckResult CheckImage(const std::uint8_t* data, std::size_t size,
                            std::optional<std::uint8_t> board_id) {
    ImageCheckResult result;
    result.size = size;
    if (size == 0) {
        result.verdict = ImageVerdict::Empty;
        return result;
    }
    if (size > kFlashImageLimit) {
        result.verdict = ImageVerdict::TooLarge;
        return result;
    }
    if (size < 8) {
        result.verdict = ImageVerdict::NoVectorTable;
        result.look = LookOf(data, size);
        return result;
    }
    result.initial_sp = LittleEndian32(data);
    result.reset_vector = LittleEndian32(data + 4);
    // The reset handler's address has bit 0 set: Cortex-M runs Thumb code only.
    const bool thumb = (result.reset_vector & 1u) != 0 && result.reset_vector != 0xFFFFFFFFu;
    if (!InLpc43xxRam(result.initial_sp) || !thumb) {
        result.verdict = ImageVerdict::NoVectorTable;
        result.look = LookOf(data, size);
        return result;
    }
    return Compatibility(data, size, board_id ? BoardPlatformBit(*board_id) : 0, result);
}

ImageCheckResult CheckCompatibility(const std::uint8_t* data, std::size_t size,
                                    const BoardIdentity& board) {
    ImageCheckResult result;
    result.size = size;
    return Compatibility(data, size, BoardPlatforms(board), result);
}

bool NeedsInformationBlock(std::uint32_t board_platforms) {
    const std::uint32_t older = kPlatformJawbreaker | kPlatformHackrfOne | kPlatformRad1o;
    const std::uint32_t newer = kPlatformHackrfOneR9 | kPlatformHackrfPro;
    return (board_platforms & newer) != 0 && (board_platforms & older) == 0;
}

bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out, FileKind* kind) {
    out.clear();
    const FileHandle file = OpenRegularStream(path, "rb", kind);
    if (!file) return false;
    // One byte beyond the limit is enough to tell "too large".
    out.resize(kFlashImageLimit + 1);
    const std::size_t read = std::fread(out.data(), 1, out.size(), file.get());
    out.resize(read);
    if (std::ferror(file.get())) {
        out.clear();
        return false;
    }
    return true;
}

ImageCheckResult CheckImageFile(const std::string& path, std::optional<std::uint8_t> board_id) {
    std::vector<std::uint8_t> data;
    FileKind kind = FileKind::Regular;
    if (!ReadImageFile(path, data, &kind)) {
        ImageCheckResult refused;
        refused.kind = kind;
        if (kind != FileKind::Regular) refused.verdict = ImageVerdict::NotRegularFile;
        return refused;
    }
    return CheckImage(data.data(), data.size(), board_id);
}

}  // namespace vantrel
