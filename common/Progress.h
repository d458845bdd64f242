#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Phases of work that take long enough to be worth showing.
enum class ProgressPhase {
    Download,  // bytes of a transfer; total 0 while the length is unknown
    Backup,    // bytes read from the flash before erasing
    Compare,   // bytes of the flash compared with the image before erasing
    Erase,     // waiting for the chip erase to finish
    Write,     // bytes written to the flash
    Verify,    // bytes read back and compared
    Read,      // bytes read from the flash into a file
    DfuLoad,   // bytes loaded into the RAM of a HackRF held in DFU mode
    CardCompare,  // bytes of a card's files compared with the archive's
    CardWrite,    // bytes written onto a card from the archive
};

// The core reports progress through this; front ends draw it. A null
// observer means nobody is watching and costs nothing.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) = 0;
    // true asks the operation to stop at the next chance.
    virtual bool StopRequested() { return false; }
    // A download of `url` begins, and has ended with libcurl's result (0 is
    // success) and the HTTP status (0 when no response arrived). Its Download
    // reports come in between.
    virtual void OnTransferBegin(const std::string& url) { (void)url; }
    virtual void OnTransferEnd(int curl_code, long http_status) {
        (void)curl_code;
        (void)http_status;
    }
};

}  // namespace vantrel
