#include "ServerSettings.h"

#include <vantrel/ServerSettings.generated.h>

namespace vantrel {

const ServerSettings& CompiledServerSettings() {
    static const ServerSettings settings{
        VANTREL_MAKER_SERVER_BASE, VANTREL_RELEASE_SERVER_BASE, VANTREL_MAKER_SITE_NAME,
        VANTREL_RELEASE_SITE_NAME, VANTREL_RELEASE_IMAGE_MD5,
    };
    return settings;
}

}  // namespace vantrel
