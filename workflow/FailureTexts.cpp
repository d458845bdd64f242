/*
 * Turns failed fetches and unusable devices into text for the command line and for message boxes.
 * For a fetch, FetchFailureReason says what happened and FetchFailureStep what to do about it;
 * FetchFailureMessage joins the two under a title. For a device, UnavailableText makes a fresh
 * diagnosis on the bus and words its result, and ProbeFailureMessage puts that into a box. Text
 * that came from a server or an archive is escaped on its way into these messages, and libcurl's
 * texts lose their URL credentials first.
 */
#include "FailureTexts.h"

#include <curl/curl.h>

#include <cstring>
#include <sstream>

#include "DeviceReport.h"
#include "DisplayText.h"
#include "FirmwareCatalogue.h"
#include "FlatExtraction.h"
#include "SettingsFile.h"
#include "WorkingDirectory.h"

namespace vantrel {

namespace {

// Names and texts from a server or an archive may hold anything; control
// characters would reach the terminal as escape sequences.
std::string Printable(const std::string& text) { return EscapedForDisplay(text); }


// libcurl's texts may quote a URL; a mirror given as user:password@host
// would show its password there.
std::string WithoutCredentials(std::string text) {
    // Each URL in the text is handled in turn. The search resumes at scheme + 3, a position the
    // erase leaves in place because it removes only what follows it.
    for (std::size_t scheme = text.find("://"); scheme != std::string::npos;
         scheme = text.find("://", scheme + 3)) {
        const std::size_t start = scheme + 3;
        // The host part ends at the first of these characters, so an '@' later in a path or query
        // is not taken for the end of a password.
        const std::size_t end = text.find_first_of("/?# \t\"'", start);
        const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
        // rfind looks back to the beginning of the text, so an '@' from before this URL can turn
        // up; at >= start keeps the erase from acting on it.
        if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
    }
    return text;
}

// A status that is not listed gives null, and the caller then shows the number alone.
const char* ReasonPhrase(long status) {
    switch (status) {
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return nullptr;
    }
}

// A unit is used only where it divides the size exactly, so no limit is ever shown rounded: 2048
// gives "2 KiB", 1536 gives "1536 bytes" and 1048576 gives "1 MiB".
std::string Size(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The row's source decides more than the site: whether the hint about redirects appears, which
// digest wording is used, and which setting and flag the advice names.
bool IsMakerRow(int index) {
    return FirmwareCatalogue::Entry(index).source == FirmwareSource::MakerServer;
}

std::string Site(int index, const ServerSettings& servers) {
    return ToUtf8(FirmwareCatalogue::SiteName(index, servers));
}

// Zero means that no error number was recorded; strerror would word it as if nothing had failed.
std::string ErrorText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string CannotWrite(const FetchOutcome& o) {
    const std::string& path = o.local_path;
    // The path may name the file itself or only its directory. For "a.bin", "/w/a.bin" counts as
    // the file, but "/w/xa.bin" does not, because the character before the name must be '/'. The
    // size test comes first and keeps that index from running below zero.
    const bool pathIsTheFile =
        path.size() > o.file.size() && path.compare(path.size() - o.file.size(), o.file.size(), o.file) == 0 &&
        path[path.size() - o.file.size() - 1] == '/';
    if (path.empty()) return "cannot write " + o.file + ": " + ErrorText(o.error_number);
    if (pathIsTheFile) return "cannot write " + path + ": " + ErrorText(o.error_number);
    return "cannot write " + o.file + " in " + path + ": " + ErrorText(o.error_number);
}

}  // namespace

std::string ShownEntryName(const std::string& name) { return EscapedForDisplay(name, 80); }

// Each text is a clause without a capital or full stop, since FetchFailureReason puts it after
// "because". The error number is used only for NotReplaceable and WriteFailed, and `other` only
// for CaseClash.
std::string SkippedEntryReason(const SkippedEntry& entry) {
    switch (entry.reason) {
        case EntrySkip::NoName: return "it names no file";
        case EntrySkip::HiddenName: return "its name begins with \".\"";
        case EntrySkip::ReservedName: return "it would replace another firmware image or the archive";
        case EntrySkip::TooLarge: return "it is larger than " + Size(kEntrySizeLimit);
        case EntrySkip::PastArchiveLimit:
            return "the archive would unpack to more than " + Size(kArchiveSizeLimit);
        case EntrySkip::Unreadable: return "it cannot be read (unknown compression or too long a name)";
        case EntrySkip::Damaged: return "its data is damaged";
        case EntrySkip::NotReplaceable:
            return "the file of its name may not be replaced: " + ErrorText(entry.error_number);
        case EntrySkip::WriteFailed: return "it could not be written: " + ErrorText(entry.error_number);
        case EntrySkip::NameTooLong:
            // The length is in bytes, as the limit is, so an accented letter in UTF-8 counts as
            // two or more.
            return "its name is " + std::to_string(entry.name.size()) + " bytes long (at most " +
                   std::to_string(kEntryNameLimit) + " are taken)";
        case EntrySkip::UnsafeName:
            return "its name holds a control character or is not valid UTF-8 (shown escaped)";
        case EntrySkip::CaseClash:
            return "its name differs only in case from \"" + ShownEntryName(entry.other) +
                   "\", which was written; on a case-insensitive file system they would be one file";
        case EntrySkip::PastEntryLimit:
            return "the archive holds more than " + std::to_string(kEntryCountLimit) +
                   " entries; neither this one nor any after it was unpacked";
        case EntrySkip::NotRegularFile:
            return std::string("its name is taken by ") + FileKindName(entry.kind) +
                   ", not a regular file, which is left as it is";
        case EntrySkip::Stopped: return "a stop signal came while it was unpacked";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a reason added later; this line answers for a value outside the enumeration.
    return "it was left out";
}


// The result has no closing full stop, because FetchFailureMessage adds one. Several cases read
// the outcome's fields in a meaning of their own, so a failure must come with the fields its case
// uses.
std::string FetchFailureReason(const FetchOutcome& o, int index, const ServerSettings& servers) {
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(index);
    // The catalogue's file names begin with a separator so that they can be appended to a
    // directory; + 1 skips it for display. The same goes for archive_file below.
    const std::string image = entry.image_file + 1;
    // Not every failure names a file; the row's image then stands in for it.
    const std::string file = Printable(o.file.empty() ? image : o.file);
    const std::string from = file + " from " + Site(index, servers);
    switch (o.failure) {
        case FetchFailure::None:
            return "the image is current";
        case FetchFailure::DigestTransfer:
        case FetchFailure::ImageTransfer: {
            // A transfer failure without a file name stands for a row that has no digest, not for
            // a network error. FetchFailureStep tests the same condition and gives no network
            // advice for it.
            if (o.file.empty()) return "row " + std::to_string(index) + " has no digest to check against";

            // The detailed text of the transfer is preferred, and libcurl's general text for the
            // code fills in when there is none.
            const std::string text =
                o.curl_text.empty() ? curl_easy_strerror(static_cast<CURLcode>(o.curl_code)) : o.curl_text;
            // Credentials are removed before escaping, while the characters that end a host are
            // still as libcurl wrote them.
            return from + ": " + Printable(WithoutCredentials(text)) + " (libcurl error " +
                   std::to_string(o.curl_code) + ")";
        }
        case FetchFailure::HttpStatus: {
            const char* phrase = ReasonPhrase(o.http_status);
            std::string text = from + ": the server answered " + std::to_string(o.http_status);
            if (phrase) text += std::string(" ") + phrase;
            // A 302 on a maker row reads "the server answered 302 Found (redirects are not
            // followed from this server)"; other rows get the status without that remark.
            if (IsMakerRow(index) && o.http_status >= 300 && o.http_status < 400)
                text += " (redirects are not followed from this server)";
            return text;
        }
        case FetchFailure::SizeLimit:
            return from + ": the download passed its limit of " + Size(o.size_limit) +
                   " and was stopped";
        case FetchFailure::DigestMismatch:
            // On a maker row the expected digest is what the server's digest file says, so the
            // text quotes that file. On the other rows it is the digest pinned in the build, and
            // the image is named together with its archive.
            if (IsMakerRow(index))
                return from + " does not match " + BaseName(entry.digest_path) + ": it says \"" +
                       Printable(o.expected_digest) + "\", the download's MD5 is " + o.computed_digest;
            return image + " in " + (entry.archive_file + 1) + " from " + Site(index, servers) +
                   " does not match the pinned digest: expected " + Printable(o.expected_digest) +
                   ", got " + o.computed_digest;
        case FetchFailure::DigestNotPinned:
            return "this build holds no digest for " + image +
                   ", so it cannot be checked; see \"Pinning the release digest\" in the README";
        case FetchFailure::ArchiveUnreadable:
            return from + " is not a zip archive";
        case FetchFailure::ImageNotInArchive:
            // The first skipped entry is taken to be the image's own, so whoever fills the outcome
            // has to put that one in front.
            if (!o.skipped_entries.empty())
                return from + ": its " + image + " could not be extracted, because " +
                       SkippedEntryReason(o.skipped_entries.front());
            return from + " holds no " + image;
        case FetchFailure::WorkingDirectory:
            // Without a file name it was the directory itself that could not be read; with one, a
            // file in it could not be written.
            if (o.file.empty()) return "cannot read the working directory: " + ErrorText(o.error_number);
            return CannotWrite(o);
        case FetchFailure::WriteFailed:
            return CannotWrite(o);
        case FetchFailure::NotRegularFile:
            return Printable(o.local_path) + " is " + FileKindName(o.file_kind) +
                   ", not a regular file: nothing was opened or replaced; move it away or use another --dir";
        case FetchFailure::UnsafeRewrite:
            return "the working directory may not be written, and " + Printable(o.local_path) +
                   (o.hard_linked ? " has other hard links, which may lie outside it"
                                  : " is a symbolic link, which may point outside it") +
                   ": it was not rewritten in place and stays as it was; replace it by a regular file "
                   "or use a --dir that may be written";
        case FetchFailure::AmbiguousImage:
            return from + " holds " + image + " more than once, so there is no telling which is meant; "
                   "nothing was unpacked";
        case FetchFailure::Stopped:
            return "stopped on request";
        case FetchFailure::NoServer:
            return "no server is configured for row " + std::to_string(index) + " (" + Site(index, servers) +
                   " is this build's placeholder, so nothing was fetched): set \"maker_server\" in " +
                   SettingsFilePath() + ", or give --maker-server URL";
    }
    return "the fetch failed";
}


namespace {

// Where the row's server is set: the settings file, or the flag for one run.
std::string ServerSetting(int index) {
    const bool maker = IsMakerRow(index);
    return std::string("\"") + (maker ? "maker_server" : "release_server") + "\" in " + SettingsFilePath() +
           ", or " + (maker ? "--maker-server" : "--release-server") + " URL";
}

}  // namespace

// An empty string means there is nothing useful to advise, and FetchFailureMessage then leaves the
// second paragraph out.
std::string FetchFailureStep(const FetchOutcome& o, int index, const ServerSettings&) {
    switch (o.failure) {
        case FetchFailure::DigestTransfer:
        case FetchFailure::ImageTransfer:
            if (o.file.empty()) return {};
            return "Check the network connection and the server's address (" + ServerSetting(index) + ").";
        case FetchFailure::HttpStatus:
            // A missing file points to a wrong address, so the address is named first. Other
            // statuses from 400 up get the advice to wait or use a mirror, and a redirect status
            // such as 302 gets none.
            if (o.http_status == 404 || o.http_status == 410)
                return "The server has no such file: check its address (" + ServerSetting(index) +
                       "), or try again later.";
            if (o.http_status >= 400)
                return "Try again later; if it keeps failing, use a mirror (" + ServerSetting(index) + ").";
            return {};
        case FetchFailure::DigestMismatch:
            // A pinned digest cannot be cured by a mirror that serves a different release, so this
            // advice speaks of the build's release; on a maker row image and digest both come from
            // the server and may simply disagree.
            if (!IsMakerRow(index))
                return "Nothing was flashed. The download is not the release this build was made for, "
                       "or it was changed on the way: try again later, or check the release server (" +
                       ServerSetting(index) + ").";
            return "Nothing was flashed. The download was cut or changed on the way, or the server's "
                   "image and digest disagree: try again later, or use a mirror (" + ServerSetting(index) + ").";
        default:
            return {};
    }
}

std::string UnavailableText(int result, const std::string& serial, bool listing) {
    std::ostringstream err;
    // A result of 0 adds no cause; -5 adds ": HACKRF_ERROR_NOT_FOUND (-5)". The not-found texts
    // leave it out, as they already say the same in words.
    const std::string cause = result != 0 ? ": " + LibraryErrorName(result) + " (" + std::to_string(result) + ")" : "";
    // The wording follows this diagnosis and not `result`, because libhackrf may report "not
    // found" for a HackRF that is present but may not be opened.
    const Unavailability why = DiagnoseUnavailable(serial);
    switch (why.access) {
        case DeviceAccess::NoPermission:
            err << "cannot open the HackRF" << cause << "\n";
            err << PermissionFixText();
            break;
        case DeviceAccess::NotFound:
            // `info` is what was run: its hint would send the user round in a circle.
            if (serial.empty() && listing) {
                err << "no HackRF found. Check the cable: a charge-only cable carries no data,\n"
                << "and a HackRF needs its USB port, not only power.\n";
            } else if (serial.empty()) {
                err << "no HackRF found. Check the cable; `vantrel-cli info` lists what is attached.\n";
            } else if (listing) {
                err << "no HackRF whose serial ends with \"" << serial
                << "\". Without --serial, `info` lists every attached one.\n";
            } else {
                err << "no HackRF whose serial ends with \"" << serial
                << "\". `vantrel-cli info` lists the attached ones.\n";
            }
            // DFU devices are counted only when the diagnosis is NotFound, so this is the one case
            // in which the hint can apply. It is added with a serial too, since a device in DFU
            // mode has none to match.
            if (why.dfu_devices > 0) err << DfuHintText();
            break;
        case DeviceAccess::Usable:
        // Here the diagnosis explains nothing further, so the library's own error name is all the
        // user gets.
        case DeviceAccess::Failed:
            err << "cannot open the HackRF" << cause << "\n";
            break;
    }
    return err.str();
}

std::string DfuHintText() {
    return "A device in DFU mode is on the bus (USB 1fc9:000c, the LPC43xx boot loader):\n"
           "most likely a HackRF whose flash holds no working firmware. It can be brought\n"
           "back in one step: `vantrel-cli recover ROW --dfu-image hackrf_one_usb.dfu`\n"
           "(see \"Recovering a half-flashed HackRF (DFU mode)\" in the README).\n";
}

namespace {

// A message as a box shows it: its first letter in upper case.
std::wstring Sentence(const std::string& text) {
    // The command-line texts end in a newline that a box does not need. Only a to z are raised, so
    // a text that starts with a digit, a path or a quotation mark stays as it is.
    std::wstring wide = FromUtf8(text);
    while (!wide.empty() && wide.back() == L'\n') wide.pop_back();
    if (!wide.empty() && wide[0] >= L'a' && wide[0] <= L'z') wide[0] = static_cast<wchar_t>(wide[0] - L'a' + L'A');
    return wide;
}

}  // namespace

FailureMessage ProbeFailureMessage(int probe_result, const std::string& serial) {
    // An empty message means there is nothing to show; FetchFailureMessage uses the same
    // convention.
    if (probe_result == 0) return {};
    const Unavailability why = DiagnoseUnavailable(serial);
    return {why.access == DeviceAccess::NoPermission ? L"Access denied" : L"HackRF not found",
            Sentence(UnavailableText(probe_result, serial))};
}

FailureMessage FetchFailureMessage(const FetchOutcome& outcome, int index, const ServerSettings& servers) {
    // A stop was asked for by the user, so it yields an empty message like a success does.
    if (outcome.Succeeded() || outcome.failure == FetchFailure::Stopped) return {};
    std::string text = FetchFailureReason(outcome, index, servers) + ".";
    if (const std::string step = FetchFailureStep(outcome, index, servers); !step.empty()) text += "\n\n" + step;
    return {L"Firmware not fetched", Sentence(text)};
}

}  // namespace vantrel
