#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Whether `text` is valid UTF-8 free of control characters: no C0 (below
// 0x20), no DEL, no C1 (U+0080 to U+009F, such as "\xC2\x9B", which some
// terminals take as the start of an escape sequence).
bool IsPrintableUtf8(const std::string& text);

// The length in bytes (1 to 4) of the printable UTF-8 sequence that starts
// at `at`, or 0 when the byte there is a control character or starts no
// valid sequence (a cut, overlong or surrogate form, or past U+10FFFF).
std::size_t PrintableUtf8Length(std::string_view text, std::size_t at);

// `text` with every control character and every byte of invalid UTF-8 written
// as \xNN, so that a name from an archive or a server can
// be shown without acting on the terminal; printable UTF-8 stays as it is.
std::string EscapedForDisplay(const std::string& text);

// The same, cut to about `limit` bytes of the original with "... (N bytes)"
// after the cut, for names too long to read.
std::string EscapedForDisplay(const std::string& text, std::size_t limit);

// A wide text (the view's) as UTF-8, and back; what cannot be decoded
// becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace vantrel
