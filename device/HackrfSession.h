#pragma once

// Scope holders for libhackrf's library session and an open device. Declared
// library first and device second, they release in the order the device needs:
// the device is closed before the library is ended, on every path.

#include <libhackrf/hackrf.h>

#include <string>

namespace vantrel {

// Ends libhackrf when it goes out of scope, once Start() has been called.
class HackrfLibrary {
public:
    // Whether hackrf_exit follows a failed hackrf_init too (the probe wants it,
    // the writer does not).
    enum class EndAfter { Success, AnyStart };

    HackrfLibrary() = default;
    HackrfLibrary(const HackrfLibrary&) = delete;
    HackrfLibrary& operator=(const HackrfLibrary&) = delete;
    ~HackrfLibrary() {
        if (m_armed) hackrf_exit();
    }

    // hackrf_init's result.
    int Start(EndAfter end_after = EndAfter::Success) {
        const int result = hackrf_init();
        m_armed = result == HACKRF_SUCCESS || end_after == EndAfter::AnyStart;
        return result;
    }

private:
    bool m_armed = false;
};

// An open HackRF, closed when it goes out of scope unless Close() was called.
class HackrfDevice {
public:
    HackrfDevice() = default;
    HackrfDevice(const HackrfDevice&) = delete;
    HackrfDevice& operator=(const HackrfDevice&) = delete;
    ~HackrfDevice() { Close(); }

    // Opens the first HackRF, or the one whose serial ends with `serial`.
    int Open(const std::string& serial = {}) {
        hackrf_device* device = nullptr;
        const int result = serial.empty() ? hackrf_open(&device)
                                          : hackrf_open_by_serial(serial.c_str(), &device);
        if (result == HACKRF_SUCCESS) m_device = device;
        return result;
    }

    // Opens entry `index` of a device list.
    int OpenFromList(hackrf_device_list_t* list, int index) {
        hackrf_device* device = nullptr;
        const int result = hackrf_device_list_open(list, index, &device);
        if (result == HACKRF_SUCCESS) m_device = device;
        return result;
    }

    // hackrf_close's result; the device is released whatever it is.
    int Close() {
        if (m_device == nullptr) return HACKRF_SUCCESS;
        hackrf_device* device = m_device;
        m_device = nullptr;
        return hackrf_close(device);
    }

    hackrf_device* get() const { return m_device; }

private:
    hackrf_device* m_device = nullptr;
};

// Starts the library and opens the first HackRF, or the one whose serial
// ends with `serial`: the first failing call's result.
inline int StartAndOpen(HackrfLibrary& library, HackrfDevice& device, const std::string& serial) {
    const int result = library.Start();
    if (result != HACKRF_SUCCESS) return result;
    return device.Open(serial);
}

}  // namespace vantrel
