/*
 * Reads a form widget's background, border colour, width, style and dashes from its dictionaries
 * and turns them into content stream operators. read_widget_frame fills a WidgetFrame, and the
 * other functions work from that without going back to the widget. frame_inset gives the room the
 * border takes on each side, and frame_paint writes the background first and the border over it.
 * frame_content is the same drawing inside q/Q, whereas a caller of frame_paint is left with the
 * colours and line width it set.
 */
#include <algorithm>
#include <cmath>
#include <exception>

#include "edit/forms/appearance.h"
#include "edit/forms/field_walk.h"

namespace pdfform {

namespace {

constexpr double kMaxFrameWidth = 20;  // a wider border is taken as damage, not intent
constexpr size_t kMaxDashes = 16;

// A number of `array` at `index`, or false.
bool number_at(QPDFObjectHandle array, int index, double* out) {
  if (!array.isArray() || index >= array.getArrayNItems()) return false;
  QPDFObjectHandle n = array.getArrayItem(index);
  if (!n.isNumber()) return false;
  *out = n.getNumericValue();
  // *out is already written when this fails on an infinite value, so callers go by the result and
  // not by *out.
  return std::isfinite(*out);
}

// Positive dash lengths of an array; empty when it holds none or anything else.
std::vector<double> dash_array(QPDFObjectHandle a) {
  std::vector<double> out;
  if (!a.isArray()) return out;
  for (int i = 0; i < a.getArrayNItems() && out.size() < kMaxDashes; ++i) {
    double v = 0;
    // One bad entry drops the whole array; entries past the first kMaxDashes are not read at all.
    if (!number_at(a, i, &v) || v < 0) return {};
    out.push_back(v);
  }
  // A pattern needs some length to advance by: [0 0] comes back empty, while [3 0] stays as it is.
  if (std::none_of(out.begin(), out.end(), [](double v) { return v > 0; })) out.clear();
  return out;
}

// The bevel's two L-shaped halves: the upper left one, then the lower right one.
std::string bevel(double w, double W, double H, const std::string& upper, const std::string& lower) {
  // With w 1 in a 100 by 20 box the halves fill the band from 1 to 2 units inside the edge. The
  // upper one runs 1 1, 1 19, 99 19, 98 18, 2 18, 2 2; the outermost unit is left to the border
  // line.
  const std::string a = num(w), b = num(2 * w), wa = num(W - w), ha = num(H - w), wb = num(W - 2 * w),
                    hb = num(H - 2 * w);
  std::string o = upper + "\n" + a + " " + a + " m " + a + " " + ha + " l " + wa + " " + ha + " l " + wb + " " + hb +
                  " l " + b + " " + hb + " l " + b + " " + b + " l f\n";
  o += lower + "\n" + wa + " " + ha + " m " + wa + " " + a + " l " + a + " " + a + " l " + b + " " + b + " l " + wb +
       " " + b + " l " + wb + " " + hb + " l f\n";
  return o;
}

}  // namespace

WidgetFrame read_widget_frame(QPDFObjectHandle widget) {
  WidgetFrame f;
  // If a read throws, the frame keeps what was set up to then and the defaults for the rest.
  try {
    QPDFObjectHandle mk = pdfd::dict_get(widget, "/MK");
    f.background = color_operator(pdfd::dict_get(mk, "/BG"), false);
    f.border = color_operator(pdfd::dict_get(mk, "/BC"), true);
    f.background_rgb = pdfd::dict_get(mk, "/BG");
    QPDFObjectHandle bs = pdfd::dict_get(widget, "/BS");
    QPDFObjectHandle border = pdfd::dict_get(widget, "/Border");
    QPDFObjectHandle bs_width = pdfd::dict_get(bs, "/W");
    double w = 1;
    // /BS /W wins over the third entry of /Border; with neither, the default width stays.
    if (bs_width.isNumber()) {
      f.width = bs_width.getNumericValue();
    } else if (number_at(border, 2, &w)) {
      f.width = w;
    }
    // The negated test also catches NaN. Width 0 passes and means no border, while 25 or -3
    // becomes 1.
    if (!(f.width >= 0) || f.width > kMaxFrameWidth) f.width = 1;
    const std::string style = pdfd::name_or_empty(pdfd::dict_get(bs, "/S"));
    if (style == "/D") f.style = FrameStyle::dashed;
    else if (style == "/B") f.style = FrameStyle::beveled;
    else if (style == "/I") f.style = FrameStyle::inset;
    else if (style == "/U") f.style = FrameStyle::underline;
    std::vector<double> dash = dash_array(pdfd::dict_get(bs, "/D"));
    // /Border's dashes count when /BS names no style, and then take the place of any from /BS /D.
    if (style.empty() && border.isArray() && border.getArrayNItems() > 3) {
      // The old /Border form: a dash array after the width makes the border dashed.
      dash = dash_array(border.getArrayItem(3));
      if (!dash.empty()) f.style = FrameStyle::dashed;
    }
    if (!dash.empty()) f.dash = dash;
  } catch (const std::exception&) {
  }
  return f;
}

double frame_inset(const WidgetFrame& f) {
  // A beveled or inset frame has its shaded band inside the line, so width 2 takes 4 units there
  // and 2 in the other styles.
  if (f.border.empty() || !(f.width > 0)) return 0;
  return f.style == FrameStyle::beveled || f.style == FrameStyle::inset ? 2 * f.width : f.width;
}

std::string frame_content(const WidgetFrame& f, double W, double H) {
  std::string o = frame_paint(f, W, H);
  return o.empty() ? o : "q\n" + o + "Q\n";
}

std::string frame_paint(const WidgetFrame& f, double W, double H) {
  std::string o;
  if (!f.background.empty()) o += f.background + "\n0 0 " + num(W) + " " + num(H) + " re f\n";
  const double w = f.width;
  if (f.border.empty() || !(w > 0) || !(W > 0) || !(H > 0)) return o;
  if (f.style == FrameStyle::beveled || f.style == FrameStyle::inset) {
    if (f.style == FrameStyle::inset) {
      o += bevel(w, W, H, "0.5 g", "0.75 g");
    } else {
      // The lower half is the background darkened by half; grey on none.
      std::string dark = "0.5 g";
      QPDFObjectHandle bg = f.background_rgb;
      if (bg.isArray() && (bg.getArrayNItems() == 1 || bg.getArrayNItems() == 3 || bg.getArrayNItems() == 4)) {
        QPDFObjectHandle half = QPDFObjectHandle::newArray();
        double v = 0;
        // Grey and RGB values are halved, 0.8 to 0.4. Four components are CMYK, where more is
        // darker, so each goes halfway to 1, 0.2 to 0.6. An entry that is not a number counts as
        // 0.
        for (int i = 0; i < bg.getArrayNItems(); ++i) half.appendItem(QPDFObjectHandle::newReal(
            number_at(bg, i, &v) ? (bg.getArrayNItems() == 4 ? std::min(1.0, v + (1 - v) * 0.5) : v * 0.5) : 0, 4));
        const std::string op = color_operator(half, false);
        if (!op.empty()) dark = op;
      }
      o += bevel(w, W, H, "1 g", dark);
    }
  }
  o += num(w) + " w " + f.border + "\n";
  if (f.style == FrameStyle::dashed) {
    o += "[";
    for (double d : f.dash) o += " " + num(d);
    o += " ] 0 d\n";
  }
  if (f.style == FrameStyle::underline) {
    o += "0 " + num(w * 0.5) + " m " + num(W) + " " + num(w * 0.5) + " l S\n";
  } else {
    // A stroke is centred on its path, so the rectangle lies half a width in: w 2 in a 100 by 20
    // box gives 1 1 98 18, and the line ends at the box edge.
    o += num(w * 0.5) + " " + num(w * 0.5) + " " + num(std::max(W - w, 0.0)) + " " + num(std::max(H - w, 0.0)) +
         " re S\n";
  }
  // No Q follows here, so the solid line is set again for whatever is drawn next.
  if (f.style == FrameStyle::dashed) o += "[ ] 0 d\n";
  return o;
}

}  // namespace pdfform
