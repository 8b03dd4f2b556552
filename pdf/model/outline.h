// The outline (bookmarks) as the model holds it: a flat list of items with tombstones, so that
// an item's index is its stable id for the whole session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {

struct Bookmark {
  QPDFObjGen id;            // the item's object; 0 0 for new or direct items
  QPDFObjectHandle object;  // the item's dictionary; null for new items
  std::string title;        // UTF-8
  bool open = true;
  bool deleted = false;
  bool has_destination = false;  // set by the editor; wins over /Dest and /A
  int32_t page_record = -1;
  bool has_left = false;
  bool has_top = false;
  bool has_zoom = false;
  double left = 0;
  double top = 0;
  double zoom = 0;
  int32_t parent = -1;
  std::vector<int32_t> kids;
};

struct Outline {
  // A reader records at most this many notes.
  static constexpr size_t kMaxNotes = 32;

  bool loaded = false;
  bool edited = false;
  bool truncated = false;
  std::vector<Bookmark> bookmarks;
  std::vector<int32_t> roots;
  std::vector<std::string> notes;

  void add_note(std::string text) {
    if (notes.size() < kMaxNotes) notes.push_back(std::move(text));
  }
};

}  // namespace pdfm
