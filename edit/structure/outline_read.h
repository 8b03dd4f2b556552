// The document's outline: read from the file into the model once, and resolved into a tree of
// bookmarks with their targets on demand. Reading bounds its work (depth, items, loops) and
// says what it skipped in notes; object-layer exceptions reach the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/structure/destinations.h"

namespace pdfm {
class Doc;
struct Outline;
}  // namespace pdfm

namespace pdfo {

inline constexpr int kMaxOutlineDepth = 64;
inline constexpr int32_t kMaxOutlineItems = 50000;

// Loads the file's outline into the model unless it is loaded already.
void ensure_outline(pdfm::Doc& doc);
// Reads the file's outline into `outline` (which must be empty) and marks it loaded.
void load_outline(pdfm::Doc& doc, pdfm::Outline& outline);

// The resolved outline of the document as it now stands.
Outline read_outline(pdfm::Doc& doc);

}  // namespace pdfo
