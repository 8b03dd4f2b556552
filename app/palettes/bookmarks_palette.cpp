// The bookmarks palette.
#include "app/palettes/bookmarks_palette.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/canvas/overlay.h"
#include "host/document_host.h"
#include "app/palettes/kit.h"
#include "app/palettes/pages_strip.h"
#include "app/palettes/refusal.h"
#include "app/palettes/tags_tree.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

struct BookmarkColors {
  std::uint32_t accent, text, secondary, line;
};
BookmarkColors bookmark_colors(bool dark) {
  return {palette_accent_color(dark), dark ? 0xffe8e8e8u : 0xff1a1a1au, dark ? 0xff9a9a9au : 0xff767676u,
          dark ? 0xff505050u : 0xffc4c4c4u};
}

// Held untranslated, as the key: measuring and drawing both pass it through tr(), so they wrap the
// same text.
const char* kHelpText =
    "Click a bookmark to go to its destination. New Bookmark stores the page and view you are looking at.";

// The width of the "Bookmark" button, its label plus 14 units that also hold the chevron.
// dump_content works out the same sum itself, so the two must change together.
double bookmark_menu_button_width(double scale) { return measure_text(tr("Bookmark"), 10, scale) + 14; }

// The footer's height, its rule included: 24 for one line, 12 more for a second.
double lines_of_footer(std::size_t lines) { return 24 + 12.0 * double(lines > 1 ? lines - 1 : 0); }

}  // namespace

// -- Glyphs

void draw_palette_rule(gfx::Canvas& canvas, double scale, double y, double width, std::uint32_t color) {
  // The thickness is chosen to come out at one device pixel or more: at scale 2 it is one unit, or
  // two pixels, and at scale 0.5 it is two units, or one pixel.
  fill_rect(canvas, scale, 0, y, width, std::max(1.0, scale) / scale, color);
}

// A ribbon of height s centred on (cx, cy), 0.72 s wide, with a notch cut up from the bottom edge
// to 0.66 s below the top. For s = 10 that is 7.2 wide with the notch's tip 6.6 down.
void draw_bookmark_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double s, bool filled,
                         std::uint32_t color) {
  const double w = 0.72 * s, l = cx - w / 2, t = cy - s / 2;
  gfx::Path p;
  p.move_to(l * scale, t * scale);
  p.line_to((l + w) * scale, t * scale);
  p.line_to((l + w) * scale, (t + s) * scale);
  p.line_to(cx * scale, (t + 0.66 * s) * scale);
  p.line_to(l * scale, (t + s) * scale);
  p.close();
  if (filled)
    canvas.draw_path(p, gfx::Paint::fill(color_from_argb(color)));
  else
    canvas.draw_path(p, icon_stroke_paint(color, scale, 1.1));
}

// s is the long side and s / 2 the short one, so turning the chevron keeps its size: for s = 6 it
// is 6 wide and 3 tall when pointing down, and 3 wide and 6 tall when pointing right.
void draw_disclosure_chevron(gfx::Canvas& canvas, double scale, double cx, double cy, double s, bool down,
                             std::uint32_t color) {
  const double g = s / 2, h = s / 4;
  gfx::Path p;
  if (down) {
    p.move_to((cx - g) * scale, (cy - h) * scale);
    p.line_to(cx * scale, (cy + h) * scale);
    p.line_to((cx + g) * scale, (cy - h) * scale);
  } else {
    p.move_to((cx - h) * scale, (cy - g) * scale);
    p.line_to((cx + h) * scale, cy * scale);
    p.line_to((cx - h) * scale, (cy + g) * scale);
  }
  canvas.draw_path(p, icon_stroke_paint(color, scale, 1.4));
}

// Drawn in one stroke pass: the lid, which overhangs by one unit at both ends, the short handle
// above it, and the can as a rectangle below.
void draw_trash_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double s, std::uint32_t color) {
  const double l = cx - 0.36 * s, t = cy - s / 2, g = 0.72 * s;
  gfx::Path p;
  p.move_to((l - 1) * scale, (t + 0.22 * s) * scale);
  p.line_to((l + g + 1) * scale, (t + 0.22 * s) * scale);
  p.move_to((l + 0.32 * g) * scale, (t + 0.05 * s) * scale);
  p.line_to((l + 0.68 * g) * scale, (t + 0.05 * s) * scale);
  p.add_rect(gfx::Rect{(l + 0.1 * g) * scale, (t + 0.28 * s) * scale, (l + 0.9 * g) * scale, (t + s) * scale});
  canvas.draw_path(p, icon_stroke_paint(color, scale, 1.1));
}

// -- The view's model

BookmarksView::BookmarksView() : self_(std::make_shared<BookmarksView*>(this)) {}

BookmarksView::~BookmarksView() = default;

// Finds a row by id through index_, or gives nullptr for an id the outline does not hold. The
// pointer goes into outline.rows, so it must not be kept across reload() or take(), which replace
// that vector.
const BookmarkRow* BookmarksView::row_of(std::int64_t id) const {
  const auto at = index_.find(id);
  if (at != index_.end() && at->second < outline.rows.size()) return &outline.rows[at->second];
  return nullptr;
}

