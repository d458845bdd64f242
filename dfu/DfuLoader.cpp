/*
 * Loads a firmware image into a board's RAM over USB DFU and then watches for the board to come
 * back as a HackRF. ScanBus records which HackRFs are present, and has to run before LoadIntoRam
 * so that WaitForNewHackrf can tell a new arrival from an old one. LoadIntoRam finds the one DFU
 * device, claims its interface and hands it to Loader, which brings the device to idle, sends the
 * blocks and closes the download. Loader writes its outcome straight into the caller's DfuResult.
 * The USB resources sit in scope holders, so early returns release them in the right order.
 */
#include "DfuLoader.h"

#include <libusb.h>

#include <algorithm>
#include <thread>

#include "DfuFile.h"

namespace vantrel::dfu {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// DFU 1.1 class requests and states.
enum : std::uint8_t {
    kDnload = 1,
    kGetStatus = 3,
    kClrStatus = 4,
    kAbort = 6,
};
enum : std::uint8_t {
    kAppIdle = 0,
    kIdle = 2,
    kDnloadSync = 3,
    kDnBusy = 4,
    kDnloadIdle = 5,
    kManifestSync = 6,
    kManifest = 7,
    kManifestWaitReset = 8,
    kUploadIdle = 9,
    kError = 10,
};
constexpr std::uint8_t kClassInterface =
    std::uint8_t(LIBUSB_REQUEST_TYPE_CLASS) | std::uint8_t(LIBUSB_RECIPIENT_INTERFACE);
// With the class and interface bits this comes to 0x21, and kRequestIn below to 0xA1: the two
// differ only in the direction bit.
constexpr std::uint8_t kRequestOut = std::uint8_t(LIBUSB_ENDPOINT_OUT) | kClassInterface;
constexpr std::uint8_t kRequestIn = std::uint8_t(LIBUSB_ENDPOINT_IN) | kClassInterface;
constexpr std::uint8_t kFunctionalDescriptor = 0x21;
constexpr unsigned kRequestTimeoutMs = 5000;
// Linux's usbfs takes at most a page per control transfer, as dfu-util notes.
constexpr std::uint16_t kLargestBlock = 4096;
// However long a device asks to be left alone, a block or the manifest that
// takes longer than this has failed.
constexpr milliseconds kBusyLimit{30000};

constexpr std::uint16_t kHackrfVendorId = 0x1D50;
constexpr std::uint16_t kHackrfProducts[] = {0x6089, 0x604B, 0xCC15};

// --- Scope holders: declared in this order, they release in reverse. ------

class UsbSession {
public:
    UsbSession() : m_result(libusb_init(&m_context)) {}
    ~UsbSession() {
        if (m_result == LIBUSB_SUCCESS) libusb_exit(m_context);
    }
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;
    int Result() const { return m_result; }
    libusb_context* get() const { return m_context; }

private:
    // Has to stay above m_result. Members are initialised in declaration order, so the null is
    // written first and libusb_init then replaces it; the other way round, the null would wipe out
    // the context. The holders below depend on the same order.
    libusb_context* m_context = nullptr;
    int m_result;
};

// Owns the device list and one reference on each device in it. A pointer taken from the list
// without a reference of its own is good only while this object lives.
class DeviceList {
public:
    explicit DeviceList(libusb_context* context) : m_count(libusb_get_device_list(context, &m_list)) {}
    ~DeviceList() {
        if (m_list) libusb_free_device_list(m_list, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    // The number of devices, or a negative libusb code.
    int Count() const { return int(m_count); }
    libusb_device* operator[](int index) const { return m_list[index]; }

private:
    libusb_device** m_list = nullptr;
    ssize_t m_count;
};

// Owns the descriptor of the configuration at index 0, whichever one is active. libusb can supply
// it without the device being opened.
class ConfigDescriptor {
public:
    explicit ConfigDescriptor(libusb_device* device) : m_result(libusb_get_config_descriptor(device, 0, &m_config)) {}
    ~ConfigDescriptor() {
        if (m_config) libusb_free_config_descriptor(m_config);
    }
    ConfigDescriptor(const ConfigDescriptor&) = delete;
    ConfigDescriptor& operator=(const ConfigDescriptor&) = delete;
    int Result() const { return m_result; }
    const libusb_config_descriptor* get() const { return m_config; }

private:
    libusb_config_descriptor* m_config = nullptr;
    int m_result;
};

// Owns an open handle. m_handle stays null when the open fails, so the destructor then has nothing
// to close.
class OpenDevice {
public:
    explicit OpenDevice(libusb_device* device) : m_result(libusb_open(device, &m_handle)) {}
    ~OpenDevice() {
        if (m_handle) libusb_close(m_handle);
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    int Result() const { return m_result; }
    libusb_device_handle* get() const { return m_handle; }

private:
    libusb_device_handle* m_handle = nullptr;
    int m_result;
};

// Holds a claim on an interface but only borrows the handle, so it must be destroyed before the
// OpenDevice that owns the handle. A claim that failed is not released.
class ClaimedInterface {
public:
    ClaimedInterface(libusb_device_handle* handle, int number)
        : m_handle(handle), m_number(number), m_result(libusb_claim_interface(handle, number)) {}
    ~ClaimedInterface() {
        if (m_result == LIBUSB_SUCCESS) libusb_release_interface(m_handle, m_number);
    }
    ClaimedInterface(const ClaimedInterface&) = delete;
    ClaimedInterface& operator=(const ClaimedInterface&) = delete;
    int Result() const { return m_result; }

private:
    libusb_device_handle* m_handle;
    int m_number;
    int m_result;
};

// ---------------------------------------------------------------------------

bool IsDfuDevice(const libusb_device_descriptor& descriptor) {
    return descriptor.idVendor == kNxpVendorId && descriptor.idProduct == kLpcDfuProductId;
}

bool IsHackrf(const libusb_device_descriptor& descriptor) {
    return descriptor.idVendor == kHackrfVendorId &&
           std::find(std::begin(kHackrfProducts), std::end(kHackrfProducts), descriptor.idProduct) !=
               std::end(kHackrfProducts);
}

// Where the DFU interface is and what its functional descriptor says.
struct DfuInterface {
    // True only when both the interface and a functional descriptor were found; the descriptor may
    // sit with the interface or with the configuration.
    bool found = false;
    int number = 0;
    int alternate = 0;
    std::uint16_t transfer_size = 0;
};

// The functional descriptor follows the interface descriptor, so libusb
// hands it over in the interface's extra bytes (some devices put it among
// the configuration's).
bool FindFunctional(const unsigned char* extra, int length, std::uint16_t& transfer_size) {
    // Each descriptor starts with its own length, which is the step to the next one. A length of 0
    // would keep the loop in place for good, so it ends the walk.
    for (int at = 0; at + 1 < length && extra[at] != 0; at += extra[at]) {
        // wTransferSize is in the DFU 1.0 layout (7 bytes) and the 1.1 one (9).
        if (extra[at + 1] == kFunctionalDescriptor && extra[at] >= 7 && at + 7 <= length) {
            // Low byte first: 0x00 at offset 5 and 0x08 at offset 6 give 0x0800, or 2048 bytes. On
            // a miss transfer_size is left as it was, which FindDfuInterface relies on.
            transfer_size = std::uint16_t(extra[at + 5] | (extra[at + 6] << 8));
            return true;
        }
    }
    return false;
}

DfuInterface FindDfuInterface(const libusb_config_descriptor& config) {
    DfuInterface dfu;
    std::uint16_t size = 0;
    // Read first as a fallback. A descriptor found with the interface overwrites `size` later.
    const bool in_config = FindFunctional(config.extra, config.extra_length, size);
    for (int i = 0; i < config.bNumInterfaces && !dfu.found; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            // Application class with subclass 1 is how an interface declares itself as DFU.
            if (setting.bInterfaceClass != LIBUSB_CLASS_APPLICATION || setting.bInterfaceSubClass != 1) continue;
            dfu.number = setting.bInterfaceNumber;
            dfu.alternate = setting.bAlternateSetting;
            dfu.found = FindFunctional(setting.extra, setting.extra_length, size) || in_config;
            // The first DFU setting of an interface decides for it; the outer loop goes on to the
            // next interface only if no functional descriptor was found.
            break;
        }
    }
    dfu.transfer_size = size;
    return dfu;
}

// One GETSTATUS answer. `result` is the byte count or a negative libusb code, and the other fields
// mean something only when it is 6.
struct Status {
    int result = 0;
    std::uint8_t status = 0;
    milliseconds poll{0};
    std::uint8_t state = 0;
};

// One load, with the result it fills in as it goes.
class Loader {
public:
    // Keeps references to the result and the options, so both must outlive the loader.
    Loader(libusb_device_handle* handle, int interface, DfuResult& result, const DfuLoadOptions& options)
        : m_handle(handle), m_interface(interface), m_result(result), m_options(options) {}

    Status GetStatus() {
        unsigned char answer[6] = {};
        Status status;
        status.result = libusb_control_transfer(m_handle, kRequestIn, kGetStatus, 0, std::uint16_t(m_interface),
                                                answer, sizeof answer, kRequestTimeoutMs);
        // A short or failed answer goes back undecoded. Callers test `result` for a negative code
        // first and then for anything other than 6.
        if (status.result != int(sizeof answer)) return status;
        status.status = answer[0];
        // Three bytes, low byte first, in milliseconds: 0x64, 0, 0 is 100 ms. The largest value is
        // over four and a half hours, which is why the callers hold it against kBusyLimit.
        status.poll = milliseconds(answer[1] | (answer[2] << 8) | (answer[3] << 16));
        status.state = answer[4];
        // Each complete answer overwrites these fields, so after a failure the result shows the
        // last thing the device said about itself.
        m_result.status_read = true;
        m_result.dfu_status = status.status;
        m_result.dfu_state = status.state;
        return status;
    }

    // Returns the number of bytes sent or a negative libusb code. The cast is there because libusb
    // takes one non-const pointer for both directions; an OUT transfer only reads from it.
    int Send(std::uint8_t request, std::uint16_t value, const std::uint8_t* data, std::uint16_t length) {
        return libusb_control_transfer(m_handle, kRequestOut, request, value, std::uint16_t(m_interface),
                                       const_cast<unsigned char*>(data), length, kRequestTimeoutMs);
    }

    // Records a failed request and returns false.
    bool Fail(const std::string& request, int usb_result) {
        m_result.outcome = DfuOutcome::LoadFailed;
        m_result.failed_request = request;
        if (usb_result < 0) {
            m_result.usb_error = usb_result;
            m_result.usb_error_text = libusb_strerror(usb_result);
        }
        return false;
    }

    // An earlier attempt may have left the device in dfuERROR (a stall, a
    // bad status) or in the middle of a download (an interrupted run).
    bool MakeIdle() {
        // A request sent in one round is confirmed by the GETSTATUS of the next. From
        // dfuDNLOAD-IDLE, the first round sends ABORT and the second sees dfuIDLE and returns
        // true. A device still not idle on the fourth look is given up.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const Status status = GetStatus();
            if (status.result < 0) return Fail("GETSTATUS", status.result);
            if (status.result != 6) return Fail("GETSTATUS", LIBUSB_ERROR_OTHER);
            // Waits as long as the device asks before the next request, but no longer than 30
            // seconds a round.
            std::this_thread::sleep_for(std::min(status.poll, kBusyLimit));
            // Stays 0 when no request is sent, so a busy device simply goes round again.
            int cleared = 0;
            switch (status.state) {
                case kIdle:
                    if (status.status == 0) return true;
                    cleared = Send(kClrStatus, 0, nullptr, 0);
                    break;
                case kError:
                    cleared = Send(kClrStatus, 0, nullptr, 0);
                    break;
                case kDnloadSync:
                case kDnloadIdle:
                case kManifestSync:
                case kUploadIdle:
                    cleared = Send(kAbort, 0, nullptr, 0);
                    break;
                case kDnBusy:
                case kManifest:
                    break;  // polled again after its timeout
                // Nothing sent here leads from the remaining states, such as appIDLE or
                // dfuMANIFEST-WAIT-RESET, to dfuIDLE, so trying again would not help.
                default:
                    m_result.outcome = DfuOutcome::LoadFailed;
                    m_result.failed_request = "GETSTATUS";
                    return false;
            }
            if (cleared < 0) return Fail(status.state == kError ? "CLRSTATUS" : "ABORT", cleared);
        }
        m_result.outcome = DfuOutcome::LoadFailed;
        m_result.failed_request = "GETSTATUS";
        return false;
    }

    // Polls until the block is taken.
    bool AwaitBlock(const std::string& block) {
        // One deadline for the whole block, set before the first poll, so that a device which
        // keeps answering busy cannot extend it.
        const auto deadline = Clock::now() + kBusyLimit;
        while (true) {
            const Status status = GetStatus();
            if (status.result < 0) return Fail("GETSTATUS after " + block, status.result);
            if (status.result != 6) return Fail("GETSTATUS after " + block, LIBUSB_ERROR_OTHER);
            // Looked at before the state, so that a block the device reports as bad is not counted
            // as taken.
            if (status.status != 0 || status.state == kError) {
                m_result.outcome = DfuOutcome::LoadFailed;
                m_result.failed_request = block;
                return false;
            }
            if (status.state == kDnloadIdle) return true;
            // The requested delay is counted before it is slept: 29 seconds in, a request for 2
            // more would end past the 30 second limit, so the block fails at once. A state that
            // does not belong to a download fails here too.
            if ((status.state != kDnBusy && status.state != kDnloadSync) || Clock::now() + status.poll > deadline) {
                m_result.outcome = DfuOutcome::LoadFailed;
                m_result.failed_request = "GETSTATUS after " + block;
                return false;
            }
            // The device asked not to be polled for this long.
            std::this_thread::sleep_for(status.poll);
        }
    }

    // Either source may be absent. The flag is atomic, so another thread may set it while the load
    // runs.
    bool CancelRequested() const {
        return (m_options.cancel && m_options.cancel->load()) ||
               (m_options.progress && m_options.progress->StopRequested());
    }

    // block_size must not be 0, or the loop would not advance; LoadIntoRam sees to that. A payload
    // of 10000 bytes in blocks of 4096 goes out as blocks 0, 1 and 2 with 4096, 4096 and 1808
    // bytes, and Manifest closes with number 3.
    void Load(const std::vector<std::uint8_t>& payload, std::uint16_t block_size) {
        if (!MakeIdle()) return;
        if (m_options.progress) m_options.progress->OnProgress(ProgressPhase::DfuLoad, 0, payload.size());
        std::uint16_t block = 0;
        for (std::size_t at = 0; at < payload.size(); at += block_size, ++block) {
            // Asked between blocks, so a transfer under way is finished first. After the last
            // block there is no further question: the manifest goes ahead.
            if (CancelRequested()) {
                // Back to dfuIDLE: the ROM stays in DFU mode, ready for a new load.
                Send(kAbort, 0, nullptr, 0);
                m_result.outcome = DfuOutcome::Cancelled;
                return;
            }
            const auto length = std::uint16_t(std::min<std::size_t>(block_size, payload.size() - at));
            const std::string name = "block " + std::to_string(block);
            const int sent = Send(kDnload, block, payload.data() + at, length);
            // A short count is a failure as well. It carries no libusb code of its own, so
            // LIBUSB_ERROR_OTHER stands for it.
            if (sent != length) {
                Fail("DNLOAD of " + name, sent < 0 ? sent : LIBUSB_ERROR_OTHER);
                GetStatus();  // what the device says about it, for the message
                return;
            }
            // The device has to report the block as taken before the next one is sent, so
            // bytes_sent counts accepted bytes only.
            if (!AwaitBlock(name)) return;
            m_result.bytes_sent = at + length;
            if (m_options.progress)
                m_options.progress->OnProgress(ProgressPhase::DfuLoad, m_result.bytes_sent, payload.size());
        }
        Manifest(block);
    }

    // The closing zero-length block starts the manifest. The LPC43xx ROM
    // starts the image as soon as it has it, so the device may be gone for
    // the status request that follows: that is the normal end, not a failure.
    void Manifest(std::uint16_t block) {
        const int closed = Send(kDnload, block, nullptr, 0);
        if (closed == LIBUSB_ERROR_NO_DEVICE || closed == LIBUSB_ERROR_IO) {
            Left();
            return;
        }
        // The other errors, such as a stall or a timeout, do not show that the device has left, so
        // they count as failures.
        if (closed < 0) {
            Fail("closing DNLOAD", closed);
            return;
        }
        const auto deadline = Clock::now() + kBusyLimit;
        while (true) {
            const Status status = GetStatus();
            // Elsewhere a failed GETSTATUS ends the load as an error. Here the closing block has
            // already gone through, so silence is taken as the image having started.
            if (status.result < 0) {
                Left();
                return;
            }
            if (status.result != 6) {
                Fail("GETSTATUS in the manifest", LIBUSB_ERROR_OTHER);
                return;
            }
            if (status.status != 0 || status.state == kError) {
                m_result.outcome = DfuOutcome::LoadFailed;
                m_result.failed_request = "manifest";
                return;
            }
            switch (status.state) {
                case kManifestSync:
                case kManifest:
                    // The same rule as in AwaitBlock: a delay that would run past the deadline
                    // fails now instead of being slept through.
                    if (Clock::now() + status.poll > deadline) {
                        m_result.outcome = DfuOutcome::LoadFailed;
                        m_result.failed_request = "manifest";
                        return;
                    }
                    std::this_thread::sleep_for(status.poll);
                    break;
                case kManifestWaitReset:
                    // The device waits for a USB reset to start the image;
                    // libusb reports that it re-enumerated as another device.
                    libusb_reset_device(m_handle);
                    // The reset's return code is not looked at. Loaded therefore means the device
                    // was told to start, and WaitForNewHackrf is what finds out whether the
                    // firmware came up.
                    Left();
                    return;
                default:
                    // Manifestation-tolerant devices go back to dfuIDLE.
                    m_result.outcome = DfuOutcome::Loaded;
                    return;
            }
        }
    }

    // Records a load that ended with the device gone. The handle may be dead by now, so no more
    // requests should follow.
    void Left() {
        m_result.outcome = DfuOutcome::Loaded;
        m_result.left_bus = true;
    }

private:
    libusb_device_handle* m_handle;
    int m_interface;
    DfuResult& m_result;
    const DfuLoadOptions& m_options;
};

// Stores the code together with libusb's text for it, for failures outside Loader; the caller sets
// the outcome itself.
void SetUsbError(DfuResult& result, int error) {
    result.usb_error = error;
    result.usb_error_text = libusb_strerror(error);
}

}  // namespace

// Takes a snapshot of the bus without opening devices, so access rights to them are not needed.
// HackRFs are noted as pairs of bus number and device address, the form WaitForNewHackrf compares.
BusScan ScanBus() {
    BusScan scan;
    UsbSession session;
    if (session.Result() != LIBUSB_SUCCESS) {
        scan.usb_error = session.Result();
        return scan;
    }
    DeviceList list(session.get());
    if (list.Count() < 0) {
        scan.usb_error = list.Count();
        return scan;
    }
    for (int i = 0; i < list.Count(); ++i) {
        libusb_device_descriptor descriptor{};
        // A device whose descriptor cannot be read is left out, and the scan goes on.
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
        if (IsDfuDevice(descriptor)) ++scan.dfu_devices;
        if (IsHackrf(descriptor))
            scan.hackrfs.emplace_back(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
    }
    return scan;
}

// The holders are declared from the session down to the claim, and destruction runs the other way:
// interface, handle, descriptor, list, session. Moving one of them out of order would release
// something another still needs.
DfuResult LoadIntoRam(const std::vector<std::uint8_t>& payload, const DfuLoadOptions& options) {
    DfuResult result;
    UsbSession session;
    if (session.Result() != LIBUSB_SUCCESS) {
        result.outcome = DfuOutcome::UsbFailed;
        SetUsbError(result, session.Result());
        return result;
    }
    DeviceList list(session.get());
    if (list.Count() < 0) {
        result.outcome = DfuOutcome::UsbFailed;
        SetUsbError(result, list.Count());
        return result;
    }
    libusb_device* device = nullptr;
    int found = 0;
    for (int i = 0; i < list.Count(); ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS && IsDfuDevice(descriptor)) {
            // Borrowed from `list`, which stays in scope until the function returns.
            device = list[i];
            ++found;
        }
    }
    if (found == 0) return result;  // NoDevice
    // With several boards in DFU mode nothing tells which one is meant, so none is touched.
    if (found > 1) {
        result.outcome = DfuOutcome::SeveralDevices;
        return result;
    }

    ConfigDescriptor config(device);
    if (config.Result() != LIBUSB_SUCCESS) {
        result.outcome = DfuOutcome::OpenFailed;
        SetUsbError(result, config.Result());
        return result;
    }
    // Works from descriptors alone, so a device without a usable DFU interface is turned away
    // before it is opened.
    const DfuInterface dfu = FindDfuInterface(*config.get());
    result.transfer_size = dfu.transfer_size;
    // A transfer size of 0 would leave Loader::Load stuck on its first block.
    if (!dfu.found || dfu.transfer_size == 0) {
        result.outcome = DfuOutcome::LoadFailed;
        result.failed_request = "DFU functional descriptor";
        return result;
    }

    OpenDevice open(device);
    if (open.Result() != LIBUSB_SUCCESS) {
        result.outcome = DfuOutcome::OpenFailed;
        SetUsbError(result, open.Result());
        return result;
    }
    ClaimedInterface claim(open.get(), dfu.number);
    if (claim.Result() != LIBUSB_SUCCESS) {
        result.outcome = DfuOutcome::OpenFailed;
        SetUsbError(result, claim.Result());
        return result;
    }
    // Comes after the claim because libusb allows a change of alternate setting only on a claimed
    // interface.
    const int alternate = libusb_set_interface_alt_setting(open.get(), dfu.number, dfu.alternate);
    if (alternate != LIBUSB_SUCCESS) {
        result.outcome = DfuOutcome::OpenFailed;
        SetUsbError(result, alternate);
        return result;
    }
    Loader loader(open.get(), dfu.number, result, options);
    // The smaller of the two sizes wins: a device offering 2048 gets blocks of 2048, one offering
    // 65535 gets 4096.
    loader.Load(payload, std::min(dfu.transfer_size, kLargestBlock));
    return result;
}

// Repeats a full bus scan until a HackRF that is not in `before` can be opened and gives its
// serial number, or until the wait is cancelled or runs out. USB failures of the session or the
// list end it at once; trouble with a single device does not.
WaitResult WaitForNewHackrf(const BusScan& before, const WaitOptions& options) {
    WaitResult result;
    const auto start = Clock::now();
    // The inner block closes the list and the session before the sleep at the end of the round, so
    // no libusb context is held between looks.
    while (true) {
        {
            // A fresh session each look: the new enumeration must be listed.
            UsbSession session;
            if (session.Result() != LIBUSB_SUCCESS) {
                result.outcome = WaitOutcome::UsbFailed;
                result.usb_error = session.Result();
                return result;
            }
            DeviceList list(session.get());
            if (list.Count() < 0) {
                result.outcome = WaitOutcome::UsbFailed;
                result.usb_error = list.Count();
                return result;
            }
            for (int i = 0; i < list.Count(); ++i) {
                libusb_device_descriptor descriptor{};
                if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS || !IsHackrf(descriptor))
                    continue;
                const std::pair<std::uint8_t, std::uint8_t> where(libusb_get_bus_number(list[i]),
                                                                  libusb_get_device_address(list[i]));
                // A board that enumerates again normally gets a new address: one listed as bus 1,
                // address 5 may return as address 9 and then counts as new. Boards that stayed
                // where they were are skipped.
                if (std::find(before.hackrfs.begin(), before.hackrfs.end(), where) != before.hackrfs.end())
                    continue;
                OpenDevice open(list[i]);
                if (open.Result() != LIBUSB_SUCCESS) {
                    // Perhaps udev has not given it its permissions yet.
                    result.seen_unopenable = true;
                    // Kept across rounds, so that a timeout can be explained by the last open
                    // error. Both fields may therefore also be set in a result that ends as Up.
                    result.usb_error = open.Result();
                    continue;
                }
                unsigned char serial[64] = {};
                const int length = libusb_get_string_descriptor_ascii(open.get(), descriptor.iSerialNumber, serial,
                                                                      sizeof serial);
                // No serial, or an empty one, means the device is not counted as up; the next
                // round tries it again.
                if (length <= 0) continue;
                result.outcome = WaitOutcome::Up;
                // Built from the returned length, so it does not depend on a terminating zero.
                result.serial.assign(reinterpret_cast<char*>(serial), std::size_t(length));
                result.product_id = descriptor.idProduct;
                result.waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
                return result;
            }
        }
        result.waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        if (options.on_wait) options.on_wait(result.waited, options.limit);
        // Checked once a round, so a cancel may take up to one sleep and one scan to be noticed. A
        // device found in the same round wins over it.
        if (options.cancel && options.cancel->load()) {
            result.outcome = WaitOutcome::Cancelled;
            return result;
        }
        // Tested after the scan, so even a limit of 0 gets one look at the bus.
        if (result.waited >= options.limit) {
            result.outcome = WaitOutcome::TimedOut;
            return result;
        }
        // The last sleep is cut to the time left: with a limit of 10 s, 9.8 s gone and a poll of
        // 500 ms, it lasts 200 ms. The test above guarantees that some time is left.
        std::this_thread::sleep_for(std::min(options.poll, options.limit - result.waited));
    }
}

