#pragma once

#include <string>

namespace vantrel::cli {

// The view's wide texts, as UTF-8 for the terminal.
std::string ToUtf8(const std::wstring& text);

}  // namespace vantrel::cli
