#pragma once

// Flashing a local image file: the check that keeps what cannot be firmware
// off the device, then the general writer.

#include <string>

#include "FlashWriter.h"
#include "ImageCheck.h"

namespace vantrel {

struct WriteRequest {
    std::string path;     // the image file
    // Write what the image check refuses (never more than the flash holds),
    // the board's refusal too: the report's `overridden` names it.
    bool force = false;
    // Erase and write even when the flash already holds the image (see
    // FlashReport::already_installed).
    bool rewrite = false;
    // Serial, backup, read-back, progress, stop flag and console; the board
    // check, the comparison and the blank pages are decided here.
    FlashOptions flash;
};

enum class WriteStage {
    Unreadable,  // the file cannot be opened or read, or is no regular file (check.verdict
                 // NotRegularFile, check.kind): nothing touched
    TooLarge,    // larger than the flash, even with force: nothing touched
    Refused,     // the image check refused it (see check): nothing erased
    Ready,       // CheckFileForWrite only: FlashFile would go on to the device
    Flashed,     // the writer ran: see flash_result and report
};

struct WriteOutcome {
    WriteStage stage = WriteStage::Unreadable;
    // Of the bytes flashed; with Refused after the board was read, the
    // writer's verdict, and report.board the board that refused it.
    ImageCheckResult check;
    int flash_result = 0;    // the writer's result, with Flashed
    FlashReport report;      // with Flashed

    bool Succeeded() const { return stage == WriteStage::Flashed && flash_result == 0; }
};

// The file alone, without touching USB: what FlashFile would refuse before
// the device, or Ready.
WriteOutcome CheckFileForWrite(const std::string& path, bool force);

// Reads the file once, checks it unless forced and flashes those same
// bytes. The image is checked against the board in the writer's own
// session, before the erase: its platforms, the information block the
// HackRF One r9 and the HackRF Pro need, and its checksum.
WriteOutcome FlashFile(const WriteRequest& request);

}  // namespace vantrel
