// Helpers of the recognition tests: one-page documents of a given box, rotation and content,
// recognised lines and the operators a layer appended.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/scoped_env.h"
#include "edit/redact-ocr/ocr_layer.h"
#include "pdf/model/doc.h"

namespace ocrtest {

// A one-page file: media box `box` ("0 0 612 792"), /Rotate `rotate`, the content and the page's
// resource dictionary; `extra` objects are numbered from 5.
inline std::string page_pdf(const std::string& content, const std::string& resources = "<< >>",
                            const std::string& box = "0 0 612 792", int rotate = 0,
                            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Rotate " + std::to_string(rotate) + " /Resources " +
          resources + " /Contents 4 0 R >>",
      testpdf::stream_obj("", content)};
  objs.insert(objs.end(), extra.begin(), extra.end());
  return testpdf::make_pdf(objs);
}

inline std::unique_ptr<pdfm::Doc> open_doc(std::string bytes) {
  auto doc = std::make_unique<pdfm::Doc>();
  pdfm::OpenResult r;
  doc->open(&r, std::move(bytes), "");
  EXPECT_TRUE(r.ok) << r.message;
  return doc;
}

// Opens `bytes` into `doc`, which must take them.
inline void open_doc(pdfm::Doc& doc, std::string bytes) {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), "");
  ASSERT_TRUE(r.ok) << r.message;
}

inline pdfm::OcrLine line(const std::string& text, double x0, double y0, double x1, double y1) {
  pdfm::OcrLine l;
  l.text = text;
  l.x0 = x0, l.y0 = y0, l.x1 = x1, l.y1 = y1;
  return l;
}

// The page's content bytes as they stand (parsed on first use).
inline std::string content_of(pdfm::Doc& doc, int page = 0) {
  std::string error;
  EXPECT_TRUE(doc.parse_page(page, &error)) << error;
  return pdfc::concat_streams(doc.page(page).content);
}

// The six operands of the first Tm at or after operator `from`; empty when there is none.
inline std::vector<double> first_tm(const pdfc::ContentList& list, size_t from) {
  for (size_t i = from; i < list.ops.size(); ++i) {
    const pdfc::Op& op = list.ops[i];
    if (op.code != pdfc::OpCode::Tm) continue;
    double m[6];
    if (!pdfc::last_numbers(op, 6, m)) return {};
    return std::vector<double>(m, m + 6);
  }
  return {};
}

using testenv::ScopedEnv;

}  // namespace ocrtest
