#include "Utf16Windows.h"

#include <windows.h>

namespace vantrel {

std::wstring Utf16Of(const char* text, std::size_t length) {
    std::wstring wide;
    if (length == 0) return wide;
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return wide;
    wide.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide.data(), n);
    return wide;
}

std::string Utf8Of(const wchar_t* text, int length) {
    std::string utf8;
    if (text == nullptr || length == 0) return utf8;
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return utf8;
    utf8.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), n, nullptr, nullptr);
    if (length < 0) utf8.pop_back();  // the NUL
    return utf8;
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide = Utf16Of(path);
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\", 0) == 0) return wide;
    // GetFullPathNameW also turns each / into \, which \\?\ paths need.
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return wide;
    full.resize(written);
    return L"\\\\?\\" + full;
}

}  // namespace vantrel
