#include "ReadWorkflow.h"

#include <libhackrf/hackrf.h>

namespace vantrel {

ReadOutcome SaveFlash(const ReadRequest& request) {
    ReadOutcome outcome;
    outcome.result = ReadFlashToFile(request.path, request.serial, request.progress, request.cancel,
                                     request.overwrite);
    switch (outcome.result) {
        case HACKRF_SUCCESS:
        case FLASH_ERROR_CANCELLED:
        case FLASH_ERROR_BACKUP_FAILED:
        case FLASH_ERROR_FILE_EXISTS:
            break;
        default:
            outcome.access = DiagnoseAccess(request.serial);
            break;
    }
    return outcome;
}

}  // namespace vantrel
