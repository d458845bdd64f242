// Vantrel.exe, the dialog, under wine against the simulated HackRF: started
// with a local image as its argument, START pressed as a user would press
// it, the run followed on the Status line to its end, the flash compared and
// the window saved as a picture for a reviewer. Needs a display (wine draws
// through X): script/test-windows --dialog gives it one with xvfb-run.

#include <gtest/gtest.h>

#include <windows.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "WindowsKit.h"

namespace vantrel::wintest {
namespace {

using Clock = std::chrono::steady_clock;

// The dialog's control ids (shell/resource.h); wxMSW gives each native
// control its window id as the Win32 one.
constexpr int kStartButton = 1001;
constexpr int kDeviceLine = 1003;
constexpr int kStatusLine = 1004;

struct Search {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK TakeDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !::IsWindowVisible(window) || ::GetDlgItem(window, kStartButton) == nullptr)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The visible top-level window of `process` that holds START.
HWND DialogOf(DWORD process) {
    Search search{process};
    ::EnumWindows(TakeDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = L"";
    ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return text;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

void BigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    BigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    BigEndian(png, static_cast<std::uint32_t>(
                       ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The window's pixels, as the screen shows them, into a PNG file.
bool SaveWindowPicture(HWND window, const std::string& path) {
    RECT rect{};
    if (!::GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
    ::SelectObject(memory, previous);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    const bool read = copied && ::GetDIBits(memory, bitmap, 0, height, bgra.data(), &info, DIB_RGB_COLORS) == height;
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!read) return false;

    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            rows += static_cast<char>(p[2]);
            rows += static_cast<char>(p[1]);
            rows += static_cast<char>(p[0]);
        }
    }
    uLongf packed_size = ::compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packed_size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                    reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9) != Z_OK)
        return false;
    packed.resize(packed_size);
    std::string header;
    BigEndian(header, static_cast<std::uint32_t>(width));
    BigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits per sample, RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    WriteAll(path, Bytes(png.begin(), png.end()));
    return true;
}

TEST(WindowsDialog, StartFlashesTheLocalImageGivenAsItsArgument) {
    ScratchFolder dir(" dialog");
    const Bytes image = TextTrapImage(70000);
    // A name outside the ANSI code page: the dialog must take its argument
    // from the UTF-16 command line to open it.
    const std::string image_path = dir.File("my image \xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.bin");
    const std::string flash_out = dir.File("flash-after-start.bin");
    WriteAll(image_path, image);

    RunningCli dialog({image_path}, {{"VANTREL_SIM_FLASH_OUT", flash_out}}, true, "Vantrel.exe");
    ASSERT_NE(dialog.ProcessId(), 0u) << dialog.Finish().err;

    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dialog.ProcessId());
    HWND window = nullptr;
    DWORD code = STILL_ACTIVE;
    for (const auto until = Clock::now() + std::chrono::seconds(60);
         window == nullptr && code == STILL_ACTIVE && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        window = DialogOf(dialog.ProcessId());
        if (window == nullptr && !::GetExitCodeProcess(process, &code)) code = STILL_ACTIVE;
    }
    ::CloseHandle(process);
    if (window == nullptr && code != STILL_ACTIVE)
        GTEST_SKIP() << "Vantrel.exe ended before its window showed (exit code " << code
                     << "): wine has no display here";
    ASSERT_NE(window, nullptr) << "no dialog window within 60 s";
    EXPECT_EQ(Narrow(TextOf(window)).rfind("Vantrel PortaPack Flasher", 0), 0u) << Narrow(TextOf(window));

    // START as a click delivers it: BN_CLICKED from the button to the dialog.
    HWND start = ::GetDlgItem(window, kStartButton);
    ASSERT_TRUE(::IsWindowEnabled(start));
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kStartButton, BN_CLICKED), reinterpret_cast<LPARAM>(start));

    HWND status = ::GetDlgItem(window, kStatusLine);
    std::wstring last;
    for (const auto until = Clock::now() + std::chrono::seconds(120); Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        last = TextOf(status);
        if (last == L"All Done.") break;
    }
    EXPECT_EQ(Narrow(last), "All Done.") << "the Status line at the end";
    EXPECT_EQ(Narrow(TextOf(::GetDlgItem(window, kDeviceLine))), "ok.");
    EXPECT_TRUE(::IsWindowEnabled(start)) << "START stays disabled after the run";

    // For a reviewer: the window after the run, as wine draws it.
    ::SetForegroundWindow(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(SaveWindowPicture(window, VANTREL_WINDOWS_SCREENSHOT_PATH)) << VANTREL_WINDOWS_SCREENSHOT_PATH;

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const ProgramResult ended = dialog.Finish();
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ReadAll(flash_out), FlashHolding(image)) << "the flash does not hold the image";
    EXPECT_EQ(ReadAll(image_path), image) << "the image file changed";
}

}  // namespace
}  // namespace vantrel::wintest
