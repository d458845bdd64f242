// The simulated HackRF One: control API and the answers to vendor requests.

#include "SimState.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace hackrf_sim {
namespace detail {

namespace {

// Answers USB control transfers in memory for simulated boards. ControlTransfer first lets Settle
// apply a departure or return that has come due, then routes by request type: string descriptors
// to AnswerStandard, class requests to AnswerDfu, the rest to Answer. Devices live in the shared
// state(), and its mutex is held throughout except while a request waits; waiters therefore
// compare a generation counter to notice a Reset. The functions at the end are the test's side:
// they take that mutex themselves and look a device up by its number.
constexpr std::uint8_t kOut = std::uint8_t(LIBUSB_ENDPOINT_OUT) | std::uint8_t(LIBUSB_REQUEST_TYPE_VENDOR) |
                              std::uint8_t(LIBUSB_RECIPIENT_DEVICE);
constexpr std::uint8_t kIn = std::uint8_t(LIBUSB_ENDPOINT_IN) | std::uint8_t(LIBUSB_REQUEST_TYPE_VENDOR) |
                             std::uint8_t(LIBUSB_RECIPIENT_DEVICE);
// Both the largest flash transfer FlashRangeValid accepts and the unit SpiTime scales from.
constexpr std::size_t kPageSize = 256;
constexpr std::uint16_t kIdentityApi = 0x0106;  // board revision and supported platforms

// W25Q80BV typical timings.
constexpr auto kPageProgramTime = std::chrono::microseconds(700);
constexpr auto kChipEraseTime = std::chrono::seconds(2);
// A 256-byte page crosses the LPC43xx's SPI bus (about 34 MHz) in about 61 us,
// on a write before it is programmed and on a read.
constexpr auto kSpiPageTime = std::chrono::nanoseconds(61000);

// Set in sr1 by an erase under realistic timing, and cleared by WaitForErase or by the first
// status read after the deadline.
constexpr std::uint8_t kStatusBusy = 0x01;
constexpr std::uint8_t kStatusBlockProtect = 0x1C;

// Words the part id request reports before the serial (an LPC43xx part id).
constexpr std::uint32_t kPartId[2] = {0xa000cb3c, 0x00574f4e};

// Tells a waiter to give up. Waiting releases the mutex, so Detach or Reset can run in between;
// Reset leaves kept_devices alone, so the device reference stays valid even after that.
bool BlockedOn(const Device& device, std::uint64_t generation) {
    return device.gone || state().generation != generation;
}

// Lets an erase in progress finish before the next flash operation, as the
// firmware does; false when the device went away meanwhile.
bool WaitForErase(std::unique_lock<std::mutex>& lock, Device& device) {
    if (!device.erase_done) return true;
    const auto generation = state().generation;
    // A copy, because Detach and Restart may empty erase_done while the lock is released.
    const auto until = *device.erase_done;
    state().changed.wait_until(lock, until, [&] { return BlockedOn(device, generation); });
    // The wait ends either at the deadline or because the device went away; only the first may
    // clear the busy bit.
    if (BlockedOn(device, generation)) return false;
    device.erase_done.reset();
    device.sr1 &= std::uint8_t(~kStatusBusy);
    return true;
}

// Waits with the lock released, so other threads can act on the device meanwhile. The predicate
// ignores wakeups meant for others; false means the device left or Reset ran.
bool Pause(std::unique_lock<std::mutex>& lock, Device& device, Clock::duration time) {
    const auto generation = state().generation;
    state().changed.wait_for(lock, time, [&] { return BlockedOn(device, generation); });
    return !BlockedOn(device, generation);
}

// Multiplies before dividing so that short transfers do not round to nothing: 64 bytes take 61000
// * 64 / 256 = 15250 ns.
Clock::duration SpiTime(std::size_t length) {
    const auto time = kSpiPageTime * std::int64_t(length) / std::int64_t(kPageSize);
    return std::chrono::duration_cast<Clock::duration>(time);
}

// A range may end exactly at kFlashSize, and a zero length passes too.
bool FlashRangeValid(std::uint32_t address, std::size_t length) {
    return length <= kPageSize && address + length <= kFlashSize;
}

// Word 0 is the leftmost group of eight digits. The serial "1234" is padded to 32 digits, so words
// 0 to 2 are 0 and word 3 is 0x1234. The digits must be hex, as std::stoul throws when it finds
// none to convert.
std::uint32_t SerialWord(const std::string& serial, int word) {
    // The 32 hex digits read as four big-endian words, as hackrf_info prints them.
    std::string digits = serial;
    // Padding on the left keeps the numeric value and guarantees that substr finds eight digits
    // for each of the words 0 to 3.
    if (digits.size() < 32) digits.insert(0, 32 - digits.size(), '0');
    return std::uint32_t(std::stoul(digits.substr(std::size_t(word) * 8, 8), nullptr, 16));
}

// Returns the number of bytes transferred or a libusb error code. It may release the lock while it
// waits, so the caller has to check the generation before touching the device's log.
int Answer(std::unique_lock<std::mutex>& lock, Device& device, std::uint8_t request_type,
           std::uint8_t request, std::uint16_t value, std::uint16_t index, unsigned char* data,
           std::uint16_t length) {
    DeviceConfig& config = device.config;
    // Flash requests carry the address in two halves: value 0x0001 with index 0x2300 means
    // 0x00012300.
    const std::uint32_t address = (std::uint32_t(value) << 16) | index;

    if (device.gone) return LIBUSB_ERROR_NO_DEVICE;
    if (device.dfu) return LIBUSB_ERROR_PIPE;  // the ROM knows no HackRF requests
    // Compared as int, so a negative hang_request matches no request.
    if (int(request) == config.hang_request) {
        const auto generation = state().generation;
        // HungRequests reports this count, which lets a test know that a transfer is blocked
        // before it unplugs the device. Only Detach or Reset ends the wait.
        ++device.hung;
        state().changed.wait(lock, [&] { return BlockedOn(device, generation); });
        --device.hung;
        return LIBUSB_ERROR_NO_DEVICE;
    }

    if (request_type == kOut) {
        switch (request) {
        case kSetTransceiverMode:
            // off_error affects mode 0 alone; the other modes still succeed.
            if (value == 0 && config.off_error) return config.off_error;
            if (value == 0 || value == 1 || value == 2 || value == 4 || value == 5) return 0;
            return LIBUSB_ERROR_PIPE;
        case kSpiflashErase:
            if (config.erase_error) return config.erase_error;
            if (!WaitForErase(lock, device)) return LIBUSB_ERROR_NO_DEVICE;
            // A protected chip acknowledges the erase but keeps its contents, so the host learns
            // of it only from the status register or by reading back.
            if (!config.write_protected) {
                // The contents turn blank at once, while erase_done stands for the time it takes.
                // Later flash reads and writes go through WaitForErase, so the host cannot see the
                // difference.
                std::fill(device.flash.begin(), device.flash.end(), 0xFF);
                if (config.realistic_timing) {
                    device.erase_done = Clock::now() + kChipEraseTime;
                    device.sr1 |= kStatusBusy;
                }
            }
            return 0;
        case kSpiflashWrite: {
            // Counted before validation, so a rejected write uses up a number as well.
            const int number = ++device.page_writes;
            if (number == config.fail_write_number) {
                // A lost device must also leave the bus; otherwise the next request would succeed
                // on a device just reported missing.
                if (config.fail_write_error == LIBUSB_ERROR_NO_DEVICE) Detach(device);
                return config.fail_write_error;
            }
            if (!FlashRangeValid(address, length) || (length && !data)) return LIBUSB_ERROR_PIPE;
            if (!WaitForErase(lock, device)) return LIBUSB_ERROR_NO_DEVICE;
            std::size_t taken = length;
            // Only the first short_write_bytes reach the flash, and that smaller count is
            // returned. A negative setting counts as 0.
            if (number == config.short_write_number)
                taken = std::min<std::size_t>(length, std::size_t(std::max(config.short_write_bytes, 0)));
            // Programming NOR flash can only clear bits, hence the AND: writing 0xF0 over 0x3C
            // leaves 0x30. Only erased bytes (0xFF) take the data unchanged.
            for (std::size_t i = 0; i < taken; ++i) device.flash[address + i] &= data[i];
            // The bytes are already in the flash here, so unplugging during the pause returns an
            // error although the page has changed.
            if (config.realistic_timing && !Pause(lock, device, SpiTime(length) + kPageProgramTime))
                return LIBUSB_ERROR_NO_DEVICE;
            return int(taken);
        }
        case kReset:
            if (config.reset_error) return config.reset_error;
            // Only schedules the departure, so that the host still gets its reply; Settle acts on
            // the deadline.
            device.leaves_at = Clock::now() + std::chrono::milliseconds(config.reset_leave_ms);
            return 0;
        case kSpiflashClearStatus:
            if (!WaitForErase(lock, device)) return LIBUSB_ERROR_NO_DEVICE;
            // Clearing the block-protect bits is what lifts the write protection.
            device.sr1 = 0;
            device.sr2 = 0;
            // Restart derives sr1 from this setting, so clearing it here keeps the protection off
            // across a restart.
            config.write_protected = false;
            return 0;
        default:
            return LIBUSB_ERROR_PIPE;
        }
    }

    if (request_type == kIn) {
        switch (request) {
        case kSpiflashRead:
            if (!FlashRangeValid(address, length) || (length && !data)) return LIBUSB_ERROR_PIPE;
            // Zero is a multiple of 64 too, so an empty read fails as well.
            if (config.fail_reads_multiple_of_64 && length % 64 == 0) return LIBUSB_ERROR_PIPE;
            if (!WaitForErase(lock, device)) return LIBUSB_ERROR_NO_DEVICE;
            if (config.read_delay_us > 0 &&
                !Pause(lock, device, std::chrono::microseconds(config.read_delay_us)))
                return LIBUSB_ERROR_NO_DEVICE;
            // Copied after the waits, so the reply shows the flash as it stands once an erase and
            // the delay are over.
            std::memcpy(data, device.flash.data() + address, length);
            if (config.realistic_timing && !Pause(lock, device, SpiTime(length)))
                return LIBUSB_ERROR_NO_DEVICE;
            return length;
        case kBoardIdRead:
            if (length < 1 || !data) return LIBUSB_ERROR_PIPE;
            data[0] = config.board_id;
            return 1;
        case kBoardRevRead:
            // Both identity requests came with firmware 2022.09.1 (API 0x0106).
            if (config.usb_api_version < kIdentityApi) return LIBUSB_ERROR_PIPE;
            if (length < 1 || !data) return LIBUSB_ERROR_PIPE;
            data[0] = config.board_rev;
            return 1;
        case kSupportedPlatformRead: {
            if (config.usb_api_version < kIdentityApi) return LIBUSB_ERROR_PIPE;
            if (length < 4 || !data) return LIBUSB_ERROR_PIPE;
            const std::uint32_t mask = config.supported_platforms;
            // Most significant byte first, whatever the host's byte order: 0x01020304 is sent as
            // 01 02 03 04.
            const std::uint8_t bytes[4] = {std::uint8_t(mask >> 24), std::uint8_t(mask >> 16),
                                           std::uint8_t(mask >> 8), std::uint8_t(mask)};
            std::memcpy(data, bytes, 4);
            return 4;
        }
        case kOperacakeGetBoards:
            // No Opera Cake attached: every slot holds the invalid address.
            if (length && !data) return LIBUSB_ERROR_PIPE;
            std::memset(data, 0xFF, length);
            return length;
        case kVersionStringRead: {
            // A short buffer truncates the string, and no terminating zero is sent; the returned
            // count is the only length.
            const std::size_t n = std::min<std::size_t>(length, config.firmware_version.size());
            if (n) std::memcpy(data, config.firmware_version.data(), n);
            return int(n);
        }
        case kPartIdSerialRead: {
            if (length < 24 || !data) return LIBUSB_ERROR_PIPE;
            std::uint32_t words[6] = {kPartId[0], kPartId[1]};
            for (int i = 0; i < 4; ++i) words[2 + i] = SerialWord(config.serial, i);
            // Copied in the host's byte order, unlike the platform mask: on a little-endian host
            // 0x00574f4e goes out as 4e 4f 57 00.
            std::memcpy(data, words, sizeof words);
            return 24;
        }
        case kSpiflashStatus: {
            if (length < 2 || !data) return LIBUSB_ERROR_PIPE;
            // Unlike the other flash requests, this one does not wait: a host polls it to see the
            // busy bit, so it must answer during an erase.
            if (device.erase_done && Clock::now() >= *device.erase_done) {
                device.erase_done.reset();
                device.sr1 &= std::uint8_t(~kStatusBusy);
            }
            data[0] = device.sr1;
            data[1] = device.sr2;
            return 2;
        }
        default:
            return LIBUSB_ERROR_PIPE;
        }
    }
    return LIBUSB_ERROR_PIPE;
}


// --- DFU mode: the LPC43xx ROM bootloader -------------------------------------

constexpr std::uint8_t kClassOut = std::uint8_t(LIBUSB_ENDPOINT_OUT) | std::uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                                   std::uint8_t(LIBUSB_RECIPIENT_INTERFACE);
constexpr std::uint8_t kClassIn = std::uint8_t(LIBUSB_ENDPOINT_IN) | std::uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                                  std::uint8_t(LIBUSB_RECIPIENT_INTERFACE);
constexpr std::uint8_t kStandardIn = std::uint8_t(LIBUSB_ENDPOINT_IN) | std::uint8_t(LIBUSB_REQUEST_TYPE_STANDARD) |
                                     std::uint8_t(LIBUSB_RECIPIENT_DEVICE);

// Any request the state does not allow: DFU 1.1 answers with a STALL and
// enters dfuERROR.
int Stall(Device& device) {
    // DfuDownload accepts blocks only in the two idle states, so the host has to send
    // kDfuClrStatus before it can load again.
    device.dfu_state = kDfuError;
    device.dfu_status = kDfuErrStalledPkt;
    device.dfu_busy_until.reset();
    return LIBUSB_ERROR_PIPE;
}

// Takes one block or the closing empty one. After a block the state is kDfuDnloadSync, and two
// status requests, the second after the poll timeout, must lead back to kDfuDnloadIdle before the
// next block is accepted.
int DfuDownload(Device& device, std::uint16_t length, const unsigned char* data) {
    const DfuConfig& config = device.config.dfu;
    if (device.dfu_state != kDfuIdle && device.dfu_state != kDfuDnloadIdle) return Stall(device);
    if (length == 0) {
        // The closing zero-length block; in dfuIDLE there is nothing to close.
        if (device.dfu_state == kDfuIdle) return Stall(device);
        if (config.manifest == DfuConfig::Manifest::LeaveAtOnce) {
            // Acknowledged, and the ROM jumps into the image right away.
            device.dfu_state = kDfuManifest;
            LeaveDfuMode(device, Clock::now());
            // The device has left either way; close_error only changes what the host is told.
            if (config.close_error != 0) return config.close_error;
        } else {
            // Here the device stays on the bus, and the host's status requests move it on through
            // kDfuManifest to kDfuManifestWaitReset.
            device.dfu_state = kDfuManifestSync;
        }
        return 0;
    }
    if (!data || length > config.transfer_size) return Stall(device);
    if (device.dfu_state == kDfuIdle) device.ram.clear();  // a new load starts at the bottom
    // The count is not restarted with a new load, so stall_block, short_block and error_block
    // number the blocks across loads.
    const int number = ++device.dfu_blocks;
    if (number == config.stall_block) return Stall(device);
    // An image that fills ram_size exactly still fits.
    if (device.ram.size() + length > config.ram_size) {
        // Stall sets its own status, so the address error must be stored after it.
        Stall(device);
        device.dfu_status = kDfuErrAddress;
        return LIBUSB_ERROR_PIPE;
    }
    if (number == config.short_block && config.short_bytes < length) {
        // A transfer cut short: the device holds part of the block and says so when asked.
        device.ram.insert(device.ram.end(), data, data + config.short_bytes);
        // The transfer itself reports only a smaller count; the next DfuGetStatus turns this
        // pending status into an error state.
        device.dfu_pending_status = kDfuErrNotDone;
        device.dfu_state = kDfuDnloadSync;
        return config.short_bytes;
    }
    device.ram.insert(device.ram.end(), data, data + length);
    // error_block takes the data in full and returns success, so the host finds the error only by
    // asking for the status.
    device.dfu_pending_status = number == config.error_block ? config.error_status : kDfuStatusOk;
    device.dfu_state = kDfuDnloadSync;
    return length;
}

// Status requests drive the state machine: each may move the state one step, and the reply carries
// the state after that step.
int DfuGetStatus(Device& device, std::uint16_t length, unsigned char* data) {
    if (length < 6 || !data) return Stall(device);
    const auto now = Clock::now();
    const auto poll = std::chrono::milliseconds(device.config.dfu.poll_timeout_ms);
    std::uint32_t timeout = 0;
    switch (device.dfu_state) {
    case kDfuDnloadSync:
        if (device.dfu_pending_status != kDfuStatusOk) {
            device.dfu_state = device.config.dfu.error_state;
            device.dfu_status = device.dfu_pending_status;
            // Cleared once handed to dfu_status, so the same error cannot hit a later block.
            device.dfu_pending_status = kDfuStatusOk;
            break;
        }
        // Busy with the block for one poll timeout.
        device.dfu_state = kDfuDnBusy;
        // With poll_timeout_ms at 50, a status request at time 0 reports 50; one at 30 ms stalls,
        // and one at 50 ms moves on to kDfuDnloadIdle.
        device.dfu_busy_until = now + poll;
        timeout = std::uint32_t(device.config.dfu.poll_timeout_ms);
        break;
    case kDfuDnBusy:
        // A host that does not wait bwPollTimeout asks a busy device.
        if (now < *device.dfu_busy_until) return Stall(device);
        device.dfu_busy_until.reset();
        device.dfu_state = kDfuDnloadIdle;
        break;
    case kDfuManifestSync:
        device.dfu_state = kDfuManifest;
        device.dfu_busy_until = now + poll;
        timeout = std::uint32_t(device.config.dfu.poll_timeout_ms);
        break;
    case kDfuManifest:
        // The deadline is set whenever this point is reached: the other way into kDfuManifest,
        // LeaveAtOnce, detaches the device, and AnswerDfu turns requests away before they get
        // here.
        if (now < *device.dfu_busy_until) return Stall(device);
        device.dfu_busy_until.reset();
        device.dfu_state = kDfuManifestWaitReset;
        break;
    default:
        break;
    }
    data[0] = device.dfu_status;
    // The timeout takes three bytes, lowest first: 300 ms is 0x12C and is sent as 2C 01 00.
    data[1] = std::uint8_t(timeout);
    data[2] = std::uint8_t(timeout >> 8);
    data[3] = std::uint8_t(timeout >> 16);
    data[4] = device.dfu_state;
    data[5] = 0;  // iString
    return 6;
}

int AnswerDfu(Device& device, std::uint8_t request_type, std::uint8_t request, std::uint16_t index,
              unsigned char* data, std::uint16_t length) {
    if (device.gone) return LIBUSB_ERROR_NO_DEVICE;
    if (index != 0) return Stall(device);  // the DFU interface is interface 0
    if (request_type == kClassOut) {
        switch (request) {
        case kDfuDnload:
            return DfuDownload(device, length, data);
        case kDfuClrStatus:
            if (device.dfu_state != kDfuError) return Stall(device);
            device.dfu_state = kDfuIdle;
            device.dfu_status = kDfuStatusOk;
            return 0;
        case kDfuAbort:
            switch (device.dfu_state) {
            case kDfuIdle:
            case kDfuDnloadSync:
            case kDfuDnloadIdle:
            case kDfuManifestSync:
            case kDfuUploadIdle:
                // The loaded bytes stay in ram; the first block of the next load clears them.
                device.dfu_state = kDfuIdle;
                device.dfu_pending_status = kDfuStatusOk;
                return 0;
            default:
                return Stall(device);
            }
        default:
            return Stall(device);  // DETACH makes no sense in DFU mode
        }
    }
    if (request_type == kClassIn) {
        switch (request) {
        case kDfuGetStatus:
            return DfuGetStatus(device, length, data);
        case kDfuGetState:
            if (length < 1 || !data) return Stall(device);
            data[0] = device.dfu_state;
            return 1;
        default:
            return Stall(device);  // UPLOAD: the ROM gives nothing back
        }
    }
    return Stall(device);
}

// GET_DESCRIPTOR for strings, which dfu-util reads through control
// transfers rather than libusb_get_string_descriptor_ascii.
int AnswerStandard(const Device& device, std::uint8_t request, std::uint16_t value, unsigned char* data,
                   std::uint16_t length) {
    if (device.gone) return LIBUSB_ERROR_NO_DEVICE;
    if (request != LIBUSB_REQUEST_GET_DESCRIPTOR || (value >> 8) != LIBUSB_DT_STRING || !data)
        return LIBUSB_ERROR_PIPE;
    // Built in full first, so that its length byte tells the real size even when the reply is cut
    // short.
    std::vector<std::uint8_t> descriptor;
    const std::uint8_t index = std::uint8_t(value);
    if (index == 0) {
        descriptor = {4, LIBUSB_DT_STRING, 0x09, 0x04};  // English (United States)
    } else {
        const char* text = DescriptorString(device, index);
        if (!text) return LIBUSB_ERROR_PIPE;
        descriptor = {0, LIBUSB_DT_STRING};
        // Each character becomes a UTF-16LE unit with a zero high byte, which is right for ASCII
        // text only. "DFU" gives 2 + 3 * 2 = 8 bytes.
        for (const char* c = text; *c; ++c) {
            descriptor.push_back(std::uint8_t(*c));
            descriptor.push_back(0);
        }
        descriptor[0] = std::uint8_t(descriptor.size());
    }
    // A host may ask for the first bytes only and learn from byte 0 how much to request next.
    const std::size_t n = std::min<std::size_t>(length, descriptor.size());
    std::memcpy(data, descriptor.data(), n);
    return int(n);
}

// Brings the device back on the bus as a running HackRF. Clearing dfu switches the ids, the
// strings and the set of requests it answers, and emptying returns_at keeps Settle from booting it
// again.
void StartFromRam(Device& device) {
    device.returns_at.reset();
    device.dfu = false;
    ++device.boot;
    device.usb = nullptr;  // a new enumeration: a new libusb_device
    device.claimed = 0;
    device.attached = true;
    device.gone = false;
    device.configuration = device.config.configuration;
    state().changed.notify_all();
}

}  // namespace

State& state() {
    static State* instance = new State;  // never destroyed: used from at-exit hooks and threads
    return *instance;
}

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

// Deadlines are not run by a timer; they take effect when someone looks at the device. Call this
// before relying on attached, gone or dfu. The return from DFU mode is handled first because it
// applies with or without realistic timing.
void Settle(Device& device, Clock::time_point now) {
    if (device.returns_at && now >= *device.returns_at) StartFromRam(device);
    // Without realistic timing the restart happens when the handle closes
    // (see libusb_close), so a loaded machine cannot make tests flaky.
    if (!device.config.realistic_timing) return;
    // Detach leaves leaves_at set, so without the check on gone each later call would detach again
    // and wake the waiters.
    if (device.leaves_at && now >= *device.leaves_at && !device.gone) Detach(device);
}

// The notification wakes requests blocked in a wait; they see gone through BlockedOn and end with
// LIBUSB_ERROR_NO_DEVICE.
void Detach(Device& device) {
    device.attached = false;
    device.gone = true;
    device.erase_done.reset();
    state().changed.notify_all();
}

// Puts the registers back to their power-on values and drops pending deadlines. The flash contents
// stay, and so do attached and gone.
void Restart(Device& device) {
    device.leaves_at.reset();
    device.erase_done.reset();
    device.configuration = device.config.configuration;
    device.sr1 = device.config.write_protected ? kStatusBlockProtect : 0;
    device.sr2 = 0;
    state().changed.notify_all();
}

void LeaveDfuMode(Device& device, Clock::time_point now) {
    Detach(device);
    // With never_back set, returns_at stays empty and Settle has nothing to act on.
    if (!device.config.dfu.never_back)
        device.returns_at = now + std::chrono::milliseconds(device.config.dfu.comeback_ms);
}

std::uint16_t VendorId(const Device& device) {
    return device.dfu ? kVendorNxp : kVendorHackRF;
}

std::uint16_t ProductId(const Device& device) {
    return device.dfu ? kProductLpcDfu : device.config.product_id;
}

std::uint16_t BcdDevice(const Device& device) {
    return device.dfu ? 0x0100 : device.config.usb_api_version;
}

// The serial's pointer refers into the device's own config, so it is valid only while that string
// is unchanged. Null means there is no such string, which AnswerStandard turns into a stall.
const char* DescriptorString(const Device& device, std::uint8_t index) {
    if (device.dfu) {
        static const char* const texts[] = {"NXP", "LPC", "ABCD", "DFU"};
        // texts and kDfuStringIndices run in parallel, so a change in the order of one needs the
        // same change in the other.
        for (int i = 0; i < 4; ++i)
            if (index == kDfuStringIndices[i]) return texts[i];
        return nullptr;
    }
    switch (index) {
    case 1: return "Great Scott Gadgets";
    case 2: return "HackRF One";
    case 4: return device.config.serial.c_str();
    default: return nullptr;
    }
}

// The lock must be held on entry and is held again on return.
int ControlTransfer(std::unique_lock<std::mutex>& lock, Device& device, std::uint8_t request_type,
                    std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    unsigned char* data, std::uint16_t length) {
    Settle(device, Clock::now());
    // Standard requests are answered without being logged, so the logs hold class and vendor
    // requests only.
    if (request_type == kStandardIn) return AnswerStandard(device, request, value, data, length);
    // The mask keeps the type bits of the request type: 0x21 & 0x60 is 0x20, a class request,
    // while a vendor request gives 0x40.
    if ((request_type & 0x60) == LIBUSB_REQUEST_TYPE_CLASS) {
        const int result = device.dfu ? AnswerDfu(device, request_type, request, index, data, length)
                                      : (device.gone ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_PIPE);
        const RequestRecord record{request_type, request, value, index, length, result};
        device.dfu_log.push_back(record);
        // The hook runs with the mutex held, so it must not call functions such as Requests or
        // OnBus, which lock it again.
        if (hooks().request_logged) hooks().request_logged(device, record);
        return result;
    }
    // Read before Answer, which may release the lock and let Reset run.
    const auto generation = state().generation;
    const int result = Answer(lock, device, request_type, request, value, index, data, length);
    if (state().generation != generation) return result;  // Reset() cleared the log meanwhile
    const RequestRecord record{request_type, request, value, index, length, result};
    device.log.push_back(record);
    if (hooks().request_logged) hooks().request_logged(device, record);
    return result;
}

}  // namespace detail

