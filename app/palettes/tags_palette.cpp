// The tags palette: its view's state, input and painting.
#include "app/palettes/tags_palette.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/canvas/overlay.h"
#include "host/document_host.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/kit.h"
#include "app/palettes/pages_strip.h"
#include "foundation/main_thread_queue.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Kept untranslated and passed through tr() both in tags_hint_height and in draw_hint. The two
// must use the same text, or the height set aside would not fit the lines painted.
const char* kTagsHint = "Click a tag to go to its page. Creating, deleting and re-ordering tags is not in this version.";

// Colours are 32-bit ARGB. tag_colors fills the struct by position, so changing the order of the
// fields means changing that list as well.
struct TagColors {
  std::uint32_t text, secondary, border, box, accent, error;
};
TagColors tag_colors(bool dark) {
  return {dark ? 0xFFE8E8E8u : 0xFF1A1A1Au, dark ? 0xFF9A9A9Au : 0xFF767676u, dark ? 0xFF505050u : 0xFFC4C4C4u,
          dark ? 0xFF1E1E1Eu : 0xFFFFFFFFu, palette_accent_color(dark), 0xFFE08000u};
}

// Ends an edit but keeps what was typed.
void end_keeping_text(PaletteTextField& f) {
  // The typed text is copied out before end_edit() and put back after it, so the result does not
  // depend on what ending the edit does to the field's text.
  const std::string kept = f.text;
  f.end_edit();
  f.text = kept;
  f.select_all = false;
}

// Puts a field back to a known text. The edit is ended first so that the assignment has the last
// word.
void set_idle_text(PaletteTextField& f, const std::string& text) {
  if (f.editing) f.end_edit();
  f.text = text;
  f.select_all = false;
}

// Wraps text but returns at most two lines, the most that tags_hint_height allows for. When a
// third line is dropped, the second gets an ellipsis even if it would fit without one, so the cut
// is visible, and is then shortened to the width again.
std::vector<std::string> two_lines(const std::string& text, double width, double size, double scale) {
  std::vector<std::string> lines = wrap_text(text, width, size, scale);
  if (lines.size() > 2) {
    lines.resize(2);
    lines[1] = ellipsize_text(lines[1] + "\xE2\x80\xA6", width, size, scale);
  }
  return lines;
}

}  // namespace

// Height of the bottom hint: 11 per line plus 8 of padding, so 19 for one line and 30 for two. The
// margin of 16, size 9 and cap of two lines must match draw_hint. The panel, list and hint
// positions are derived from this value.
double tags_hint_height(double width, double scale) {
  const std::size_t n = wrap_text(tr(kTagsHint), std::max(width - 16, 10.0), 9, scale).size();
  return double(std::min<std::size_t>(n, 2)) * 11 + 8;
}

// Explains the state of the alternative text box for the selected row. A null row means nothing is
// selected. An element with an id can be edited; one without an id, and a row that is not an
// element, get the reason why they cannot.
std::string alt_text_hint(const TagRow* row) {
  if (!row) return tr("Select a tag. A Figure without alternative text is invisible to a screen reader.");
  if (row->kind == "element") {
    if (!row->id.empty())
      return tr("Read out in place of the ") + (row->type.empty() ? std::string("element") : row->type) +
             tr(". Empty removes it.");
    return tr("This element is written inside its parent and has no handle this app can address, so its "
              "alternative text is read-only.");
  }
  return tr("This row is page content, not a structure element — alternative text lives on the element above it.");
}

// -- State

double TagsView::language_x() const { return measure_text(tr("Language"), 10, scale) + 8 + 4; }
// Worked out from the right edge: 8 of margin, the translated label, a gap of 4 and the 12-wide
// box. hit_test and draw_header both use it, so the click area follows the label's length.
double TagsView::switch_x() const { return W() - 8 - measure_text(tr("Show title"), 10, scale) - 4 - 12; }
double TagsView::apply_width() const { return measure_text(tr("Apply"), 10, scale) + 14; }
// Measured up from the bottom: 23 for the status line, a rule, the hint, another rule, then the
// panel's own 100. With height 380 and a two-line hint of 30 this gives 225.
double TagsView::panel_top() const { return H() - 23 - 1 - tags_hint_height(W(), scale) - 1 - 100; }

// What remains for the rows after the fixed bands, or 0 when the palette is too short. With height
// 380 and a hint of 30 it is 178, so the list runs from 46 to 224, where the rule above the
// alternative text panel sits. Changing a band's height here means changing panel_top, hit_test
// and the drawing code too.
double TagsView::list_height(double h) const {
  return std::max(h - 46 - 1 - 100 - 1 - tags_hint_height(W(), scale) - 1 - 23, 0.0);
}

// The last entry of row_tops is the bottom of the last row. Ten rows end at 202, so the content is
// 204 and a list 178 high can scroll by at most 26. rows and row_tops must be rebuilt together,
// since row_tops.back() is read whenever rows is not empty.
void TagsView::clamp_scroll(double h) {
  const double content = rows.empty() ? 0 : row_tops.back() + 2;
  scroll = std::clamp(scroll, 0.0, std::max(content - list_height(h), 0.0));
}

// self_ holds this object's plain address and is handed to ask_report_aside along with on_read, so
// the view has to stay where it was built.
TagsView::TagsView() : self_(std::make_shared<TagsView*>(this)) {}

TagsView::~TagsView() = default;

