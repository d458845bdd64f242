// Environment set-up of the shared simulator (libusb-1.0.so.0), read when the
// first libusb context is created:
//
//   VANTREL_SIM_DEVICES    unset or empty: one default HackRF One; "none": no device;
//                          else ';'-separated devices, each comma-separated key=value:
//                          vid, pid, api (bcdDevice), serial, board (id: 2, 4, 5),
//                          board_rev (hackrf_board_rev: 0x84 GSG r9), platforms (the
//                          supported-platform mask the firmware reports), version, configuration,
//                          write_protected, fail_write (1-based page write),
//                          fail_write_error, short_write, short_write_bytes, erase_error,
//                          reset_error, off_error, open_error, claim_error,
//                          set_configuration_error, hang_request, unplug_at_open,
//                          fail_reads_64, realistic_timing, read_delay_us.
//                          DFU mode: dfu (the device starts as the ROM bootloader,
//                          1fc9:000c), dfu_transfer_size, dfu_poll_timeout (ms),
//                          dfu_manifest (leave or wait_reset), dfu_comeback (ms until
//                          the HackRF One appears), dfu_never_back, dfu_stall_block,
//                          dfu_error_block, dfu_error_status (a bStatus number or
//                          name: errWRITE), dfu_ram_size.
//                          Numbers take C notation (0x6089); error values are libusb
//                          codes (-4) or names (NO_DEVICE, LIBUSB_ERROR_PIPE);
//                          flags take 1/0, true/false, yes/no.
//                          Example: "api=0x0101;serial=00000000000000000000000000000002"
//                          or "dfu=1,dfu_comeback=300" for a HackRF held in DFU mode.
//   VANTREL_SIM_FLASH_IN   file holding the initial flash of device 0 (padded with 0xFF)
//   VANTREL_SIM_FLASH_OUT  file that receives device 0's whole flash whenever
//                          libusb_exit runs and at process exit
//   VANTREL_SIM_DFU_RAM_OUT  the same for the bytes device 0 took over DFU
//   VANTREL_SIM_LOG        file to which one line per vendor or DFU request is appended
//   VANTREL_SIM_HANDLES_OUT file to which each process appends one line at exit:
//                          "pid=P open_handles=N claimed_interfaces=N live_contexts=N",
//                          so that a test sees what a program left open

#include "SimState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

using hackrf_sim::DeviceConfig;

// Leaked on purpose: read by the at-exit handler.
std::string& flash_out_path = *new std::string;
// Empty, like the other paths here, when the variable is unset or empty; the writers then leave
// that output out.
std::string& dfu_ram_out_path = *new std::string;
std::string& handles_out_path = *new std::string;
// Null while logging is off. Opened once by Configure and kept open for the life of the process,
// since any later request may add a line.
std::FILE* log_file = nullptr;

// Reports a bad setting on stderr and lets the run go on; callers carry on with a fallback value,
// so a mistyped variable shows up only here.
void Warn(const std::string& text) {
    std::fprintf(stderr, "hackrf_sim: %s\n", text.c_str());
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part, so the
// result never has zero elements. Callers decide what an empty part means.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // For the last part `end` is npos, and the huge count that npos minus start makes is cut
        // by substr to what is left of the text.
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Base 0 lets strtol read the prefix: "0x10" is 16, "16" is 16, but "010" is octal and gives 8. A
// bad value is warned about and still used as far as it parsed, so "12x" gives 12 and "abc" gives
// 0. Callers narrow the result with a cast, which drops high bits without a warning.
long Number(const std::string& value, const std::string& key) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 0);
    // The empty value needs its own check: strtol leaves `end` on the terminator there, which
    // looks just like a number read to its end.
    if (value.empty() || *end != '\0') Warn("bad number for " + key + ": " + value);
    return number;
}

// Takes a name with or without the prefix, or else a number: "LIBUSB_ERROR_PIPE" is cut to "PIPE"
// and gives -9, while "-4" matches no name and is parsed. An unknown name ends in Number, which
// warns and gives 0, and 0 means "no error" where the result is tested, as with open_error.
int ErrorCode(std::string value, const std::string& key) {
    static const struct {
        const char* name;
        int code;
    } names[] = {{"IO", -1},        {"INVALID_PARAM", -2}, {"ACCESS", -3},  {"NO_DEVICE", -4},
                 {"NOT_FOUND", -5}, {"BUSY", -6},          {"TIMEOUT", -7}, {"OVERFLOW", -8},
                 {"PIPE", -9},      {"INTERRUPTED", -10},  {"NO_MEM", -11}, {"NOT_SUPPORTED", -12},
                 {"OTHER", -99}};
    if (value.rfind("LIBUSB_ERROR_", 0) == 0) value.erase(0, std::strlen("LIBUSB_ERROR_"));
    for (const auto& entry : names)
        if (value == entry.name) return entry.code;
    return int(Number(value, key));
}