// The state number is the index, so the order has to match the protocol's numbering: 5 gives
// dfuDNLOAD-IDLE, the value of kDnloadIdle. Entry 1 has no constant above but must stay to keep
// the later ones in place. From 11 on, the fallback text is returned.
const char* DfuStateName(std::uint8_t state) {
    static const char* const names[] = {"appIDLE",          "appDETACH",      "dfuIDLE",
                                        "dfuDNLOAD-SYNC",   "dfuDNBUSY",      "dfuDNLOAD-IDLE",
                                        "dfuMANIFEST-SYNC", "dfuMANIFEST",    "dfuMANIFEST-WAIT-RESET",
                                        "dfuUPLOAD-IDLE",   "dfuERROR"};
    return state < std::size(names) ? names[state] : "unknown state";
}

// Indexed by the status byte, 0 to 15; 16 and above give the fallback. The strings are static, so
// the pointer stays good and the caller must not free it.
const char* DfuStatusName(std::uint8_t status) {
    static const char* const names[] = {"OK",          "errTARGET", "errFILE",     "errWRITE",
                                        "errERASE",    "errCHECK_ERASED", "errPROG", "errVERIFY",
                                        "errADDRESS",  "errNOTDONE", "errFIRMWARE", "errVENDOR",
                                        "errUSBR",     "errPOR",    "errUNKNOWN",  "errSTALLEDPKT"};
    return status < std::size(names) ? names[status] : "unknown status";
}

// Runs in step with the table in DfuStatusName: status 8 is errADDRESS there and the data running
// past the memory here. An entry added or moved in one has to be added or moved in the other.
const char* DfuStatusMeaning(std::uint8_t status) {
    static const char* const meanings[] = {
        "no error",
        "the file is not for this device",
        "the file fails the device's checks",
        "the device cannot write the memory",
        "the memory erase failed",
        "the memory is not erased",
        "programming the memory failed",
        "the memory does not read back what was written",
        "the data runs past the memory",
        "the device received less data than it expected",
        "the loaded firmware is not valid",
        "a vendor-specific error",
        "an unexpected USB reset",
        "an unexpected power-on reset",
        "an unknown error",
        "the device refused a request (stalled)",
    };
    return status < std::size(meanings) ? meanings[status] : "an unknown error";
}

}  // namespace vantrel::dfu