// Reads the tree at once, on the calling thread. Without force it returns early when the model
// generation, tags generation and host serial all match the last read. Without a document it
// resets the view to its empty state.
void TagsView::refresh(bool force) {
  DocumentHost* host = document_host();
  if (!host->has_document()) {
    parser_.stop();
    reading = false;
    read_json_.clear();
    has_document = false;
    tree = TagTree();
    rows.clear();
    row_tops.clear();
    expanded.clear();
    selected = -1;
    selected_id.clear();
    error.clear();
    alt_baseline.clear();
    // Clearing loaded is what makes the next document get read, even if its generation numbers
    // happen to equal the old ones.
    expansion_seeded = loaded = false;
    tags_generation = -1;
    host_serial = 0;
    scroll = 0;
    alt_field.end_edit();
    language_field.end_edit();
    alt_field.text.clear();
    language_field.text.clear();
    alt_field.scroll = 0;
    changed();
    return;
  }
  has_document = true;
  const std::int64_t mg = host->model_generation(), tg = host->tags_generation();
  const std::uint64_t hs = host->host_serial();
  if (!force && loaded && mg == model_generation && tg == tags_generation && hs == host_serial) return;
  // This read replaces whatever was under way. Clearing reading also makes on_read drop an answer
  // that arrives later for an earlier ask.
  parser_.stop();
  reading = false;
  if (hs != host_serial) {
    // Another window's document: what was opened or chosen in the last one stays there.
    host_serial = hs;
    // Both the set and expansion_seeded are reset, because take() opens the top levels just when
    // the set is empty and the flag is off.
    expanded.clear();
    selected = -1;
    selected_id.clear();
    expansion_seeded = false;
    scroll = 0;
    alt_field.end_edit();
    language_field.end_edit();
  }
  model_generation = mg;
  tags_generation = tg;
  loaded = loading = true;
  load(host->tags_json());
  loading = false;
  rebuild_rows();
  changed();
}

// The raw text is kept so that on_read can tell an unchanged tree by comparing strings, without
// parsing it.
void TagsView::load(const std::string& json) {
  read_json_ = json;
  TagTree next;
  const bool ok = tags_parse(json, &next);
  take(ok, std::move(next));
}

// A tree this long is parsed on a worker: at twenty thousand elements it takes longer than a
// frame.
constexpr std::size_t kTreeParsedAside = 64 * 1024;

// The way to read without holding up the caller. The same test for freshness as in refresh() is
// passed on as current. When ask_report_aside returns false, the read is done directly by
// refresh(); with no document, refresh() does the reset.
void TagsView::request(bool force) {
  DocumentHost* host = document_host();
  if (!host->has_document()) return refresh(force);
  const std::int64_t mg = host->model_generation(), tg = host->tags_generation();
  const std::uint64_t hs = host->host_serial();
  const bool current = loaded && mg == model_generation && tg == tags_generation && hs == host_serial;
  if (!ask_report_aside(force, current, hs, reading, requested_host_, parser_, self_, &TagsView::on_read,
                        [host](DocumentHost::JsonCallback done) { return host->tags_json_async(std::move(done)); }))
    refresh(force);
}

// Takes the answer to an ask made by request(). The generation that comes with the answer becomes
// model_generation, while the tags generation is taken from the host as it stands now.
void TagsView::on_read(const std::string& json, std::uint64_t generation, std::uint64_t host_asked) {
  DocumentHost* host = document_host();
  // An answer for a window no longer in front, or after the document went, is dropped.
  if (!reading || host_asked != requested_host_ || host->host_serial() != host_asked || !host->has_document()) return;
  reading = false;
  has_document = true;
  if (host_asked != host_serial) {
    // Another window's document: what was opened or chosen in the last one stays there.
    host_serial = host_asked;
    expanded.clear();
    selected = -1;
    selected_id.clear();
    expansion_seeded = false;
    scroll = 0;
    alt_field.end_edit();
    language_field.end_edit();
    // Two documents can give the same JSON. Without this the comparison below would return early
    // for the new one and leave the old rows standing, although expanded was just emptied.
    read_json_.clear();
  }
  model_generation = std::int64_t(generation);
  tags_generation = host->tags_generation();
  loaded = true;
  // An edit elsewhere leaves the tree as it was: nothing to take in.
  if (json == read_json_) return changed();
  parser_.stop();
  // Below 65536 bytes the tree is parsed right here and the rows are ready on return. From that
  // size up it goes to the worker, and the old tree stays on view until the result lands.
  if (json.size() < kTreeParsedAside) {
    loading = true;
    load(json);
    loading = false;
    rebuild_rows();
    return changed();
  }
  reading = true;  // until the parse lands
  // The first function works on its own copy of the JSON and touches nothing in the view. Changes
  // to the view are left to the second one, which gets the parsed result.
  parser_.start(
      [json](const std::atomic<bool>&) {
        std::pair<bool, TagTree> parsed;
        parsed.first = tags_parse(json, &parsed.second);
        return parsed;
      },
      [this, json](std::pair<bool, TagTree> parsed) {
        reading = false;
        // Recorded when the tree is taken in, not when the parse starts. If the parse were stopped
        // in between, read_json_ would otherwise name a tree that is not shown, and the same
        // answer would later count as unchanged.
        read_json_ = json;
        loading = true;
        take(parsed.first, std::move(parsed.second));
        loading = false;
        rebuild_rows();
        changed();
        // An ask that came while this was parsed was left to it: it is of an older state when the
        // document changed meanwhile, and the present one is read (the host hands on its last
        // read when that still holds).
        request(false);
      });
}

