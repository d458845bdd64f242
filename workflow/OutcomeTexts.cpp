#include "OutcomeTexts.h"

#include <libhackrf/hackrf.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FirmwareCatalogue.h"
#include "FlashWriter.h"
#include "Widen.h"

namespace vantrel {

namespace {

bool IsHackrfRelease(const std::string& version) {
    // HackRF's own firmware is versioned by date, "2024.02.1".
    return version.size() >= 8 && std::isdigit(static_cast<unsigned char>(version[0])) &&
           version[4] == '.' && version.find_first_not_of("0123456789.") == std::string::npos;
}

// "PortaPack v2.3.1", or "HackRF firmware 2024.02.1" for HackRF's own.
std::string FirmwareName(const std::string& version) {
    return (IsHackrfRelease(version) ? "HackRF firmware " : "PortaPack ") + version;
}

}  // namespace

std::wstring ProbeFailureText(int result) {
    return Widen(hackrf_error_name(static_cast<hackrf_error>(result)));
}

std::wstring ProbeOkText(const ProbeDetails& probe) {
    if (!probe.installed || probe.installed->kind != InstalledKind::Informed) return L"ok.";
    const std::string& version = probe.installed->info->version;
    if (version.empty()) return L"ok.";
    return L"ok. (installed: " + Widen(FirmwareName(version)) + L")";
}

std::wstring FlashOutcomeText(int result) {
    // 64 bits, so that the magnitude of INT_MIN is defined.
    const std::int64_t magnitude = result < 0 ? -std::int64_t{result} : std::int64_t{result};
    if (magnitude < 100) return result == 0 ? L"All Done." : ProbeFailureText(result);
    switch (result) {
        case FLASH_ERROR_NO_AUTO_RESET: return L"Auto Reset is not supported.";
        case FLASH_ERROR_SHORT_READ: return L"Failed read file.";
        case FLASH_ERROR_TOO_LARGE: return L"Request exceeds size of flash memory.";
        case FLASH_ERROR_EMPTY_FILE: return L"Requested transfer of zero bytes.";
        case FLASH_ERROR_NO_FILE: return L"Firmware Not Exist.";
        // The read-back is part of every flash; the others only come from
        // options that the dialog never sets.
        case FLASH_ERROR_VERIFY_MISMATCH: return L"Verify failed.";
        case FLASH_ERROR_BACKUP_FAILED: return L"Backup failed.";
        case FLASH_ERROR_CANCELLED: return L"Cancelled.";
        case FLASH_ERROR_WRONG_PLATFORM: return L"Firmware is for another board.";
        case FLASH_ERROR_LEGACY_IMAGE: return L"Firmware too old for this board.";
        case FLASH_ERROR_BAD_CHECKSUM: return L"Firmware file is damaged.";
        default:
            // The library's codes of -1000 and below: leaving the line as it
            // was could show an earlier run's "All Done." over a failed erase.
            return ProbeFailureText(result);
    }
}

std::wstring FetchFailureText(int index, const ServerSettings& settings) {
    return L"Unable to connect to " + FirmwareCatalogue::SiteName(index, settings) + L"!";
}

std::wstring WriteOutcomeText(const WriteOutcome& outcome) {
    switch (outcome.stage) {
        case WriteStage::Unreadable: return FlashOutcomeText(FLASH_ERROR_NO_FILE);
        case WriteStage::TooLarge: return FlashOutcomeText(FLASH_ERROR_TOO_LARGE);
        case WriteStage::Flashed: return FlashOutcomeText(outcome.flash_result);
        case WriteStage::Refused:
        case WriteStage::Ready:
            break;
    }
    switch (outcome.check.verdict) {
        case ImageVerdict::Empty: return FlashOutcomeText(FLASH_ERROR_EMPTY_FILE);
        case ImageVerdict::TooLarge: return FlashOutcomeText(FLASH_ERROR_TOO_LARGE);
        case ImageVerdict::NoVectorTable: return L"Not a HackRF firmware image.";
        case ImageVerdict::WrongPlatform: return FlashOutcomeText(FLASH_ERROR_WRONG_PLATFORM);
        case ImageVerdict::LegacyImage: return FlashOutcomeText(FLASH_ERROR_LEGACY_IMAGE);
        case ImageVerdict::BadChecksum: return FlashOutcomeText(FLASH_ERROR_BAD_CHECKSUM);
        case ImageVerdict::Unreadable: return FlashOutcomeText(FLASH_ERROR_NO_FILE);
        case ImageVerdict::NotRegularFile: return L"Not a regular file.";
        case ImageVerdict::Plausible: break;
    }
    return L"Image refused.";
}

namespace {

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

// "HackRF One r9, id 4": the board as a sentence names it in brackets.
std::string BoardInBrackets(const BoardIdentity& board) {
    std::string name = BoardName(board);
    const std::size_t open = name.rfind(" (id ");
    if (open == std::string::npos) return name;
    return name.substr(0, open) + ", " + name.substr(open + 2, name.size() - open - 3);
}

// The board the legacy images came before: the HackRF Pro for itself, the
// HackRF One r9 for every other board that needs the block.
std::string NewerBoard(const BoardIdentity* board) {
    return board != nullptr && board->board_id == kBoardIdHackrfPro ? "HackRF Pro" : "HackRF One r9";
}

}  // namespace

std::string PlatformNames(std::uint32_t platforms) {
    std::vector<std::string> names;
    if (platforms & kPlatformJawbreaker) names.push_back("Jawbreaker");
    // One name for the two HackRF One bits together, as users know the board.
    const std::uint32_t both = kPlatformHackrfOne | kPlatformHackrfOneR9;
    if ((platforms & both) == both) {
        names.push_back("HackRF One");
    } else if (platforms & kPlatformHackrfOne) {
        names.push_back("HackRF One before r9");
    } else if (platforms & kPlatformHackrfOneR9) {
        names.push_back("HackRF One r9 and later");
    }
    if (platforms & kPlatformRad1o) names.push_back("rad1o");
    if (platforms & kPlatformHackrfPro) names.push_back("HackRF Pro");
    if (names.empty()) return "no known board";
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

void ApplyFlashPolicy(FlashOptions& flash, bool force, bool rewrite) {
    flash.check_compatibility = true;
    flash.force = force;
    flash.skip_installed = !rewrite;
    flash.skip_blank_pages = true;
}

std::string AlreadyInstalledText(const std::string& image, const ImageCheckResult& check) {
    const bool versioned = check.has_info_block && !check.version.empty();
    return "already installed: " + image + (versioned ? " (" + check.version + ")" : "");
}

std::wstring AlreadyInstalledStatus(const std::wstring& image, const ImageCheckResult& check) {
    const bool versioned = check.has_info_block && !check.version.empty();
    return L"Already installed: " + image + (versioned ? L" (" + Widen(check.version) + L")" : L"") + L".";
}

ImageVerdict RefusalVerdict(int flash_result) {
    switch (flash_result) {
        case FLASH_ERROR_WRONG_PLATFORM: return ImageVerdict::WrongPlatform;
        case FLASH_ERROR_LEGACY_IMAGE: return ImageVerdict::LegacyImage;
        case FLASH_ERROR_BAD_CHECKSUM: return ImageVerdict::BadChecksum;
        default: return ImageVerdict::Plausible;
    }
}

std::string RefusalText(const ImageCheckResult& check, const BoardIdentity* board) {
    const std::string this_board =
        board != nullptr ? "this board (" + BoardInBrackets(*board) + ")" : "the attached board";
    switch (check.verdict) {
        case ImageVerdict::WrongPlatform:
            return "This image is built for other boards (its HACKRFFW block names platforms " +
                   Hex32(check.platform_mask) + ": " + PlatformNames(check.platform_mask) +
                   ") and cannot run on " + this_board + ".";
        case ImageVerdict::LegacyImage:
            return "This image predates the " + NewerBoard(board) + " and cannot run on " +
                   this_board + ".";
        case ImageVerdict::BadChecksum:
            return "The image's checksum is wrong: the file is damaged (its version " +
                   check.version + " calls for 32-bit words that add up to 0).";
        default:
            return "This image cannot be flashed.";
    }
}

std::string RefusalAdvice(ImageVerdict verdict) {
    switch (verdict) {
        case ImageVerdict::LegacyImage: return "Use the mayhem-stable row";
        case ImageVerdict::BadChecksum: return "Fetch or copy the image again";
        default: return "Use an image built for this board, such as the mayhem-stable row";
    }
}

std::wstring RefusalMessage(const ImageCheckResult& check, const BoardIdentity* board,
                            const std::wstring& image) {
    return image + L": " + Widen(RefusalText(check, board)) + L"\n\n" +
           Widen(RefusalAdvice(check.verdict)) + L" instead. Nothing was erased.";
}

std::string InstalledText(const InstalledImage& installed) {
    switch (installed.kind) {
        case InstalledKind::Informed: {
            const std::string& version = installed.info->version;
            const std::string what = IsHackrfRelease(version) ? "HackRF firmware " : "PortaPack firmware ";
            return what + (version.empty() ? "without a version" : version) + ", for " +
                   PlatformNames(installed.info->supported_platforms);
        }
        case InstalledKind::Legacy: return "legacy image (no information block)";
        case InstalledKind::Empty: return "empty (erased)";
        case InstalledKind::Unknown: break;
    }
    return "no firmware (no vector table at its start)";
}

std::string ChecksumText(FlashChecksum checksum) {
    switch (checksum) {
        case FlashChecksum::Holds: return "checksum ok";
        case FlashChecksum::Wrong: return "checksum wrong: the flash is damaged; flash it again";
        case FlashChecksum::NotCarried: return "no checksum (the image carries none)";
        case FlashChecksum::NotChecked: break;
    }
    return "not checked";
}

}  // namespace vantrel