using namespace detail;

namespace {

// The caller must hold the mutex. A number is a position in the list, so numbering starts at 0
// again after Reset.
Device* Find(int device) {
    auto& devices = state().devices;
    if (device < 0 || std::size_t(device) >= devices.size()) return nullptr;
    return devices[std::size_t(device)];
}

}  // namespace

void Reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Marking the devices gone makes requests still waiting on them give up once the notification
    // below wakes them.
    for (Device* device : s.devices) {
        device->attached = false;
        device->gone = true;
    }
    // Drops plain pointers only; kept_devices still owns the objects, which blocked threads may be
    // using.
    s.devices.clear();
    ++s.generation;
    s.open_handles = 0;
    s.claimed_interfaces = 0;
    s.live_contexts = 0;
    s.init_count = 0;
    s.exit_count = 0;
    s.changed.notify_all();
}

int AddDevice(const DeviceConfig& config) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto device = std::make_unique<Device>();
    device->number = int(s.devices.size());
    device->config = config;
    device->flash = config.flash;
    // A shorter image is filled up with erased bytes, and a longer one is cut at kFlashSize.
    device->flash.resize(kFlashSize, 0xFF);
    device->configuration = config.configuration;
    if (config.write_protected) device->sr1 = kStatusBlockProtect;
    device->dfu = config.dfu_mode;
    // devices holds a plain pointer and kept_devices the ownership. The pointer has to be taken
    // before the move, which leaves device empty; that is also why the number is read back through
    // the list.
    s.devices.push_back(device.get());
    s.kept_devices.push_back(std::move(device));
    return s.devices.back()->number;
}

