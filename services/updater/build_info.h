// What this build is and where its updates come from.
#pragma once

#include "services/feedback/build_info.h"

namespace veloupdate {

// The running program's display version, build number and architecture, as the feed's items are
// compared with them.
inline constexpr const char* kDisplayVersion = velofeedback::kVersion;
inline constexpr const char* kBuildNumber = velofeedback::kBuildNumber;
inline constexpr const char* kArchitecture = "x64";
// The os an item must name (when any item of the feed names one) to be offered here.
inline constexpr const char* kFeedOs = "linux";

// The feed address and the public key the build was configured with (empty when none).
const char* built_in_feed_url();
const char* built_in_public_key();
// Whether this build may take its key from VELO_UPDATE_PUBLIC_KEY (a test build only).
bool key_from_environment_allowed();

}  // namespace veloupdate
