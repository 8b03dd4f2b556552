// Page structure edits: add a blank page, delete, duplicate, move and rotate pages. Each one
// checks its arguments and commits one labelled journal step; the file's objects change only
// when the document is saved. Positions are indices into the current page order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace pdfm {

struct PageOpResult {
  bool ok = false;
  std::string error;  // "pdf: " and the reason on refusal
  std::string label;  // the committed step's undo label
  int32_t page_count = 0;
  int32_t affected = 0;
};

PageOpResult page_op_refused(const std::string& message);

// Distinct positions of 0 .. n-1 in ascending order; others dropped.
std::vector<int32_t> valid_page_set(const std::vector<int32_t>& positions, size_t n);

// A blank page after position `after` (-1: first).
PageOpResult page_add(Doc& doc, int32_t after, double width, double height);
PageOpResult page_delete(Doc& doc, const std::vector<int32_t>& positions);
// Each copy lands right after the page it copies.
PageOpResult page_duplicate(Doc& doc, const std::vector<int32_t>& positions);
PageOpResult page_move(Doc& doc, int32_t from, int32_t to);
// The pages go, in their order, before position `to` (n: to the end).
PageOpResult page_move(Doc& doc, const std::vector<int32_t>& positions, int32_t to);
// By a multiple of 90 degrees, negative turning counter-clockwise.
PageOpResult page_rotate(Doc& doc, const std::vector<int32_t>& positions, int32_t degrees);

}  // namespace pdfm
