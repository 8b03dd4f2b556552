/*
 * Draws the rows of a list box with the selected ones highlighted, and records a new selection on
 * the field. listap prepares the /DA font once, then has list_content build a stream for each
 * usable widget, mints it and points the widget's /AP at it. The same loop puts /V and /I into a
 * merged widget; otherwise write_field_keys puts them on the field at the end. Everything goes
 * into the caller's step, which listap does not commit itself.
 */
#include <algorithm>
#include <exception>

#include "edit/forms/appearance.h"
#include "edit/forms/da_font.h"
#include "pdf/model/doc.h"
#include "pdf/model/session_refs.h"

namespace pdfform {

// The indices must be ascending, since binary_search looks each row up in them.
std::string list_content(const Field& field, const FontPrep& prep, const std::vector<int>& indices, double W, double H,
                         const WidgetFrame& frame, int* missing) {
  const double b = frame_inset(frame);
  const double size = prep.size > 0 ? prep.size : 12;
  const double row = 1.2 * size;
  const double a = prep.metrics.ascent * size / 1000, d = prep.metrics.descent * size / 1000;
  // Centres the text in its row: at size 12 with ascent 718 and descent -207 the row is 14.4, the
  // text 11.1, and 1.65 is left above and below.
  const double inset = std::max(0.0, (row - (a - d)) * 0.5);
  const int count = static_cast<int>(field.option_labels.size());
  auto row_top = [&](int i) { return H - b - (i - field.top_index) * row; };
  std::string c = frame_content(frame, W, H);
  c += "/Tx BMC\nq\n" + num(1 + b) + " " + num(1 + b) + " " + num(std::max(W - 2 - 2 * b, 0.0)) + " " +
       num(std::max(H - 2 - 2 * b, 0.0)) + " re\nW\nn\n";
  // A row is drawn while its top lies above the bottom inset, so the last one may be cut by the
  // clip. The highlights come first so that the labels paint over them.
  for (int i = field.top_index; i < count && row_top(i) > b; ++i) {
    if (!std::binary_search(indices.begin(), indices.end(), i)) continue;
    c += "0.6 0.7569 0.8549 rg\n" + num(b) + " " + num(row_top(i) - row) + " " + num(std::max(W - 2 * b, 0.0)) + " " +
         num(row) + " re f\n";
  }
  // The /DA comes after the highlights, so a fill colour it sets replaces their rg for the labels.
  c += "BT\n" + field.da + "\n";
  if (!(prep.size > 0)) c += name_text(prep.font_name) + " " + num(size) + " Tf\n";
  for (int i = field.top_index; i < count && row_top(i) > b; ++i) {
    const std::string codes = encode_for_font(field.option_labels[static_cast<size_t>(i)], prep.metrics, missing);
    const double w = text_width(codes, prep.metrics) * size / 1000;
    const double x = field.q == 1 ? (W - w) * 0.5 : field.q == 2 ? (W - 2 - b) - w : 2 + b;
    const double y = row_top(i) - inset - a;
    // Td moves from the start of the current line, so each row's move is undone before the next
    // row gives its position from the origin.
    c += num(x) + " " + num(y) + " Td\n" + pdf_literal(codes) + " Tj\n" + num(-x) + " " + num(-y) + " Td\n";
  }
  return c + "ET\nQ\nEMC\n";
}

bool listap(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, const std::vector<int>& indices,
            FillResult& result, std::string& error) {
  FontPrep prep;
  if (!prepare_da_font(doc, field, prep, error)) return false;
  const double size = prep.size > 0 ? prep.size : 12;
  result.font = prep.font_name;
  result.font_size = size;

  Replacements field_repl;
  // An empty selection adds no replacements, so these removals alone clear the field.
  const Removals field_rem = {"/V", "/I"};
  if (indices.size() == 1) {
    const size_t i = static_cast<size_t>(indices[0]);
    field_repl.emplace_back("/V", text_string(field.option_values.at(i)));
    field_repl.emplace_back("/I", "[ " + std::to_string(indices[0]) + " ]");
  } else if (indices.size() > 1) {
    std::string v = "[", idx = "[";
    for (int i : indices) {
      v += " " + text_string(field.option_values.at(static_cast<size_t>(i)));
      idx += " " + std::to_string(i);
    }
    field_repl.emplace_back("/V", v + " ]");
    field_repl.emplace_back("/I", idx + " ]");
  }

  int built = 0;
  bool field_written = false;
  for (const Widget& w : field.widgets) {
    if (!w.has_rect) continue;
    QPDFObjectHandle current = current_object(doc, w.object);
    const double W = w.rect[2] - w.rect[0], H = w.rect[3] - w.rect[1];
    if (!current.isDictionary() || !(W > 0) || !(H > 0)) continue;
    int missing = 0;
    const std::string content = list_content(field, prep, indices, W, H, read_widget_frame(current), &missing);
    result.missing_glyphs += missing;
    const std::string dict = form_dict_head(W, H) + " /Resources " + prep.resources + " /Length " +
                             std::to_string(content.size()) + " >>";
    const int number = mint_stream(doc, step, dict, content);
    // Drawn through the minted list until saved; see apdict.
    Replacements repl = {{"/AP", "<<" + kept_ap_entries(current) + " /N " + pdfm::ref_string(number) + " >>"}};
    Removals rem;
    if (w.merged) {
      repl.insert(repl.end(), field_repl.begin(), field_repl.end());
      rem = field_rem;
      field_written = true;
    }
    step.entries.push_back(rewrite_override(doc, w.object, current, repl, rem));
    ++built;
  }
  // Widgets are checked before anything is minted for them, so here the step has gained no entry.
  if (built == 0) {
    error = "no widget of \"" + field.name + "\" has a usable /Rect";
    return false;
  }
  result.appearances += built;
  return write_field_keys(doc, step, field, field_written, field_repl, field_rem, error);
}

}  // namespace pdfform