// The reading done in place, used after the palette's own edits and as the fallback of request().
// Without a document it drops everything tied to one, so that no selection, open row or scroll
// offset reaches the next document.
void BookmarksView::reload(bool force) {
  DocumentHost* host = document_host();
  if (!host->has_document()) {
    has_document = false;
    outline = BookmarkOutline();
    visible_rows.clear();
    row_tops.clear();
    page_index.clear();
    expanded.clear();
    known.clear();
    pending_rename = editing = selected = -1;
    name_field.end_edit();
    // With loaded false and the generation at -1, the next call that finds a document cannot
    // mistake the emptied state for a current one.
    loaded = false;
    bookmarks_generation = -1;
    host_serial = 0;
    scroll = 0;
    parser_.stop();
    reading = false;
    read_json_.clear();
    index_.clear();
    ++outline_version_;
    changed();
    return;
  }
  has_document = true;
  const std::int64_t mg = host->model_generation(), bg = host->bookmarks_generation();
  const std::uint64_t hs = host->host_serial();
  // The three numbers together say which state was last read. If none has moved, the outline on
  // hand still holds and the host is not asked for its JSON.
  if (!force && loaded && mg == model_generation && bg == bookmarks_generation && hs == host_serial) return;
  // A parse still under way is of an older state than the one about to be read. Clearing `reading`
  // also makes on_read drop an answer that is still on its way.
  parser_.stop();
  reading = false;
  if (hs != host_serial) {
    // Another window's document: what was opened, chosen or scrolled in the last one stays there.
    host_serial = hs;
    expanded.clear();
    known.clear();
    pending_rename = editing = selected = -1;
    name_field.end_edit();
    scroll = 0;
  }
  model_generation = mg;
  bookmarks_generation = bg;
  loaded = true;
  // load() has to come before refresh_rows(), which builds the visible rows from the outline and
  // the expanded set that take() leaves behind.
  load(host->bookmarks_json());
  refresh_rows();
  changed();
}

