#pragma once

#include <string>

namespace vantrel {

// Widens an ASCII/Latin-1 library text for the view, byte for byte: no
// code-page conversion.
inline std::wstring Widen(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

}  // namespace vantrel
