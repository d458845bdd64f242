#pragma once

// Windows only: Vantrel's paths and arguments are UTF-8; Windows' own calls
// take UTF-16 (the "W" functions), never the ANSI code page.

#include <string>

namespace vantrel {

// UTF-16 of UTF-8 text (of `length` bytes, NULs included); a byte that is
// not UTF-8 becomes U+FFFD.
std::wstring Utf16Of(const char* text, std::size_t length);
inline std::wstring Utf16Of(const std::string& text) { return Utf16Of(text.data(), text.size()); }

// UTF-8 of UTF-16 text (of `length` units; -1: up to its NUL).
std::string Utf8Of(const wchar_t* text, int length = -1);

// A path for the W calls: UTF-16, and one that would not fit in MAX_PATH is
// made absolute with the \\?\ prefix, which lifts that limit.
std::wstring WidePath(const std::string& path);

}  // namespace vantrel
