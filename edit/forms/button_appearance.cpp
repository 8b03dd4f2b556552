/*
 * Draws check boxes and radio buttons as PDF content and writes a button field's new value into a
 * journal step. btnap goes through the field's widgets: one that already has usable states only
 * gets a new /AS, while one without them gets an off and an on stream minted in the style read
 * from its dictionary. Colours travel as finished operator strings, and an empty background or
 * border string leaves that part undrawn. The field's /V goes into the override of a merged
 * widget, or is left to write_field_keys when no such widget was written.
 */
#include <algorithm>
#include <exception>

#include "edit/forms/appearance.h"
#include "edit/forms/field_walk.h"
#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/model/session_refs.h"

namespace pdfform {

namespace {

// The number of operands picks the colour space: 1 is grey, 3 is RGB and 4 is CMYK. Upper case
// operators set the stroke colour, lower case ones the fill colour.
const char* colour_op(size_t count, bool stroke) {
  switch (count) {
    case 1: return stroke ? "G" : "g";
    case 3: return stroke ? "RG" : "rg";
    case 4: return stroke ? "K" : "k";
    default: return "";
  }
}

}  // namespace

// An array of three numbers becomes those numbers followed by RG or rg. Anything that is not an
// array of 1, 3 or 4 numbers gives an empty string, which includes the empty array PDF uses for no
// colour.
std::string color_operator(QPDFObjectHandle color, bool stroke) {
  try {
    if (!color.isInitialized() || !color.isArray()) return {};
    const int n = color.getArrayNItems();
    if (n != 1 && n != 3 && n != 4) return {};
    std::string out;
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle c = color.getArrayItem(i);
      if (!c.isNumber()) return {};
      out += num(c.getNumericValue()) + " ";
    }
    return out + colour_op(static_cast<size_t>(n), stroke);
  } catch (const std::exception&) {
    // An object that qpdf fails to read counts as no colour, so one damaged entry does not stop
    // the fill.
    return {};
  }
}

// Reads only the fill operators, even when a stroke colour is wanted, because a /DA states its
// text colour as a fill. Each usable operator replaces the one before, so "1 0 0 rg 0 g" ends as
// grey 0. Black is the answer when none is usable.
std::string da_color_operator(const std::string& da, bool stroke) {
  std::string result;
  const pdfc::ContentList list = pdfc::parse_content(da);
  for (const pdfc::Op& op : list.ops) {
    size_t n = 0;
    if (op.code == pdfc::OpCode::g) n = 1;
    else if (op.code == pdfc::OpCode::rg) n = 3;
    else if (op.code == pdfc::OpCode::k) n = 4;
    if (n == 0 || op.operands.size() < n) continue;
    std::string text;
    bool numbers = true;
    // Operands are counted from the end, so surplus ones in front are ignored: with five operands
    // before rg, indices 2 to 4 are used.
    for (size_t i = op.operands.size() - n; i < op.operands.size(); ++i) {
      if (op.operands[i].kind != pdfc::OperandKind::Number) {
        numbers = false;
        break;
      }
      text += num(op.operands[i].number) + " ";
    }
    if (numbers) result = text + colour_op(n, stroke);
  }
  if (result.empty()) return stroke ? "0 G" : "0 g";
  return result;
}

// Starts from the defaults of ButtonStyle and replaces a colour only when the widget states a
// usable one, so background and border are never empty here. The border colour is looked for in
// /MK /BC and then in /C.
ButtonStyle read_button_style(QPDFObjectHandle widget, const std::string& da) {
  ButtonStyle s;
  QPDFObjectHandle mk = pdfd::dict_get(widget, "/MK");
  const std::string bg = color_operator(pdfd::dict_get(mk, "/BG"), false);
  if (!bg.empty()) s.background = bg;
  std::string bc = color_operator(pdfd::dict_get(mk, "/BC"), true);
  if (bc.empty()) bc = color_operator(pdfd::dict_get(widget, "/C"), true);
  if (!bc.empty()) s.border = bc;
  // Width and style as the text builders read them (/BS, else /Border), within 0 to 20.
  const WidgetFrame frame = read_widget_frame(widget);
  s.border_width = frame.width;
  s.border_style = frame.style;
  s.dash = frame.dash;
  s.background_rgb = frame.background_rgb;
  // The same /DA colour is kept in two forms because the radio dot is filled and the check mark is
  // stroked.
  s.mark_fill = da_color_operator(da, false);
  s.mark_stroke = da_color_operator(da, true);
  return s;
}

// Four Bézier quarter arcs run counter-clockwise from the rightmost point; k is the usual control
// distance for a quarter circle, about 5.52 for a radius of 10. The path is closed but not
// painted, so the caller adds f or S.
std::string circle_path(double cx, double cy, double r) {
  const double k = r * 0.552284749831;
  std::string o = num(cx + r) + " " + num(cy) + " m\n";
  o += num(cx + r) + " " + num(cy + k) + " " + num(cx + k) + " " + num(cy + r) + " " + num(cx) + " " + num(cy + r) +
       " c\n";
  o += num(cx - k) + " " + num(cy + r) + " " + num(cx - r) + " " + num(cy + k) + " " + num(cx - r) + " " + num(cy) +
       " c\n";
  o += num(cx - r) + " " + num(cy - k) + " " + num(cx - k) + " " + num(cy - r) + " " + num(cx) + " " + num(cy - r) +
       " c\n";
  o += num(cx + k) + " " + num(cy - r) + " " + num(cx + r) + " " + num(cy - k) + " " + num(cx + r) + " " + num(cy) +
       " c\nh\n";
  return o;
}

