// The text box editor's model: opening and closing the in-place editor over a free-text
// annotation, the font named by the box (only an installed face of that family, else the
// fallbacks), the wrapped line layout and the geometry queries built on it.
#include <cmath>
#include <cstdio>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/utf.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/platform_font_mgr.h"

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multibyte UTF-8 characters stay
// intact.
std::string lower_text(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A case-sensitive substring search, so callers pass the text through lower_text first.
bool mentions(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (s.find(w) != std::string::npos) return true;
  return false;
}

// Zero or a negative size stands for "not set" and becomes 12; layout, caret and commit all go
// through this, so they agree.
double box_font_size(double size) { return size > 0 ? size : 12; }

// Measures a range of UTF-16 units. A start outside the text or an empty count gives 0, and a
// count past the end is cut: start 3, count 10 in five units measures two.
double text_width(const gfx::TypefacePtr& face, double size, const std::u16string& text, std::int64_t start,
                  std::int64_t count) {
  if (count <= 0 || start < 0 || size_t(start) >= text.size()) return 0;
  const size_t n = std::min(size_t(count), text.size() - size_t(start));
  return veloui::measure_text(face, size, veloui::utf16_to_utf8_replacing(text.substr(size_t(start), n)));
}

}  // namespace

// The installed face of a family name (the same family and style as fontconfig's lookup of it).
gfx::TypefacePtr installed_typeface(const std::string& family) {
  if (family.empty()) return nullptr;
  const auto face = pdft::resolve_face(family);
  auto mgr = veloui::platform_font_manager();
  if (!face || !mgr) return nullptr;
  // Looks for the resolved face by its style name, ignoring ASCII case. If a matching entry can't
  // be turned into a typeface, the search goes on with the next.
  if (pdft::StyleSetPtr set = mgr->match_family(face->family)) {
    const std::string want = lower_text(face->style);
    for (int i = 0; i < set->count(); ++i) {
      pdft::FontStyle style;
      std::string name;
      if (set->get_style(i, &style, &name) && lower_text(name) == want)
        if (gfx::TypefacePtr t = set->create_typeface(i)) return t;
    }
  }
  // No entry had that style name, so ask by weight and slant from the face's bold and italic
  // flags.
  pdft::FontStyle style;
  style.weight = face->bold ? 700 : 400;
  style.slant = face->italic ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
  return mgr->match_family_style(face->family, style);
}

// Reports entering and leaving text input in pairs: the announced flag swallows a repeated call
// with the same value. The id is built from the page, as in "pdf-textbox-3", so the page must not
// change between the two reports.
void PdfCanvasController::announce_text_box_input(bool on) {
  if (text_box.announced == on) return;
  text_box.announced = on;
  char id[48];
  std::snprintf(id, sizeof id, "pdf-textbox-%lld", static_cast<long long>(text_box.page));
  if (on) {
    if (hooks.edit_focus_entered) hooks.edit_focus_entered(id, 0);
  } else if (hooks.edit_focus_left) {
    hooks.edit_focus_left(id);
  }
}

// Starts an editing session with the caret at the end and no leftover selection or drag. Font,
// size and colours aren't set here; callers that bring a style store it first.
void PdfCanvasController::begin_text_box_edit(const velo::Rect& box, const std::string& text, std::int64_t object,
                                              std::int64_t page) {
  text_box.editing = true;
  text_box.box = box;
  text_box.object = object;
  text_box.page = page;
  text_box.text = velo::utf8_decode_to_utf16(text);
  // Counted in UTF-16 units after decoding, like the caret and anchor positions used by the key
  // and pointer handling.
  text_box.caret = std::int64_t(text_box.text.size());
  text_box.anchor = -1;
  text_box.dragging = false;
  text_box.press_pending = false;
  text_box.granularity = 0;
  text_box.unit_start = text_box.unit_end = -1;
  // Comes after the page is stored, because the announced id contains it.
  announce_text_box_input(true);
  notify_changed();
}

// Object 0 and page -1 mark a box that has no annotation yet; finish_text_box goes back to the
// same values.
void PdfCanvasController::begin_new_text_box(const CanvasRect& box) {
  begin_text_box_edit(velo::Rect{box.x, box.y, box.width, box.height}, "", 0, -1);
}

