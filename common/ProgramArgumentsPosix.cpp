#include "ProgramArguments.h"

namespace vantrel {

char** Utf8Arguments(int, char** argv) { return argv; }

}  // namespace vantrel