// The position in the table is the status code, so the order of the names must not change:
// errWRITE stands at index 3 and gives 3. Names must match in case too; anything else is read as a
// number, and an unknown name warns and becomes 0, which is OK.
std::uint8_t DfuStatusCode(const std::string& value, const std::string& key) {
    static const char* const names[] = {"OK",        "errTARGET",  "errFILE",     "errWRITE",
                                        "errERASE",  "errCHECK_ERASED", "errPROG", "errVERIFY",
                                        "errADDRESS", "errNOTDONE", "errFIRMWARE", "errVENDOR",
                                        "errUSBR",   "errPOR",     "errUNKNOWN",  "errSTALLEDPKT"};
    for (std::size_t code = 0; code < sizeof names / sizeof *names; ++code)
        if (value == names[code]) return std::uint8_t(code);
    return std::uint8_t(Number(value, key));
}

// Anything but the two known words warns and falls back to leaving at once.
hackrf_sim::DfuConfig::Manifest ManifestMode(const std::string& value, const std::string& key) {
    if (value == "wait_reset") return hackrf_sim::DfuConfig::Manifest::WaitForReset;
    if (value != "leave") Warn("bad manifest mode for " + key + ": " + value);
    return hackrf_sim::DfuConfig::Manifest::LeaveAtOnce;
}

// Only these lower-case spellings count. A key given without a value, such as "dfu" alone, arrives
// here as an empty string, so it warns and stays false; it has to be "dfu=1".
bool Flag(const std::string& value, const std::string& key) {
    if (value == "1" || value == "true" || value == "yes") return true;
    if (value == "0" || value == "false" || value == "no") return false;
    Warn("bad flag for " + key + ": " + value);
    return false;
}

// Starts from a default DeviceConfig and overwrites only the fields whose keys appear, so "dfu=1"
// leaves the rest at their defaults. Items are applied from left to right, and the last of a
// repeated key wins.
DeviceConfig ParseDevice(const std::string& description) {
    DeviceConfig config;
    for (const std::string& item : Split(description, ',')) {
        // Lets a trailing or doubled comma pass, and makes an empty description a default device.
        if (item.empty()) continue;
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        // Only the first '=' splits, so a value may hold further ones. Without any, `equals` is
        // npos: the key is then the whole item and the value is empty. A value cannot hold ',' or
        // ';', as those were split off before.
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (key == "pid") config.product_id = std::uint16_t(Number(value, key));
        else if (key == "api") config.usb_api_version = std::uint16_t(Number(value, key));
        else if (key == "serial") config.serial = value;
        else if (key == "board") config.board_id = std::uint8_t(Number(value, key));
        else if (key == "board_rev") config.board_rev = std::uint8_t(Number(value, key));
        else if (key == "platforms") config.supported_platforms = std::uint32_t(Number(value, key));
        else if (key == "version") config.firmware_version = value;
        else if (key == "configuration") config.configuration = int(Number(value, key));
        else if (key == "write_protected") config.write_protected = Flag(value, key);
        else if (key == "fail_write") config.fail_write_number = int(Number(value, key));
        else if (key == "fail_write_error") config.fail_write_error = ErrorCode(value, key);
        else if (key == "short_write") config.short_write_number = int(Number(value, key));
        else if (key == "short_write_bytes") config.short_write_bytes = int(Number(value, key));
        else if (key == "erase_error") config.erase_error = ErrorCode(value, key);
        else if (key == "reset_error") config.reset_error = ErrorCode(value, key);
        else if (key == "off_error") config.off_error = ErrorCode(value, key);
        else if (key == "open_error") config.open_error = ErrorCode(value, key);
        else if (key == "claim_error") config.claim_error = ErrorCode(value, key);
        else if (key == "set_configuration_error") config.set_configuration_error = ErrorCode(value, key);
        else if (key == "hang_request") config.hang_request = int(Number(value, key));
        else if (key == "unplug_at_open") config.unplug_at_open = int(Number(value, key));
        else if (key == "fail_reads_64") config.fail_reads_multiple_of_64 = Flag(value, key);
        else if (key == "realistic_timing") config.realistic_timing = Flag(value, key);
        else if (key == "dfu") config.dfu_mode = Flag(value, key);
        else if (key == "dfu_transfer_size") config.dfu.transfer_size = std::uint16_t(Number(value, key));
        else if (key == "dfu_poll_timeout") config.dfu.poll_timeout_ms = int(Number(value, key));
        else if (key == "dfu_manifest") config.dfu.manifest = ManifestMode(value, key);
        else if (key == "dfu_comeback") config.dfu.comeback_ms = int(Number(value, key));
        else if (key == "dfu_never_back") config.dfu.never_back = Flag(value, key);
        else if (key == "dfu_stall_block") config.dfu.stall_block = int(Number(value, key));
        else if (key == "dfu_error_block") config.dfu.error_block = int(Number(value, key));
        else if (key == "dfu_error_status") config.dfu.error_status = DfuStatusCode(value, key);
        else if (key == "dfu_ram_size") config.dfu.ram_size = std::uint32_t(Number(value, key));
        else if (key == "read_delay_us") config.read_delay_us = int(Number(value, key));
        else Warn("unknown device key: " + key);
    }
    return config;
}