// Opens the text box under the point with its own style. The style is stored before the editor
// opens, since placing the caret lays out the text in that font.
bool PdfCanvasController::edit_text_box_at(velo::Point p) {
  velo::Document* d = document();
  if (!d) return false;
  const auto hit = d->textBoxAtPoint(p.x, p.y, true);
  if (!hit) return false;
  clear_annotation_selection();
  // A missing size or colour leaves the editor's current one in place, whereas family, alignment
  // and second colour are overwritten even with empty values.
  if (hit->style.fontSize > 0) text_box.font_size = hit->style.fontSize;
  text_box.font_family = hit->style.fontFamily;
  text_box.style_value = hit->style.alignment;
  if (!hit->style.color.empty()) text_box.color = hit->style.color;
  text_box.second_color = hit->style.outlineColor.value_or("");
  begin_text_box_edit(hit->rect, hit->text, hit->objNum, hit->page);
  // begin_text_box_edit left the caret at the end; now that text, box and font are in place, the
  // point can be turned into an index.
  text_box.caret = std::clamp<std::int64_t>(text_box_index_at(p), 0, std::int64_t(text_box.text.size()));
  text_box.anchor = -1;
  notify_changed();
  return true;
}

// Lets an unmodified Enter open the selected text box, provided one of the listed tools is current
// and no editor is open. Any other case returns false and leaves the key unused.
bool PdfCanvasController::edit_selected_text_box(const CanvasKeyEvent& e) {
  static const char* const kTools[] = {"pdfannotselect", "pdffillselect", "pdfreadselect", "select", "directselect"};
  const std::string tool = current_tool();
  bool tool_ok = false;
  for (const char* t : kTools) tool_ok = tool_ok || tool == t;
  if (text_box.editing || e.key != 13 || e.modifiers != 0 || !annot_selection.selected || !annot_selection.is_text_box ||
      !tool_ok)
    return false;
  const velo::Rect r = annot_selection.rect;
  if (!(r.width > 0) || !(r.height > 0)) return false;
  // The box is found again through its centre. That puts the caret in the middle, so it is moved
  // to the end afterwards.
  if (!edit_text_box_at(velo::Point{r.x + r.width / 2, r.y + r.height / 2})) return false;
  text_box.caret = std::int64_t(text_box.text.size());
  text_box.anchor = -1;
  notify_changed();
  return true;
}

// Ends editing and hands the result to the commit hook. Empty text isn't committed, but the editor
// closes all the same.
void PdfCanvasController::finish_text_box() {
  if (!text_box.editing) return;
  TextBoxCommit commit;
  commit.box = text_box.box;
  // Everything is copied into the commit before closing, because closing clears the text.
  commit.text = veloui::utf16_to_utf8_replacing(text_box.text);
  commit.font_size = box_font_size(text_box.font_size);
  commit.color = text_box.color.empty() ? "#1A1A1A" : text_box.color;
  commit.second_color = text_box.second_color;
  commit.font_family = text_box.font_family;
  commit.style_value = text_box.style_value;
  commit.object = text_box.object;
  commit.page = text_box.page;
  // Closing comes before the page is reset: the leave report builds its id from the page and has
  // to match the one sent on entering.
  close_text_box_editor();
  text_box.object = 0;
  text_box.page = -1;
  // The hook runs with the editor already closed, so it may call reopen_text_box, which does
  // nothing while editing is on.
  if (!commit.text.empty() && hooks.commit_text_box) hooks.commit_text_box(commit);
  notify_changed();
}

// Brings a commit back into the editor with its style, text and target, so finishing again commits
// to the same object and page. An open editor or an empty text makes it do nothing.
void PdfCanvasController::reopen_text_box(const TextBoxCommit& commit) {
  if (text_box.editing || commit.text.empty()) return;
  text_box.font_size = commit.font_size;
  text_box.color = commit.color;
  text_box.second_color = commit.second_color;
  text_box.font_family = commit.font_family;
  text_box.style_value = commit.style_value;
  begin_text_box_edit(commit.box, commit.text, commit.object, commit.page);
}

// Closes without calling the commit hook, so the typed text is dropped.
void PdfCanvasController::cancel_text_box() {
  if (!text_box.editing) return;
  close_text_box_editor();
  notify_changed();
}

// Shared by finishing and cancelling. Box, style, object and page are kept, and notifying is left
// to the callers.
void PdfCanvasController::close_text_box_editor() {
  announce_text_box_input(false);
  text_box.editing = false;
  text_box.text.clear();
  text_box.caret = 0;
  text_box.anchor = -1;
  text_box.dragging = text_box.press_pending = false;
}

