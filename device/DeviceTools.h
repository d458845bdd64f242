#pragma once

// Device operations beyond the flash writer, for front ends that show what is
// attached or save the flash. Each starts and ends libhackrf itself and
// leaves no device open, like the probe and the writer.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BoardIdentity.h"
#include "InstalledImage.h"
#include "Progress.h"

namespace vantrel {

struct DeviceInfo {
    std::string serial;                // empty when the device could not be opened
    std::uint16_t usb_product_id = 0;  // 0x6089 HackRF One, 0x604B Jawbreaker, 0xCC15 rad1o
    bool opened = false;               // false: on the bus, but libhackrf could not open it
    int open_result = 0;               // libhackrf result of the open attempt
    bool access_denied = false;        // the open failed for lack of permission
    std::uint8_t board_id = 0xFF;      // hackrf_board_id_read; 0xFF when unknown
    std::string firmware_version;      // hackrf_version_string_read
    std::uint16_t usb_api_version = 0; // bcdDevice, e.g. 0x0106
    BoardIdentity board;               // board id, and revision and platforms where answered
    // With DeviceDetail::Installed and beyond: what its SPI flash holds.
    std::optional<InstalledImage> installed;
    int installed_result = 0;          // the libhackrf result of reading the flash
};

// How much ListDevices reads of each HackRF.
enum class DeviceDetail {
    Identity,          // serial, board, firmware version: no flash read
    Installed,         // and the image in its flash, from the first 4 KiB
    InstalledChecked,  // and the whole flash, for its checksum
};

// Lists the attached HackRFs in bus order and reads what each tells about
// itself. 0 or the libhackrf result of hackrf_init. Once `cancel` is set, the
// flash reads stop at the next request: the HackRF being read, and each one
// after it, gets FLASH_ERROR_CANCELLED as its installed_result.
int ListDevices(std::vector<DeviceInfo>& out, DeviceDetail detail = DeviceDetail::Identity,
                const std::atomic<bool>* cancel = nullptr);

// Why a HackRF cannot be used.
enum class DeviceAccess {
    Usable,        // it opens
    NotFound,      // no HackRF (with that serial) on the bus
    NoPermission,  // on the bus, but opening it is not permitted
    Failed,        // on the bus, opening failed for another reason
};

// Tells "no device" from "device present but no permission". An empty
// `serial` means the first HackRF, as hackrf_open picks it.
DeviceAccess DiagnoseAccess(const std::string& serial = {});

// What a START run's probe learns of the HackRF it opens (first, or by
// serial suffix): its board and what its flash holds.
struct ProbeDetails {
    bool board_read = false;
    BoardIdentity board;
    std::optional<InstalledImage> installed;  // empty when the flash could not be read
};

// Opens the HackRF, reads its board and the first 4 KiB of its flash, and
// closes it again. The open's result (or close's); a failed read only
// leaves the details empty.
int ProbeInstalled(const std::string& serial, ProbeDetails& out);

// Reads the board id of the HackRF (first, or by serial suffix). 0 or the
// libhackrf result.
int ReadBoardId(const std::string& serial, std::uint8_t& board_id);

// Reads the whole SPI flash into `path`, written under a temporary name
// beside it and renamed at the end, so a failed read never leaves a partial
// file under that name; an existing file of that name is replaced only with
// `overwrite`. 0, a libhackrf result, FLASH_ERROR_CANCELLED,
// FLASH_ERROR_FILE_EXISTS (the file untouched), or FLASH_ERROR_BACKUP_FAILED
// when the file cannot be written.
int ReadFlashToFile(const std::string& path, const std::string& serial = {},
                    ProgressObserver* progress = nullptr,
                    const std::atomic<bool>* cancel = nullptr, bool overwrite = false);

}  // namespace vantrel
