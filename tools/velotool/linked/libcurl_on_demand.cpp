// The libcurl calls of the HTTP client (velotool's feedback commands), answered by loading
// libcurl on first use: linked in at start, libcurl brought OpenSSL's shared libraries into every
// velotool run (which links OpenSSL from its static archives). Without libcurl every exchange
// fails as the transport would.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "tools/velotool/linked/on_demand.h"

namespace {

// Forwards libcurl calls to the library, looked up on first use and remembered in local statics.
// Most functions only pass their arguments on, but the two variadic ones must take their argument
// out and hand it over again. Without the library no handle is created, and calls that return a
// code give a non-zero one, so a caller stops at its first check.
constexpr char kLibcurlName[] = "libcurl.so.4";

template <typename Fn>
Fn libcurl_function(const char* name) { return velotool_linked::OnDemand<kLibcurlName>::function<Fn>(name); }

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  static const auto fn = libcurl_function<CURLcode (*)(long)>("curl_global_init");
  return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  static const auto fn = libcurl_function<CURL* (*)(void)>("curl_easy_init");
  return fn ? fn() : nullptr;
}

// The option's number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  // The pointer type keeps the ellipsis because calling a variadic function through a type without
  // one is undefined.
  static const auto fn = libcurl_function<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode result;
  // va_arg must name the type the caller passed. Numbers below 10,000 take a long, such as
  // CURLOPT_TIMEOUT (13); those from 30,000 to 39,999 take a curl_off_t, such as
  // CURLOPT_INFILESIZE_LARGE (30,115).
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = fn(curl, option, va_arg(ap, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = fn(curl, option, va_arg(ap, curl_off_t));
  } else {
    // The rest are pointers: strings and objects such as CURLOPT_URL (10,002), callbacks from
    // 20,000 and blobs from 40,000. POSIX platforms pass function and data pointers alike.
    result = fn(curl, option, va_arg(ap, void*));
  }
  va_end(ap);
  return result;
}

CURLcode curl_easy_perform(CURL* curl) {
  static const auto fn = libcurl_function<CURLcode (*)(CURL*)>("curl_easy_perform");
  return fn ? fn(curl) : CURLE_FAILED_INIT;
}

// Every information item is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  static const auto fn = libcurl_function<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  const CURLcode result = fn(curl, info, va_arg(ap, void*));
  va_end(ap);
  return result;
}

void curl_easy_cleanup(CURL* curl) {
  static const auto fn = libcurl_function<void (*)(CURL*)>("curl_easy_cleanup");
  if (fn) fn(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  static const auto fn = libcurl_function<const char* (*)(CURLcode)>("curl_easy_strerror");
  return fn ? fn(code) : "libcurl is not installed";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  static const auto fn = libcurl_function<curl_slist* (*)(curl_slist*, const char*)>("curl_slist_append");
  // Callers store the result as their new list head. The fallback hands back the old head, so null
  // stays null.
  return fn ? fn(list, text) : list;
}

void curl_slist_free_all(curl_slist* list) {
  static const auto fn = libcurl_function<void (*)(curl_slist*)>("curl_slist_free_all");
  if (fn) fn(list);
}

CURLU* curl_url(void) {
  static const auto fn = libcurl_function<CURLU* (*)(void)>("curl_url");
  return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  static const auto fn = libcurl_function<void (*)(CURLU*)>("curl_url_cleanup");
  if (fn) fn(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  static const auto fn = libcurl_function<CURLUcode (*)(CURLU*, CURLUPart, const char*, unsigned int)>("curl_url_set");
  // Any code but CURLUE_OK, which is 0, counts as failure.
  return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  static const auto fn = libcurl_function<CURLUcode (*)(CURLU*, CURLUPart, char**, unsigned int)>("curl_url_get");
  // In the fallback content is not written. On success the string is the caller's and is released
  // with curl_free.
  return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
  static const auto fn = libcurl_function<void (*)(void*)>("curl_free");
  if (fn) fn(p);
}

}  // extern "C"