// Settles on a face in steps: the installed face of the family, a match with exactly that family
// name, the substitutes by name, then the manager's default. False means not even the default
// exists, or there is no font manager or no place for the result. The size pointer may be null.
bool PdfCanvasController::text_box_editor_font(gfx::TypefacePtr* face, double* size) const {
  auto mgr = veloui::platform_font_manager();
  if (!mgr || !face) return false;
  const std::string& family = text_box.font_family;
  gfx::TypefacePtr t = installed_typeface(family);
  const std::string lower = lower_text(family);
  pdft::FontStyle style;
  // Substitutes take weight and slant from words in the family name: "Times Bold Italic" asks for
  // weight 700 and italic.
  style.weight = mentions(lower, {"bold", "black", "heavy", "semibold"}) ? 700 : 400;
  style.slant = mentions(lower, {"italic", "oblique"}) ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
  // fontconfig answers every name with some face: keep one only when it is the family asked for.
  auto exact = [&](const std::string& name) -> gfx::TypefacePtr {
    gfx::TypefacePtr m = mgr->match_family_style(name, style);
    return m && mgr->family_satisfies(name, m->family_name()) ? m : nullptr;
  };
  if (!t && !family.empty()) {
    gfx::TypefacePtr m = mgr->match_family_style(family, style);
    // The match is kept only if its family name equals the requested one apart from ASCII case;
    // otherwise the substitutes get their turn.
    if (m && lower_text(m->family_name()) == lower) t = m;
  }
  const char* first = "Helvetica";
  const char* second = "Arial";
  if (lower.find("times") != std::string::npos) {
    first = "Times New Roman";
    second = "Times";
  } else if (lower.find("courier") != std::string::npos) {
    first = "Courier New";
    second = "Courier";
  }
  // The closing "Helvetica" matters for the Times and Courier pairs; in the default case it
  // repeats the first try. Once a face is found, the remaining names aren't looked up.
  for (const char* name : {first, second, "Helvetica"})
    if (!t) t = exact(name);
  if (!t) t = mgr->legacy_make_typeface("", style);
  if (!t) return false;
  *face = t;
  if (size) *size = box_font_size(text_box.font_size);
  return true;
}

// A size of 10 gives 12, an unset size 14.4. text_box_caret_rect applies the same factor, and the
// two must stay equal for clicks to land on the line shown.
double PdfCanvasController::text_box_line_height() const { return 1.2 * box_font_size(text_box.font_size); }

// Breaks the text at line feeds and then at spaces. Each line gets two parallel lists: the caret
// stops as indices into the whole text, and their distance from the line's left edge. Even an
// empty text yields one line, so the caret has a place.
void PdfCanvasController::layout_text_box(std::vector<TextBoxLine>& lines, const gfx::TypefacePtr& face,
                                          double size) const {
  lines.clear();
  const std::u16string& text = text_box.text;
  // Leaves out the 4 units of inset on either side that the caret and hit tests add; a very narrow
  // box still wraps at 1.
  const double wrap = std::max(text_box.box.width - 8, 1.0);
  const std::int64_t n = std::int64_t(text.size());
  auto emit = [&](std::int64_t s, std::int64_t e) {
    TextBoxLine line;
    line.start = s;
    line.length = e - s;
    const std::u16string own = text.substr(size_t(s), size_t(e - s));
    line.text = veloui::utf16_to_utf8_replacing(own);
    line.stops.push_back(s);
    line.offsets.push_back(0);
    std::int64_t d = 0;
    while (d < line.length) {
      const auto [cs, cl] = velo::utf16_clamp_caret(own, size_t(d));
      const std::int64_t f = std::int64_t(cs + cl);
      // Moves on by at least one unit and not past the line's end, so the loop ends whatever
      // cluster is reported.
      d = std::min(line.length, std::max(f, d + 1));
      line.stops.push_back(s + d);
      // Each offset measures the line from its start instead of adding up single characters, so
      // spacing between neighbouring characters is counted.
      line.offsets.push_back(text_width(face, size, own, 0, d));
    }
    lines.push_back(std::move(line));
  };
  std::int64_t p = 0;
  while (true) {
    std::int64_t e = p;
    while (e < n && text[size_t(e)] != u'\n') ++e;
    // c is the start of the current line, g the end of the last word that fitted, h the start of
    // the next word and l its end.
    std::int64_t c = p, g = p, h = p, l = e;
    while (true) {
      std::int64_t space = h;
      while (space < e && text[size_t(space)] != u' ') ++space;
      const bool found = space < e;
      l = found ? space : e;
      // In "aa bb cc", if "aa bb" fits but the whole doesn't, 0 to 5 is emitted and the next line
      // starts at 6; the space at 5 belongs to neither. The test c != g keeps an overlong first
      // word whole on its line.
      if (text_width(face, size, text, c, l - c) > wrap && c != g) {
        emit(c, g);
        c = h;
      }
      h = l + 1;
      g = l;
      if (!found) break;
    }
    emit(c, l);
    // Checked after emitting, so a text ending in a line feed gets an empty last line for the
    // caret.
    if (e >= n) break;
    p = e + 1;
  }
}

