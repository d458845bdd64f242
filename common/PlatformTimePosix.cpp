#include "PlatformTime.h"

namespace vantrel {

std::tm UtcCalendarTime(std::time_t seconds) {
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

}  // namespace vantrel