// Installs a parsed tree and carries expansion, selection and typed text over to it. It does not
// rebuild the rows after a successful parse, so callers follow it with rebuild_rows(). After a
// failed parse the tree is emptied but selected_id is kept, so the next good read can find the
// element again.
void TagsView::take(bool ok, TagTree next) {
  if (!ok) {
    tree = TagTree();
    rows.clear();
    row_tops.clear();
    return;
  }
  tree = std::move(next);
  const int n = int(tree.nodes.size());
  // The first tree opens the nodes at depth 0 and 1 that have children, which shows three levels.
  // The flag tells a set that was not filled yet from one the user emptied with Collapse All,
  // which a later read must not open again.
  if (expanded.empty() && !expansion_seeded) {
    for (const TagRow& r : tree.nodes)
      if (r.depth <= 1 && !r.kids.empty()) expanded.insert(r.index);
    expansion_seeded = true;
  } else {
    // Expansion is remembered by node index, so indices past the end of a shorter tree are
    // dropped: going from 50 nodes to 40 removes 45 and keeps 12.
    std::erase_if(expanded, [n](int i) { return i >= n; });
  }
  // An edit can shift the indices, so the element is looked up by its id and selected is moved to
  // its new index. A row without an id has just its index to go by, and loses the selection when
  // that is out of range.
  if (!selected_id.empty()) {
    const auto it = std::find_if(tree.nodes.begin(), tree.nodes.end(), [this](const TagRow& r) { return r.id == selected_id; });
    if (it != tree.nodes.end()) {
      selected = it->index;
    } else if (selected >= n) {
      selected = -1;
      selected_id.clear();
    }
  } else if (selected >= n) {
    selected = -1;
  }
  // Equal texts mean nothing was typed since the box was last loaded, so the stored text may
  // replace it. If the baseline is "Chart" and the box holds "Chart of sales", the typed text
  // survives the read.
  if (alt_baseline == alt_field.text) load_editor();
  // load_editor() does this too, but it is skipped when there is unsaved alternative text, and the
  // language must follow the tree then as well.
  if (!language_field.editing) language_field.text = tree.lang;
}

// Lists the rows on view, parents before children, with an explicit stack instead of recursion.
// Returns copies of the nodes.
std::vector<TagRow> TagsView::visible() const {
  std::vector<TagRow> out;
  const int n = int(tree.nodes.size());
  // Indices only point forward (a child's index is above its parent's), so this cannot loop.
  std::vector<int> stack(tree.roots.rbegin(), tree.roots.rend());
  // Roots and children are pushed in reverse so the first comes off the stack first. With root 0
  // open and children 1 and 4, the stack gets 4 then 1, and the output is 0, 1, 4.
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    if (i < 0 || i >= n) continue;
    const TagRow& r = tree.nodes[std::size_t(i)];
    out.push_back(r);
    if (expanded.count(i))
      for (auto k = r.kids.rbegin(); k != r.kids.rend(); ++k)
        if (*k > i) stack.push_back(*k);
  }
  return out;
}

// row_tops gets one entry more than there are rows, the bottom of the last one: three rows give 2,
// 22, 42, 62. hit_test reads pairs of neighbours and clamp_scroll reads the last entry. Needed
// after a change to the tree or to expanded.
void TagsView::rebuild_rows() {
  rows = visible();
  row_tops.clear();
  for (std::size_t i = 0; i <= rows.size(); ++i) row_tops.push_back(2 + 20.0 * double(i));
  if (rows.empty()) row_tops.clear();
}

// Takes a node index, not a position in rows. Text typed for the previous element and not applied
// is replaced by the new element's stored text.
void TagsView::select(int index) {
  selected = index;
  selected_id = index >= 0 && index < int(tree.nodes.size()) ? tree.nodes[std::size_t(index)].id : std::string();
  error.clear();
  load_editor();
  changed();
}

// Fills the box from the selected node and sets the baseline to the same text, which marks the box
// as untouched for take(). A node without alternative text and one with an empty text both show an
// empty box.
void TagsView::load_editor() {
  const TagRow* r = selected >= 0 && selected < int(tree.nodes.size()) ? &tree.nodes[std::size_t(selected)] : nullptr;
  const std::string text = r && r->has_alt ? r->alt : std::string();
  alt_field.text = text;
  alt_field.select_all = false;
  alt_baseline = text;
  if (!language_field.editing) language_field.text = tree.lang;
}

// The host is addressed by element id, so a row without one cannot be edited. The range check also
// covers a selection left over after a failed parse has emptied the tree.
bool TagsView::alt_editable() const {
  if (!has_document || selected < 0 || selected >= int(tree.nodes.size())) return false;
  const TagRow& r = tree.nodes[std::size_t(selected)];
  return r.kind == "element" && !r.id.empty();
}

// Compares with the text stored in the tree, not with alt_baseline. An empty box on an element
// that has no alternative text is therefore not a change.
bool TagsView::alt_dirty() const {
  if (!alt_editable()) return false;
  const TagRow& r = tree.nodes[std::size_t(selected)];
  return alt_field.text != (r.has_alt ? r.alt : std::string());
}

// Keeps the host's reason in error, which status_text() then shows in place of the summary until
// it is cleared. The five characters of a leading "pdf: " are cut off, and a general message
// stands in when nothing is left.
void TagsView::refused() {
  error = document_host()->structure_edit_refusal();
  if (error.rfind("pdf: ", 0) == 0) error.erase(0, 5);
  if (error.empty()) error = tr("The document refused the change.");
  changed();
}

void TagsView::apply_alt_text(const std::string& text) {
  if (!alt_editable()) return;
  // A copy, because refresh() below replaces the tree that holds the original.
  const std::string id = tree.nodes[std::size_t(selected)].id;
  if (document_host()->set_alt_text(id, text)) {
    error.clear();
    selected_id = id;
    // The applied text is the box's new baseline, so the next read loads the stored one.
    alt_baseline = alt_field.text;
    refresh(true);
  } else {
    refused();
  }
}

