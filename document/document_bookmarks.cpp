// Bookmarks through the document: the outline engine's edits under the document mutex, one
// numbered line per refusal, and the bookmarks generation the palette watches.
#include <cmath>
#include <exception>
#include <limits>
#include <set>

#include "document/document.h"
#include "edit/structure/bookmarks.h"
#include "edit/structure/outline_json.h"
#include "edit/structure/outline_read.h"
#include "foundation/log.h"

namespace velo {
namespace {

// A bookmark id that does not fit 32 bits names no bookmark: it becomes one no outline has,
// never -1 (the top level, first place) nor the id its low bits would give.
std::int32_t bookmark_id32(std::int64_t id) {
  if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(id);
}

void collect_destination_pages(const std::vector<pdfo::Node>& nodes, std::set<std::int32_t>& pages) {
  for (const pdfo::Node& n : nodes) {
    if (n.destination.page >= 0) pages.insert(n.destination.page);
    collect_destination_pages(n.kids, pages);
  }
}

// Runs one engine edit under the document mutex; an exception of the object layer refuses it.
template <typename Edit>
pdfo::BookmarkResult run_bookmark_edit(Document& d, Edit edit) {
  std::lock_guard lock(d.mutex());
  try {
    return edit(*d.pdfDoc);
  } catch (const std::exception& e) {
    return pdfo::BookmarkResult::refused(e.what());
  }
}

}  // namespace

// Common ending of the four edits; the id of an addition, 1 for the others, -1 on refusal.
static std::int64_t finish_bookmark_edit(Document& d, const pdfo::BookmarkResult& r) {
  if (!r.ok) {
    log_line(string_printf("CO-708: %s \xE2\x80\x94 the document was left unchanged.",
                           r.message.empty() ? "the bookmark operation refused" : r.message.c_str()));
    return -1;
  }
  ++d.outlineGeneration;
  if (d.onModelChanged) d.notifyModelChanged(r.label, false);
  return r.id >= 0 ? r.id : 1;
}

std::int64_t Document::addBookmark(const std::string& title, std::int64_t parent, std::int64_t after,
                                   std::int64_t page, double left, double top, double zoom) {
  if (!pdfDoc || !documentMutex || title.empty()) return -1;
  pdfo::DestRequest dest;
  if (page >= 0) {
    // Past int32 no page can exist: the engine then refuses a page it does not have.
    dest.page = page > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                                  : std::int32_t(page);
    dest.has_x = std::isfinite(left);
    dest.x = dest.has_x ? left : 0;
    dest.has_y = std::isfinite(top);
    dest.y = dest.has_y ? top : 0;
    dest.has_zoom = std::isfinite(zoom) && zoom > 0;
    dest.zoom = dest.has_zoom ? zoom : 0;
  }
  const pdfo::BookmarkResult r =
      run_bookmark_edit(*this, [&](pdfm::Doc& doc) { return pdfo::bookmark_add(doc, title, pdfo::BookmarkPlace{bookmark_id32(parent), bookmark_id32(after)}, dest); });
  return finish_bookmark_edit(*this, r);
}

bool Document::deleteBookmarks(const std::vector<std::int64_t>& ids) {
  if (!pdfDoc || !documentMutex || ids.empty()) return false;
  std::vector<std::int32_t> narrow;
  narrow.reserve(ids.size());
  for (std::int64_t id : ids) narrow.push_back(bookmark_id32(id));
  const pdfo::BookmarkResult r =
      run_bookmark_edit(*this, [&](pdfm::Doc& doc) { return pdfo::bookmark_delete(doc, narrow); });
  return finish_bookmark_edit(*this, r) >= 0;
}

bool Document::moveBookmark(std::int64_t id, std::int64_t parent, std::int64_t after) {
  if (!pdfDoc || !documentMutex) return false;
  const pdfo::BookmarkResult r =
      run_bookmark_edit(*this, [&](pdfm::Doc& doc) { return pdfo::bookmark_move(doc, bookmark_id32(id),
                            pdfo::BookmarkPlace{bookmark_id32(parent), bookmark_id32(after)}); });
  return finish_bookmark_edit(*this, r) >= 0;
}

bool Document::renameBookmark(std::int64_t id, const std::string& title) {
  if (!pdfDoc || !documentMutex || title.empty()) return false;
  const pdfo::BookmarkResult r =
      run_bookmark_edit(*this, [&](pdfm::Doc& doc) { return pdfo::bookmark_rename(doc, bookmark_id32(id), title); });
  return finish_bookmark_edit(*this, r) >= 0;
}

std::string Document::bookmarksJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::lock_guard lock(*documentMutex);
  try {
    return pdfo::outline_json(pdfo::read_outline(*pdfDoc));
  } catch (const std::exception&) {
    return "{}";
  }
}

std::vector<std::int64_t> Document::bookmarkDestinationPages() {
  if (!pdfDoc || !documentMutex) return {};
  std::set<std::int32_t> pages;
  {
    std::lock_guard lock(*documentMutex);
    try {
      collect_destination_pages(pdfo::read_outline(*pdfDoc).roots, pages);
    } catch (const std::exception&) {
      pages.clear();
    }
  }
  return std::vector<std::int64_t>(pages.begin(), pages.end());
}

}  // namespace velo
