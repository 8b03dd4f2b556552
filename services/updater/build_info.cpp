#include "services/updater/build_info.h"

#include "update_build_values.h"

namespace veloupdate {

const char* built_in_feed_url() { return VELO_UPDATE_BUILT_IN_FEED; }
const char* built_in_public_key() { return VELO_UPDATE_BUILT_IN_KEY; }
bool key_from_environment_allowed() { return VELO_UPDATE_KEY_FROM_ENVIRONMENT; }

}  // namespace veloupdate
