/*
 * Turns the id inside a picture link into a call to the callback registered under it. Registering
 * stores the callback under a fresh id; resolving splits the link, looks the id up and calls what
 * it finds with the page or key and the scale. Page sources and renderers sit in two registries,
 * each with its own counter and mutex, so one number may name an entry in both. A malformed link,
 * a released id or an empty callback gives an empty result, not an error.
 */
#include "projection/registry.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace pdfp {
namespace {

constexpr std::string_view kPagePrefix = "pdfpage://";
constexpr std::string_view kObjectPrefix = "pdfobj://";

template <typename Fn>
class Registry {
 public:
  int32_t add(Fn fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t id = next_++;
    entries_.emplace(id, std::move(fn));
    return id;
  }
  // Removing an unknown id does nothing. A resolve that has already copied the callback may still
  // be running it after this returns, so whatever the callback refers to must outlive that call.
  void remove(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(id);
  }
  // A copy of the callback, so the caller runs it without the lock.
  Fn find(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? Fn{} : it->second;
  }

 private:
  std::mutex mutex_;
  int32_t next_ = 1;
  std::map<int32_t, Fn> entries_;
};

Registry<PagePictureSource>& sources() {
  // Never deleted, so the registry stays usable while other static objects are destroyed at exit.
  static Registry<PagePictureSource>* r = new Registry<PagePictureSource>();
  return *r;
}

// Both callbacks share one id, so a single release drops the pair.
struct RendererEntry {
  PageRenderer image;
  PageRecorder recording;
};

Registry<RendererEntry>& renderers() {
  static Registry<RendererEntry>* r = new Registry<RendererEntry>();
  return *r;
}

// A plain decimal reading: leading white space, an optional sign, digits up to the first other
// character (0 when there are none), narrowed to 32 bits.
int32_t plain_int(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) v = int64_t{INT32_MAX} + 1;  // saturate; such ids are never issued
  }
  v = negative ? -v : v;
  // A positive overflow reads as 0, but a negative one ends at INT32_MIN: 4294967297 gives 0 and
  // -4294967297 gives -2147483648.
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

// Splits "<prefix><id>/<rest>"; false without a "/" after the prefix.
bool split_link(std::string_view link, std::string_view prefix, int32_t* id, std::string_view* rest) {
  if (link.size() < prefix.size() || link.substr(0, prefix.size()) != prefix) return false;
  const std::string_view body = link.substr(prefix.size());
  const size_t slash = body.find('/');
  if (body.empty() || slash == std::string_view::npos) return false;
  *id = plain_int(body.substr(0, slash));
  *rest = body.substr(slash + 1);
  return true;
}

}  // namespace

int32_t register_page_picture_source(PagePictureSource fn) { return sources().add(std::move(fn)); }
int32_t register_page_renderer(PageRenderer fn, PageRecorder recorder) {
  return renderers().add(RendererEntry{std::move(fn), std::move(recorder)});
}
void release_page_picture_source(int32_t id) { sources().remove(id); }
void release_page_renderer(int32_t id) { renderers().remove(id); }

bool is_page_link(std::string_view link) {
  return link.size() >= kPagePrefix.size() && link.substr(0, kPagePrefix.size()) == kPagePrefix;
}

bool is_object_link(std::string_view link) {
  return link.size() >= kObjectPrefix.size() && link.substr(0, kObjectPrefix.size()) == kObjectPrefix;
}

gfx::ImagePtr resolve_page_link(std::string_view link, double scale) {
  int32_t id = 0;
  std::string_view rest;
  if (!split_link(link, kPagePrefix, &id, &rest)) return nullptr;
  // An empty or non-numeric page reads as 0 and still goes to the source; no range is checked
  // here.
  const int32_t page = plain_int(rest);
  PagePictureSource fn = sources().find(id);
  return fn ? fn(page, scale) : nullptr;
}

gfx::ImagePtr resolve_object_link(std::string_view link, double scale) {
  int32_t id = 0;
  std::string_view key;
  if (!split_link(link, kObjectPrefix, &id, &key) || key.empty()) return nullptr;
  const RendererEntry entry = renderers().find(id);
  return entry.image ? entry.image(std::string(key), scale) : nullptr;
}

ObjectRecording resolve_object_recording(std::string_view link, double scale) {
  int32_t id = 0;
  std::string_view key;
  if (!split_link(link, kObjectPrefix, &id, &key) || key.empty()) return {};
  const RendererEntry entry = renderers().find(id);
  // Empty both for an unknown id and for a renderer registered without a recorder.
  return entry.recording ? entry.recording(std::string(key), scale) : ObjectRecording{};
}

}  // namespace pdfp
