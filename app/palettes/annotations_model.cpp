// The annotations palette's model: the palette object, its list read from the host's JSON, the
// reload by model generation, the item texts and the note colours.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "host/document_host.h"
#include "app/palettes/annotations_palette.h"
#include "app/palettes/edit_format.h"
#include "app/palettes/palettes_ini.h"
#include "app/palettes/kit.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

bool ann_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string ann_trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && ann_space(s[a])) ++a;
  while (b > a && ann_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

double ann_number(const velowin::JsonValue& v, const char* key) {
  const velowin::JsonValue* m = json_get(v, key);
  return m && m->is_number() && std::isfinite(m->number) ? m->number : 0.0;
}

// Truncated toward zero, within the type's range.
template <typename T>
T ann_integer(const velowin::JsonValue& v, const char* key) {
  const double d = std::trunc(ann_number(v, key));
  const double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
  return d <= lo ? std::numeric_limits<T>::min() : d >= hi ? std::numeric_limits<T>::max() : T(d);
}

constexpr NoteColor kNoteColors[kNoteColorCount] = {
    {"Yellow", 1.0, 0.9, 0.2}, {"Blue", 0.3, 0.55, 1.0},  {"Green", 0.3, 0.8, 0.4},  {"Pink", 1.0, 0.45, 0.7},
    {"Purple", 0.6, 0.4, 0.9}, {"Orange", 1.0, 0.6, 0.2}, {"Red", 0.95, 0.3, 0.25}, {"Gray", 0.6, 0.6, 0.62},
};

}  // namespace

// -- JSON helpers

const velowin::JsonValue* json_get(const velowin::JsonValue& value, const std::string& key) {
  return value.is_object() ? velowin::json_find_member(value, key) : nullptr;
}

std::string json_get_string(const velowin::JsonValue& value, const std::string& key) {
  const velowin::JsonValue* m = json_get(value, key);
  return m && m->is_string() ? m->text : std::string();
}

// -- Note colours

const NoteColor* note_color_table() { return kNoteColors; }

std::string color_hex(double r, double g, double b) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (double v : {r, g, b}) {
    const double c = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    const long long byte = std::clamp(round_half_away(c * 255.0), 0LL, 255LL);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string read_new_note_color() {
  std::string value = ini_read_string(palettes_ini_path(), "annotations", "notecolor", "");
  // The value as the store kept it for the menus: at most 31 characters.
  std::size_t at = 0;
  for (int chars = 0; at < value.size() && chars < 31; ++chars) {
    char32_t cp = 0;
    at += velo::utf8_decode_at(value, at, cp);
  }
  value.resize(at);
  return value;
}

void write_new_note_color(const std::string& hex) {
  if (hex.empty())
    ini_delete_key(palettes_ini_path(), "annotations", "notecolor");
  else
    ini_write_string(palettes_ini_path(), "annotations", "notecolor", hex);
}

// -- The palette object

AnnotationsPalette::AnnotationsPalette()
    : Palette("annotations", "Annotations", 250, 320), self_(std::make_shared<AnnotationsPalette*>(this)) {
  resize_height = true;
  min_height = 161;
}

AnnotationsPalette::~AnnotationsPalette() = default;

AnnotationsPalette& annotations_palette() {
  // Never destroyed: palettes live until the process ends.
  static AnnotationsPalette* palette = new AnnotationsPalette;
  return *palette;
}

// -- Item texts

std::string AnnotationsPalette::Item::kind_label() const {
  if (cls == "note") return tr("Note");
  if (cls == "sound") return tr("Sound");
  if (cls == "stamp") return tr("Stamp");
  if (cls == "markup") {
    if (subtype == "/Square") return tr("Rectangle");
    if (subtype == "/Circle") return tr("Ellipse");
    if (subtype == "/Line") return tr("Line");
    if (subtype == "/Ink") return tr("Freehand");
    return tr("Drawing");
  }
  if (cls == "textMarkup") {
    if (subtype == "/Highlight") return tr("Highlight");
    if (subtype == "/StrikeOut") return tr("Strikeout");
    if (subtype == "/Underline") return tr("Underline");
    return tr("Text Markup");
  }
  if (cls == "textBox") return tr("Text Box");
  return tr("Annotation");
}

std::string AnnotationsPalette::Item::preview_text() const {
  std::string t = ann_trim(contents);
  return t.empty() ? author : t;
}

// -- Parsing and lookups

bool AnnotationsPalette::parse_annotations(const std::string& json, std::vector<PageGroup>& out) {
  out.clear();
  velowin::JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_array()) return false;
  std::vector<Item> items;
  for (const velowin::JsonValue& e : root.items) {
    if (!e.is_object()) continue;
    Item it;
    it.object = ann_integer<std::int64_t>(e, "objNum");
    it.page = ann_integer<std::int32_t>(e, "pageIndex");
    it.cls = json_get_string(e, "cls");
    it.subtype = json_get_string(e, "subtype");
    it.author = json_get_string(e, "author");
    it.contents = json_get_string(e, "contents");
    if (const velowin::JsonValue* m = json_get(e, "minted"); m && m->is_bool()) it.minted = m->boolean;
    // A host that does not tell the two apart: what this session added is what no save wrote.
    const velowin::JsonValue* u = json_get(e, "unsaved");
    it.unsaved = u && u->is_bool() ? u->boolean : it.minted;
    if (const velowin::JsonValue* r = json_get(e, "rect"); r && r->is_object()) {
      it.x = ann_number(*r, "x");
      it.y = ann_number(*r, "y");
      it.w = ann_number(*r, "w");
      it.h = ann_number(*r, "h");
    }
    items.push_back(std::move(it));
  }
  // By page, each page's items in their order in the array.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.page < b.page; });
  for (Item& it : items) {
    if (out.empty() || out.back().page != it.page) {
      PageGroup g;
      g.page = it.page;
      out.push_back(std::move(g));
    }
    out.back().items.push_back(std::move(it));
  }
  return true;
}

