#include "BoardIdentity.h"

#include "FirmwareImage.h"

namespace vantrel {

namespace {

// Board revision and supported platforms came with firmware 2022.09.1.
constexpr std::uint16_t kIdentityApi = 0x0106;

// hackrf_board_rev values: the low bits count from r6; boards made by Great
// Scott Gadgets set 0x80 as well. 0xFE and 0xFF: tried and failed, not tried.
constexpr std::uint8_t kRevisionGsg = 0x80;
constexpr std::uint8_t kRevisionUnrecognised = 0xFE;

}  // namespace

int ReadBoardIdentity(hackrf_device* device, BoardIdentity& out) {
    out = BoardIdentity{};
    std::uint16_t api = 0;
    if (hackrf_usb_api_version_read(device, &api) == HACKRF_SUCCESS) out.usb_api_version = api;
    std::uint8_t board = 0xFF;
    const int result = hackrf_board_id_read(device, &board);
    if (result != HACKRF_SUCCESS) return result;
    out.board_id = board;
    if (out.usb_api_version < kIdentityApi) return HACKRF_SUCCESS;
    // Both are details for texts and for boards of unknown id; a firmware
    // that refuses them still flashes.
    std::uint8_t rev = 0;
    if (hackrf_board_rev_read(device, &rev) == HACKRF_SUCCESS) out.board_rev = rev;
    std::uint32_t platforms = 0;
    if (hackrf_supported_platform_read(device, &platforms) == HACKRF_SUCCESS) {
        out.supported_platforms = platforms;
    }
    return HACKRF_SUCCESS;
}

std::uint32_t BoardPlatformBit(std::uint8_t board_id) {
    switch (board_id) {
        case BOARD_ID_JAWBREAKER: return kPlatformJawbreaker;
        case BOARD_ID_HACKRF1_OG: return kPlatformHackrfOne;
        case BOARD_ID_RAD1O: return kPlatformRad1o;
        case BOARD_ID_HACKRF1_R9: return kPlatformHackrfOneR9;
        case kBoardIdHackrfPro: return kPlatformHackrfPro;
        default: return 0;
    }
}

std::uint32_t BoardPlatforms(const BoardIdentity& board) {
    const std::uint32_t bit = BoardPlatformBit(board.board_id);
    if (bit != 0) return bit;
    return board.supported_platforms.value_or(0);
}

std::string BoardRevisionName(const BoardIdentity& board) {
    if (!board.board_rev || *board.board_rev >= kRevisionUnrecognised) return {};
    // Only the HackRF One counts its revisions this way.
    if (board.board_id != BOARD_ID_HACKRF1_OG && board.board_id != BOARD_ID_HACKRF1_R9) return {};
    const int number = *board.board_rev & ~kRevisionGsg;
    if (number == 0) return "before r6";
    return "r" + std::to_string(number + 5);
}

std::string BoardName(const BoardIdentity& board) {
    std::string name;
    switch (board.board_id) {
        case BOARD_ID_JAWBREAKER: name = "Jawbreaker"; break;
        case BOARD_ID_HACKRF1_OG: name = "HackRF One"; break;
        case BOARD_ID_RAD1O: name = "rad1o"; break;
        case BOARD_ID_HACKRF1_R9: name = "HackRF One"; break;
        case kBoardIdHackrfPro: name = "HackRF Pro"; break;
        default: name = "unknown board"; break;
    }
    std::string revision = BoardRevisionName(board);
    // Id 4 is r9 or later even where the revision cannot be read.
    if (revision.empty() && board.board_id == BOARD_ID_HACKRF1_R9) revision = "r9";
    if (!revision.empty()) name += " " + revision;
    if (board.board_id == 0xFF) return name;
    return name + " (id " + std::to_string(board.board_id) + ")";
}

}  // namespace vantrel