// Reads at most kFlashSize bytes and ignores the rest of a longer file. A shorter file gives a
// vector of just its own length, and one that cannot be opened gives an empty vector after a
// warning.
std::vector<std::uint8_t> ReadFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        Warn(std::string("cannot read VANTREL_SIM_FLASH_IN ") + path);
        return bytes;
    }
    // Sized to the full flash first, to give fread room, then cut to the count it returned; fread
    // runs before the second resize shrinks anything.
    bytes.resize(hackrf_sim::kFlashSize);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// Opening with "wb" empties the file, so each call replaces what an earlier one wrote. `variable`
// serves only to name the setting in the warning.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, const char* variable) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Warn(std::string("cannot write ") + variable + " " + path);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Appends, so that several processes run by one test can share the file, each adding its own line.
// The counters are read when this runs, at process exit, so whatever the program has not closed by
// then shows up as a number above zero.
void WriteHandlesOut() {
    std::FILE* file = std::fopen(handles_out_path.c_str(), "a");
    if (!file) {
        Warn("cannot append to VANTREL_SIM_HANDLES_OUT " + handles_out_path);
        return;
    }
    std::fprintf(file, "pid=%d open_handles=%d claimed_interfaces=%d live_contexts=%d\n",
                 int(getpid()), hackrf_sim::OpenHandles(), hackrf_sim::ClaimedInterfaces(),
                 hackrf_sim::LiveContexts());
    std::fclose(file);
}

// Runs both from the context_exited hook and at process exit, so it may run several times; the
// last run's contents stay. It does nothing when neither path is set.
void WriteOutputs() {
    if (!flash_out_path.empty()) {
        const std::vector<std::uint8_t> flash = hackrf_sim::Flash(0);
        // Without flash contents for device 0 the file is left untouched, while the DFU file below
        // is written even when no bytes were taken, which leaves an empty file.
        if (!flash.empty()) WriteBytes(flash_out_path, flash, "VANTREL_SIM_FLASH_OUT");
    }
    if (!dfu_ram_out_path.empty()) WriteBytes(dfu_ram_out_path, hackrf_sim::DfuRam(0), "VANTREL_SIM_DFU_RAM_OUT");
}

const char* DfuRequestName(std::uint8_t request) {
    switch (request) {
    case hackrf_sim::kDfuDetach: return "dfu_detach";
    case hackrf_sim::kDfuDnload: return "dfu_dnload";
    case hackrf_sim::kDfuUpload: return "dfu_upload";
    case hackrf_sim::kDfuGetStatus: return "dfu_getstatus";
    case hackrf_sim::kDfuClrStatus: return "dfu_clrstatus";
    case hackrf_sim::kDfuGetState: return "dfu_getstate";
    case hackrf_sim::kDfuAbort: return "dfu_abort";
    default: return "dfu_unknown";
    }
}

