/*
 * Turns user feedback and crash texts into the JSON text of a report. make_report and
 * make_error_report fill a Report, and build_feedback_payload serialises either kind with the same
 * members and length caps. The environment helpers read the kernel's release, the locale variables
 * and, for feedback, the display facts from an installed callback. That callback is the one piece
 * of shared state; a mutex guards it, so it can be replaced while another thread builds a report.
 */
#include "services/feedback/payload.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/json.h"
#include "foundation/translations.h"
#include "services/feedback/build_info.h"
#include "services/feedback/helpers.h"

namespace velofeedback {

namespace {

std::mutex g_display_mutex;
std::function<DisplayFacts()> g_display_source;

// The leading run of decimal digits of `text` from `pos`, as a number; advances `pos`.
unsigned long leading_number(const char* text, std::size_t& pos) {
  unsigned long value = 0;
  bool any = false;
  // The value grows to 999999999 at most, which fits 32 bits; digits after that stay unread at
  // `pos`.
  while (text[pos] >= '0' && text[pos] <= '9' && value < 100000000) {
    value = value * 10 + unsigned(text[pos] - '0');
    ++pos;
    any = true;
  }
  return any ? value : 0;
}

const char* architecture_suffix(const char* machine) {
  if (std::strcmp(machine, "x86_64") == 0) return " x64";
  if (std::strcmp(machine, "aarch64") == 0 || std::strcmp(machine, "arm64") == 0) return " ARM64";
  if (machine[0] == 'i' && std::strcmp(machine + 2, "86") == 0) return " x86";
  return "";
}

velowin::JsonValue context_json(const ReportContext& c) {
  velowin::JsonValue o = velowin::JsonValue::object();
  json_put_nonempty(o, "source", c.source);
  json_put_nonempty(o, "appName", c.appName);
  json_put_nonempty(o, "category", c.category);
  json_put_nonempty(o, "repo", c.repo);
  json_put_nonempty(o, "build_type", c.build_type);
  json_put_nonempty(o, "channel", c.channel);
  json_put_nonempty(o, "version", c.version);
  json_put_nonempty(o, "engine", c.engine);
  json_put_nonempty(o, "locale", c.locale);
  json_put_nonempty(o, "keyboard", c.keyboard);
  json_put_nonempty(o, "screen", c.screen);
  return o;
}

void put(velowin::JsonValue& o, const char* key, const std::string& text) {
  velowin::json_set_member(o, key, velowin::JsonValue(text));
}

}  // namespace

void set_display_facts_source(std::function<DisplayFacts()> source) {
  std::lock_guard<std::mutex> lock(g_display_mutex);
  g_display_source = std::move(source);
}

std::string os_description() {
  struct utsname u {};
  unsigned long major = 0, minor = 0, patch = 0;
  const char* arch = "";
  if (::uname(&u) == 0) {
    std::size_t pos = 0;
    major = leading_number(u.release, pos);
    // Each part is read only when a dot follows the one before; otherwise it stays 0.
    // "6.1.0-13-amd64" gives 6, 1 and 0, and "6.8-rc1" gives 6, 8 and 0.
    if (u.release[pos] == '.') minor = leading_number(u.release, ++pos);
    if (u.release[pos] == '.') patch = leading_number(u.release, ++pos);
    arch = architecture_suffix(u.machine);
  }
  return "Linux " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + arch;
}

std::string app_version() { return kVersion; }

std::string locale_tag() {
  std::string name;
  for (const char* var : {"LC_ALL", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      name = v;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX" || name.size() > 84) return {};
  for (char& c : name) {
    // One character outside letters, digits, '_' and '-' drops the whole tag rather than just that
    // character, so a malformed variable gives no locale instead of a wrong one.
    if (c == '_') c = '-';
    else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return {};
  }
  return name;
}

std::string screen_text(int width, int height, int dpi) {
  if (width <= 0 || height <= 0) return {};
  if (dpi <= 0) dpi = 96;
  // Integer division rounds to the nearest whole scale, halves up: 120 dpi gives 168 / 96 = 1, and
  // 144 gives 192 / 96 = 2. Below 48 dpi the quotient is 0, hence the max.
  const int scale = std::max(1, (dpi + 48) / 96);
  return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(scale) + "x";
}

ReportContext collect_environment(const std::string& source) {
  ReportContext c;
  c.source = source;
  c.appName = kProductName;
  c.repo = repository_address();
  c.build_type = kBuildType;
  c.version = kVersion;
  c.engine = kEngineName;
  c.locale = locale_tag();
  std::function<DisplayFacts()> facts_source;
  {
    std::lock_guard<std::mutex> lock(g_display_mutex);
    // Copied under the lock and called after it is released, so a slow source holds up no other
    // thread here and one that calls set_display_facts_source cannot deadlock.
    facts_source = g_display_source;
  }
  if (facts_source) {
    const DisplayFacts facts = facts_source();
    c.keyboard = facts.keyboard;
    c.screen = screen_text(facts.screen_width, facts.screen_height, facts.dpi);
  }
  return c;
}

Report make_report(const std::string& message, const std::vector<Attachment>& attachments,
                   const std::string& source, const std::string& category) {
  Report r;
  r.type = "feedback";
  r.app = kProductName;
  r.version = kVersion;
  r.os = os_description();
  r.message = message.empty() && !attachments.empty() ? std::string(veloui::tr("(attachment only)")) : message;
  r.ts = now_ms();
  r.build_type = kBuildType;
  r.repo = repository_address();
  r.context = collect_environment(source);
  r.context.category = category;
  r.images = attachments;
  return r;
}

Report make_error_report(const std::string& message, const std::string& stack, const std::string& channel) {
  Report r;
  r.type = "error";
  r.app = kProductName;
  r.version = kVersion;
  r.os = os_description();
  // These two caps lie below the 20000 and 50000 of build_feedback_payload, so for error reports
  // they are the ones that take effect.
  r.message = utf8_prefix(message, 2000);
  r.stack = utf8_prefix(stack, 8000);
  r.ts = now_ms();
  r.build_type = kBuildType;
  r.repo = repository_address();
  // Filled by hand instead of through collect_environment, which would add the locale, keyboard
  // and screen.
  r.context.appName = kProductName;
  r.context.repo = r.repo;
  r.context.build_type = kBuildType;
  r.context.channel = channel;
  r.context.version = kVersion;
  r.context.engine = kEngineName;
  return r;
}

std::string build_feedback_payload(const Report& r) {
  velowin::JsonValue o = velowin::JsonValue::object();
  put(o, "type", r.type);
  put(o, "app", utf8_prefix(r.app, 200));
  put(o, "bundle", app_identifier());
  put(o, "version", utf8_prefix(r.version, 100));
  put(o, "os", utf8_prefix(r.os, 200));
  put(o, "message", utf8_prefix(r.message, 20000));
  // The time travels as a double, which holds whole milliseconds exactly up to 2^53.
  velowin::json_set_member(o, "ts", velowin::JsonValue(double(r.ts)));
  put(o, "build_type", r.build_type);
  put(o, "repo", r.repo);
  velowin::json_set_member(o, "context", context_json(r.context));
  if (!r.images.empty()) {
    velowin::JsonValue images = velowin::JsonValue::array();
    images.items.reserve(r.images.size());
    for (const Attachment& a : r.images) {
      velowin::JsonValue item = velowin::JsonValue::object();
      put(item, "name", a.name);
      put(item, "mime", a.mime);
      // Base64 makes four characters of each three bytes, so 3 MB of attachments add 4 MB to the
      // text.
      put(item, "dataB64", velowin::base64_encode(a.data));
      images.items.push_back(std::move(item));
    }
    velowin::json_set_member(o, "images", std::move(images));
  }
  if (!r.stack.empty()) put(o, "stack", utf8_prefix(r.stack, 50000));
  return velowin::json_dump(o);
}

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
  // would split a character, so it moves back to the lead byte. "aé" is 61 C3 A9: with max_bytes 2
  // the cut goes from A9 to C3 and leaves "a".
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace velofeedback