// Does the work that grows with the number of rows and touches no state of the view, which lets
// on_read run it on a worker. What it returns is put in place by take().
BookmarksView::Parsed BookmarksView::parse(const std::string& json) {
  Parsed p;
  p.ok = bookmarks_parse(json, &p.outline);
  if (!p.ok) return p;
  for (std::size_t i = 0; i < p.outline.rows.size(); ++i) {
    const BookmarkRow& r = p.outline.rows[i];
    p.index.emplace(r.id, i);
    p.all.insert(r.id);
    if (r.open) p.opened.insert(r.id);
    // Rows without a destination stay out of page_index, so they cannot be picked as the current
    // page's bookmark.
    if (r.has_destination) p.page_index.emplace_back(r.page, r.id);
  }
  // The sort looks at the page alone and is stable, so bookmarks on one page keep their outline
  // order. current_page_bookmark() relies on this when it takes the last one.
  std::stable_sort(p.page_index.begin(), p.page_index.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return p;
}

// The text is kept so that on_read can tell an unchanged answer by comparing it, and skip the
// parse.
void BookmarksView::load(const std::string& json) {
  read_json_ = json;
  take(parse(json));
}

// Puts a parsed outline in place and carries the user's state over to it by id. The version is
// raised first, on failure too, so that refresh_rows_if_changed() notices either outcome.
void BookmarksView::take(Parsed parsed) {
  ++outline_version_;
  // A failed parse empties the list but leaves expanded, known and selected alone, so the next
  // good read can still match them by id.
  if (!parsed.ok) {
    outline = BookmarkOutline();
    index_.clear();
    visible_rows.clear();
    page_index.clear();
    return;
  }
  outline = std::move(parsed.outline);
  index_ = std::move(parsed.index);
  const std::set<std::int64_t>& all = parsed.all;
  // Ids that are still there stay expanded, and the document's own open flag counts just for ids
  // not seen before. With expanded {1, 2}, known {1, 2, 3}, new ids {2, 3, 4} and open flags on 3
  // and 4, the result is {2, 4}: 1 is gone, and 3 stays closed as the user had it.
  std::set<std::int64_t> kept;
  for (std::int64_t id : expanded)
    if (all.count(id)) kept.insert(id);
  for (std::int64_t id : parsed.opened)
    if (!known.count(id)) kept.insert(id);
  expanded = std::move(kept);
  // Replaced after the loops above, because the second one has to test against the ids of the
  // previous read.
  known = std::move(parsed.all);
  if (!known.count(selected)) selected = -1;
  if (editing != -1 && !known.count(editing)) {
    editing = -1;
    name_field.end_edit();
  }
  // add_bookmark() leaves the new id here. Once a read contains it, the row is selected and its
  // name opened for editing. The id is dropped after one good read, whether it was found or not.
  if (pending_rename != -1 && known.count(pending_rename)) {
    selected = editing = pending_rename;
    const BookmarkRow* row = row_of(pending_rename);
    name_field.begin_edit(row ? row->title : std::string());
  }
  pending_rename = -1;
  page_index = std::move(parsed.page_index);
}

// An outline this long is parsed on a worker: at twenty thousand bookmarks it takes longer than
// a frame.
constexpr std::size_t kParsedAside = 64 * 1024;

// The reading that does not hold up a frame, asked for at each draw. It takes the same measure of
// "current" as reload(), and falls back to reload() when ask_report_aside returns false.
void BookmarksView::request(bool force) {
  DocumentHost* host = document_host();
  if (!host->has_document()) return reload(force);
  const std::int64_t mg = host->model_generation(), bg = host->bookmarks_generation();
  const std::uint64_t hs = host->host_serial();
  const bool current = loaded && mg == model_generation && bg == bookmarks_generation && hs == host_serial;
  if (!ask_report_aside(force, current, hs, reading, requested_host_, parser_, self_, &BookmarksView::on_read,
                        [host](DocumentHost::JsonCallback done) { return host->bookmarks_json_async(std::move(done)); }))
    reload(force);
}

// Takes the host's answer to request(). `generation` is the model state the text was read from,
// and `host_asked` tells which window's document was asked.
void BookmarksView::on_read(const std::string& json, std::uint64_t generation, std::uint64_t host_asked) {
  DocumentHost* host = document_host();
  // An answer for a window no longer in front, or after the document went, is dropped.
  if (!reading || host_asked != requested_host_ || host->host_serial() != host_asked || !host->has_document()) return;
  reading = false;
  has_document = true;
  if (host_asked != host_serial) {
    // Another window's document: what was opened, chosen or scrolled in the last one stays there.
    host_serial = host_asked;
    expanded.clear();
    known.clear();
    pending_rename = editing = selected = -1;
    name_field.end_edit();
    scroll = 0;
    // Two documents can have the same outline text. Unless the old text is forgotten, the
    // comparison below would return early and leave the new document with the expanded set just
    // cleared.
    read_json_.clear();
  }
  model_generation = std::int64_t(generation);
  bookmarks_generation = host->bookmarks_generation();
  loaded = true;
  // An edit elsewhere leaves the outline as it was: nothing to take in.
  if (json == read_json_) return changed();
  parser_.stop();
  // Text of 65535 bytes or less is parsed here and shows at once; from 65536 bytes on it goes to
  // the worker.
  if (json.size() < kParsedAside) {
    load(json);
    refresh_rows();
    return changed();
  }
  reading = true;  // until the parse lands
  // The work step captures a copy of the text and nothing of the view. The landing step repeats
  // what load() and its callers do, and sets read_json_ only then, so a parse that was stopped
  // does not pass for an outline already taken in.
  parser_.start([json](const std::atomic<bool>&) { return parse(json); },
                [this, json](Parsed parsed) {
                  reading = false;
                  read_json_ = json;
                  take(std::move(parsed));
                  refresh_rows();
                  changed();
                  // An ask that came while this was parsed was left to it: it is of an older state
                  // when the document changed meanwhile, and the present one is read (the host
                  // hands on its last read when that still holds).
                  request(false);
                });
}

// Lists the rows whose ancestors are all expanded, in outline order, as copies.
std::vector<BookmarkRow> BookmarksView::visible() const {
  std::vector<BookmarkRow> out;
  // Each id is visited once, so an outline whose kids name an ancestor cannot loop.
  std::set<std::int64_t> visited;
  // Pushing in reverse makes the stack pop in order. With roots 1 and 5, and 1 expanded with kids
  // 2 and 3, the stack goes from {5, 1} to {5, 3, 2} and the result is 1, 2, 3, 5.
  std::vector<std::int64_t> stack(outline.roots.rbegin(), outline.roots.rend());
  while (!stack.empty()) {
    const std::int64_t id = stack.back();
    stack.pop_back();
    const BookmarkRow* row = row_of(id);
    if (!row || !visited.insert(id).second) continue;
    out.push_back(*row);
    if (expanded.count(id))
      for (auto k = row->kids.rbegin(); k != row->kids.rend(); ++k) stack.push_back(*k);
  }
  return out;
}

// Cheap enough for each draw: the rows depend on the outline, on the row being edited, which is
// taller, and on the expanded set, so these three are compared with what the last build used.
void BookmarksView::refresh_rows_if_changed() {
  if (rows_made_ && rows_made_->outline == outline_version_ && rows_made_->editing == editing &&
      rows_made_->expanded == expanded)
    return;
  refresh_rows();
}

// Fills row_tops with one entry more than visible_rows, the last being the bottom of the last row,
// so that row i spans row_tops[i] to row_tops[i + 1]. Three rows with the second in edit give 2,
// 22, 46, 66.
void BookmarksView::refresh_rows() {
  rows_made_ = RowsMade{outline_version_, editing, expanded};
  visible_rows = visible();
  row_tops.clear();
  double y = 2;
  for (const BookmarkRow& r : visible_rows) {
    row_tops.push_back(y);
    // The test against -1 matters because a row read without an id has -1 as well, and would
    // otherwise count as edited whenever nothing is.
    y += r.id == editing && editing != -1 ? 24 : 20;
  }
  row_tops.push_back(y);
}

// Adds 2 units below the last row to match the 2 above the first. The rows 2, 22, 46, 66 make a
// height of 68.
double BookmarksView::content_height() const { return visible_rows.empty() ? 0 : row_tops.back() + 2; }

// The strip shows two lines at the most, so its height is 19 for one line and 30 for two or more.
// draw() wraps with the same width and font size, which keeps the text inside this height.
double BookmarksView::help_height() const {
  const std::size_t lines = wrap_text(tr(kHelpText), std::max(10.0, w() - 16), 9, scale).size();
  return 11.0 * double(std::min<std::size_t>(lines, 2)) + 8;
}

std::vector<std::string> BookmarksView::footer_lines() const {
  const double room = std::max(10.0, w() - 16);
  std::vector<std::string> lines = wrap_text(bookmarks_summary(outline), room, 10, scale);
  // When the summary needs a third line, the ellipsis is added to the second before the rest is
  // dropped, so the cut can be seen; ellipsize_text then shortens the line to the room there is.
  if (lines.size() > 2) {
    lines[1] = ellipsize_text(lines[1] + "\xE2\x80\xA6", room, 10, scale);
    lines.resize(2);
  }
  return lines;
}

double BookmarksView::footer_height() const { return lines_of_footer(footer_lines().size()); }

// What is left between the toolbar with its rule and the rule above the help strip. With h 300,
// help 30 and footer 24 it is 220, so the list ends at 245, just where draw() puts that rule. Both
// have to agree, as hit_test() uses this height too.
double BookmarksView::list_height(double h) const {
  return std::max(0.0, h - 25 - 1 - help_height() - 1 - (footer_height() - 1));
}

// The inner max covers a list shorter than its view: the upper bound would be negative, and
// std::clamp requires it not to be below the lower one.
void BookmarksView::clamp_scroll(double h) {
  scroll = std::clamp(scroll, 0.0, std::max(0.0, content_height() - list_height(h)));
}

// Finds the last bookmark at or before the current page. With page_index pages 0, 3, 3, 7 and page
// 5, upper_bound stops at 7 and the second 3 is taken. A page ahead of the first bookmark gives
// -1, and page 0 is assumed when no current_page hook is set.
std::int64_t BookmarksView::current_page_bookmark() const {
  const int page = ui_state().current_page ? ui_state().current_page() : 0;
  if (page < 0) return -1;
  const auto it = std::upper_bound(page_index.begin(), page_index.end(), page,
                                   [](int p, const auto& e) { return p < e.first; });
  if (it == page_index.begin()) return -1;
  return std::prev(it)->second;
}

// Selects the row even if it leads nowhere, so that it can still be renamed, moved or deleted.
void BookmarksView::activate(const BookmarkRow& row) {
  selected = row.id;
  changed();
  if (!row.has_destination) return;
  // The page is asked for first and the exact destination after it, so the page still turns when
  // go_to_dest is not set.
  if (ui_state().go_to_page) ui_state().go_to_page(row.page);
  if (ui_state().go_to_dest) {
    BookmarkDest d;
    d.page = row.page;
    // One known axis is enough for a position. has_left and has_top say which, so that the 0 of a
    // missing axis is not taken for a coordinate.
    d.has_position = row.has_x || row.has_y;
    d.left = row.x;
    d.top = row.y;
    d.has_zoom = row.has_zoom;
    d.zoom = row.zoom;
    d.mode = row.mode;
    d.has_left = row.has_x;
    d.has_top = row.has_y;
    d.has_rect = row.has_rect;
    std::copy(std::begin(row.rect), std::end(row.rect), d.rect);
    ui_state().go_to_dest(d);
  }
}

// Adds the new bookmark as the next sibling of the selected one, or after the last root when
// nothing is selected. In an empty outline both parent and after stay -1.
void BookmarksView::add_bookmark() {
  if (!has_document) return;
  std::int64_t parent = -1, after = -1;
  if (selected != -1) {
    if (const BookmarkRow* r = row_of(selected)) {
      parent = r->parent;
      after = r->id;
    }
  } else if (!outline.roots.empty()) {
    after = outline.roots.back();
  }
  BookmarkDest view;
  if (ui_state().current_view_dest) view = ui_state().current_view_dest();
  DocumentHost::BookmarkDest d;
  d.page = view.page;
  d.has_position = view.has_position;
  d.x = view.left;
  d.y = view.top;
  d.has_zoom = view.has_zoom;
  d.zoom = view.zoom;
  const std::int64_t id = document_host()->add_bookmark(tr("Untitled"), int(parent), int(after), d);
  if (id < 0) {
    show_palette_refusal(tr("Bookmark cannot be added"), tr("The document refused the change."));
    return;
  }
  // Set ahead of the reload, because take() uses it up there. The parent is expanded for the same
  // reason: the rows are rebuilt in that call, and the new one has to be among them for its name
  // to be edited.
  pending_rename = id;
  if (parent != -1) expanded.insert(parent);
  reload(true);
}

void BookmarksView::delete_selected() {
  if (!has_document || selected == -1) return;
  if (!document_host()->delete_bookmark({selected})) {
    show_palette_refusal(tr("Bookmark cannot be deleted"), tr("The document refused the change."));
    return;
  }
  // The selection and any edit are cleared once the host has agreed, so a refusal leaves the view
  // as it was.
  selected = editing = -1;
  name_field.end_edit();
  reload(true);
}

// Does nothing without a selected row. The rows are rebuilt since the edited one grows from 20 to
// 24 units and pushes those below it down.
void BookmarksView::start_rename() {
  const BookmarkRow* r = has_document && selected != -1 ? row_of(selected) : nullptr;
  if (!r) return;
  editing = selected;
  name_field.begin_edit(r->title);
  refresh_rows();
  changed();
}

// Ends the edit and sends the name to the host if it is neither blank nor the old title. `editing`
// is cleared at the start, so both the reload and the plain refresh lay the row out at its normal
// height.
void BookmarksView::commit_rename() {
  const std::int64_t id = editing;
  editing = -1;
  if (id == -1) {
    name_field.end_edit();
    return;
  }
  // The text is copied out before end_edit() closes the field.
  const std::string text = trim_ws(name_field.text);
  name_field.end_edit();
  const BookmarkRow* r = row_of(id);
  if (!text.empty() && r && text != r->title) {
    if (document_host()->rename_bookmark(int(id), text)) {
      reload(true);
      return;
    }
    show_palette_refusal(tr("Bookmark cannot be renamed"), tr("The document refused the change."));
  }
  refresh_rows();
  changed();
}

void BookmarksView::cancel_rename() {
  editing = -1;
  name_field.end_edit();
  refresh_rows();
  changed();
}

// Works out where a move would put the selected row, as a parent and the sibling it should follow,
// with -1 for none. It changes nothing in the view, so the menu calls it to decide what to enable,
// and move_selected() to act.
bool BookmarksView::move_target(int op, std::int64_t* id, std::int64_t* parent, std::int64_t* after) const {
  const BookmarkRow* r = selected != -1 ? row_of(selected) : nullptr;
  if (!r) return false;
  const BookmarkRow* up = r->parent == -1 ? nullptr : row_of(r->parent);
  if (r->parent != -1 && !up) return false;
  // The siblings are the parent's kids, or the roots at top level. A parent or row that cannot be
  // found there means there is no move to offer.
  const std::vector<std::int64_t>& siblings = up ? up->kids : outline.roots;
  const auto at = std::find(siblings.begin(), siblings.end(), r->id);
  if (at == siblings.end()) return false;
  const std::size_t i = std::size_t(at - siblings.begin());
  *id = r->id;
  switch (op) {
    // Up: the row goes behind the sibling two before it. Among 10, 11, 12, 13, moving 12 up asks
    // for a place after 10, which gives 10, 12, 11, 13. The second sibling has nothing to follow,
    // hence -1.
    case 0:
      if (i < 1) return false;
      *parent = r->parent;
      *after = i == 1 ? -1 : siblings[i - 2];
      return true;
    // Down: the row goes behind its next sibling, and the last one cannot move.
    case 1:
      if (i + 1 >= siblings.size()) return false;
      *parent = r->parent;
      *after = siblings[i + 1];
      return true;
    // Indent: the sibling just before becomes the parent, and the row goes behind that sibling's
    // last kid. A first sibling has nothing to go under.
    case 2: {
      if (i < 1) return false;
      *parent = siblings[i - 1];
      const BookmarkRow* s = row_of(siblings[i - 1]);
      *after = s && !s->kids.empty() ? s->kids.back() : -1;
      return true;
    }
    // Outdent: the row becomes the next sibling of its parent. A root has no parent to leave.
    case 3:
      if (!up) return false;
      *parent = up->parent;
      *after = up->id;
      return true;
    default: return false;
  }
}

void BookmarksView::move_selected(int op) {
  std::int64_t id = -1, parent = -1, after = -1;
  if (!has_document || !move_target(op, &id, &parent, &after)) return;
  if (!document_host()->move_bookmark(int(id), int(parent), int(after))) {
    show_palette_refusal(tr("Bookmark cannot be moved"), tr("The document refused the change."));
    return;
  }
  // After an indent the new parent may be closed. Opening it before the reload keeps the moved row
  // in sight.
  if (parent != -1) expanded.insert(parent);
  reload(true);
}

// The ids are those given out by row_menu_items() and menu_items(). The four moves follow one
// another, so id - 4 is the op of move_target(): 4 is up and 7 is outdent.
void BookmarksView::run_command(int id) {
  switch (id) {
    case 1: add_bookmark(); break;
    case 2: start_rename(); break;
    case 3: delete_selected(); break;
    case 4: case 5: case 6: case 7: move_selected(id - 4); break;
    case 20:
      expanded.clear();
      // Goes through the whole outline and not just the visible rows, so nested levels open as
      // well. Rows without kids are left out of the set.
      for (const BookmarkRow& r : outline.rows)
        if (!r.kids.empty()) expanded.insert(r.id);
      refresh_rows();
      changed();
      break;
    case 21:
      expanded.clear();
      refresh_rows();
      changed();
      break;
    case 22: reload(true); break;
    default: break;
  }
}

// The part shared by the palette's menu and the toolbar's popup. Id 0 marks a separator. The move
// items are enabled by a trial call of move_target(), whose results a, b and c are not needed
// here.
std::vector<PaletteMenuItem> BookmarksView::row_menu_items() const {
  std::int64_t a = 0, b = 0, c = 0;
  const bool sel = has_document && selected != -1;
  std::vector<PaletteMenuItem> m;
  m.push_back(palette_item(1, tr("New Bookmark"), false, has_document));
  m.push_back(palette_item(2, tr("Rename Bookmark"), false, sel));
  m.push_back(palette_item(3, tr("Delete Bookmark"), false, sel));
  m.push_back(palette_item(0, ""));
  m.push_back(palette_item(4, tr("Move Up"), false, has_document && move_target(0, &a, &b, &c)));
  m.push_back(palette_item(5, tr("Move Down"), false, has_document && move_target(1, &a, &b, &c)));
  m.push_back(palette_item(6, tr("Indent"), false, has_document && move_target(2, &a, &b, &c)));
  m.push_back(palette_item(7, tr("Outdent"), false, has_document && move_target(3, &a, &b, &c)));
  return m;
}

std::vector<PaletteMenuItem> BookmarksView::menu_items() const {
  std::vector<PaletteMenuItem> m = row_menu_items();
  const bool rows = !outline.rows.empty();
  m.push_back(palette_item(0, ""));
  m.push_back(palette_item(20, tr("Expand All"), false, rows));
  m.push_back(palette_item(21, tr("Collapse All"), false, rows));
  m.push_back(palette_item(0, ""));
  m.push_back(palette_item(22, tr("Reload Bookmarks from Document"), false, has_document));
  return m;
}

// Maps a point in palette units to a zone, and sets `row` to an index into visible_rows when the
// point is on a row, otherwise to -1. The button edges repeat those that dump_content reports.
int BookmarksView::hit_test(double x, double y, int* row) const {
  if (row) *row = -1;
  const double W = w();
  if (y < 24) {
    if (y < 4 || y >= 20) return kZoneNone;
    if (x >= 8 && x < 26) return kZoneNew;
    if (x >= 32 && x < 50) return kZoneDelete;
    if (x >= W - 8 - bookmark_menu_button_width(scale) && x <= W - 8) return kZoneMenu;
    return kZoneNone;
  }
  if (y < 25 || y >= 25 + list_height(height)) return kZoneNone;
  // Turns the point into list coordinates, the ones row_tops is in. At y 60 with no scroll this is
  // 35, which lies between the tops 22 and 42 and so hits the second row.
  const double ly = y - 25 + scroll;
  for (std::size_t i = 0; i + 1 < row_tops.size() && i < visible_rows.size(); ++i)
    if (row_tops[i] <= ly && ly < row_tops[i + 1]) {
      if (row) *row = int(i);
      const BookmarkRow& r = visible_rows[i];
      // The indent is the one draw() uses: a row at depth 2 starts at 30, and its chevron takes
      // clicks from 30 up to 42. Without kids that strip belongs to the row.
      const double m = r.depth * 11.0 + 8;
      if (!r.kids.empty() && x >= m && x < m + 12) return kZoneDisclosure;
      return kZoneRow;
    }
  return kZoneNone;
}

void BookmarksView::mouse_down(double x, double y) {
  int row = -1;
  const int zone = hit_test(x, y, &row);
  // A click on the row being edited keeps the edit going; a click elsewhere commits the name first
  // and then has its usual effect.
  if (editing != -1) {
    if ((zone == kZoneRow || zone == kZoneDisclosure) && row >= 0 && visible_rows[std::size_t(row)].id == editing)
      return;
    commit_rename();
    // The rows may have changed: hit again.
  }
  row = -1;
  const int z = hit_test(x, y, &row);
  switch (z) {
    case kZoneNew: add_bookmark(); break;
    case kZoneDelete: delete_selected(); break;
    case kZoneMenu:
      if (has_document && on_menu) on_menu(w() - 68, 24);
      break;
    case kZoneRow:
      // A copy is passed, so the row stays valid in activate() should one of its callbacks lead to
      // visible_rows being rebuilt.
      if (row >= 0) activate(BookmarkRow(visible_rows[std::size_t(row)]));
      break;
    case kZoneDisclosure: {
      const std::int64_t id = visible_rows[std::size_t(row)].id;
      // erase() gives 0 when the id was not in the set, so this one line toggles it. The id was
      // copied out because refresh_rows() replaces the rows.
      if (!expanded.erase(id)) expanded.insert(id);
      refresh_rows();
      changed();
      break;
    }
    default: changed(); break;
  }
}

std::string BookmarksView::tooltip(double x, double y) const {
  int row = -1;
  switch (hit_test(x, y, &row)) {
    case kZoneNew: return tr("New Bookmark — points at the current page and view");
    case kZoneDelete: return tr("Delete the selected bookmark and everything under it");
    case kZoneDisclosure:
      return expanded.count(visible_rows[std::size_t(row)].id) ? tr("Collapse") : tr("Expand");
    case kZoneRow: {
      const BookmarkRow& r = visible_rows[std::size_t(row)];
      if (r.has_destination) {
        // Pages are stored from 0 and shown from 1. The widening comes before the addition,
        // because the reader caps pages at 2147483647 and adding 1 to that would overflow 32 bits.
        std::string t = r.title + fill_format(tr(" — page %d"), {std::to_string(std::int64_t(r.page) + 1)});
        if (!r.mode.empty()) t += " (" + r.mode + ")";
        return t;
      }
      return r.action.empty() ? r.refusal : r.refusal + " (/" + r.action + ")";
    }
    default: return std::string();
  }
}

// Paints from the state BookmarksPalette::draw has prepared: the rows, their tops and the clamped
// scroll must be up to date. Positions are in palette units and are multiplied by s on the way to
// the canvas.
void BookmarksView::draw(gfx::Canvas& canvas, double s, bool dark) {
  const BookmarkColors c = bookmark_colors(dark);
  const double W = w(), H = height;
  auto enabled_color = [&c](bool on, bool hover) {
    return !on ? scale_alpha(c.text, 0.35) : hover ? c.accent : c.text;
  };
  // Toolbar.
  const std::uint32_t new_color = enabled_color(has_document, hover_zone == kZoneNew);
  draw_bookmark_glyph(canvas, s, 16, 11, 10, true, new_color);
  // The badge of the New button, a disc of radius 3.5 around (21, 16) over the glyph's lower
  // right. The white plus is stroked after it so as to lie on top.
  canvas.draw_oval(gfx::Rect{17.5 * s, 12.5 * s, 24.5 * s, 19.5 * s}, gfx::Paint::fill(color_from_argb(new_color)));
  gfx::Path plus;
  plus.move_to(19.075 * s, 16 * s);
  plus.line_to(22.925 * s, 16 * s);
  plus.move_to(21 * s, 14.075 * s);
  plus.line_to(21 * s, 17.925 * s);
  canvas.draw_path(plus, gfx::Paint::stroked(color_from_argb(0xffffffff), std::max(1.0, s)));
  draw_trash_glyph(canvas, s, 41, 12, 11, enabled_color(has_document && selected != -1, hover_zone == kZoneDelete));
  const std::uint32_t menu_color = enabled_color(has_document, hover_zone == kZoneMenu);
  draw_text(canvas, tr("Bookmark"), W - 17, 15.6, 10, s, menu_color, 2);
  draw_disclosure_chevron(canvas, s, W - 12, 12, 5, true, menu_color);
  draw_palette_rule(canvas, s, 24, W, c.line);
  // List.
  const double L = list_height(H);
  if (has_document && !visible_rows.empty()) {
    const int saved = canvas.save();
    // The clip is set before the shift by the scroll offset, so it stays on the list's area while
    // the rows move under it.
    canvas.clip_rect(gfx::Rect{0, 25 * s, W * s, (25 + L) * s});
    canvas.translate(0, (25 - scroll) * s);
    const std::int64_t current = current_page_bookmark();
    for (std::size_t i = 0; i < visible_rows.size(); ++i) {
      const double T = row_tops[i], R = row_tops[i + 1] - T, C = T + R / 2;
      // Rows wholly above or below the view are skipped, which spares measuring and shortening
      // their titles.
      if (T + R < scroll || T > scroll + L) continue;
      const BookmarkRow& r = visible_rows[i];
      // The selection takes precedence over the fainter mark of the current page when both fall on
      // one row.
      if (r.id == selected)
        fill_rect(canvas, s, 0, T, W, R, scale_alpha(c.accent, 0.25));
      else if (r.id == current)
        fill_rect(canvas, s, 0, T, W, R, scale_alpha(c.accent, 0.1));
      // Has to match the indent in hit_test(): the chevron's centre at X + 6 is the middle of the
      // 12 units that take its clicks.
      const double X = r.depth * 11.0 + 8;
      if (!r.kids.empty()) draw_disclosure_chevron(canvas, s, X + 6, C, 6, expanded.count(r.id) > 0, c.secondary);
      draw_bookmark_glyph(canvas, s, X + 21.5, C, 9, r.has_destination, r.has_destination ? c.accent : c.secondary);
      const double room = std::max(10.0, W - 8 - (X + 31));
      if (r.id == editing && editing != -1)
        draw_text_field(canvas, s, dark, X + 31, T + 3, room, 18, name_field.text, name_field.select_all, 11, true);
      else
        draw_text(canvas, ellipsize_text(r.title, room, 11, s), X + 31, C + 3.96, 11, s,
                  r.has_destination ? c.text : c.secondary);
    }
    // Undoes the clip and the shift before the scroll bar is drawn, as the bar is placed in
    // palette coordinates.
    canvas.restore_to_count(saved);
    PaletteScroll bar;
    bar.offset = scroll;
    bar.content = content_height();
    bar.view = L;
    bar.draw(canvas, s, dark, W - 3, 25);
  } else {
    const std::string message = has_document ? tr("This document has no bookmarks.") : tr("Bookmarks are read from PDF documents.");
    const std::vector<std::string> lines = wrap_text(message, std::max(20.0, W - 40), 11, s);
    // The empty state is centred as a block of 14 units a line plus 28 for the glyph. One line in
    // a list of 220 is 42 high and starts at 25 + 89 = 114; in a low list it stays at least 20
    // below the toolbar.
    const double block = double(lines.size()) * 14 + 28;
    const double B = 25 + std::max(20.0, (L - block) / 2);
    draw_bookmark_glyph(canvas, s, W / 2, B + 11, 22, false, c.secondary);
    for (std::size_t k = 0; k < lines.size(); ++k) draw_text(canvas, lines[k], W / 2, B + 38 + 14.0 * double(k), 11, s, c.secondary, 1);
  }
  // Help strip.
  const double help = help_height();
  const std::vector<std::string> footer = footer_lines();
  const double F = lines_of_footer(footer.size());
  const double E = H - F - help;
  draw_palette_rule(canvas, s, E - 1, W, c.line);
  std::vector<std::string> hl = wrap_text(tr(kHelpText), std::max(10.0, W - 16), 9, s);
  if (hl.size() >= 3) hl[1] = ellipsize_text(hl[1] + "…", std::max(10.0, W - 16), 9, s);
  for (std::size_t k = 0; k < std::min<std::size_t>(hl.size(), 2); ++k)
    draw_text(canvas, hl[k], 8, E + 12 + 11.0 * double(k), 9, s, c.secondary);
  // Footer.
  draw_palette_rule(canvas, s, H - F, W, c.line);
  // Counted from the bottom: the last line sits 9 units above the edge and the one before it 12
  // higher, so one line or two end at the same place.
  for (std::size_t k = 0; k < footer.size(); ++k)
    draw_text(canvas, footer[k], 8, H - 9 - 12.0 * double(footer.size() - 1 - k), 10, s, c.secondary);
}

// -- The palette

BookmarksPalette::BookmarksPalette() : Palette("bookmarks", "Bookmarks", 250, 300) {
  resize_height = true;
  min_height = 200;
  // The view reaches its palette through these two hooks alone: one asks for a repaint, the other
  // opens the popup at a point in the view's units.
  view.on_change = [this] { invalidate(); };
  view.on_menu = [this](double x, double y) { show_row_menu(x, y); };
}

BookmarksPalette::~BookmarksPalette() = default;

// The order matters. Size and scale come first, since wrapping the footer and help text depends on
// them. request() may then replace the outline, the rows are rebuilt if something changed, and the
// scroll is clamped against the new height before painting.
void BookmarksPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  view.width = width;
  view.height = height;
  view.scale = scale;
  view.request(false);
  view.refresh_rows_if_changed();
  view.clamp_scroll(height);
  view.draw(canvas, scale, dark);
}

