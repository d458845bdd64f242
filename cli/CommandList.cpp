#include <iomanip>
#include <string>

#include "Commands.h"
#include "ExitCodes.h"
#include "FileDigest.h"
#include "FirmwareCatalogue.h"
#include "Messages.h"
#include "Text.h"
#include "WorkingDirectory.h"

namespace vantrel::cli {

// The catalogue rows and the state of each row's file in the working directory.
int RunList(const CommandContext& context) {
    std::ostream& out = context.streams.out;
    out << std::left;
    for (int index = 0; index < FirmwareCatalogue::kRowCount; ++index) {
        if (context.Stopped()) {
            Error(context.streams.err) << "interrupted.\n";
            return kExitInterrupted;
        }
        const FirmwareEntry& entry = FirmwareCatalogue::Entry(index);
        const std::string file = entry.image_file + 1;  // without the leading slash
        std::string state = "missing";
        if (const auto path = WorkingPath(entry.image_file)) {
            std::string digest;
            if (ComputeFileMd5(*path, digest) == 0) state = "present, MD5 " + digest;
        }
        out << index << "  " << std::setw(22) << ToUtf8(entry.label) << "  " << std::setw(26)
            << ToUtf8(FirmwareCatalogue::SiteName(index, context.servers)) << "  "
            << std::setw(27) << file << "  " << state << "\n";
    }
    return kExitOk;
}

}  // namespace vantrel::cli