// The tree's flag is not touched here. It changes when refresh() reads the document again, so a
// refused change leaves the switch as it was.
void TagsView::apply_display_title(bool value) {
  if (!has_document) return;
  if (document_host()->set_display_title(value)) {
    error.clear();
    refresh(true);
  } else {
    refused();
  }
}

// The text is trimmed before the comparison, so adding blanks around the current language makes no
// edit in the document.
void TagsView::apply_language(const std::string& text) {
  if (!has_document) return;
  const std::string lang = trim_ws(text);
  if (lang == tree.lang) return;
  if (document_host()->set_document_language(lang)) {
    error.clear();
    refresh(true);
  } else {
    refused();
  }
}

void TagsView::leave_alt_edit() {
  if (!alt_field.editing) return;
  end_keeping_text(alt_field);
  alt_field.scroll = 0;
}

// Maps a point to a control by testing the bands from top to bottom. row receives a position in
// rows, not a node index, and stays -1 unless the result is kRow or kChevron. The numbers repeat
// those of the drawing methods and must change with them.
int TagsView::hit_test(double x, double y, int* row) const {
  if (row) *row = -1;
  const double w = W(), h = H();
  if (y < 45) {
    if (y < 22 || y >= 40) return kNothing;
    const double S = language_x();
    if (x >= S && x < S + 66) return kLanguage;
    if (x >= switch_x() && x <= w - 8) return kSwitch;
    return kNothing;
  }
  const double L = list_height(h);
  if (y >= 46 && y < 46 + L) {
    // Turns the point into list coordinates. At y 100 with a scroll of 26 this is 80, which lies
    // between the tops 62 and 82, so row 3 is hit.
    const double ly = y - 46 + scroll;
    for (std::size_t i = 0; i + 1 < row_tops.size(); ++i)
      if (row_tops[i] <= ly && ly < row_tops[i + 1]) {
        if (row) *row = int(i);
        const TagRow& r = rows[i];
        // The chevron's zone is 12 wide and moves 11 to the right per level: at depth 2 it covers
        // x from 30 up to 42. A row without children has no such zone and counts as a plain row
        // there.
        if (!r.kids.empty() && x >= r.depth * 11.0 + 8 && x < r.depth * 11.0 + 20) return kChevron;
        return kRow;
      }
    return kNothing;
  }
  const double T = panel_top();
  if (y >= T && y < T + 100) {
    const double aw = apply_width();
    // The clickable strip starts at the panel's top and is 21 high, more than the 16-high button
    // drawn at T + 5.
    if (y < T + 21 && x >= w - 8 - aw && x <= w - 8) return kApply;
    if (y >= T + 25 && y < T + 69) return kTextBox;
  }
  return kNothing;
}

void TagsView::on_mouse_down(double x, double y) {
  int row = -1;
  const int target = hit_test(x, y, &row);
  // Leaving the two fields differs: an unfinished language goes back to the stored one, while
  // unapplied alternative text stays in its box. Clicking Apply must not end the text edit, so
  // that target is exempt below.
  if (language_field.editing && target != kLanguage) set_idle_text(language_field, tree.lang);
  if (alt_field.editing && target != kApply && target != kTextBox) leave_alt_edit();
  switch (target) {
    case kLanguage:
      if (!has_document) return;
      language_field.end_edit();
      language_field.begin_edit(tree.lang);
      break;
    case kSwitch:
      if (has_document) apply_display_title(!tree.display_doc_title);
      return;
    case kRow: {
      // A copy, since select() reports a change and go_to_page runs code outside this class while
      // the row is still needed. A reference would dangle if either led to new rows.
      const TagRow r = rows[std::size_t(row)];
      select(r.index);
      if (r.page >= 0 && ui_state().go_to_page) ui_state().go_to_page(r.page);
      return;
    }
    case kChevron: {
      const int index = rows[std::size_t(row)].index;
      // erase() returns how many it removed, so 0 means the node was closed and is now opened. The
      // scroll is not adjusted here; the next draw clamps it to the new length.
      if (!expanded.erase(index)) expanded.insert(index);
      rebuild_rows();
      break;
    }
    case kApply:
      if (alt_dirty()) {
        apply_alt_text(alt_field.text);
        alt_baseline = alt_field.text;
      }
      return;
    case kTextBox:
      if (!alt_editable()) return;
      if (!alt_field.editing) {
        const std::string text = alt_field.text;
        alt_field.begin_edit(text);
      }
      alt_field.select_all = false;
      break;
    default: break;
  }
  changed();
}

// Returns whether the key was used. Return applies the field being edited, and Shift+Return adds a
// line break to the alternative text. A false result lets the palette act on the key itself.
bool TagsView::on_key_down(int key, bool shift) {
  if (key == velowinui::VK_RETURN) {
    if (language_field.editing) {
      // Copied first, because set_idle_text() overwrites the field with the stored language. If
      // the host refuses the new one, the field already shows the right text.
      const std::string text = language_field.text;
      set_idle_text(language_field, tree.lang);
      apply_language(text);
      return true;
    }
    if (alt_field.editing) {
      if (!shift) {
        if (alt_dirty()) {
          apply_alt_text(alt_field.text);
          alt_baseline = alt_field.text;
        }
        return true;
      }
      // size() counts bytes, so a character outside ASCII uses up more than one of the limit.
      if (int(alt_field.text.size()) < alt_max_bytes) {
        alt_field.text += "\n";
        alt_field.select_all = false;
      }
      changed();
      return true;
    }
    return false;
  }
  if (key == velowinui::VK_ESCAPE) {
    if (language_field.editing)
      set_idle_text(language_field, tree.lang);
    else if (alt_field.editing)
      leave_alt_edit();
    else
      return false;
    changed();
    return true;
  }
  return false;
}