void BookmarksPalette::on_mouse_down(double x, double y, int) { view.mouse_down(x, y); }

// Repaints when the zone or row under the pointer has changed, not on each move.
void BookmarksPalette::on_mouse_move(double x, double y) {
  int row = -1;
  const int zone = view.hit_test(x, y, &row);
  if (zone != view.hover_zone || row != view.hover_row) {
    view.hover_zone = zone;
    view.hover_row = row;
    invalidate();
  }
}

void BookmarksPalette::on_mouse_leave() {
  if (view.hover_zone != 0 || view.hover_row != -1) {
    view.hover_zone = 0;
    view.hover_row = -1;
    invalidate();
  }
}

// The comparison is made after clamping, so turning the wheel at either end of the list causes no
// repaint.
void BookmarksPalette::on_wheel(double, double, double delta) {
  const double before = view.scroll;
  view.scroll -= delta;
  view.clamp_scroll(height);
  if (view.scroll != before) invalidate();
}

// Return is left to others unless a name is being edited. Escape first gives up the edit, and
// hides the palette when there is none.
bool BookmarksPalette::on_key_down(int vk, bool, bool) {
  if (vk == velowinui::VK_RETURN) {
    if (view.editing == -1) return false;
    view.commit_rename();
    return true;
  }
  if (vk == velowinui::VK_ESCAPE) {
    if (view.editing != -1)
      view.cancel_rename();
    else
      set_visible(false);
    return true;
  }
  return false;
}

