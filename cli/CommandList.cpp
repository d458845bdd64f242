#include <cstring>
#include <iomanip>
#include <string>

#include "Commands.h"
#include "ExitCodes.h"
#include "Messages.h"
#include "Text.h"

namespace vantrel::cli {

// The catalogue rows and the state of each row's file in the working directory.
int RunList(const CommandContext& context) {
    const RowList list = ListRows(context.servers, context.stop);
    std::ostream& out = context.streams.out;
    out << std::left;
    for (const RowState& row : list.rows) {
        std::string state = row.present ? "present, MD5 " + row.md5 : "missing";
        if (row.kind != FileKind::Regular)
            state = std::string("not a regular file (") + FileKindName(row.kind) + ")";
        else if (row.error_number != 0)
            state = std::string("unreadable: ") + std::strerror(row.error_number);
        out << row.index << "  " << std::setw(22) << ToUtf8(row.label) << "  " << std::setw(26)
            << ToUtf8(row.site) << "  " << std::setw(27) << row.file << "  " << state << "\n";
    }
    if (list.cancelled) {
        Error(context.streams.err) << "interrupted.\n";
        return kExitInterrupted;
    }
    return kExitOk;
}

}  // namespace vantrel::cli
