#pragma once

// Which board a HackRF is, as it tells it: the board id, and where the
// firmware answers them (USB API 0x0106 or later) the board revision and the
// platforms the running firmware was built for.

#include <libhackrf/hackrf.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

struct BoardIdentity {
    std::uint8_t board_id = 0xFF;                       // hackrf_board_id_read; 0xFF unknown
    std::optional<std::uint8_t> board_rev;              // hackrf_board_rev_read
    std::optional<std::uint32_t> supported_platforms;   // hackrf_supported_platform_read
    std::uint16_t usb_api_version = 0;                  // bcdDevice
};

// Board ids beyond libhackrf 2022.09.1's header.
inline constexpr std::uint8_t kBoardIdHackrfPro = 5;

// Reads the identity of an open HackRF. 0, or the libhackrf result of the
// board id read; revision and platforms stay empty where the firmware does
// not answer them.
int ReadBoardIdentity(hackrf_device* device, BoardIdentity& out);

// The platform bit (HACKRF_PLATFORM_*) of a board id; 0 for an id with no
// known bit.
std::uint32_t BoardPlatformBit(std::uint8_t board_id);

// The board's platform bits: its id's bit, else (an id this tool does not
// know) the platforms its running firmware supports, else 0 (unknown).
std::uint32_t BoardPlatforms(const BoardIdentity& board);

// The board as users name it, with its revision where known and its id:
// "HackRF One r9 (id 4)", "HackRF One r8 (id 2)", "HackRF Pro (id 5)".
std::string BoardName(const BoardIdentity& board);

// The revision alone, "r9", or empty when the board did not tell it.
std::string BoardRevisionName(const BoardIdentity& board);

}  // namespace vantrel
