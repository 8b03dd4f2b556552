// Appearance builders of the fill operations: a text field's value drawn in its /DA font, the
// on and off states of check boxes and radio buttons, and a list box's visible options with the
// selected ones highlighted. Each writes the new value and appearances as journal entries into
// the caller's step (minted streams and object overrides); nothing changes until the caller
// commits. Every widget and field dictionary is rewritten from the version the document now
// shows, so what earlier steps wrote into it stays.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/forms/form_edit.h"
#include "edit/forms/form_model.h"
#include "edit/forms/form_text.h"
#include "pdf/model/journal.h"

namespace pdfm {
class Doc;
}

namespace pdfform {

struct FontPrep;

// -- The box around a widget's value

enum class FrameStyle { solid, dashed, beveled, inset, underline };

// A widget's background (/MK /BG) and border (/MK /BC, width from /BS /W or /Border, style from
// /BS /S), drawn as readers draw them when they build an appearance.
struct WidgetFrame {
  std::string background;  // fill colour operator; empty: none
  std::string border;      // stroke colour operator; empty: none
  double width = 1;
  FrameStyle style = FrameStyle::solid;
  std::vector<double> dash{3};
  QPDFObjectHandle background_rgb = QPDFObjectHandle::newNull();  // the /MK /BG array, for a bevel
};

WidgetFrame read_widget_frame(QPDFObjectHandle widget);
// Background, then border, of a box W by H, in a q/Q pair; empty when neither is drawn.
std::string frame_content(const WidgetFrame& f, double W, double H);
// The same drawing without the q/Q pair.
std::string frame_paint(const WidgetFrame& f, double W, double H);
// How far inside each edge the border reaches, which the value keeps clear of.
double frame_inset(const WidgetFrame& f);

// -- Text fields

struct TextAppearance {
  std::string content;
  double bbox_width = 0;
  double bbox_height = 0;
  std::string matrix;  // empty when none
  double font_size = 0;
};

bool apdict(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, const std::string& value, FillResult& result,
            std::string& error);
// `frame`: the widget's background and border, drawn first, with the value kept inside the
// border; null draws the value alone.
TextAppearance text_appearance(double width, double height, int rotation, const std::string& codes,
                               const std::string& da, const DaFont& da_font, const FontMetrics& metrics, int q,
                               bool multiline, bool comb, int max_len, const WidgetFrame* frame = nullptr);
std::vector<std::string> wrap_lines(const std::string& codes, const FontMetrics& metrics, double size,
                                    double available);

// -- Check boxes and radio buttons

struct ButtonStyle {
  std::string background = "1 g";
  std::string border = "0.35 0.38 0.44 RG";
  double border_width = 1;
  FrameStyle border_style = FrameStyle::solid;
  std::vector<double> dash{3};
  QPDFObjectHandle background_rgb = QPDFObjectHandle::newNull();
  std::string mark_fill = "0 g";
  std::string mark_stroke = "0 G";
};

using WidgetState = std::function<std::string(unsigned widget)>;

bool btnap(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, const std::string& value,
           const WidgetState& state, FillResult& result, std::string& error);
ButtonStyle read_button_style(QPDFObjectHandle widget, const std::string& da);
// An empty background or border colour in `style` leaves that part out.
std::string button_appearance(bool radio, bool on, double width, double height, const ButtonStyle& style);
std::string circle_path(double cx, double cy, double r);
std::string color_operator(QPDFObjectHandle color, bool stroke);
std::string da_color_operator(const std::string& da, bool stroke);

// -- List boxes

bool listap(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, const std::vector<int>& indices,
            FillResult& result, std::string& error);
// The content of one list box widget W by H inside its frame: the visible options with those of
// `indices` (ascending) highlighted; characters the font lacks are added to `missing`.
std::string list_content(const Field& field, const FontPrep& prep, const std::vector<int>& indices, double W, double H,
                         const WidgetFrame& frame, int* missing);

// -- Shared by the builders

// The widget's /AP entries other than /N, /D and /R, each as " /Key value".
std::string kept_ap_entries(QPDFObjectHandle widget);
// "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 w h ]", to be closed by the caller.
std::string form_dict_head(double width, double height);
// Mints a stream of dictionary `dict` (its /Length included) and `content`, appends the entry
// that makes it part of the document, and returns its object number.
int mint_stream(pdfm::Doc& doc, pdfm::JournalStep& step, const std::string& dict, const std::string& content);
// The override of `object` rewritten from `current`, the dictionary the document shows for it.
pdfm::JournalEntry rewrite_override(pdfm::Doc& doc, QPDFObjGen object, QPDFObjectHandle current,
                                    const Replacements& replacements, const Removals& removals = {});
// Ends a builder: unless a widget that is the field itself carried the value keys, the field's own
// override with them; false with "the field dictionary is unreadable" when it cannot be read.
bool write_field_keys(pdfm::Doc& doc, pdfm::JournalStep& step, const Field& field, bool written_by_widget,
                      const Replacements& replacements, const Removals& removals, std::string& error);

}  // namespace pdfform
