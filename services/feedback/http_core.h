// The exchange behind the HTTP client, shared with the usage ping's request of its own.
#pragma once

#include <atomic>
#include <string>

#include "services/feedback/http_client.h"

namespace velofeedback::detail {

struct ExchangeSpec {
  std::string url;
  std::string method;
  const std::string* body = nullptr;
  const HeaderList* headers = nullptr;
  int timeout_ms = 0;
  const BodySink* sink = nullptr;
  // Updated with the response's Content-Length as soon as its headers arrive (0 when none).
  std::uint64_t* announced_length = nullptr;
  std::string user_agent;
  // The error of an address the client will not use.
  const char* misconfigured = "the endpoint is misconfigured";
  // VELO_FEEDBACK_OFF=1 refuses the exchange.
  bool honour_switch = true;
  // When set and true, the exchange is given up (it fails as "the request was cancelled").
  const std::atomic<bool>* abort = nullptr;
};

// A spec with the common fields; the caller keeps body, headers and sink alive.
ExchangeSpec exchange_spec(const std::string& url, const std::string& method, const std::string& body,
                           const HeaderList& headers, int timeout_ms, const BodySink& sink, std::string user_agent);

HttpResult perform_exchange(const ExchangeSpec& spec, std::uint64_t* content_length_out, bool* stopped_out);

}  // namespace velofeedback::detail
