#include "services/ai/transport.h"

#include <chrono>
#include <thread>

#include "foundation/small_text.h"
#include "services/ai/replies.h"
#include "services/feedback/http_client.h"

namespace veloui {

AIHttpResult ai_http_send(const veloai::Request& request, const std::atomic<bool>* abort) {
  velofeedback::HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    // The client sends the JSON content type itself with every body.
    if (!request.body.empty() && velo::to_lower(name) == "content-type" && value == "application/json") continue;
    headers.emplace_back(name, value);
  }
  const velofeedback::HttpResult r =
      velofeedback::http_exchange(request.url, request.method.empty() ? "GET" : request.method, request.body, headers,
                                  request.timeout_ms, {}, nullptr, nullptr, abort);
  AIHttpResult out;
  out.failed = r.failed;
  out.error = r.error;
  if (!r.failed) {
    out.status = r.status;
    out.body = r.body;
    out.retry_after = r.retry_after;
  }
  return out;
}

AIHttpResult ai_http_send_with_retry(const veloai::Request& request, const std::function<void(long long)>& wait,
                                     const std::atomic<bool>* abort) {
  AIHttpResult result;
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = ai_http_send(request, abort);
    if ((!result.failed && !veloai::is_retryable_status(result.status)) || attempt == 2) return result;
    if (abort && abort->load()) return result;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double jitter = double(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000) / 1000.0;
    const long long delay = veloai::retry_delay_ms(attempt, result.retry_after, jitter);
    if (wait) {
      wait(delay);
    } else {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
      while (std::chrono::steady_clock::now() < until) {
        if (abort && abort->load()) return result;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
      }
    }
    if (abort && abort->load()) return result;
  }
  return result;
}

}  // namespace veloui
