// Bookmark edits: add, delete, move and rename. Each works on the outline model, never on the
// file's objects, and commits one journal step that replaces the whole model with an edited
// copy; the save writes the outline back from the model. Bookmarks are named by their index in
// the model, which stays stable while the document is open (deleted ones are tombstones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/outline.h"

namespace pdfm {
class Doc;
}

namespace pdfo {

struct BookmarkPlace {
  int32_t parent = -1;  // -1: the top level
  int32_t after = -1;   // the sibling to follow; -1: first
};

struct DestRequest {
  int32_t page = -1;  // page position; -1: no destination
  bool has_x = false, has_y = false, has_zoom = false;
  double x = 0, y = 0;  // view space
  double zoom = 0;
};

struct BookmarkResult {
  bool ok = false;
  std::string message;  // "pdf: ..." on refusal
  std::string label;    // the committed step's label
  int32_t id = -1;      // the bookmark added, moved or renamed
  int32_t count = 0;    // live bookmarks after the edit

  static BookmarkResult refused(const std::string& text);
};

BookmarkResult bookmark_add(pdfm::Doc& doc, const std::string& title, BookmarkPlace place, const DestRequest& dest);
BookmarkResult bookmark_delete(pdfm::Doc& doc, const std::vector<int32_t>& ids);
BookmarkResult bookmark_move(pdfm::Doc& doc, int32_t id, BookmarkPlace place);
BookmarkResult bookmark_rename(pdfm::Doc& doc, int32_t id, const std::string& title);

// -- The model operations behind them.
// The refusal text of a place, empty when it is valid.
std::string check_place(const pdfm::Outline& outline, BookmarkPlace place);
// Makes `id` a child of the place's parent, behind `after` (first when -1, last when `after` is
// not in the list).
void attach(pdfm::Outline& outline, int32_t id, BookmarkPlace place);
// Takes `id` out of its parent's list.
void detach(pdfm::Outline& outline, int32_t id);
// Whether `other` is `id` or one of its descendants, looking at most 64 levels up from `other`.
bool is_within(const pdfm::Outline& outline, int32_t id, int32_t other);
// Marks `id` and its subtree deleted; `counter` counts the bookmarks marked.
void mark_deleted(pdfm::Outline& outline, int32_t id, int depth, int32_t& counter);
// Commits `after` as the new model; fills the successful result.
BookmarkResult commit_outline(pdfm::Doc& doc, const pdfm::Outline& before, pdfm::Outline after,
                              const std::string& label, int32_t id);

}  // namespace pdfo
