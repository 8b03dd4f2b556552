/*
 * Lays out a text value as the content of a form XObject and hangs it on the field's widgets.
 * apdict encodes the value once, then for each usable widget calls text_appearance, which picks
 * the size, wraps or places the lines and writes the operators. mint_stream then stores the result
 * and rewrite_override points the widget's /AP at it. Both add their entries to the caller's step,
 * which is not committed here. The helpers for dictionaries, minting and field keys also serve the
 * list box code.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "edit/forms/appearance.h"
#include "edit/forms/da_font.h"
#include "edit/forms/field_walk.h"
#include "pdf/model/doc.h"
#include "pdf/model/session_refs.h"

namespace pdfform {

namespace {

// `inset`: how far the border reaches inside the box.
double x_for(int q, double box_width, double text_width, double inset) {
  // With a box of 100, a text of 40 and an inset of 1, q 1 gives 30, q 2 gives 57 and anything
  // else 3.
  if (q == 1) return (box_width - text_width) * 0.5;
  if (q == 2) return box_width - 2 - inset - text_width;
  return 2 + inset;
}

}  // namespace

// The dictionary is left open: the caller adds /Resources, /Length and, if needed, /Matrix, then
// the closing brackets.
std::string form_dict_head(double width, double height) {
  return "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 " + num(width) + " " + num(height) + " ]";
}

// Journals the minted stream and returns its object number, which is what a reference needs; the
// index is only its place in the minted list.
int mint_stream(pdfm::Doc& doc, pdfm::JournalStep& step, const std::string& dict, const std::string& content) {
  const int index = doc.mint_object(dict, content, true);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::MintedLive;
  e.mint_index = index;
  step.entries.push_back(std::move(e));
  return doc.model.minted[static_cast<size_t>(index)].number;
}

pdfm::JournalEntry rewrite_override(pdfm::Doc& doc, QPDFObjGen object, QPDFObjectHandle current,
                                    const Replacements& replacements, const Removals& removals) {
  return override(doc, object, rewrite_dict_text(current, replacements, removals), QPDFObjectHandle::newNull());
}

bool write_field_keys(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, bool written_by_widget,
                      const Replacements& replacements, const Removals& removals, std::string& error) {
  // A merged widget has already taken these keys along with its /AP, in one rewrite.
  if (written_by_widget) return true;
  QPDFObjectHandle fd = current_object(doc, field.object);
  if (!fd.isDictionary()) {
    error = "the field dictionary is unreadable";
    return false;
  }
  step.entries.push_back(rewrite_override(doc, field.object, fd, replacements, removals));
  return true;
}

std::string kept_ap_entries(QPDFObjectHandle widget) {
  std::string out;
  QPDFObjectHandle ap = pdfd::dict_get(widget, "/AP");
  if (!ap.isDictionary()) return out;
  for (const std::string& key : ap.getKeys()) {
    // /D and /R are dropped along with /N, since they could still show the old value while the
    // widget is pressed or hovered over.
    if (key == "/N" || key == "/D" || key == "/R") continue;
    out += " " + name_text(key) + " " + unparse_value(ap.getKey(key));
  }
  return out;
}

std::vector<std::string> wrap_lines(const std::string& codes, const FontMetrics& metrics, double size,
                                    double available) {
  // Starting with one paragraph makes an empty value give one empty line.
  std::vector<std::string> paragraphs(1);
  for (size_t i = 0; i < codes.size(); ++i) {
    const char c = codes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < codes.size() && codes[i + 1] == '\n') ++i;
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += c;
    }
  }
  if (!(size > 0) || !(available > 0)) return paragraphs;
  std::vector<std::string> lines;
  for (const std::string& para : paragraphs) {
    std::string cur;
    double cur_width = 0;  // text_width(cur), kept as it grows: a long line is not measured again per code
    size_t space = std::string::npos;
    for (char c : para) {
      cur += c;
      cur_width += code_width(static_cast<unsigned char>(c), metrics);
      if (c == ' ') space = cur.size() - 1;
      if (cur_width * size / 1000 <= available) continue;
      if (cur.size() == 1) {
        // A single code wider than the line is put out alone; the last branch would push an empty
        // line ahead of it.
        lines.push_back(cur);
        cur.clear();
      } else if (space != std::string::npos && space > 0) {
        // Breaks at the last space, which is dropped. With codes 500 wide, size 10 and 25
        // available, "ab cdef" passes the limit at e and becomes "ab" and "cdef".
        lines.push_back(cur.substr(0, space));
        cur = cur.substr(space + 1);
      } else {
        lines.push_back(cur.substr(0, cur.size() - 1));
        cur = cur.substr(cur.size() - 1);
      }
      cur_width = text_width(cur, metrics);
      // What is carried over lies after the last space, so it holds none.
      space = std::string::npos;
    }
    lines.push_back(cur);
  }
  return lines;
}

TextAppearance text_appearance(double width, double height, int rotation, const std::string& codes,
                               const std::string& da, const DaFont& da_font, const FontMetrics& metrics, int q,
                               bool multiline, bool comb, int max_len, const WidgetFrame* frame) {
  TextAppearance out;
  double W = width, H = height;
  // A quarter turn lays the text out in a box with its sides swapped, and the matrix turns the
  // result. The matrices have no offset, since a viewer fits the transformed /BBox to the widget's
  // /Rect.
  if (rotation == 90) {
    W = height;
    H = width;
    out.matrix = "[ 0 1 -1 0 0 0 ]";
  } else if (rotation == 180) {
    out.matrix = "[ -1 0 0 -1 0 0 ]";
  } else if (rotation == 270) {
    W = height;
    H = width;
    out.matrix = "[ 0 -1 1 0 0 0 ]";
  }
  out.bbox_width = W;
  out.bbox_height = H;
  const double s = da_font.size;
  const double b = frame ? frame_inset(*frame) : 0;
  const double wi = std::max(W - 4 - 2 * b, 0.0), hi = std::max(H - 4 - 2 * b, 0.0);
  double size = s;
  std::vector<std::string> lines;
  std::string line;
  if (multiline) {
    size = s > 0 ? s : 12;
    lines = wrap_lines(codes, metrics, size, wi);
  } else {
    for (char c : codes)
      if (c != '\r' && c != '\n') line += c;
    if (!(s > 0)) {
      const double em = metrics.ascent - metrics.descent;
      const double height_fit = em > 0 ? hi / (em / 1000) : 12;
      double width_fit = height_fit;
      if (!comb) {
        const double tw = text_width(line, metrics);
        if (tw > 0) width_fit = wi / (tw / 1000);
      } else if (max_len >= 1 && !line.empty()) {
        double widest = 0;
        for (char c : line) widest = std::max(widest, code_width(static_cast<unsigned char>(c), metrics));
        // In a comb the widest code must fit one cell: a box 100 wide with 10 cells and a code of
        // 600 allows 10 / 0.6, about 16.7.
        if (widest > 0) width_fit = (W / max_len) / (widest / 1000);
      }
      size = std::min(height_fit, width_fit);
      if (!(size > 0) || !std::isfinite(size)) size = 12;
      if (size < 1) size = 1;
    }
  }
  out.font_size = size;
  const double a = metrics.ascent * size / 1000, d = metrics.descent * size / 1000;
  // The baseline of a single line: centred; a line taller than the clip no higher than keeps
  // its capitals under the clip's top (its descenders give way), as the referees lay it out. A
  // font's /Ascent often makes room for accents above the capitals: at most 0.75 em counts.
  const double clip_height = std::max(H - 2 - 2 * b, 0.0);
  // At H 20 and size 10 with the default metrics the text is 9.25 tall, so the baseline is 5.375 +
  // 2.07 = 7.445.
  double line_y = (H - (a - d)) * 0.5 - d;
  if (a - d > clip_height) line_y = std::min(line_y, H - 1 - b - std::min(metrics.ascent, 750.0) * size / 1000);
  std::string& c = out.content;
  // The background and border lie outside the marked content, which a reader may redraw.
  if (frame) c = frame_content(*frame, W, H);
  c += "/Tx BMC\nq\n" + num(1 + b) + " " + num(1 + b) + " " + num(std::max(W - 2 - 2 * b, 0.0)) + " " +
       num(std::max(H - 2 - 2 * b, 0.0)) + " re\nW\nn\nBT\n" + da + "\n";
  // A Tm in the /DA would move every line the Td's below place: the text starts at the origin.
  c += da_matrix_at_origin(da);
  // The /DA gave no positive size, so the chosen one is set after it and takes its place.
  if (!(s > 0)) c += name_text(da_font.font) + " " + num(size) + " Tf\n";
  if (comb && max_len > 0 && !multiline) {
    const double cell = W / max_len;
    const double y = line_y;
    for (size_t i = 0; i < line.size() && i < static_cast<size_t>(max_len); ++i) {
      const double cw = code_width(static_cast<unsigned char>(line[i]), metrics) * size / 1000;
      // Each code is centred in its own cell: with cells of 20 and a code 6 wide, x is 7, then 27.
      // The alignment in q plays no part.
      const double x = (cell - cw) * 0.5 + static_cast<double>(i) * cell;
      // Td is relative, so the move is taken back before the next cell.
      c += num(x) + " " + num(y) + " Td\n" + pdf_literal(line.substr(i, 1)) + " Tj\n" + num(-x) + " " + num(-y) +
           " Td\n";
    }
  } else if (!multiline) {
    const double tw = text_width(line, metrics) * size / 1000;
    const double x = x_for(q, W, tw, b);
    const double y = line_y;
    c += num(x) + " " + num(y) + " Td\n" + pdf_literal(line) + " Tj\n";
  } else {
    double y = H - 2 - b - a;
    for (const std::string& l : lines) {
      const double x = x_for(q, W, text_width(l, metrics) * size / 1000, b);
      c += num(x) + " " + num(y) + " Td\n" + pdf_literal(l) + " Tj\n" + num(-x) + " " + num(-y) + " Td\n";
      // Lines that run past the bottom are still written, and the clip hides them.
      y -= (a - d) * 1.02;
    }
  }
  c += "ET\nQ\nEMC\n";
  return out;
}

bool apdict(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, const std::string& value, FillResult& result,
            std::string& error) {
  FontPrep prep;
  if (!prepare_text_font(doc, field, prep, error)) return false;
  const DaFont da{prep.found, prep.font_name, prep.size};
  int missing = 0;
  const std::string codes = encode_for_font(value, prep.metrics, &missing);
  result.missing_glyphs += missing;
  result.font = prep.font_name;
  const std::string v_text = text_string(value);

  int built = 0;
  bool field_written = false;
  for (const Widget& w : field.widgets) {
    if (!w.has_rect) continue;
    QPDFObjectHandle current = current_object(doc, w.object);
    const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
    if (!current.isDictionary() || !(width > 0) || !(height > 0)) continue;
    const WidgetFrame frame = read_widget_frame(current);
    const TextAppearance ta = text_appearance(width, height, w.rotation, codes, field.da, da, prep.metrics, field.q,
                                              field.multiline, field.comb, field.max_len, &frame);
    // With several widgets, the size of the last one drawn is reported.
    result.font_size = ta.font_size;
    std::string dict = form_dict_head(ta.bbox_width, ta.bbox_height);
    if (!ta.matrix.empty()) dict += " /Matrix " + ta.matrix;
    dict += " /Resources " + prep.resources + " /Length " + std::to_string(ta.content.size()) + " >>";
    const int number = mint_stream(doc, step, dict, ta.content);
    // The page draws the new appearance through the minted list until the document is saved:
    // no copy of it is made in the document's own QPDF, whose numbers are the minted ones.
    const std::string ap = "<<" + kept_ap_entries(current) + " /N " + pdfm::ref_string(number) + " >>";
    Replacements repl = {{"/AP", ap}};
    if (w.merged) {
      repl.emplace_back("/V", v_text);
      field_written = true;
    }
    step.entries.push_back(rewrite_override(doc, w.object, current, repl));
    ++built;
  }
  if (built == 0) {
    error = "no widget of \"" + field.name + "\" has a usable /Rect";
    return false;
  }
  // Added rather than set, as one result gathers the counts of several fields during a reset.
  result.appearances += built;
  return write_field_keys(doc, step, field, field_written, {{"/V", v_text}}, {}, error);
}

}  // namespace pdfform
