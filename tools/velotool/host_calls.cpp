// The helpers every family of velotool host calls shares.
#include "tools/velotool/host_calls.h"

#include <cmath>

#include "platform/gfx/image.h"
#include "platform/gfx/surface.h"
#include "tools/velotool/command.h"

namespace velotool::host {

// Reads script arguments for the host calls and stores their results. Each reader looks up a
// member by key, checks its type and throws BadArgument with a message naming the key, so a call
// can use the value without further type checks. Pages count from 1 in scripts and from 0 in the
// host, and the page helpers convert in both directions. The rest writes byte and image results to
// files and keeps the shared list of slot tables.
const JsonValue* member(const JsonValue& step, const char* key) { return velowin::json_find_member(step, key); }

std::string text_arg(const JsonValue& step, const char* key) {
  const JsonValue* v = member(step, key);
  if (!v || !v->is_string()) throw BadArgument{std::string("\"") + key + "\" must be a string"};
  return v->text;
}

double number_arg(const JsonValue& step, const char* key, std::optional<double> fallback) {
  const JsonValue* v = member(step, key);
  // The fallback covers only an absent member. One that is present with the wrong type still
  // throws, so a mistyped value is not silently replaced.
  if (!v && fallback) return *fallback;
  if (!v || !v->is_number() || !std::isfinite(v->number)) {
    throw BadArgument{std::string("\"") + key + "\" must be a number"};
  }
  return v->number;
}

int int_arg(const JsonValue& step, const char* key, std::optional<int> fallback) {
  const JsonValue* v = member(step, key);
  if (!v && fallback) return *fallback;
  // Called without a fallback, so an absent key or a text fails here with "must be a number",
  // while 2.5 passes and fails below with "must be a whole number".
  const double n = number_arg(step, key);
  // The range is tested before the cast, because converting a double outside the range of int is
  // undefined.
  if (n != std::floor(n) || n < -2147483648.0 || n > 2147483647.0) {
    throw BadArgument{std::string("\"") + key + "\" must be a whole number"};
  }
  return int(n);
}

bool bool_arg(const JsonValue& step, const char* key, bool fallback) {
  const JsonValue* v = member(step, key);
  if (!v) return fallback;
  if (!v->is_bool()) throw BadArgument{std::string("\"") + key + "\" must be true or false"};
  return v->boolean;
}

// A page from 1 in the script, from 0 for the host.
int page_arg(const JsonValue& step, const char* key) { return int_arg(step, key) - 1; }

std::vector<int> pages_arg(const JsonValue& step, const char* key) {
  const JsonValue* v = member(step, key);
  if (!v || !v->is_array()) throw BadArgument{std::string("\"") + key + "\" must be a list of page numbers"};
  std::vector<int> pages;
  for (const JsonValue& item : v->items) {
    // The lower bound is one above the smallest int, so that subtracting 1 below cannot overflow.
    // NaN fails the floor comparison and infinity fails the bounds.
    if (!item.is_number() || item.number != std::floor(item.number) || item.number < -2147483647.0 ||
        item.number > 2147483647.0) {
      throw BadArgument{std::string("\"") + key + "\" must be a list of page numbers"};
    }
    // Order and duplicates are kept: 3, 1, 3 becomes 2, 0, 2. A 0 becomes -1, as the document's
    // page count is not known here.
    pages.push_back(int(item.number) - 1);
  }
  return pages;
}


std::string read_bytes_arg(const JsonValue& step, const char* key) {
  const std::string path = text_arg(step, key);
  std::string bytes;
  if (!veloui::read_whole_file(path, &bytes)) throw BadArgument{"cannot read " + path};
  return bytes;
}


// Writes a bytes result where the step asks ("out" or "out_<field>") and answers its size.
JsonValue bytes_result(const JsonValue& step, const std::string& key, const std::string& bytes) {
  // The file is optional; the size is answered with or without it.
  if (const JsonValue* target = member(step, key.c_str())) {
    if (!target->is_string()) throw BadArgument{"\"" + key + "\" must be a path"};
    if (!write_file(target->text, bytes)) throw BadArgument{"cannot write " + target->text};
  }
  return JsonValue(std::int64_t(bytes.size()));
}

void set(const std::shared_ptr<StepRecord>& rec, const char* key, JsonValue value) {
  velowin::json_set_member(rec->out, key, std::move(value));
}


const JsonValue& record_arg(const JsonValue& step, const char* key) {
  const JsonValue* v = member(step, key);
  if (!v || !v->is_object()) throw BadArgument{std::string("\"") + key + "\" must be an object"};
  // The reference points into the step, so it must not outlive it.
  return *v;
}

Host::Margins margins_arg(const JsonValue& step) {
  const JsonValue& v = record_arg(step, "margins");
  // A side left out counts as 0, but the "margins" object itself is required. The order top, left,
  // bottom, right has to match the fields of Host::Margins.
  return Host::Margins{number_arg(v, "top", 0.0), number_arg(v, "left", 0.0), number_arg(v, "bottom", 0.0),
                       number_arg(v, "right", 0.0)};
}

JsonValue page_numbers_json(const std::vector<int>& pages) {
  JsonValue list = JsonValue::array();
  // Widened before adding 1, so the largest int does not overflow.
  for (int p : pages) list.items.push_back(JsonValue(std::int64_t(p) + 1));
  return list;
}

JsonValue point_json(double x, double y, const char* xs, const char* ys) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, xs, x);
  velowin::json_set_member(o, ys, y);
  return o;
}

SlotFn image_slot(std::function<gfx::ImagePtr(Host&, const JsonValue&)> f) {
  // The wrapped function is captured by copy, because the returned slot runs after image_slot has
  // ended.
  return [f](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
    const gfx::ImagePtr image = f(*s.host, st);
    set(rec, "ok", image != nullptr);
    // No image is an answer, not an error: "ok" is false, "result" is null and no file is written.
    if (!image) {
      set(rec, "result", JsonValue());
      return;
    }
    if (const JsonValue* target = member(st, "out")) {
      if (!target->is_string()) throw BadArgument{"\"out\" must be a path"};
      std::vector<std::uint8_t> px = image->read_rgba();
      // Multiplies the colours by alpha and swaps red and blue in place; alpha stays as it is.
      // Adding 127 before dividing by 255 rounds to the nearest value. The pixel 200, 100, 50, 128
      // becomes 25, 50, 100, 128.
      for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        // Red is saved first because its byte is overwritten with blue before red is needed.
        const std::uint8_t r = px[i];
        px[i] = std::uint8_t((px[i + 2] * a + 127) / 255);
        px[i + 1] = std::uint8_t((px[i + 1] * a + 127) / 255);
        px[i + 2] = std::uint8_t((r * a + 127) / 255);
      }
      std::string png;
      // The file is written only if encoding succeeded; either failure gives the same message.
      if (!gfx::encode_png(px.data(), image->width(), image->height(), image->width() * 4, &png) ||
          !write_file(target->text, png)) {
        throw BadArgument{"cannot write " + target->text};
      }
    }
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "width", image->width());
    velowin::json_set_member(o, "height", image->height());
    set(rec, "result", std::move(o));
  };
}

std::vector<const SlotTable* (*)()>& slot_families() {
  // Built on first use, so static initialisers in other files can add to it whatever order they
  // run in.
  static std::vector<const SlotTable* (*)()> families;
  return families;
}

}  // namespace velotool::host