// The ids are those given out in menu_items(): 1 expands, 2 collapses, 3 reads the document again.
// Both expansion commands start from an empty set, and expanding then adds the nodes that have
// children.
void TagsView::on_menu_command(int id) {
  if (id == 1 || id == 2) {
    expanded.clear();
    if (id == 1)
      for (const TagRow& r : tree.nodes)
        if (!r.kids.empty()) expanded.insert(r.index);
    rebuild_rows();
    changed();
  } else if (id == 3) {
    refresh(true);
  }
}

std::vector<PaletteMenuItem> TagsView::menu_items() const {
  const bool nodes = !tree.nodes.empty();
  return {palette_item(1, tr("Expand All"), false, nodes), palette_item(2, tr("Collapse All"), false, nodes),
          palette_item(0, ""), palette_item(3, tr("Reload Tags from Document"), false, has_document)};
}

std::string TagsView::status_text() const { return error.empty() ? tags_summary(tree) : error; }

// An explicit mark decides when there is one. Without it, a file that has a structure tree is
// reported as not saying, and a file with neither is reported as not tagged.
std::string TagsView::tagged_line() const {
  if (tree.has_marked) return tree.marked ? tr("Tagged: Yes") : tr("Tagged: No");
  return tree.present ? tr("Tagged: the file does not say") : tr("Tagged: No");
}

std::string TagsView::tooltip_at(double x, double y) const {
  // The painted status line may be cut to the width, so hovering over it gives the full text.
  if (height > 0 && y >= height - 23) return status_text();
  int row = -1;
  switch (hit_test(x, y, &row)) {
    case kLanguage: return tr("The document’s natural language, as a BCP-47 tag (“en-US”). Empty removes it.");
    case kSwitch:
      return tr("Viewers show the document’s title instead of its file name (/ViewerPreferences /DisplayDocTitle).");
    case kChevron: return expanded.count(rows[std::size_t(row)].index) ? tr("Collapse") : tr("Expand");
    case kRow: {
      const TagRow& r = rows[std::size_t(row)];
      std::string t = r.label();
      // Pages are counted from 0 and shown from 1, and a negative page means the row has none.
      // Widening before adding 1 keeps the largest int from overflowing.
      if (r.page >= 0) t += fill_format(tr(" — page %d"), {std::to_string(std::int64_t(r.page) + 1)});
      if (r.has_alt) t += tr(" — alt: ") + r.alt;
      if (r.has_actual_text) t += tr(" — actual text: ") + r.actual_text;
      if (!r.lang.empty()) t += tr(" — lang: ") + r.lang;
      return t;
    }
    default: return std::string();
  }
}

// -- Painting

void draw_tag_icon(gfx::Canvas& canvas, double s, double cx, double cy, double d, const TagRow& row, std::uint32_t color) {
  // Half the icon's size. The shapes are laid out around the centre in unscaled units and
  // multiplied by s when they go into the path.
  const double m = d / 2;
  gfx::Paint paint = icon_stroke_paint(color, s, 1.1);
  gfx::Path p;
  auto line = [&p, s](double x0, double y0, double x1, double y1) {
    p.move_to(x0 * s, y0 * s);
    p.line_to(x1 * s, y1 * s);
  };
  auto rect = [&p, s](double l, double t, double r, double b) { p.add_rect(gfx::Rect{l * s, t * s, r * s, b * s}); };
  // The mapped type goes first, so a document's own type that maps to Figure gets the Figure icon.
  // Content and object rows are picked out by kind before the role is looked at.
  const std::string role = row.mapped_type.empty() ? row.type : row.mapped_type;
  auto is = [&role](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&role](const char* n) { return role == n; });
  };
  if (row.kind == "content") {
    line(cx - m, cy - m, cx + m, cy - m);
    line(cx - m, cy, cx + 0.2 * m, cy);
    line(cx - m, cy + m, cx + m, cy + m);
  } else if (row.kind == "object") {
    rect(cx - m, cy - m, cx + m, cy + m);
    paint = icon_stroke_paint(color, s, 1.0);
  } else if (is({"Figure"})) {
    rect(cx - m, cy - 0.8 * m, cx + m, cy + 0.8 * m);
    p.move_to((cx - 0.6 * m) * s, (cy + 0.5 * m) * s);
    p.line_to(cx * s, (cy - 0.2 * m) * s);
    p.line_to((cx + 0.7 * m) * s, (cy + 0.5 * m) * s);
  } else if (is({"Table", "TR", "TD", "TH", "TBody", "THead", "TFoot"})) {
    rect(cx - m, cy - m, cx + m, cy + m);
    line(cx - m, cy, cx + m, cy);
    line(cx, cy - m, cx, cy + m);
  } else if (is({"L", "LI", "LBody", "Lbl"})) {
    // Dividing by s keeps the dot's radius at one pixel or more: at s 0.5 it is 2 units, which is
    // 1 pixel, and at s 2 it is 1 unit, which is 2 pixels. The dots are filled straight away
    // because the shared path is stroked at the end.
    const double r = std::max(s, 1.0) / s;
    for (double y : {cy - m, cy, cy + m}) {
      canvas.draw_oval(gfx::Rect{(cx - m - r) * s, (y - r) * s, (cx - m + r) * s, (y + r) * s},
                       gfx::Paint::fill(color_from_argb(color)));
      line(cx - 0.4 * m, y, cx + m, y);
    }
  } else if (is({"H", "H1", "H2", "H3", "H4", "H5", "H6"})) {
    line(cx - m, cy - m, cx - m, cy + m);
    line(cx + m, cy - m, cx + m, cy + m);
    line(cx - m, cy, cx + m, cy);
  } else if (is({"Link"})) {
    p.add_oval(gfx::Rect{(cx - m) * s, (cy - 0.6 * m) * s, (cx + 0.2 * m) * s, (cy + 0.6 * m) * s});
    p.add_oval(gfx::Rect{(cx - 0.2 * m) * s, (cy - 0.6 * m) * s, (cx + m) * s, (cy + 0.6 * m) * s});
  } else if (is({"Document"})) {
    rect(cx - 0.8 * m, cy - m, cx + 0.8 * m, cy + m);
    line(cx - 0.4 * m, cy - 0.2 * m, cx + 0.4 * m, cy - 0.2 * m);
    line(cx - 0.4 * m, cy + 0.3 * m, cx + 0.4 * m, cy + 0.3 * m);
  } else {
    // The tag shape for other roles. draw_empty() gets it too, by passing a blank TagRow.
    p.move_to((cx - m) * s, cy * s);
    p.line_to((cx - 0.2 * m) * s, (cy - m) * s);
    p.line_to((cx + m) * s, (cy - m) * s);
    p.line_to((cx + m) * s, (cy + m) * s);
    p.line_to((cx - 0.2 * m) * s, (cy + m) * s);
    p.close();
  }
  canvas.draw_path(p, paint);
}

