#pragma once

#include <cstdint>
#include <string>

#include "BoardIdentity.h"
#include "DeviceTools.h"
#include "ImageCheck.h"
#include "InstalledImage.h"
#include "ServerSettings.h"
#include "WriteWorkflow.h"

namespace vantrel {

// The texts a run shows, each built here and nowhere else.

// The device line's text for a probe result other than 0: the library's name
// of the code.
std::wstring ProbeFailureText(int result);

// The device line after a probe that opened the HackRF: "ok.", with the
// installed firmware's version when the flash names one:
// "ok. (installed: PortaPack v2.3.1)".
std::wstring ProbeOkText(const ProbeDetails& probe);

// The outcome line's text for a flash result.
std::wstring FlashOutcomeText(int result);

// The outcome line's text for a failed fetch of catalogue row `index`:
// "Unable to connect to SITE!".
std::wstring FetchFailureText(int index, const ServerSettings& settings = CompiledServerSettings());

// The outcome line's text for a local image file's write: the flash's text
// once it ran, else why the file was not written.
std::wstring WriteOutcomeText(const WriteOutcome& outcome);

// Why the writer refused an image before the erase, as a sentence that names
// the board (when one was read): "This image predates the HackRF One r9 and
// cannot run on this board (HackRF One r9, id 4)."; "The image's checksum is
// wrong: the file is damaged (...)."
std::string RefusalText(const ImageCheckResult& check, const BoardIdentity* board);

// What to pick instead, without a full stop: "Use the mayhem-stable row".
std::string RefusalAdvice(ImageVerdict verdict);

// The dialog's message box for a refusal of `image` (a row's label or a
// file's name): the image and the reason, then what to pick instead.
std::wstring RefusalMessage(const ImageCheckResult& check, const BoardIdentity* board,
                            const std::wstring& image);

// What every flash of a sequence asks of the writer beyond the caller's
// options: the board check before the erase (overridden by `force`), the
// comparison that leaves an installed image alone (unless `rewrite`), and
// no writes of pages that the erase left as they must be.
void ApplyFlashPolicy(FlashOptions& flash, bool force, bool rewrite);

// The outcome line after a flash that found its image installed already:
// "Already installed: havoc/master (v2.3.1)."
std::wstring AlreadyInstalledStatus(const std::wstring& image, const ImageCheckResult& check);

// The same for a terminal: "already installed: NAME (v2.3.1)".
std::string AlreadyInstalledText(const std::string& image, const ImageCheckResult& check);

// The verdict behind a refusal code of the writer, or Plausible.
ImageVerdict RefusalVerdict(int flash_result);

// What the flash holds, as `info` and the dialog say it:
// "PortaPack firmware v2.3.1, for HackRF One", "legacy image (no
// information block)", "empty (erased)".
std::string InstalledText(const InstalledImage& installed);

// The whole flash's checksum: "checksum ok", "checksum wrong: the flash is
// damaged; flash it again", or why there is none to check.
std::string ChecksumText(FlashChecksum checksum);

// The boards of a platform mask: "HackRF One" for both HackRF One bits,
// "HackRF One r9 and later", "HackRF One and HackRF Pro".
std::string PlatformNames(std::uint32_t platforms);

}  // namespace vantrel
