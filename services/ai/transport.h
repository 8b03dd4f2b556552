// The two HTTP entry points every AI call goes through: one exchange over the feedback
// service's client (https with certificate checks, or http to loopback only), and up to three
// of them with the retry policy's waits between.
#pragma once

#include <atomic>
#include <functional>

#include "services/ai/requests.h"

namespace veloui {

// `abort`, when given and set, gives the exchange up at once (it fails).
AIHttpResult ai_http_send(const veloai::Request& request, const std::atomic<bool>* abort = nullptr);

// Up to three attempts; a failed exchange or a retryable status is tried again after
// veloai::retry_delay_ms. `wait` takes the delay (the calling thread sleeps when it is empty).
// With `abort` set the waits end early and no further attempt is made.
AIHttpResult ai_http_send_with_retry(const veloai::Request& request,
                                     const std::function<void(long long)>& wait = {},
                                     const std::atomic<bool>* abort = nullptr);

}  // namespace veloui