void draw_tagged_badge(gfx::Canvas& canvas, double s, double cx, double cy, double d, bool filled, std::uint32_t color) {
  const double r = d / 2;
  gfx::Path seal;
  // 24 points, starting at the top, alternate between the full radius and 0.86 of it, which gives
  // 12 teeth. With d 10 the radii are 5 and 4.3.
  for (int i = 0; i < 24; ++i) {
    const double a = i * 2 * M_PI / 24 - M_PI / 2, rr = i % 2 == 0 ? r : 0.86 * r;
    const double x = (cx + rr * std::cos(a)) * s, y = (cy + rr * std::sin(a)) * s;
    if (i == 0)
      seal.move_to(x, y);
    else
      seal.line_to(x, y);
  }
  seal.close();
  if (filled) {
    canvas.draw_path(seal, gfx::Paint::fill(color_from_argb(color)));
    gfx::Path check;
    check.move_to((cx - 0.22 * d) * s, cy * s);
    check.line_to((cx - 0.05 * d) * s, (cy + 0.18 * d) * s);
    check.line_to((cx + 0.24 * d) * s, (cy - 0.2 * d) * s);
    canvas.draw_path(check, icon_stroke_paint(0xFFFFFFFF, s, 1.2));
  } else {
    canvas.draw_path(seal, icon_stroke_paint(color, 1.0, std::max(s, 1.0)));
  }
}

// Paints the band above the list. The language box and the switch sit where hit_test looks for
// them, so moving one means changing both places.
void TagsView::draw_header(gfx::Canvas& c, double s, bool dark, double w, double) {
  const TagColors k = tag_colors(dark);
  draw_tagged_badge(c, s, 13, 11.5, 10, tree.marked, tree.marked ? k.accent : k.secondary);
  draw_text(c, tagged_line(), 24, 15.1, 10, s, k.secondary, 0, false, true);
  const std::uint32_t label = has_document ? k.secondary : scale_alpha(k.text, 0.35);
  draw_text(c, tr("Language"), 8, 34.6, 10, s, label);
  // The field's own text is shown just while it is being edited. Otherwise the language comes from
  // the tree, with a word in its place when it is empty.
  const std::string shown = language_field.editing ? language_field.text
                                                   : (tree.lang.empty() ? std::string(tr("none")) : tree.lang);
  draw_text_field(c, s, dark, language_x(), 22, 66, 18, shown, language_field.editing && language_field.select_all, 10, true);
  const double x = switch_x();
  draw_round_rect(c, s, x, 25, 12, 12, 3, tree.display_doc_title ? k.accent : k.box,
                  has_document ? k.border : scale_alpha(k.text, 0.35));
  if (tree.display_doc_title) {
    gfx::Path check;
    check.move_to((x + 3) * s, 31 * s);
    check.line_to((x + 5.4) * s, 33.5 * s);
    check.line_to((x + 9.5) * s, 28 * s);
    c.draw_path(check, icon_stroke_paint(0xFFFFFFFF, s, 1.3));
  }
  draw_text(c, tr("Show title"), w - 8, 34.6, 10, s, has_document ? k.text : scale_alpha(k.text, 0.35), 2);
  draw_palette_rule(c, s, 45, w, k.border);
}

void TagsView::draw_empty(gfx::Canvas& c, double s, bool dark, double w, double top0, double L, const std::string& message) {
  const TagColors k = tag_colors(dark);
  const std::vector<std::string> lines = wrap_text(message, std::max(w - 40, 20.0), 11, s);
  // Each line takes 14, and 28 is for the icon above them. In a list 178 high, one line makes a
  // block of 42, so it starts 68 below the list's top. In a short list it keeps a gap of at least
  // 12.
  const double block = 14.0 * double(lines.size()) + 28;
  const double top = top0 + std::max((L - block) * 0.5, 12.0);
  draw_tag_icon(c, s, w / 2, top + 11, 20, TagRow(), k.secondary);
  for (std::size_t i = 0; i < lines.size(); ++i) draw_text(c, lines[i], w / 2, top + 38 + 14.0 * double(i), 11, s, k.secondary, 1);
}

