#include "edit/structure/bookmarks.h"

#include <algorithm>
#include <set>
#include <utility>

#include "edit/structure/destinations.h"
#include "edit/structure/outline_read.h"
#include "pdf/model/doc.h"

namespace pdfo {
namespace {

bool valid(const pdfm::Outline& o, int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < o.bookmarks.size() && !o.bookmarks[static_cast<size_t>(id)].deleted;
}

std::vector<int32_t>& list_of(pdfm::Outline& o, int32_t parent) {
  return parent < 0 ? o.roots : o.bookmarks[static_cast<size_t>(parent)].kids;
}

const std::vector<int32_t>& list_of(const pdfm::Outline& o, int32_t parent) {
  return parent < 0 ? o.roots : o.bookmarks[static_cast<size_t>(parent)].kids;
}

// Whether one of the 64 nearest ancestors of `id` is in `set`.
bool ancestor_in(const pdfm::Outline& o, int32_t id, const std::set<int32_t>& set) {
  int32_t cur = o.bookmarks[static_cast<size_t>(id)].parent;
  for (int step = 0; step < kMaxOutlineDepth && cur >= 0 && static_cast<size_t>(cur) < o.bookmarks.size(); ++step) {
    if (set.count(cur)) return true;
    cur = o.bookmarks[static_cast<size_t>(cur)].parent;
  }
  return false;
}

}  // namespace

BookmarkResult BookmarkResult::refused(const std::string& text) {
  BookmarkResult r;
  r.message = "pdf: " + text;
  return r;
}

std::string check_place(const pdfm::Outline& outline, BookmarkPlace place) {
  if (place.parent != -1 && !valid(outline, place.parent)) return "the parent bookmark is not in this document";
  if (place.after == -1) return "";
  if (!valid(outline, place.after)) return "the bookmark to insert after is not in this document";
  if (outline.bookmarks[static_cast<size_t>(place.after)].parent != place.parent)
    return "the bookmark to insert after is not a child of that parent";
  return "";
}

void attach(pdfm::Outline& outline, int32_t id, BookmarkPlace place) {
  outline.bookmarks[static_cast<size_t>(id)].parent = place.parent;
  std::vector<int32_t>& list = list_of(outline, place.parent);
  if (place.after < 0) {
    list.insert(list.begin(), id);
    return;
  }
  auto at = std::find(list.begin(), list.end(), place.after);
  list.insert(at == list.end() ? at : at + 1, id);
}

void detach(pdfm::Outline& outline, int32_t id) {
  std::vector<int32_t>& list = list_of(outline, outline.bookmarks[static_cast<size_t>(id)].parent);
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool is_within(const pdfm::Outline& outline, int32_t id, int32_t other) {
  int32_t cur = other;
  for (int step = 0; step <= kMaxOutlineDepth && cur >= 0; ++step) {
    if (cur == id) return true;
    if (static_cast<size_t>(cur) >= outline.bookmarks.size()) return false;
    cur = outline.bookmarks[static_cast<size_t>(cur)].parent;
  }
  return false;
}

void mark_deleted(pdfm::Outline& outline, int32_t id, int depth, int32_t& counter) {
  if (depth > kMaxOutlineDepth || !valid(outline, id)) return;
  pdfm::Bookmark& b = outline.bookmarks[static_cast<size_t>(id)];
  b.deleted = true;
  ++counter;
  const std::vector<int32_t> kids = b.kids;
  for (int32_t kid : kids) mark_deleted(outline, kid, depth + 1, counter);
}

BookmarkResult commit_outline(pdfm::Doc& doc, const pdfm::Outline& before, pdfm::Outline after,
                              const std::string& label, int32_t id) {
  after.edited = true;
  BookmarkResult r;
  r.count = static_cast<int32_t>(
      std::count_if(after.bookmarks.begin(), after.bookmarks.end(), [](const pdfm::Bookmark& b) { return !b.deleted; }));
  pdfm::JournalEntry entry;
  entry.kind = pdfm::JournalEntry::OutlineReplace;
  entry.outline_before = before;
  entry.outline_after = std::move(after);
  pdfm::JournalStep step;
  step.label = label;
  step.entries.push_back(std::move(entry));
  doc.journal().commit(doc, std::move(step));
  r.ok = true;
  r.label = label;
  r.id = id;
  return r;
}

BookmarkResult bookmark_add(pdfm::Doc& doc, const std::string& title, BookmarkPlace place, const DestRequest& dest) {
  ensure_outline(doc);
  const pdfm::Outline& model = doc.model.outline;
  if (title.empty()) return BookmarkResult::refused("bookmark_add: a bookmark needs a title");
  const std::string bad_place = check_place(model, place);
  if (!bad_place.empty()) return BookmarkResult::refused("bookmark_add: " + bad_place);
  pdfm::Bookmark b;
  b.title = title;
  if (dest.page >= 0) {
    if (static_cast<size_t>(dest.page) >= doc.model.page_order.size())
      return BookmarkResult::refused("bookmark_add: the destination names no page of this document");
    const int32_t record = doc.model.page_order[static_cast<size_t>(dest.page)];
    if (!view_to_user(doc, record, dest.has_x, dest.x, dest.has_y, dest.y, &b.has_left, &b.left, &b.has_top, &b.top))
      return BookmarkResult::refused("bookmark_add: the destination page has no usable geometry");
    b.has_destination = true;
    b.page_record = record;
    if (dest.has_zoom && dest.zoom > 0) {
      b.has_zoom = true;
      b.zoom = dest.zoom;
    }
  }
  pdfm::Outline after = model;
  const int32_t id = static_cast<int32_t>(after.bookmarks.size());
  after.bookmarks.push_back(std::move(b));
  attach(after, id, place);
  return commit_outline(doc, model, std::move(after), "Add Bookmark", id);
}

BookmarkResult bookmark_delete(pdfm::Doc& doc, const std::vector<int32_t>& ids) {
  ensure_outline(doc);
  const pdfm::Outline& model = doc.model.outline;
  std::set<int32_t> set;
  for (int32_t id : ids)
    if (valid(model, id)) set.insert(id);
  std::vector<int32_t> survivors;
  for (int32_t id : set)
    if (!ancestor_in(model, id, set)) survivors.push_back(id);
  if (survivors.empty()) return BookmarkResult::refused("bookmark_delete: no bookmark to delete");
  pdfm::Outline after = model;
  int32_t marked = 0;
  for (int32_t id : survivors) {
    detach(after, id);
    pdfm::Bookmark& b = after.bookmarks[static_cast<size_t>(id)];
    if (b.deleted) continue;
    b.deleted = true;
    ++marked;
    const std::vector<int32_t> kids = b.kids;
    for (int32_t kid : kids) mark_deleted(after, kid, 1, marked);
  }
  return commit_outline(doc, model, std::move(after), marked == 1 ? "Delete Bookmark" : "Delete Bookmarks", -1);
}

BookmarkResult bookmark_move(pdfm::Doc& doc, int32_t id, BookmarkPlace place) {
  ensure_outline(doc);
  const pdfm::Outline& model = doc.model.outline;
  if (!valid(model, id)) return BookmarkResult::refused("bookmark_move: no such bookmark");
  const std::string bad_place = check_place(model, place);
  if (!bad_place.empty()) return BookmarkResult::refused("bookmark_move: " + bad_place);
  if (place.parent != -1 && is_within(model, id, place.parent))
    return BookmarkResult::refused("bookmark_move: a bookmark cannot be moved inside itself");
  if (place.after == id) return BookmarkResult::refused("bookmark_move: a bookmark cannot be moved after itself");
  const pdfm::Bookmark& b = model.bookmarks[static_cast<size_t>(id)];
  if (place.parent == b.parent) {
    const std::vector<int32_t>& list = list_of(model, b.parent);
    auto at = std::find(list.begin(), list.end(), id);
    const bool first = at == list.begin();
    const bool already = place.after == -1 ? first : (!first && at != list.end() && *(at - 1) == place.after);
    if (already) return BookmarkResult::refused("bookmark_move: the bookmark is already there");
  }
  pdfm::Outline after = model;
  detach(after, id);
  attach(after, id, place);
  return commit_outline(doc, model, std::move(after), "Move Bookmark", id);
}

BookmarkResult bookmark_rename(pdfm::Doc& doc, int32_t id, const std::string& title) {
  ensure_outline(doc);
  const pdfm::Outline& model = doc.model.outline;
  if (!valid(model, id)) return BookmarkResult::refused("bookmark_rename: no such bookmark");
  if (title.empty()) return BookmarkResult::refused("bookmark_rename: a bookmark needs a title");
  if (model.bookmarks[static_cast<size_t>(id)].title == title)
    return BookmarkResult::refused("bookmark_rename: the title is unchanged");
  pdfm::Outline after = model;
  after.bookmarks[static_cast<size_t>(id)].title = title;
  return commit_outline(doc, model, std::move(after), "Rename Bookmark", id);
}

}  // namespace pdfo
