#pragma once

// One exit code per kind of failure, so that scripts need not parse messages.
// The table in --help and in the README is made from kExitCodeTable.

#include <iterator>

namespace vantrel::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,          // bad arguments
    kExitNoDevice = 2,       // no HackRF, or it cannot be opened (permission, busy)
    kExitFetchFailed = 3,    // the firmware image could not be brought up to date
    kExitImageRejected = 4,  // missing, empty, too large, or not a HackRF image
    kExitDeviceIo = 5,       // a request to the device, or a local file, failed
    kExitVerifyMismatch = 6, // the read-back differs from the image
    kExitInterrupted = 7,    // stopped by Ctrl-C, SIGTERM or SIGHUP
    kExitNotRestarted = 8,   // the image is written (and verified), the restart was refused
    // recover:
    kExitNoDfuDevice = 9,     // no HackRF in DFU mode, or it cannot be opened
    kExitDfuFileRefused = 10, // the DFU file is not one to load
    kExitDfuLoadFailed = 11,  // the load into the HackRF's RAM failed
    kExitHackrfNotUp = 12,    // the HackRF did not come up after the load
};

struct ExitCodeRow {
    int code;
    const char* meaning;
};

inline constexpr ExitCodeRow kExitCodeTable[] = {
    {kExitOk, "success"},
    {kExitUsage, "usage error"},
    {kExitNoDevice, "no HackRF found, or it cannot be opened"},
    {kExitFetchFailed, "firmware download or digest check failed"},
    {kExitImageRejected, "image file missing, empty, too large or not a HackRF image"},
    {kExitDeviceIo, "device or file I/O failed"},
    {kExitVerifyMismatch, "read-back differs from the image"},
    {kExitInterrupted, "interrupted by Ctrl-C, SIGTERM or SIGHUP"},
    {kExitNotRestarted, "image written and verified, but the HackRF did not restart"},
    {kExitNoDfuDevice, "recover: no HackRF in DFU mode found, or it cannot be opened"},
    {kExitDfuFileRefused, "recover: DFU file refused (no valid suffix, bad CRC, too large)"},
    {kExitDfuLoadFailed, "recover: DFU load into the HackRF's RAM failed"},
    {kExitHackrfNotUp, "recover: the HackRF did not come up after the DFU load"},
};

// `flash --all` ends with the worst of its HackRFs' codes, in this order,
// worst first: a run that was interrupted, then a flash that failed part-way
// or reads back wrong, then a HackRF that could not be used, then the rest;
// a HackRF that holds its verified image but did not restart comes last.
// A code not listed ranks below the listed ones and above success.
inline constexpr int kExitCodesWorstFirst[] = {
    kExitInterrupted, kExitDeviceIo, kExitVerifyMismatch, kExitNoDevice,
    kExitImageRejected, kExitFetchFailed, kExitUsage, kExitNotRestarted,
};

inline int ExitCodeRank(int code) {
    if (code == kExitOk) return 0;
    int rank = static_cast<int>(std::size(kExitCodesWorstFirst));
    for (int code_listed : kExitCodesWorstFirst) {
        if (code == code_listed) return rank + 1;
        --rank;
    }
    return 1;
}

inline int WorstExitCode(int a, int b) { return ExitCodeRank(b) > ExitCodeRank(a) ? b : a; }

}  // namespace vantrel::cli