void TagsView::draw_tree(gfx::Canvas& c, double s, bool dark, double w, double h) {
  const TagColors k = tag_colors(dark);
  const double L = list_height(h);
  if (!has_document || rows.empty()) {
    const std::string msg = !has_document ? tr("No open document.")
                            : loading && tree.nodes.empty() ? tr("Reading this document’s tags…")
                                                             : tr("No structure tree in this document.");
    draw_empty(c, s, dark, w, 46, L, msg);
    return;
  }
  const int saved = c.save();
  c.clip_rect(gfx::Rect{0, 46 * s, w * s, (46 + L) * s});
  // From here on y is a list coordinate, so row_tops can be used without change. The clip is set
  // before the shift and therefore stays fixed to the list's area.
  c.translate(0, (46 - scroll) * s);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double top = row_tops[i];
    // Skips rows wholly outside the list, which keeps painting a long tree cheap. With a scroll of
    // 26, the first row ends at 22 and is left out.
    if (top + 20 < scroll || top > scroll + L) continue;
    const TagRow& r = rows[i];
    if (r.index == selected) fill_rect(c, s, 0, top, w, 20, scale_alpha(k.accent, 0.25));
    const double x0 = r.depth * 11.0 + 8, cc = top + 10;
    if (!r.kids.empty()) draw_disclosure_chevron(c, s, x0 + 6, cc, 6, expanded.count(r.index) > 0, k.secondary);
    const bool element = r.kind != "content" && r.kind != "object";
    draw_tag_icon(c, s, x0 + 21.5, cc, 9, r, element ? k.accent : k.secondary);
    double room = std::max(w - 8 - (x0 + 31), 10.0);
    // Gives up 12 at the right for the marker drawn at w - 17. At width 250 and depth 2 the label
    // has 181, or 169 with the marker.
    if (r.has_alt) room = std::max(room - 12, 10.0);
    draw_text(c, ellipsize_text(r.label(), room, 11, s), x0 + 31, cc + 3.96, 11, s, element ? k.text : k.secondary);
    if (r.has_alt) {
      gfx::Path marker = round_rect_pixels((w - 17) * s, (cc - 2.88) * s, 8 * s, 5.76 * s, 2 * s);
      c.draw_path(marker, gfx::Paint::stroked(color_from_argb(k.secondary), std::max(s, 1.0)));
    }
  }
  // The clip and shift must be undone before the scroll bar is drawn, as it is placed in palette
  // coordinates and must not move with the rows.
  c.restore_to_count(saved);
  PaletteScroll bar;
  bar.offset = scroll;
  bar.content = row_tops.back() + 2;
  bar.view = L;
  bar.draw(c, s, dark, w - 3, 46);
}

void TagsView::draw_alt_panel(gfx::Canvas& c, double s, bool dark, double w, double) {
  const TagColors k = tag_colors(dark);
  const double T = panel_top();
  draw_palette_rule(c, s, T - 1, w, k.border);
  draw_text(c, tr("Alternative text"), 8, T + 16.6, 10, s, k.secondary, 0, false, true);
  const double aw = apply_width();
  // Apply is dimmed unless the box differs from the stored text, which is the same test that the
  // click and the Return key use before applying.
  const bool dirty = alt_dirty();
  draw_round_rect(c, s, w - 8 - aw, T + 5, aw, 16, 3, k.box, dirty ? k.border : scale_alpha(k.border, 0.5));
  draw_text(c, tr("Apply"), w - 8 - aw / 2, T + 16.6, 10, s, dirty ? k.text : scale_alpha(k.text, 0.35), 1);
  draw_text_area(c, s, dark, 8, T + 25, std::max(w - 16, 20.0), 44, alt_field, "", 11, 0, alt_editable());
  const TagRow* row = selected >= 0 && selected < int(tree.nodes.size()) ? &tree.nodes[std::size_t(selected)] : nullptr;
  const std::vector<std::string> lines = two_lines(alt_text_hint(row), std::max(w - 16, 10.0), 9, s);
  for (std::size_t i = 0; i < lines.size(); ++i) draw_text(c, lines[i], 8, T + 81 + 11.0 * double(i), 9, s, k.secondary);
}

void TagsView::draw_hint(gfx::Canvas& c, double s, bool dark, double w, double h) {
  const TagColors k = tag_colors(dark);
  // Equals panel_top() + 101: with height 380 and a hint of 30 it is 326, one below the rule that
  // closes the panel.
  const double E = h - 23 - 1 - tags_hint_height(w, s);
  draw_palette_rule(c, s, E - 1, w, k.border);
  const std::vector<std::string> lines = two_lines(tr(kTagsHint), std::max(w - 16, 10.0), 9, s);
  for (std::size_t i = 0; i < lines.size(); ++i) draw_text(c, lines[i], 8, E + 12 + 11.0 * double(i), 9, s, k.secondary);
}

void TagsView::draw_status(gfx::Canvas& c, double s, bool dark, double w, double h) {
  const TagColors k = tag_colors(dark);
  draw_palette_rule(c, s, h - 24, w, k.border);
  draw_text(c, ellipsize_text(status_text(), std::max(w - 16, 10.0), 10, s), 8, h - 9, 10, s,
            error.empty() ? k.secondary : k.error);
}

// -- The palette

TagsPalette::TagsPalette() : Palette("tags", "Tags", 250, 380) {
  resize_height = true;
  // At 260 with a two-line hint the list still has 58 units, nearly three rows.
  min_height = 260;
  view.on_change = [this] { invalidate(); };
}

TagsPalette::~TagsPalette() = default;

void TagsPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  // Size and scale are copied before anything else because the view's layout, and later its hit
  // testing, work from them.
  view.width = width;
  view.height = height;
  view.scale = scale;
  // Asking at each paint is how a change in the document gets noticed; when nothing changed the
  // ask is marked current. The read may finish during this call and shorten the list, so the
  // scroll is clamped afterwards.
  view.request(false);
  if (view.row_tops.empty() && !view.tree.nodes.empty()) view.rebuild_rows();
  view.clamp_scroll(height);
  view.draw_header(canvas, scale, dark, width, height);
  view.draw_tree(canvas, scale, dark, width, height);
  view.draw_alt_panel(canvas, scale, dark, width, height);
  view.draw_hint(canvas, scale, dark, width, height);
  view.draw_status(canvas, scale, dark, width, height);
}