bool BookmarksPalette::on_char(int code_unit) {
  if (view.editing == -1) return false;
  if (!view.name_field.on_char(std::uint32_t(code_unit), 128)) return false;
  invalidate();
  return true;
}

// Forced, so showing the palette asks for the outline even when the generations have not moved.
void BookmarksPalette::on_show() { view.request(true); }
// A taller palette shows more of the list, so an offset that was valid before may now lie past the
// end.
void BookmarksPalette::layout() { view.clamp_scroll(height); }
std::string BookmarksPalette::tooltip_at(double x, double y) { return view.tooltip(x, y); }
std::vector<PaletteMenuItem> BookmarksPalette::menu_items() { return view.menu_items(); }
void BookmarksPalette::on_menu_command(int id) { view.run_command(id); }

void BookmarksPalette::show_row_menu(double x, double y) {
  if (!window()) return;
  velowinui::MenuModel menu;
  for (const PaletteMenuItem& item : view.row_menu_items()) {
    if (item.id == 0) {
      menu.append_separator();
      continue;
    }
    velowinui::MenuItem m;
    // Ids are shifted by kBookmarkRowMenuBase here and back again below, so a result under the
    // base runs no command.
    m.id = std::uint32_t(kBookmarkRowMenuBase + item.id);
    std::string label = item.label ? item.label : "";
    // A single '&' in a menu label marks a mnemonic, so a literal one is doubled: "A&B" becomes
    // "A&&B". Stepping by 2 passes over the pair; a smaller step would find the second '&' again
    // and not end.
    for (std::size_t at = 0; (at = label.find('&', at)) != std::string::npos; at += 2) label.insert(at, "&");
    m.text = label;
    m.grayed = !item.enabled;
    menu.append(std::move(m));
  }
  // The window's rectangle is in device pixels and the point in the view's units, so the point is
  // offset, scaled and then rounded. At scale 1.5, a y of 24 lands (24 + 31) * 1.5 = 82.5, rounded
  // to 83, below the window's top.
  const velowinui::PixelRect r = window()->rect();
  const double s = dpi_scale();
  const std::uint32_t chosen = palette_desktop().popup_menu(menu, r.left + int(std::lround((x + 8) * s)),
                                                            r.top + int(std::lround((y + 31) * s)), 0);
  if (chosen >= std::uint32_t(kBookmarkRowMenuBase)) view.run_command(int(chosen) - kBookmarkRowMenuBase);
}