// Maps a point to the nearest caret stop, the reverse of text_box_caret_rect. Points above or
// below the text use the first or last line. Without a usable font the answer is the end of the
// text.
std::int64_t PdfCanvasController::text_box_index_at(velo::Point p) const {
  gfx::TypefacePtr face;
  double size = 12;
  if (!text_box_editor_font(&face, &size)) return std::int64_t(text_box.text.size());
  std::vector<TextBoxLine> lines;
  layout_text_box(lines, face, size);
  if (lines.empty()) return 0;
  const double lh = std::max(text_box_line_height(), 1e-6);
  const double row = std::floor((p.y - (text_box.box.y + 4)) / lh);
  // The row is limited while still a double, since converting a negative or huge value to size_t
  // would be undefined.
  const size_t li = row < 0 ? 0 : std::min(lines.size() - 1, size_t(std::min(row, 1e9)));
  const double x = p.x - (text_box.box.x + 4);
  const TextBoxLine& line = lines[li];
  size_t best = 0;
  // With offsets 0, 6 and 12, x = 8 picks the second stop. A tie keeps the earlier one.
  for (size_t i = 1; i < line.offsets.size(); ++i)
    if (std::fabs(line.offsets[i] - x) < std::fabs(line.offsets[best] - x)) best = i;
  return line.stops[best];
}

namespace {

// The line holding the index: the first whose end reaches it, else the last.
size_t line_of(const std::vector<TextBoxLine>& lines, std::int64_t index) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].start + lines[i].length >= index) return i;
  // Needs at least one line, or the subtraction would wrap around; the callers check for that.
  return lines.size() - 1;
}

// Takes the last stop not beyond the index, so an index inside a cluster is shown at the cluster's
// start.
double offset_at(const TextBoxLine& line, std::int64_t index) {
  double x = 0;
  for (size_t i = 0; i < line.stops.size(); ++i)
    if (line.stops[i] <= index) x = line.offsets[i];
  return x;
}

}  // namespace

// The caret is 1 wide and as tall as the font size, in the box's coordinates. At size 10 on the
// third line its top is 24 below the first line's. Returns false when not editing, for an empty
// box or without a font.
bool PdfCanvasController::text_box_caret_rect(CanvasRect* out) const {
  if (!text_box.editing || !out || !(text_box.box.width > 0) || !(text_box.box.height > 0)) return false;
  gfx::TypefacePtr face;
  double size = 12;
  if (!text_box_editor_font(&face, &size)) return false;
  std::vector<TextBoxLine> lines;
  layout_text_box(lines, face, size);
  double x = text_box.box.x + 4, y = text_box.box.y + 4;
  if (!lines.empty()) {
    const std::int64_t i = std::max<std::int64_t>(text_box.caret, 0);
    const size_t li = line_of(lines, i);
    x += offset_at(lines[li], i);
    y += double(li) * 1.2 * size;
  }
  *out = CanvasRect{x, y, 1.0, size};
  return true;
}

// Finds the stop on the neighbouring line closest to the current horizontal position. That
// position is taken anew from the index each time, so passing through a short line loses the
// original column. Without a font the index is returned unchanged.
std::int64_t PdfCanvasController::text_box_line_move(std::int64_t index, int direction) const {
  gfx::TypefacePtr face;
  double size = 12;
  if (!text_box_editor_font(&face, &size)) return index;
  std::vector<TextBoxLine> lines;
  layout_text_box(lines, face, size);
  if (lines.empty()) return index;
  const std::int64_t i = std::max<std::int64_t>(index, 0);
  const size_t li = line_of(lines, i);
  const double x = offset_at(lines[li], i);
  const std::int64_t target = std::int64_t(li) + direction;
  // Moving up from the first line goes to the start of the text, moving down from the last line to
  // its end.
  if (target < 0) return 0;
  if (size_t(target) >= lines.size()) return std::int64_t(text_box.text.size());
  const TextBoxLine& line = lines[size_t(target)];
  size_t best = 0;
  for (size_t k = 1; k < line.offsets.size(); ++k)
    if (std::fabs(line.offsets[k] - x) < std::fabs(line.offsets[best] - x)) best = k;
  return line.stops[best];
}
