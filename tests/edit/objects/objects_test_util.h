// Helpers of the page-object edit tests: documents from built bytes, a page's content as text,
// object ids by kind, and the journal entries tests commit by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "edit/objects/prepare.h"
#include "pdf/colour/converter.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"

namespace objtest {

inline std::unique_ptr<pdfm::Doc> open_bytes(std::string bytes) {
  auto doc = std::make_unique<pdfm::Doc>();
  pdfm::OpenResult r;
  doc->open(&r, std::move(bytes), "");
  EXPECT_TRUE(r.ok) << r.message;
  return doc;
}

inline std::unique_ptr<pdfm::Doc> one_page(const std::string& content, const std::string& resources = "<< >>",
                                           const std::vector<std::string>& extra = {}) {
  return open_bytes(testpdf::one_page_pdf(resources, content, extra));
}

// The page's current content bytes (parsed on first use).
inline std::string content_of(pdfm::Doc& doc, int page = 0) {
  std::string error;
  EXPECT_TRUE(doc.parse_page(page, &error)) << error;
  return pdfc::concat_streams(doc.page(page).content);
}

inline std::string oid(int index, int page = 0) { return "p" + std::to_string(page) + "/" + std::to_string(index); }

// The id of the nth segment of `kind` on the page's current content; empty when there is none.
inline std::string oid_of_kind(pdfm::Doc& doc, pdfc::SegmentKind kind, int nth = 0, int page = 0) {
  for (const pdfc::Segment& s : pdfw::segment_page(doc, page).segments)
    if (s.kind == kind && nth-- == 0) return s.oid;
  return {};
}

// The kinds of the page's segments as one string of their names, space separated.
inline std::string kinds_of(pdfm::Doc& doc, int page = 0) {
  std::string out;
  for (const pdfc::Segment& s : pdfw::segment_page(doc, page).segments) {
    if (!out.empty()) out += ' ';
    out += pdfc::segment_kind_name(s.kind);
  }
  return out;
}

inline void commit(pdfm::Doc& doc, pdfm::JournalEntry e, const char* label = "Edit") {
  pdfm::JournalStep step;
  step.label = label;
  step.entries.push_back(std::move(e));
  doc.journal().commit(doc, std::move(step));
}

// A colour of `family` with its components (and colorant names, for DeviceN).
inline colr::ColorSpec colour_of(colr::SpecFamily family, std::vector<double> comps,
                                 std::vector<std::string> colorants = {}) {
  colr::ColorSpec c;
  c.family = family;
  c.comps = std::move(comps);
  c.colorants = std::move(colorants);
  return c;
}

}  // namespace objtest
