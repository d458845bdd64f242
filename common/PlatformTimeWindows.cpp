#include "PlatformTime.h"

namespace vantrel {

std::tm UtcCalendarTime(std::time_t seconds) {
    std::tm parts{};
    gmtime_s(&parts, &seconds);
    return parts;
}

}  // namespace vantrel
