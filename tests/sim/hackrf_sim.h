#pragma once

// A simulated HackRF One behind the libusb-1.0 API. Linked instead of the real
// libusb, it lets the real libhackrf run against devices that a test plugs in,
// shapes and inspects through this interface. Test binaries get it through
// vantrel::test_hackrf; the shared build (simlib/libusb-1.0.so.0) is set up by
// environment variables instead, listed in EnvConfig.cpp. Zero delays unless a
// device asks for realistic_timing.
//
// A device may also start in DFU mode (dfu_mode): the LPC43xx ROM bootloader
// at 1fc9:000c, which loads an image into RAM over DFU 1.1 and, after the
// manifest, leaves the bus and comes back as the HackRF One that the image
// runs (same board: same serial, same SPI flash).

#include <cstdint>
#include <string>
#include <vector>

namespace hackrf_sim {

inline constexpr std::uint32_t kFlashSize = 0x100000;

inline constexpr std::uint16_t kProductHackRFOne = 0x6089;
inline constexpr std::uint16_t kProductJawbreaker = 0x604B;
inline constexpr std::uint16_t kProductRad1o = 0xCC15;
inline constexpr std::uint16_t kVendorHackRF = 0x1D50;

// The LPC43xx ROM bootloader in DFU mode.
inline constexpr std::uint16_t kVendorNxp = 0x1FC9;
inline constexpr std::uint16_t kProductLpcDfu = 0x000C;
// Local SRAM at 0x10000000 of the LPC4320 on a HackRF One, where the ROM
// puts the image.
inline constexpr std::uint32_t kDfuRamSize = 96 * 1024;

// Vendor request numbers.
enum Request : std::uint8_t {
    kSetTransceiverMode = 1,
    kSpiflashErase = 10,
    kSpiflashWrite = 11,
    kSpiflashRead = 12,
    kBoardIdRead = 14,
    kVersionStringRead = 15,
    kPartIdSerialRead = 18,
    kReset = 30,
    kOperacakeGetBoards = 27,
    kSpiflashStatus = 33,
    kSpiflashClearStatus = 34,
    kBoardRevRead = 45,
    kSupportedPlatformRead = 46,
};

// DFU 1.1 class requests (bmRequestType 0x21 OUT, 0xA1 IN, to interface 0).
enum DfuRequest : std::uint8_t {
    kDfuDetach = 0,
    kDfuDnload = 1,
    kDfuUpload = 2,
    kDfuGetStatus = 3,
    kDfuClrStatus = 4,
    kDfuGetState = 5,
    kDfuAbort = 6,
};

// DFU 1.1 states (bState).
enum DfuState : std::uint8_t {
    kDfuIdle = 2,
    kDfuDnloadSync = 3,
    kDfuDnBusy = 4,
    kDfuDnloadIdle = 5,
    kDfuManifestSync = 6,
    kDfuManifest = 7,
    kDfuManifestWaitReset = 8,
    kDfuUploadIdle = 9,
    kDfuError = 10,
};

// DFU 1.1 status codes (bStatus) that the simulator reports.
enum DfuStatus : std::uint8_t {
    kDfuStatusOk = 0x00,
    kDfuErrWrite = 0x03,
    kDfuErrAddress = 0x08,
    kDfuErrNotDone = 0x09,
    kDfuErrStalledPkt = 0x0F,
};

// The DFU-mode side of a device (DeviceConfig::dfu_mode). Block numbers count
// the data blocks (DNLOAD with data) the device has seen since it was
// plugged in, over every load, so a retry after the fault gets past it.
struct DfuConfig {
    std::uint16_t transfer_size = 2048;  // wTransferSize of the functional descriptor
    int poll_timeout_ms = 5;             // bwPollTimeout of each busy answer; a status
                                         // request sooner than that STALLs
    // How the manifest ends. The ROM acknowledges the closing zero-length
    // DNLOAD and leaves the bus at once to run the image, so the status
    // request after it fails; the DFU 1.1 way reports dfuMANIFEST, then
    // dfuMANIFEST-WAIT-RESET, and leaves at the host's USB reset.
    enum class Manifest { LeaveAtOnce, WaitForReset } manifest = Manifest::LeaveAtOnce;
    int close_error = 0;                 // LeaveAtOnce: the closing DNLOAD itself fails with this
                                         // libusb code, the ROM gone before it acknowledged
    int comeback_ms = 0;                 // the HackRF One appears this long after leaving
    bool never_back = false;             // the image never starts: nothing comes back
    int stall_block = 0;                 // 1-based: this data block STALLs (dfuERROR)
    int error_block = 0;                 // 1-based: this block's status is ...
    std::uint8_t error_status = kDfuErrWrite;  // ... this bStatus, in ...
    std::uint8_t error_state = kDfuError;      // ... this state (a device off the standard may
                                               // report the bad status from dfuDNLOAD-IDLE)
    int short_block = 0;                 // 1-based: this block's DNLOAD takes only ...
    std::uint16_t short_bytes = 0;       // ... this many bytes (errNOTDONE, once asked)
    std::uint32_t ram_size = kDfuRamSize;  // a load beyond this STALLs with errADDRESS
};

// How one simulated device looks and which faults it has. Error values are
// libusb codes (LIBUSB_ERROR_*); 0 means no fault.
struct DeviceConfig {
    std::uint16_t product_id = kProductHackRFOne;
    std::uint16_t usb_api_version = 0x0106;  // bcdDevice; 0x0106 is firmware 2022.09.1
    std::string serial = "0000000000000000457863c8234a5b2f";
    std::uint8_t board_id = 2;               // 2 HackRF One, 4 HackRF One r9, 5 HackRF Pro
    // Board revision and supported platforms answer from API 0x0106 on (older
    // firmware STALLs them; libhackrf does not even ask).
    std::uint8_t board_rev = 0x83;           // hackrf_board_rev: 0x83 GSG HackRF One r8, 0x84 r9
    std::uint32_t supported_platforms = 0x0A;  // HackRF One and HackRF One r9 (firmware 2022.09.1)
    std::string firmware_version = "2022.09.1";
    int configuration = 1;                   // what get_configuration reports at first
    int set_configuration_error = 0;
    int claim_error = 0;                     // e.g. LIBUSB_ERROR_BUSY, LIBUSB_ERROR_ACCESS
    int open_error = 0;                      // libusb_open fails (e.g. LIBUSB_ERROR_ACCESS)
    int erase_error = 0;                     // the erase request fails with this code
    bool write_protected = false;            // erase acks but leaves the contents
    int fail_write_number = 0;               // 1-based: this page write fails ...
    int fail_write_error = -4;               // ... with this code; LIBUSB_ERROR_NO_DEVICE (-4) unplugs
    int short_write_number = 0;              // 1-based: this page write takes ...
    int short_write_bytes = 255;             // ... only this many bytes
    int reset_error = 0;                     // the reset request fails
    int off_error = 0;                       // close's "transceiver OFF" request fails
    int hang_request = -1;                   // bRequest that never returns (until Unplug/Reset)
    int unplug_at_open = 0;                  // 1-based: the device leaves the bus before this open
    bool fail_reads_multiple_of_64 = false;  // firmware 2026.01.1-3: reads of n*64 bytes STALL
    bool realistic_timing = false;           // page 0.7 ms + 61 us SPI, erase 2 s; else no delays
    int read_delay_us = 0;                   // each flash read request takes this long
    int reset_leave_ms = 33;                 // with realistic_timing, an accepted reset takes the
                                             // device off the bus this much later; otherwise it
                                             // leaves when its handle is closed
    std::vector<std::uint8_t> flash;         // initial contents; empty: all 0xFF
    bool dfu_mode = false;                   // plugged in held in DFU mode: 1fc9:000c until
                                             // an image is loaded, then the HackRF above
    DfuConfig dfu;
};

// A HackRF One held in DFU mode, everything else as by default.
DeviceConfig DfuModeDevice();

struct RequestRecord {
    std::uint8_t request_type;  // 0x40 OUT, 0xC0 IN
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    int result;  // what the simulator returned
    std::uint32_t address() const { return (std::uint32_t(value) << 16) | index; }
};

// Removes every device, clears the log and the counters, and drops any
// context left behind. Tests call it first.
void Reset();

// Plugs in a device; returns its number (0, 1, ... in bus order).
int AddDevice(const DeviceConfig& config = {});

// The device leaves the bus now: every later request fails with NO_DEVICE,
// and requests blocked by hang_request return.
void Unplug(int device = 0);

// Observations.
std::vector<RequestRecord> Requests(int device = 0);  // vendor requests, in order
std::vector<std::uint8_t> Flash(int device = 0);
int OpenHandles();        // libusb handles open now
int ClaimedInterfaces();  // interfaces claimed and not released
int LiveContexts();       // contexts initialised and not yet exited
int InitCount();          // libusb_init calls that succeeded
int ExitCount();          // libusb_exit calls
int Configuration(int device = 0);  // the device's current USB configuration
int HungRequests(int device = 0);   // requests blocked by hang_request right now

// DFU mode observations.
std::vector<std::uint8_t> DfuRam(int device = 0);  // the bytes of the latest load, in order
std::vector<RequestRecord> DfuRequests(int device = 0);  // DFU class requests, in order
bool InDfuMode(int device = 0);    // on the bus as the ROM bootloader right now
bool OnBus(int device = 0);        // listed by libusb right now (in either mode)
std::uint8_t DfuStateOf(int device = 0);  // bState the device is in

}  // namespace hackrf_sim
