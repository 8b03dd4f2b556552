#include "services/feedback/build_info.h"

#include "feedback_build_values.h"

namespace velofeedback {

const char* app_identifier() { return VELO_FEEDBACK_APP_IDENTIFIER; }
const char* repository_address() { return VELO_FEEDBACK_REPOSITORY; }
const char* built_in_endpoint() { return VELO_FEEDBACK_BUILT_IN_BASE; }

}  // namespace velofeedback
