// Small form documents built in memory for the forms tests, and helpers to open, read and draw
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "edit/forms/form_model.h"
#include "edit/forms/form_read.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/surface.h"

namespace formfix {

inline void open_bytes(pdfm::Doc& doc, std::string bytes) {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), "");
  ASSERT_TRUE(r.ok) << r.message;
}

// Objects 1 catalog (with /AcroForm 5 0 R unless `acro_form` is empty), 2 pages, 3 a 300 x 300
// page listing `annots`, 4 its empty content, 5 the AcroForm `acro_form`, then `extra` from 6.
inline std::string form_pdf(const std::string& acro_form, const std::string& annots,
                            const std::vector<std::string>& extra) {
  std::vector<std::string> objs = {
      acro_form.empty() ? "<< /Type /Catalog /Pages 2 0 R >>" : "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 300 ] /Resources << >> /Contents 4 0 R /Annots [ " + annots +
          " ] >>",
      testpdf::stream_obj("", ""),
      acro_form.empty() ? "<< >>" : acro_form,
  };
  objs.insert(objs.end(), extra.begin(), extra.end());
  return testpdf::make_pdf(objs);
}

// The standard form, one field of each kind:
//   7 text "name" (merged, /DV (Anon), /V (Bob))      8 check box "agree" (no /AP)
//   9 radio group "choice", kids 10 11 12 (no /AP)    13 list "colours" (MultiSelect, /DV (Green))
//  14 push button "reset" (/ResetForm, no /Fields)    15 combo "combo"
//  16 read-only text "locked"                        17 comb text "code" (/MaxLen 5)
//   6 the Helvetica font of /DR
inline std::string standard_form() {
  return form_pdf(
      "<< /Fields [ 7 0 R 8 0 R 9 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R ] /DA (/Helv 0 Tf 0 g) "
      "/DR << /Font << /Helv 6 0 R >> >> >>",
      "7 0 R 8 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R",
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /DA (/Helv 10 Tf 0 g) /Rect [ 20 250 120 270 ] "
          "/P 3 0 R /F 4 /V (Bob) /DV (Anon) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [ 20 220 34 234 ] /P 3 0 R /F 4 "
          "/MK << /BC [ 0 0 1 ] >> >>",
          "<< /FT /Btn /Ff 32768 /T (choice) /Kids [ 10 0 R 11 0 R 12 0 R ] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [ 20 190 32 202 ] /P 3 0 R /F 4 >>",
          "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [ 40 190 52 202 ] /P 3 0 R /F 4 >>",
          "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [ 60 190 72 202 ] /P 3 0 R /F 4 >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (colours) /DA (/Helv 10 Tf 0 g) "
          "/Opt [ (Red) (Green) (Blue) (Cyan) ] /DV (Green) /Rect [ 150 130 250 180 ] /P 3 0 R /F 4 >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (reset) /Rect [ 150 250 200 270 ] /P 3 0 R "
          "/A << /S /ResetForm >> >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /Opt [ (a) (b) ] /V (a) "
          "/Rect [ 150 220 250 240 ] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 1 /T (locked) /Rect [ 20 100 120 120 ] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 16777216 /MaxLen 5 /T (code) /DA (/Helv 0 Tf 0 g) "
          "/Rect [ 20 60 120 80 ] /P 3 0 R >>",
      });
}

// What drawing a widget from its field reads of the two, as text to compare.
inline std::string drawn_as(const pdfform::Field& f, const pdfform::Widget& w) {
  std::string s = f.name + " " + f.ft + " " + std::to_string(f.ff) + " " + std::to_string(int(f.kind)) + " da[" +
                  f.da + "] q" + std::to_string(f.q) + " max" + std::to_string(f.max_len) + " v" +
                  std::to_string(f.has_value) + "[" + f.value + "] opts";
  for (std::size_t i = 0; i < f.option_values.size(); ++i) s += " " + f.option_values[i];
  for (std::size_t i = 0; i < f.option_labels.size(); ++i) s += " " + f.option_labels[i];
  for (int32_t i : f.selected) s += " #" + std::to_string(i);
  s += " widgets";
  for (const pdfform::Widget& x : f.widgets) s += " " + std::to_string(x.object.getObj());
  s += " | " + std::to_string(w.object.getObj()) + " m" + std::to_string(w.merged) + " r" + std::to_string(w.has_rect);
  for (double v : w.rect) s += " " + std::to_string(v);
  s += " rot" + std::to_string(w.rotation) + " h" + std::to_string(w.hidden) + " as[" + w.as_state + "]";
  if (f.ft == "/Btn") s += " states" + std::to_string(w.ap_states) + "[" + w.on_state + "]";
  return s;
}

// The form's own facts, those a field's drawing reads beside the field, as one line.
inline std::string facts_of(const pdfform::Forms& forms) {
  std::string s = std::to_string(forms.acro_form) + std::to_string(forms.need_appearances) + std::to_string(forms.xfa) +
                  std::to_string(forms.calc_order) + std::to_string(forms.has_dr) + " da[" + forms.da + "] q" +
                  std::to_string(forms.q) + " sig" + std::to_string(forms.sig_flags);
  for (const std::string& note : forms.notes) s += " | " + note;
  return s;
}

// The widget of `doc` read alone, as drawn_as gives it; none when it is left to the field list.
// `facts`, when given, receives the form's facts as that read gives them.
inline std::optional<std::string> read_alone_as(pdfm::Doc& doc, const pdfform::Widget& w, pdfform::FieldLinks& links,
                                                std::string* facts = nullptr) {
  const std::optional<pdfform::Forms> one = pdfform::read_widget_field(doc, doc.qpdf->getObject(w.object), links);
  if (!one) return std::nullopt;
  if (facts) *facts = facts_of(*one);
  if (one->fields.size() != 1) return "not one field";
  for (const pdfform::Widget& x : one->fields[0].widgets)
    if (x.object == w.object) return drawn_as(one->fields[0], x);
  return "not among the field's widgets";
}

inline const pdfform::Field& field(const pdfform::Forms& forms, const std::string& name) {
  const pdfform::Field* f = forms.field_named(name);
  if (!f) {
    ADD_FAILURE() << "no field " << name;
    static const pdfform::Field none;
    return none;
  }
  return *f;
}

// The page drawn at 72 dpi with its annotations: RGBA, rows top-down.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  // Pixels inside the PDF rectangle (inset by one pixel) darker than mid grey.
  int dark_in(double x0, double y0, double x1, double y1) const {
    int n = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double px = x + 0.5, py = height - (y + 0.5);
        if (px < x0 + 1 || px > x1 - 1 || py < y0 + 1 || py > y1 - 1) continue;
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        if (rgba[i] + rgba[i + 1] + rgba[i + 2] < 3 * 128) ++n;
      }
    }
    return n;
  }
};

inline Picture draw(pdfm::Doc& doc, int record = 0) {
  Picture p;
  p.width = static_cast<int>(doc.page(record).width);
  p.height = static_cast<int>(doc.page(record).height);
  auto surface = gfx::RasterSurface::make(p.width, p.height);
  surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
  pdfi::RenderOptions options;
  options.draw_annotations = true;
  pdfi::draw_page(doc, record, &surface->canvas(), &options, nullptr);
  p.rgba = surface->read_rgba();
  return p;
}

}  // namespace formfix
