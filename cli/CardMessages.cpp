#include "CardMessages.h"

#include <cstdio>
#include <cstring>

#include "DisplayText.h"
#include "ExitCodes.h"
#include "Messages.h"

namespace vantrel::cli {

namespace {

std::string ErrorText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string Bytes(std::uint64_t bytes)
{
    std::string text = std::to_string(bytes) + " bytes";
    if (bytes >= (std::uint64_t{1} << 20)) {
        char mib[32];
        std::snprintf(mib, sizeof mib, " (%.1f MiB)", static_cast<double>(bytes) / (1 << 20));
        text += mib;
    }
    return text;
}

const char* SkipText(CardSkip reason)
{
    switch (reason) {
    case CardSkip::AbsoluteName: return "an absolute name";
    case CardSkip::ParentComponent: return "its name climbs out with \"..\"";
    case CardSkip::Link: return "a symbolic link";
    case CardSkip::SpecialFile: return "a device, FIFO or socket";
    case CardSkip::FatName: return "a name that FAT cannot hold";
    case CardSkip::CaseTwin: return "its name differs from an earlier entry's only in case";
    case CardSkip::Damaged: return "damaged: it does not inflate to its recorded size and CRC";
    case CardSkip::PathBlocked:
        return "the folder holds something else there (a file, a folder or a link), left as it is";
    case CardSkip::ReadOnlyFile: return "the folder's file of that name may not be written";
    }
    return "left out";
}

}  // namespace

std::string EscapedName(const std::string& name)
{
    // A backslash shown doubled cannot be taken for the start of an escape.
    std::string doubled;
    for (const char c : name) {
        if (c == '\\')
            doubled += '\\';
        doubled += c;
    }
    return EscapedForDisplay(doubled);
}

std::string FileSystemName(long type)
{
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFu) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlay";
    case 0x65735546: return "fuse";
    case 0x7366746E: return "ntfs3";
    case 0x5346544E: return "ntfs";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    case 0x2FC12FC1: return "zfs";
    case 0xF2F52010: return "f2fs";
    default: break;
    }
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(type) & 0xFFFFFFFFu);
    return hex;
}

void ReportCardFileSystem(std::ostream& err, const std::string& folder, const CardOutcome& outcome)
{
    if (outcome.fat)
        return;
    Error(err) << EscapedName(folder) << " is on " << FileSystemName(outcome.file_system)
               << ", not FAT or exFAT: a PortaPack reads only a FAT32 card (going on)\n";
}

std::string CardSummary(const CardOutcome& outcome)
{
    return std::to_string(outcome.added) + " new, " + std::to_string(outcome.updated) +
           " updated, " + std::to_string(outcome.unchanged) + " unchanged, " +
           std::to_string(outcome.skipped.size()) + " skipped";
}

void ReportCardSkipped(std::ostream& err, const CardOutcome& outcome)
{
    for (const CardSkipped& entry : outcome.skipped)
        Error(err) << "skipped \"" << EscapedName(entry.name) << "\": " << SkipText(entry.reason)
                   << "\n";
}

int ReportCardFailure(std::ostream& err, const CardOutcome& o)
{
    const std::string path = EscapedName(o.path);
    switch (o.failure) {
    case CardFailure::None:
        return kExitOk;
    case CardFailure::FolderMissing:
        Error(err) << path << ": " << ErrorText(o.error_number) << "\n";
        return kExitDeviceIo;
    case CardFailure::NotADirectory:
        Error(err) << path << " is not a folder\n";
        return kExitDeviceIo;
    case CardFailure::NotWritable:
        Error(err) << path << " may not be written: " << ErrorText(o.error_number) << "\n";
        return kExitDeviceIo;
    case CardFailure::ArchiveUnreadable:
        Error(err) << path << " does not read as a zip archive\n";
        return kExitFetchFailed;
    case CardFailure::TooManyEntries:
        Error(err) << path << " has " << o.found << " entries, more than the " << o.limit
                   << " an SD card archive may have\n";
        return kExitFetchFailed;
    case CardFailure::TooLarge:
        Error(err) << path << " would unpack to " << Bytes(o.found) << ", more than the "
                   << Bytes(o.limit) << " an SD card archive may hold\n";
        return kExitFetchFailed;
    case CardFailure::SpaceUnknown:
        Error(err) << "cannot learn the free space of " << path << ": "
                   << ErrorText(o.error_number) << "\n";
        return kExitDeviceIo;
    case CardFailure::NoSpace:
        Error(err) << "not enough space on " << path << ": the new and changed files need "
                   << Bytes(o.needed) << ", " << Bytes(o.available)
                   << " are free; nothing was written\n";
        return kExitDeviceIo;
    case CardFailure::ReadFailed:
        Error(err) << "cannot read " << path << " to compare it: " << ErrorText(o.error_number)
                   << "; nothing was written\n";
        return kExitDeviceIo;
    case CardFailure::WriteFailed:
        Error(err) << "cannot write " << path << ": " << ErrorText(o.error_number) << " (after "
                   << (o.added + o.updated) << " of " << o.to_write
                   << " files; each of them is whole)\n";
        return kExitDeviceIo;
    case CardFailure::SyncFailed:
        Error(err) << "syncing " << path << " failed: " << ErrorText(o.error_number)
                   << "; the card may not hold every file: run again before removing it\n";
        return kExitDeviceIo;
    case CardFailure::Interrupted:
        if (o.to_write == 0) {
            Error(err) << "interrupted while comparing the folder's files; nothing was written\n";
            return kExitInterrupted;
        }
        Error(err) << "interrupted after " << (o.added + o.updated) << " of " << o.to_write
                   << " files to write; every file written is whole, run again to finish\n";
        return kExitInterrupted;
    }
    return kExitDeviceIo;
}

}  // namespace vantrel::cli