std::string button_appearance(bool radio, bool on, double width, double height, const ButtonStyle& style) {
  const double bw = style.border_width > 0 ? style.border_width : 1;
  // A stroke lies half on each side of its path, so the radius gives up half the border width. A
  // box 20 by 30 with a border of 2 gets radius 9, and the stroke's outer edge reaches 10, just at
  // the box's edge. The floor of 0.5 keeps a tiny box drawable.
  const double r = std::max((std::min(width, height) - bw) * 0.5, 0.5);
  const double cx = width * 0.5, cy = height * 0.5;
  std::string o = "q\n";
  if (radio) {
    // An empty colour draws nothing, as for the check box's frame.
    if (!style.background.empty()) o += style.background + "\n" + circle_path(cx, cy, r) + "f\n";
    if (!style.border.empty()) {
      const bool dashed = style.border_style == FrameStyle::dashed;
      std::string dash;
      for (double d : style.dash) dash += " " + num(d);
      o += num(bw) + " w " + style.border + "\n" + (dashed ? "[" + dash + " ] 0 d\n" : "") + circle_path(cx, cy, r) +
           "S\n";
      // The dash belongs to the graphics state, so it is set back to solid before more is drawn
      // within this q/Q pair.
      if (dashed) o += "[ ] 0 d\n";
    }
    if (on) o += style.mark_fill + "\n" + circle_path(cx, cy, r * 0.45) + "f\n";
  } else {
    WidgetFrame frame;
    frame.background = style.background;
    frame.border = style.border;
    frame.width = bw;
    frame.style = style.border_style;
    frame.dash = style.dash;
    frame.background_rgb = style.background_rgb;
    // The variant without q/Q is enough, since this stream has already opened a pair.
    o += frame_paint(frame, width, height);
    if (on) {
      // The line is an eighth of the shorter side, at least 1, with round caps and joins. In a 20
      // by 20 box the mark runs from (3, 9) down to (7, 5) and up to (17, 15).
      o += num(std::max(std::min(width, height) * 0.125, 1.0)) + " w " + style.mark_stroke + " 1 J 1 j\n";
      o += num(width * 0.15) + " " + num(height * 0.45) + " m " + num(width * 0.35) + " " + num(height * 0.25) +
           " l " + num(width * 0.85) + " " + num(height * 0.75) + " l S\n";
    }
  }
  return o + "Q\n";
}

bool btnap(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, const std::string& value,
           const WidgetState& state, FillResult& result, std::string& error) {
  const std::string v_text = name_text(value);
  const bool radio = field.kind == FieldKind::Radio;
  bool field_written = false;
  for (size_t i = 0; i < field.widgets.size(); ++i) {
    const Widget& w = field.widgets[i];
    QPDFObjectHandle current = current_object(doc, w.object);
    if (!current.isDictionary()) continue;
    Replacements repl = {{"/AS", name_text(state(static_cast<unsigned>(i)))}};
    if (w.merged) repl.emplace_back("/V", v_text);
    // Existing appearances are kept only if there is a state dictionary and a named on state.
    if (!(w.ap_states && !w.on_state.empty())) {
      const double width = w.rect[2] - w.rect[0], height = w.rect[3] - w.rect[1];
      // A widget with no area to draw in is skipped whole, its /AS included. field_written is not
      // set for it, so /V is not taken as written.
      if (!w.has_rect || !(width > 0) || !(height > 0)) continue;
      const ButtonStyle style = read_button_style(current, field.da);
      // The on stream is stored under this name, and /AS shows it only when `state` returns the
      // same one.
      const std::string on = on_state(field, static_cast<unsigned>(i));
      const std::string off_content = button_appearance(radio, false, width, height, style);
      const std::string on_content = button_appearance(radio, true, width, height, style);
      const std::string head = form_dict_head(width, height);
      const int off_number =
          mint_stream(doc, step, head + " /Length " + std::to_string(off_content.size()) + " >>", off_content);
      const int on_number =
          mint_stream(doc, step, head + " /Length " + std::to_string(on_content.size()) + " >>", on_content);
      // Drawn through the minted list until saved; see apdict.
      repl.emplace_back("/AP", "<<" + kept_ap_entries(current) + " /N << /Off " + pdfm::ref_string(off_number) + " " +
                                   name_text(on) + " " + pdfm::ref_string(on_number) + " >> >>");
    }
    if (w.merged) field_written = true;
    step.entries.push_back(rewrite_override(doc, w.object, current, repl));
    ++result.appearances;
  }
  return write_field_keys(doc, step, field, field_written, {{"/V", v_text}}, {}, error);
}

}  // namespace pdfform