// Describes the palette's state as JSON. It lists the whole outline, including rows under closed
// parents; those have no entry in `shown`, so their rect is null.
std::string BookmarksPalette::dump_content() {
  const double L = view.list_height(height);
  std::string rows;
  std::map<std::int64_t, std::pair<double, double>> shown;
  for (std::size_t i = 0; i < view.visible_rows.size() && i + 1 < view.row_tops.size(); ++i)
    shown[view.visible_rows[i].id] = {view.row_tops[i], view.row_tops[i + 1] - view.row_tops[i]};
  for (const BookmarkRow& r : view.outline.rows) {
    std::string rect = "null";
    if (auto it = shown.find(r.id); it != shown.end()) {
      const double y = 25 + it->second.first - view.scroll;
      // A row that is partly in view still gets its full rectangle, not cut to the list; one
      // wholly scrolled out gets null.
      if (y + it->second.second > 25 && y < 25 + L) rect = content_rect_json(0, y, width, it->second.second);
    }
    if (!rows.empty()) rows += ",";
    rows += "{\"id\":" + std::to_string(r.id) + ",\"parent\":" + std::to_string(r.parent) +
            ",\"depth\":" + std::to_string(r.depth) + ",\"title\":\"" + velowin::json_escape(r.title) +
            "\",\"page\":" + std::to_string(r.has_destination ? r.page + 1 : 0) + ",\"mode\":\"" +
            velowin::json_escape(r.mode) + "\",\"open\":" + (r.open ? "true" : "false") +
            ",\"expanded\":" + (view.expanded.count(r.id) ? "true" : "false") + ",\"rect\":" + rect + "}";
  }
  const double mw = measure_text(tr("Bookmark"), 10, view.scale) + 14;
  std::string footer;
  for (const std::string& line : view.footer_lines())
    footer += (footer.empty() ? "\"" : ",\"") + velowin::json_escape(line) + "\"";
  return "{\"summary\":\"" + velowin::json_escape(bookmarks_summary(view.outline)) + "\",\"footer\":[" + footer +
         "],\"selected\":" +
         std::to_string(view.selected) + ",\"editing\":" + std::to_string(view.editing) + ",\"toolbar\":[" +
         content_rect_json(8, 4, 18, 16) + "," + content_rect_json(32, 4, 18, 16) + "," +
         content_rect_json(width - 8 - mw, 4, mw, 16) + "],\"rows\":[" + rows + "]}";
}

// Made on the first call and not deleted, so the palette is still there for code that runs while
// the program shuts down.
BookmarksPalette& bookmarks_palette_instance() {
  static BookmarksPalette* palette = new BookmarksPalette();
  return *palette;
}

// Does nothing until an outline has been loaded, since on_show() makes a forced request anyway.
void reload_bookmarks_palette() {
  BookmarksPalette& p = bookmarks_palette_instance();
  if (p.view.loaded) p.view.request(false);
}

}  // namespace veloui
