#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RegularFile.h"

namespace vantrel {

// Why a fetch did not leave a current, verified image.
enum class FetchFailure {
    None,               // the image is present, current and verified
    DigestTransfer,     // libcurl could not download the digest text
    ImageTransfer,      // libcurl could not download the image or the release archive
    HttpStatus,         // the server answered with a status other than 2xx
    SizeLimit,          // the body passed the size limit of what was fetched
    DigestMismatch,     // what was downloaded does not match the digest
    DigestNotPinned,    // this build holds no release digest, so nothing can match
    ArchiveUnreadable,  // the release download does not read as a zip archive
    ImageNotInArchive,  // the archive holds no image entry that could be extracted
    WorkingDirectory,   // the working directory cannot be read, or the image not replaced
    WriteFailed,        // a downloaded or extracted file could not be written
    NotRegularFile,     // the image or archive name is taken by a directory, FIFO, device or
                        // socket (file_kind, local_path): nothing was opened or replaced
    UnsafeRewrite,      // the working directory may not be written, and the image is a symbolic
                        // link or has other names (file_kind, hard_linked): rewriting it in
                        // place would change a file elsewhere, so it was left as it was
    AmbiguousImage,     // the archive holds two entries of the image's name: neither is taken
    Stopped,            // a stop was asked for while hashing or unpacking
    NoServer,           // the row's server is the compiled-in placeholder (IsPlaceholderServer):
                        // nothing was fetched
};

// Why an archive entry was not extracted.
enum class EntrySkip {
    NoName,           // nothing is left of its name once the folders are taken off
    HiddenName,       // its file name begins with "."
    ReservedName,     // it would replace another firmware image or the archive itself
    TooLarge,         // it records or holds more than the entry limit
    PastArchiveLimit, // it would take the archive past its total limit
    Unreadable,       // it cannot be found or opened (unknown compression, too long a name)
    Damaged,          // its data is cut short, does not inflate, or fails its CRC
    NotReplaceable,   // a file of its name is there and may not be written
    WriteFailed,      // its file could not be written or renamed into place
    NameTooLong,      // its stored name holds 256 bytes or more
    UnsafeName,       // its file name holds a control character or is not valid UTF-8
    CaseClash,        // its file name differs only in case from one written before (other)
    PastEntryLimit,   // the first entry past the entry-count cap; none after it is read
    NotRegularFile,   // a directory, FIFO, device or socket has its name (kind)
    Stopped,          // a stop was asked for while it was unpacked
};

struct SkippedEntry {
    std::string name;      // the entry's name as stored in the archive
    EntrySkip reason;
    int error_number = 0;  // with NotReplaceable and WriteFailed: the errno
    std::string other{};   // with CaseClash: the stored name of the entry that was written
    FileKind kind = FileKind::Regular;  // with NotRegularFile
    bool operator==(const SkippedEntry&) const = default;
};

// How a fetch ended, with what the failing step knows.
struct FetchOutcome {
    FetchFailure failure = FetchFailure::None;
    // The file that the failing step fetched, wrote or checked, as a base name:
    // the digest file ("havoc.md5"), the image, or the release archive.
    std::string file;
    int curl_code = 0;        // libcurl's result of the last transfer (0: none or success)
    std::string curl_text;    // libcurl's own description of that result
    long http_status = 0;     // its HTTP status (CURLINFO_RESPONSE_CODE), 0 when none arrived
    std::uint64_t size_limit = 0;  // with SizeLimit: the limit in bytes
    int error_number = 0;     // errno of a failed file operation
    std::string local_path;   // with WorkingDirectory and WriteFailed: the path it failed on
    std::string expected_digest;  // with DigestMismatch: the digest text it was checked against
    std::string computed_digest;  // with DigestMismatch: the downloaded file's digest
    // Archive entries left out of the extraction, whether or not the fetch
    // succeeded (with ImageNotInArchive, the image's entry among them).
    std::vector<SkippedEntry> skipped_entries;
    // The image was rewritten in place from a copy in the system's temporary
    // folder, because the working directory may not be written.
    bool rewritten_in_place = false;
    FileKind file_kind = FileKind::Regular;  // with NotRegularFile and UnsafeRewrite
    bool hard_linked = false;                // with UnsafeRewrite: other names, not a link

    bool Succeeded() const { return failure == FetchFailure::None; }
};

}  // namespace vantrel
