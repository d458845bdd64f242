// The order of the writer's and the probe's calls into libhackrf and the
// image file, on every path: the file is closed before the device, and the
// device before the library is ended. This binary is linked with --wrap for
// the functions below, so every call the core makes to them passes through
// a recorder first.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "DeviceTest.h"
#include "FlashWriter.h"

namespace {

// Records the calls that FlashImageFile and ProbeDevice make, and compares the list with the
// expected order. The linker sends each wrapped call to its __wrap_ function, which notes a short
// name and passes the call on to __real_ with the result unchanged. Recording is on only while the
// tested call runs, so files written by the test itself stay out of the list. The flags and the
// list are shared by all tests here, so each test has to empty the list first and switch the flags
// off afterwards.
bool g_recording = false;
// Holds the names in call order. Switching the recording off does not empty it.
std::vector<std::string> g_calls;
// While set, every fread delivers one byte less than it could: a file that
// shrinks between the size measurement and the read, on any machine.
bool g_short_fread = false;

// Runs before the real function, so a call that fails is listed as well: "open" appears even when
// no HackRF is attached.
void Record(const char* name) {
    if (g_recording) g_calls.emplace_back(name);
}

}  // namespace

extern "C" {
// With --wrap, the linker binds __real_fopen to the real fopen. It matches plain symbol names, so
// these declarations and the wrappers need C linkage; mangled C++ names would not be found.
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(std::FILE* file);
std::size_t __real_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file);
int __real_hackrf_init();
int __real_hackrf_exit();
int __real_hackrf_open(hackrf_device** device);
int __real_hackrf_close(hackrf_device* device);
int __real_hackrf_spiflash_erase(hackrf_device* device);
int __real_hackrf_spiflash_write(hackrf_device* device, uint32_t address, uint16_t length,
                                 unsigned char* data);
int __real_hackrf_reset(hackrf_device* device);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    Record("fopen");
    return __real_fopen(path, mode);
}
// The image is opened as a descriptor, checked to be a regular file, then
// given a stream: the stream is what is released in order.
std::FILE* __wrap_fdopen(int fd, const char* mode) {
    // Noted under the same name as fopen, so the expected lists do not depend on how the stream
    // was made.
    Record("fopen");
    return __real_fdopen(fd, mode);
}
int __wrap_fclose(std::FILE* file) {
    Record("fclose");
    return __real_fclose(file);
}
std::size_t __wrap_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file) {
    // A count of 0 is left alone, as the unsigned subtraction would wrap to a huge count. Reads
    // are not recorded.
    if (g_short_fread && count > 0) --count;
    return __real_fread(buffer, size, count, file);
}
int __wrap_hackrf_init() {
    Record("init");
    return __real_hackrf_init();
}
int __wrap_hackrf_exit() {
    Record("exit");
    return __real_hackrf_exit();
}
int __wrap_hackrf_open(hackrf_device** device) {
    Record("open");
    return __real_hackrf_open(device);
}
int __wrap_hackrf_close(hackrf_device* device) {
    Record("close");
    return __real_hackrf_close(device);
}
int __wrap_hackrf_spiflash_erase(hackrf_device* device) {
    Record("erase");
    return __real_hackrf_spiflash_erase(device);
}
int __wrap_hackrf_spiflash_write(hackrf_device* device, uint32_t address, uint16_t length,
                                 unsigned char* data) {
    Record("write");
    return __real_hackrf_spiflash_write(device, address, length, data);
}
int __wrap_hackrf_reset(hackrf_device* device) {
    Record("reset");
    return __real_hackrf_reset(device);
}
}

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Calls = std::vector<std::string>;

// Returns a copy of the names recorded during `call`. What the call itself returns is dropped, so
// tests that need the result must record by hand, as ShortRead does.
template <typename Call>
Calls Recorded(Call&& call) {
    Console console;
    g_calls.clear();
    CaptureConsole(console, [&] {
        // Set inside the callback, so that files opened or closed by the console capture around it
        // are not listed.
        g_recording = true;
        call();
        g_recording = false;
        return 0;
    });
    return g_calls;
}

// With a null `path` the test writes image_size random bytes. A relative path is looked up in the
// temporary directory, an absolute one is used as it is. `configure` is a plain function pointer,
// so the lambdas in the table cannot capture anything.
struct OrderCase {
    const char* name;
    std::size_t image_size;  // 0 with `path` set: that file instead
    const char* path;
    bool attached;
    void (*configure)(DeviceConfig&);
    Calls calls;
};

