// State of one incremental update run, shared by the writer and its outline step.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edit/save/save_types.h"
#include "pdf/model/doc.h"

namespace pdfm {

struct UpdateRun {
  explicit UpdateRun(const Doc& d) : doc(d) {}
  const Doc& doc;
  // What follows the opened bytes; `entries` hold offsets in it, `base` (the opened bytes'
  // size) added where the file's own offsets are written.
  std::string out;
  int64_t base = 0;
  std::vector<XrefEntry> entries;
  int32_t next = 0;                                   // next free object number
  std::map<int32_t, std::string> page_map;            // page record -> its reference in the update
  std::set<std::pair<int32_t, int32_t>> catalog_written;
  SaveStats stats;

  int32_t take_number() { return next++; }
};

// The outline step: writes the items whose dictionaries no longer match the model, the outline
// root when it changed and, for a new root, the catalog. False with the refusal text (without
// "pdf save: ") in *refusal.
bool write_outline_update(UpdateRun& run, std::string* refusal);

// The text of a value as stored: a reference to a live minted object gives that object's text,
// one to an object of the file its direct text (an override's text when it has one); any
// other value its own text. Empty when a reference leads nowhere.
std::string resolved_value_text(const Doc& doc, const std::string& value);

// Elements of the /Annots of an imported page's minted dictionary (direct, or a reference to a
// live minted array); empty when there is none or it does not read.
std::vector<std::string> imported_annots(const Doc& doc, const PageRec& rec);

}  // namespace pdfm