// An unknown number is ignored.
void Unplug(int device) {
    std::lock_guard lock(state().mutex);
    if (Device* d = Find(device)) Detach(*d);
}

// Returns a copy taken under the lock, so a test can go through it while other threads add
// requests. An unknown device gives an empty log.
std::vector<RequestRecord> Requests(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->log : std::vector<RequestRecord>{};
}

// During a timed erase this already shows the blank contents.
std::vector<std::uint8_t> Flash(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->flash : std::vector<std::uint8_t>{};
}

int OpenHandles() {
    std::lock_guard lock(state().mutex);
    return state().open_handles;
}

int ClaimedInterfaces() {
    std::lock_guard lock(state().mutex);
    return state().claimed_interfaces;
}

int LiveContexts() {
    std::lock_guard lock(state().mutex);
    return state().live_contexts;
}

int InitCount() {
    std::lock_guard lock(state().mutex);
    return state().init_count;
}

int ExitCount() {
    std::lock_guard lock(state().mutex);
    return state().exit_count;
}

int Configuration(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->configuration : 0;
}

int HungRequests(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->hung : 0;
}

DeviceConfig DfuModeDevice() {
    DeviceConfig config;
    config.dfu_mode = true;
    return config;
}

// The image remains readable after the device has left DFU mode and booted.
std::vector<std::uint8_t> DfuRam(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->ram : std::vector<std::uint8_t>{};
}

std::vector<RequestRecord> DfuRequests(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->dfu_log : std::vector<RequestRecord>{};
}

// Settles first, so merely asking can complete a due return and yield false for a device that has
// just booted.
bool InDfuMode(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    if (!d) return false;
    Settle(*d, Clock::now());
    return d->attached && d->dfu;
}

bool OnBus(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    if (!d) return false;
    Settle(*d, Clock::now());
    return d->attached;
}

// Returns the raw state without settling; 0 also stands for an unknown device.
std::uint8_t DfuStateOf(int device) {
    std::lock_guard lock(state().mutex);
    Device* d = Find(device);
    return d ? d->dfu_state : 0;
}

}  // namespace hackrf_sim
