#include "DeviceTools.h"

#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>


#include "FlashRead.h"
#include "FlashWriter.h"
#include "HackrfSession.h"
#include "TemporaryFile.h"

// libhackrf exports the raw libusb result of its last failure without
// declaring it.
extern "C" int last_libusb_error;

namespace vantrel {

namespace {

struct DeviceListFree {
    void operator()(hackrf_device_list_t* list) const { hackrf_device_list_free(list); }
};
using DeviceList = std::unique_ptr<hackrf_device_list_t, DeviceListFree>;

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether a failed open was refused for lack of permission: libusb_open
// fails in hackrf_device_list (the serial stays NULL), or the interface
// claim fails with LIBUSB_ERROR_ACCESS.
bool AccessDenied(int open_result) {
    return open_result == HACKRF_ERROR_LIBUSB && last_libusb_error == LIBUSB_ERROR_ACCESS;
}

void ReadDetails(hackrf_device* device, DeviceInfo& info, DeviceDetail detail,
                 const std::atomic<bool>* cancel) {
    if (ReadBoardIdentity(device, info.board) == HACKRF_SUCCESS) info.board_id = info.board.board_id;
    char version[256] = {};
    // libhackrf writes a NUL after the text it got, so leave room for it.
    if (hackrf_version_string_read(device, version, sizeof(version) - 1) == HACKRF_SUCCESS) {
        info.firmware_version = version;
    }
    std::uint16_t api = 0;
    if (hackrf_usb_api_version_read(device, &api) == HACKRF_SUCCESS) info.usb_api_version = api;
    if (detail == DeviceDetail::Identity) return;
    InstalledImage installed;
    info.installed_result =
        ReadInstalledImage(device, installed, detail == DeviceDetail::InstalledChecked, nullptr, cancel);
    if (info.installed_result == HACKRF_SUCCESS) info.installed = installed;
}

}  // namespace

int ListDevices(std::vector<DeviceInfo>& out, DeviceDetail detail, const std::atomic<bool>* cancel) {
    out.clear();
    HackrfLibrary library;
    const int started = library.Start();
    if (started != HACKRF_SUCCESS) return started;
    DeviceList list(hackrf_device_list());
    if (!list) return HACKRF_ERROR_NO_MEM;
    for (int i = 0; i < list->devicecount; ++i) {
        DeviceInfo info;
        info.usb_product_id = static_cast<std::uint16_t>(list->usb_board_ids[i]);
        if (list->serial_numbers[i] == nullptr) {
            // libusb_open failed while listing: on Linux that is a missing
            // permission on the device node.
            info.open_result = HACKRF_ERROR_LIBUSB;
            info.access_denied = true;
            out.push_back(info);
            continue;
        }
        info.serial = list->serial_numbers[i];
        HackrfDevice device;
        info.open_result = device.OpenFromList(list.get(), i);
        if (info.open_result == HACKRF_SUCCESS) {
            info.opened = true;
            ReadDetails(device.get(), info, detail, cancel);
        } else {
            info.access_denied = AccessDenied(info.open_result);
        }
        out.push_back(info);
    }
    return HACKRF_SUCCESS;
}

DeviceAccess DiagnoseAccess(const std::string& serial) {
    std::vector<DeviceInfo> devices;
    if (ListDevices(devices) != HACKRF_SUCCESS) return DeviceAccess::Failed;
    bool any_failed = false;
    for (const DeviceInfo& device : devices) {
        // A device whose serial could not be read may be the one asked for.
        const bool candidate = serial.empty() || (!device.opened && device.serial.empty()) ||
                               EndsWith(device.serial, serial);
        if (!candidate) continue;
        if (device.opened) return DeviceAccess::Usable;
        if (device.access_denied) return DeviceAccess::NoPermission;
        any_failed = true;
    }
    return any_failed ? DeviceAccess::Failed : DeviceAccess::NotFound;
}

namespace {

// Opens the HackRF and closes it again; with `details`, reads them in between.
int Probe(const std::string& serial, ProbeDetails* details) {
    HackrfLibrary library;
    int result = library.Start(HackrfLibrary::EndAfter::AnyStart);
    if (result != HACKRF_SUCCESS) return result;
    HackrfDevice device;
    result = device.Open(serial);
    if (result != HACKRF_SUCCESS) return result;
    if (details != nullptr) {
        details->board_read = ReadBoardIdentity(device.get(), details->board) == HACKRF_SUCCESS;
        InstalledImage installed;
        if (ReadInstalledImage(device.get(), installed) == HACKRF_SUCCESS) details->installed = installed;
    }
    return device.Close();
}

}  // namespace

int ProbeDevice() { return Probe({}, nullptr); }

int ProbeDevice(const std::string& serial) { return Probe(serial, nullptr); }

int ProbeInstalled(const std::string& serial, ProbeDetails& out) {
    out = ProbeDetails{};
    return Probe(serial, &out);
}

int ReadBoardId(const std::string& serial, std::uint8_t& board_id) {
    HackrfLibrary library;
    HackrfDevice device;
    int result = StartAndOpen(library, device, serial);
    if (result != HACKRF_SUCCESS) return result;
    result = hackrf_board_id_read(device.get(), &board_id);
    if (result != HACKRF_SUCCESS) return result;
    return device.Close();
}

int ReadFlashToFile(const std::string& path, const std::string& serial,
                    ProgressObserver* progress, const std::atomic<bool>* cancel, bool overwrite) {
    // Asked and opened before the device, so a name that is taken or an
    // unwritable destination costs no USB traffic.
    if (const int taken = CheckSaveTarget(path, overwrite)) return taken;
    TemporaryFile file(path);
    if (!file.Created()) return FLASH_ERROR_BACKUP_FAILED;

    std::vector<std::uint8_t> contents(kFlashImageLimit);
    int closed = HACKRF_SUCCESS;
    {
        HackrfLibrary library;
        HackrfDevice device;
        int result = StartAndOpen(library, device, serial);
        if (result != HACKRF_SUCCESS) return result;
        result = ReadFlash(device.get(), 0, contents.data(), contents.size(), progress,
                           ProgressPhase::Read, cancel);
        if (result != HACKRF_SUCCESS) return result;
        // The contents are complete even when switching the device off fails.
        closed = device.Close();
    }
    if (const int saved = CommitSavedFlash(file, contents, overwrite)) return saved;
    return closed;
}

}  // namespace vantrel