const AnnotationsPalette::Item* AnnotationsPalette::find_item(std::int64_t object) const {
  if (object == 0) return nullptr;
  for (const PageGroup& g : groups)
    for (const Item& it : g.items)
      if (it.object == object) return &it;
  return nullptr;
}

const AnnotationsPalette::Item* AnnotationsPalette::selected_note() const {
  if (!document_open) return nullptr;
  const Item* it = find_item(selected_object);
  return it && it->cls == "note" ? it : nullptr;
}

bool AnnotationsPalette::selected_is_session_note() const {
  const Item* it = selected_note();
  return it && it->minted;
}

bool AnnotationsPalette::can_delete_selected() const { return document_open && find_item(selected_object); }

std::size_t AnnotationsPalette::item_count() const {
  std::size_t n = 0;
  for (const PageGroup& g : groups) n += g.items.size();
  return n;
}

std::string AnnotationsPalette::count_line() const {
  if (!document_open || groups.empty()) return tr("No annotations.");
  const std::size_t items = item_count(), pages = groups.size();
  // Each count takes its language's own plural form: an "s" added to the English word read
  // "Anmerkungs" and "Seites" in German.
  return fill_format(tr("%s on %s."), {tr_count("%d annotation", "%d annotations", static_cast<long long>(items)),
                                       tr_count("%d page", "%d pages", static_cast<long long>(pages))});
}

// -- Reload

void AnnotationsPalette::end_note_edit() {
  editing_object = 0;
  if (note_field.editing) note_field.end_edit();
}

void AnnotationsPalette::reload(bool force) {
  DocumentHost* host = document_host();
  if (!host->has_document()) {
    document_open = false;
    preparer_.stop();
    groups.clear();
    ++list_version_;
    rows.clear();
    selected_object = 0;
    end_note_edit();
    loaded_once = false;
    loaded_generation = 0;
    loaded_host = 0;
    reading = false;
    requested_generation = 0;
    requested_host = 0;
    invalidate();
    return;
  }
  document_open = true;
  const std::uint64_t g = std::uint64_t(host->model_generation()), h = host->host_serial();
  if (!force && ((loaded_once && g == loaded_generation && h == loaded_host) ||
                 (reading && g == requested_generation && h == requested_host)))
    return;
  if (loaded_once && h != loaded_host) {
    // Another window's document: nothing chosen, edited or scrolled in the last one carries over,
    // and its list is not shown over this one while this one is read.
    groups.clear();
    rows.clear();
    selected_object = 0;
    end_note_edit();
    scroll = 0;
    loaded_once = false;
  }
  // A list still being prepared from an older read is not shown over the answer asked for now.
  preparer_.stop();
  reading = true;
  requested_generation = g;
  requested_host = h;
  std::weak_ptr<AnnotationsPalette*> alive = self_;
  const bool accepted = host->annotations_json_async([alive, h](const std::string& json, std::uint64_t generation) {
    if (auto p = alive.lock(); p && *p) (*p)->on_read(json, generation, h);
  });
  // A host that cannot read it on a worker leaves the list as it was: the whole report is never
  // made on the window's thread, and the next reload asks again.
  if (!accepted) reading = false;
  invalidate();
}

void AnnotationsPalette::on_read(const std::string& json, std::uint64_t generation, std::uint64_t host) {
  if (!reading || generation != requested_generation || host != requested_host) return;
  reading = false;
  loaded_generation = generation;
  loaded_host = host;
  loaded_once = true;
  apply_json(json);
}

// A list this long is parsed and measured on a worker: at twenty thousand notes either takes
// longer than a frame.
constexpr std::size_t kPreparedAside = 64 * 1024;

void AnnotationsPalette::apply_json(const std::string& json) {
  if (json.size() >= kPreparedAside) {
    prepare_off_thread(json);
    return;
  }
  preparer_.stop();
  std::vector<PageGroup> read;
  parse_annotations(json, read);
  apply_groups(std::move(read));
}

void AnnotationsPalette::apply_groups(std::vector<PageGroup> read) {
  groups = std::move(read);
  ++list_version_;
  measured_here_ = 0;
  if (!find_item(selected_object)) selected_object = 0;
  if (editing_object != 0 && !find_item(editing_object)) end_note_edit();
  ensure_layout();
  layout();
  invalidate();
}

void AnnotationsPalette::prepare_off_thread(const std::string& json) {
  const double w = width, s = dpi_scale();
  // The list shown meanwhile stays; what lands is taken only while no later read or reload came.
  reading = true;
  preparer_.start(
      [json, w, s](const std::atomic<bool>& stop) {
        std::vector<PageGroup> read;
        parse_annotations(json, read);
        bool stopped = stop.load();
        for (PageGroup& g : read) {
          if (stopped) break;
          for (Item& it : g.items) {
            if ((stopped = stop.load())) break;
            it.lines = preview_lines(it, w, s);
          }
        }
        return read;
      },
      [this, w, s](std::vector<PageGroup> read) {
        reading = false;
        measured_width_ = w;
        measured_scale_ = s;
        apply_groups(std::move(read));
      });
}

}  // namespace veloui
