#include "foundation/translations.h"
#include "services/feedback/http_client.h"
#include "services/updater/check.h"
#include "services/updater/limits.h"

namespace veloupdate {

CheckResult read_feed(const std::string& url) {
  CheckResult result;
  const velofeedback::HttpResult answer = velofeedback::http_get(url, limits::kFeedTimeoutMs);
  if (answer.failed) {
    result.error = answer.error.empty() ? veloui::tr("network error") : answer.error;
    return result;
  }
  if (answer.status != 200) {
    result.error = veloui::fill_format(veloui::tr("HTTP %d"), {std::to_string(answer.status)});
    return result;
  }
  if (answer.body.size() > limits::kMaxFeedBytes || !parse_appcast(answer.body, result.items)) {
    result.items.clear();
    result.error = veloui::tr("the update feed could not be read");
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace veloupdate