const char* RequestName(std::uint8_t request_type, std::uint8_t request) {
    // Bits 5 and 6 of the request type tell class requests (0x20) from vendor ones (0x40). DFU
    // uses class requests, so 0x21 goes to the DFU names and 0xC0 to the HackRF names below; the
    // request number alone would not tell them apart.
    if ((request_type & 0x60) == 0x20) return DfuRequestName(request);
    switch (request) {
    case hackrf_sim::kSetTransceiverMode: return "set_transceiver_mode";
    case hackrf_sim::kSpiflashErase: return "spiflash_erase";
    case hackrf_sim::kSpiflashWrite: return "spiflash_write";
    case hackrf_sim::kSpiflashRead: return "spiflash_read";
    case hackrf_sim::kBoardIdRead: return "board_id_read";
    case hackrf_sim::kVersionStringRead: return "version_string_read";
    case hackrf_sim::kPartIdSerialRead: return "board_partid_serialno_read";
    case hackrf_sim::kReset: return "reset";
    case hackrf_sim::kSpiflashStatus: return "spiflash_status";
    case hackrf_sim::kSpiflashClearStatus: return "spiflash_clear_status";
    case hackrf_sim::kOperacakeGetBoards: return "operacake_get_boards";
    case hackrf_sim::kBoardRevRead: return "board_rev_read";
    case hackrf_sim::kSupportedPlatformRead: return "supported_platform_read";
    default: return "unknown";
    }
}

void LogRequest(const hackrf_sim::detail::Device& device, const hackrf_sim::RequestRecord& record) {
    // The hook is installed whether or not a log was asked for, so this is the usual way out.
    if (!log_file) return;
    // Tests read this format: DfuUtilPeerTest looks for "(dfu_dnload)" and compares the text from
    // "value=" to the end of the line, so a change of wording or order here breaks it.
    std::fprintf(log_file, "device=%d %s request=%u (%s) value=0x%04x index=0x%04x length=%u result=%d\n",
                 device.number, (record.request_type & 0x80) ? "IN" : "OUT", record.request,
                 RequestName(record.request_type, record.request), record.value, record.index, record.length, record.result);
    // Flushed line by line, so the log is complete up to the last request even if the process is
    // killed.
    std::fflush(log_file);
}

// Runs once, from the first libusb_init in the process; later changes to the environment have no
// effect. An empty variable counts as unset throughout.
void Configure() {
    const char* flash_in = std::getenv("VANTREL_SIM_FLASH_IN");
    const char* flash_out = std::getenv("VANTREL_SIM_FLASH_OUT");
    const char* log = std::getenv("VANTREL_SIM_LOG");
    const char* devices = std::getenv("VANTREL_SIM_DEVICES");
    const char* dfu_ram_out = std::getenv("VANTREL_SIM_DFU_RAM_OUT");
    const char* handles_out = std::getenv("VANTREL_SIM_HANDLES_OUT");

    if (log && *log) {
        log_file = std::fopen(log, "a");
        if (!log_file) Warn(std::string("cannot append to VANTREL_SIM_LOG ") + log);
    }
    std::vector<DeviceConfig> configs;
    // Three cases: unset or empty gives one default device, "none" leaves the list empty, and
    // anything else is parsed.
    if (!devices || !*devices) {
        configs.emplace_back();
    } else if (std::string_view(devices) != "none") {
        // Each part makes a device, an empty one too: "dfu=1;" gives a DFU device followed by a
        // default one.
        for (const std::string& device : Split(devices, ';')) configs.push_back(ParseDevice(device));
    }
    // Must come before AddDevice, which is handed the finished configuration. With "none" there is
    // no device 0 to give the flash to.
    if (flash_in && *flash_in && !configs.empty()) configs[0].flash = ReadFile(flash_in);
    for (const DeviceConfig& config : configs) hackrf_sim::AddDevice(config);

    if (flash_out && *flash_out) flash_out_path = flash_out;
    if (dfu_ram_out && *dfu_ram_out) dfu_ram_out_path = dfu_ram_out;
    // One handler serves both files and is registered only when there is something to write.
    if (!flash_out_path.empty() || !dfu_ram_out_path.empty()) std::atexit(WriteOutputs);
    if (handles_out && *handles_out) {
        handles_out_path = handles_out;
        std::atexit(WriteHandlesOut);
    }
}

// The initialiser is there for its side effect: it installs the hooks while the library's static
// objects are set up, before a program linked to it calls libusb_init from main. The environment
// itself is not read until then.
const bool registered = [] {
    auto& hooks = hackrf_sim::detail::hooks();
    hooks.first_context = Configure;
    hooks.context_exited = WriteOutputs;
    hooks.request_logged = LogRequest;
    return true;
}();

}  // namespace
