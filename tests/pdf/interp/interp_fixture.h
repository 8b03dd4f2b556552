// Small PDFs built in memory for the interpreter tests, and an interpreter over a trace
// canvas.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/trace.h"

namespace interp_test {

struct PdfSpec {
  std::string content;
  std::string resources = "<< >>";
  std::string media_box = "[0 0 200 200]";
  std::string page_extra;                 // more page dictionary entries
  std::string contents = "4 0 R";         // the page's /Contents value
  std::vector<std::string> objects;       // objects 5, 6, ... (full "<< >>" or stream text)
};

// A one-page PDF with a valid cross-reference table. Objects: 1 catalog, 2 pages, 3 page,
// 4 content, then spec.objects from 5. An object text starting with "stream:" followed by a
// dictionary body, a NUL and data becomes a stream (see stream_object).
inline std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return testpdf::stream_obj(dict_entries, data);
}

inline std::string make_pdf(const PdfSpec& spec) {
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + spec.media_box + " /Resources " + spec.resources +
                 " /Contents " + spec.contents + " " + spec.page_extra + " >>");
  objs.push_back(stream_object("", spec.content));
  for (const auto& o : spec.objects) objs.push_back(o);
  return testpdf::make_pdf(objs);
}

inline std::unique_ptr<pdfm::Doc> open_pdf(const std::string& bytes) {
  auto doc = std::make_unique<pdfm::Doc>();
  pdfm::OpenResult r;
  doc->open(&r, bytes, "");
  if (!r.ok) return nullptr;
  return doc;
}

// A document, a trace canvas and an interpreter positioned at the start of page 0.
struct Session {
  std::unique_ptr<pdfm::Doc> doc;
  gfx::TraceDevice trace;
  std::unique_ptr<gfx::Canvas> canvas;
  std::unique_ptr<pdfi::Interp> interp;
  pdfi::Resources scope;

  explicit Session(const PdfSpec& spec, pdfi::RenderOptions options = {}) {
    doc = open_pdf(make_pdf(spec));
    if (!doc) return;
    canvas = std::make_unique<gfx::Canvas>(&trace, gfx::IRect{0, 0, 200, 200});
    interp = std::make_unique<pdfi::Interp>(*doc, canvas.get(), options);
    if (!interp->begin_page(0)) interp.reset();
    else scope.assign_page(doc->page(0));
  }
  bool ok() const { return interp != nullptr; }
  void run() { interp->run(doc->page(0).content, scope, 0); }
  // Runs extra content text on the current state.
  void run_text(const std::string& text) {
    pdfc::ContentList list = pdfc::parse_content(text);
    interp->run(list, scope, 0);
  }
};

// Trace of draw_page on a 200 x 200 trace canvas.
inline std::string draw_trace(const PdfSpec& spec, pdfi::RenderInfo* info = nullptr, float scale = 1) {
  auto doc = open_pdf(make_pdf(spec));
  if (!doc) return "<open failed>";
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  pdfi::RenderOptions o;
  o.scale = scale;
  pdfi::draw_page(*doc, 0, &canvas, &o, info);
  return trace.text();
}

// Occurrences of `what` in `text`.
inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline const char* const kHelvFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

inline bool have_fonts() { return pdfi::interp_font_manager() != nullptr; }

}  // namespace interp_test