void TagsPalette::on_mouse_down(double x, double y, int) { view.on_mouse_down(x, y); }

void TagsPalette::on_mouse_move(double x, double y) {
  int row = -1;
  const int target = view.hit_test(x, y, &row);
  // Repaints when the pointer reaches another control or row, not for each movement inside the
  // same one.
  if (target != view.hover_target || row != view.hover_row) {
    view.hover_target = target;
    view.hover_row = row;
    invalidate();
  }
}

void TagsPalette::on_mouse_leave() {
  if (view.hover_target != 0 || view.hover_row != -1) {
    view.hover_target = 0;
    view.hover_row = -1;
    invalidate();
  }
}

void TagsPalette::on_wheel(double, double, double delta) {
  const double before = view.scroll;
  view.scroll -= delta;
  view.clamp_scroll(height);
  if (view.scroll != before) invalidate();
}

bool TagsPalette::on_key_down(int vk, bool shift, bool) {
  // The view goes first, so Escape during an edit ends that edit, and a further Escape hides the
  // palette.
  if (view.on_key_down(vk, shift)) return true;
  if (vk == velowinui::VK_ESCAPE) {
    set_visible(false);
    return true;
  }
  return false;
}

// Characters go to the field being edited, the language first, with its own length limit. With no
// edit open the character is reported as not used.
bool TagsPalette::on_char(int code_unit) {
  bool taken = false;
  if (view.language_field.editing)
    taken = view.language_field.on_char(std::uint32_t(code_unit), 32);
  else if (view.alt_field.editing)
    taken = view.alt_field.on_char(std::uint32_t(code_unit), std::size_t(view.alt_max_bytes));
  if (taken) invalidate();
  return taken;
}

// Forces a read, so opening the palette does not rely on the generation numbers.
void TagsPalette::on_show() { view.request(true); }
void TagsPalette::layout() { view.clamp_scroll(height); }
std::string TagsPalette::tooltip_at(double x, double y) { return view.tooltip_at(x, y); }
std::vector<PaletteMenuItem> TagsPalette::menu_items() { return view.menu_items(); }
void TagsPalette::on_menu_command(int id) { view.on_menu_command(id); }

// Describes the palette as JSON: the summary, the controls' places and the whole tree, including
// nodes that are not on view.
std::string TagsPalette::dump_content() {
  const double L = view.list_height(height);
  // Maps a node index to the top of its row. A node inside a closed parent has no entry, and its
  // rect stays null.
  std::map<int, double> tops;
  for (std::size_t i = 0; i < view.rows.size() && i < view.row_tops.size(); ++i) tops[view.rows[i].index] = view.row_tops[i];
  std::string nodes;
  for (const TagRow& r : view.tree.nodes) {
    std::string rect = "null";
    if (auto it = tops.find(r.index); it != tops.end()) {
      const double y = 46 + it->second - view.scroll;
      // A row scrolled fully out also gets null. With a scroll of 26 the first row has y 22 and
      // ends at 42, above the list's top of 46; the second ends at 62 and gets a rect, though its
      // upper part is covered.
      if (y + 20 > 46 && y < 46 + L) rect = content_rect_json(0, y, width, 20);
    }
    if (!nodes.empty()) nodes += ",";
    // Pages are written from 1, so a node whose page is -1 comes out as 0.
    nodes += "{\"index\":" + std::to_string(r.index) + ",\"parent\":" + std::to_string(r.parent) +
             ",\"depth\":" + std::to_string(r.depth) + ",\"kind\":\"" + velowin::json_escape(r.kind) +
             "\",\"type\":\"" + velowin::json_escape(r.type) + "\",\"mapped_type\":\"" +
             velowin::json_escape(r.mapped_type) + "\",\"has_alt\":" + (r.has_alt ? "true" : "false") +
             ",\"alt\":\"" + velowin::json_escape(r.alt) + "\",\"page\":" + std::to_string(r.page + 1) +
             ",\"label\":\"" + velowin::json_escape(r.label()) + "\",\"rect\":" + rect + "}";
  }
  const double T = view.panel_top(), aw = view.apply_width();
  return "{\"summary\":\"" + velowin::json_escape(tags_summary(view.tree)) + "\",\"tagged_line\":\"" +
         velowin::json_escape(view.tagged_line()) + "\",\"lang\":\"" + velowin::json_escape(view.tree.lang) +
         "\",\"display_doc_title\":" + (view.tree.display_doc_title ? "true" : "false") +
         ",\"selected\":" + std::to_string(view.selected) + ",\"error\":\"" + velowin::json_escape(view.error) +
         "\",\"nodes\":[" + nodes + "],\"controls\":{\"language\":" + content_rect_json(view.language_x(), 22, 66, 18) +
         ",\"switch\":" + content_rect_json(view.switch_x(), 22, width - 8 - view.switch_x(), 18) +
         ",\"apply\":" + content_rect_json(width - 8 - aw, T + 5, aw, 16) +
         ",\"text_box\":" + content_rect_json(8, T + 25, std::max(width - 16, 20.0), 44) + "}}";
}

TagsPalette& tags_palette_instance() {
  // Built on the first call and not deleted, so its destructor does not run while the program
  // shuts down.
  static TagsPalette* palette = new TagsPalette();
  return *palette;
}

void reload_tags_palette() {
  TagsPalette& p = tags_palette_instance();
  // A palette that has not read a tree yet is left alone; showing or drawing it starts the first
  // read.
  if (p.view.loaded) p.view.request(false);
}

}  // namespace veloui