// Each page of up to 256 bytes gives one "write": 257 bytes make two. In PageFails 600 bytes would
// need three, but the second fails, so two are listed and no reset follows. An empty or too large
// file is refused before "init". Without a HackRF there is no handle, hence no "close", yet "exit"
// still comes. A failing close does not keep the library from being ended either.
const OrderCase kOrderCases[] = {
    {"Success", 257, nullptr, true, [](DeviceConfig&) {},
     {"fopen", "init", "open", "erase", "write", "write", "fclose", "reset", "close", "exit"}},
    // A file that does not open gets no stream at all.
    {"MissingFile", 0, "absent.bin", true, [](DeviceConfig&) {}, {}},
    {"EmptyFile", 0, nullptr, true, [](DeviceConfig&) {}, {"fopen", "fclose"}},
    {"TooLarge", kFlashImageLimit + 1, nullptr, true, [](DeviceConfig&) {}, {"fopen", "fclose"}},
    {"NoHackRF", 100, nullptr, false, [](DeviceConfig&) {},
     {"fopen", "init", "open", "fclose", "exit"}},
    {"ShortRead", 0, "/sys/devices/system/cpu/online", true, [](DeviceConfig&) {},
     {"fopen", "init", "open", "fclose", "close", "exit"}},
    {"EraseFails", 100, nullptr, true, [](DeviceConfig& c) { c.erase_error = LIBUSB_ERROR_IO; },
     {"fopen", "init", "open", "erase", "fclose", "close", "exit"}},
    {"PageFails", 600, nullptr, true,
     [](DeviceConfig& c) {
         // Counted from one: the first page is still written.
         c.fail_write_number = 2;
         c.fail_write_error = LIBUSB_ERROR_NO_DEVICE;
     },
     {"fopen", "init", "open", "erase", "write", "write", "fclose", "close", "exit"}},
    {"NoAutoReset", 100, nullptr, true, [](DeviceConfig& c) { c.usb_api_version = 0x0101; },
     {"fopen", "init", "open", "erase", "write", "fclose", "reset", "close", "exit"}},
    {"CloseFails", 100, nullptr, true, [](DeviceConfig& c) { c.off_error = LIBUSB_ERROR_IO; },
     {"fopen", "init", "open", "erase", "write", "fclose", "reset", "close", "exit"}},
};

class ReleaseOrder : public DeviceTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ReleaseOrder, FileThenDeviceThenLibrary) {
    const OrderCase& c = GetParam();
    if (c.attached) {
        DeviceConfig config;
        c.configure(config);
        hackrf_sim::AddDevice(config);
    }
    std::string path;
    if (c.path == nullptr) {
        path = m_dir.File("image.bin");
        WriteFile(path, RandomBytes(c.image_size, 1));
    } else {
        path = c.path[0] == '/' ? c.path : m_dir.File(c.path);
        // The sysfs file claims a larger size than a read delivers, which gives a real short read
        // without g_short_fread. Systems without that file skip the case.
        if (c.path[0] == '/' && !std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    }

    EXPECT_EQ(Recorded([&] { FlashImageFile(path); }), c.calls);
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, ReleaseOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ShortRead = DeviceTest;

TEST_F(ShortRead, LeavesTheFlashUntouched) {
    hackrf_sim::AddDevice();
    const std::string path = m_dir.File("image.bin");
    // Written before the short reads are switched on, so the file really holds all 300 bytes.
    WriteFile(path, RandomBytes(300, 1));

    Console console;
    g_calls.clear();
    int result = 0;
    CaptureConsole(console, [&] {
        g_recording = g_short_fread = true;
        result = FlashImageFile(path);
        // Both flags must be off again here, or later tests in this binary would read short and
        // add to the list.
        g_recording = g_short_fread = false;
        return 0;
    });
    EXPECT_EQ(result, FLASH_ERROR_SHORT_READ);
    // The size is measured before the read, so this line still says 300 while the error names the
    // 299 bytes that arrived.
    EXPECT_EQ(console.out, "File size 300 bytes.\n");
    EXPECT_EQ(console.err, "Failed read file (read 299 bytes).\n");
    // The device is already open when the read fails, but the erase waits for the complete image.
    EXPECT_EQ(g_calls, (Calls{"fopen", "init", "open", "fclose", "close", "exit"}));
    const auto requests = hackrf_sim::Requests();
    // Looks at what reached the simulated device, so an erase or write that bypassed the wrapped
    // functions would show as well.
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& r) {
        return r.request == hackrf_sim::kSpiflashErase || r.request == hackrf_sim::kSpiflashWrite;
    }));
}

class ProbeOrder : public DeviceTest {};

TEST_F(ProbeOrder, ClosesBeforeEnding) {
    hackrf_sim::AddDevice();
    EXPECT_EQ(Recorded([] { ProbeDevice(); }), (Calls{"init", "open", "close", "exit"}));
}

// No device is added, so the open fails and leaves nothing to close; the library was started and
// must still be ended.
TEST_F(ProbeOrder, EndsTheLibraryWhenNoDevice) {
    EXPECT_EQ(Recorded([] { ProbeDevice(); }), (Calls{"init", "open", "exit"}));
}

}  // namespace
}  // namespace vantrel::test
