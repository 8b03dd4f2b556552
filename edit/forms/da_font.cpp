/*
 * Decides whether a form field can be filled, finds the font its /DA names, and prepares that font
 * for drawing. judge_field sets either `fillable` or a refusal in words; text and list fields
 * reach the font lookup only after their cheaper tests have passed. prepare_da_font and
 * prepare_text_font later repeat the same lookup through resolve_da_font, so judging and filling
 * follow one set of rules, and then add metrics and a /Resources value. Fields that depend on a
 * standard face put in for a missing font are noted in `forms.std14`.
 */
#include "edit/forms/da_font.h"

#include <exception>
#include <stdexcept>

#include "edit/forms/field_walk.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_read.h"
#include "pdf/model/doc.h"

namespace pdfform {

namespace {

// The 28 names a /DA may use for a standard font, in the order they are compared.
struct StandardName {
  // Written without the leading slash, which standard_face_for strips before it compares.
  const char* name;
  const char* base;
};
// The first fourteen entries map the full names to themselves and the other fourteen map short
// names. The match is exact and case counts: HeBo is Helvetica-Bold, but HeBO is
// Helvetica-BoldOblique.
constexpr StandardName kStandardNames[] = {
    {"Helvetica", "Helvetica"},
    {"Helvetica-Bold", "Helvetica-Bold"},
    {"Helvetica-Oblique", "Helvetica-Oblique"},
    {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
    {"Courier", "Courier"},
    {"Courier-Bold", "Courier-Bold"},
    {"Courier-Oblique", "Courier-Oblique"},
    {"Courier-BoldOblique", "Courier-BoldOblique"},
    {"Times-Roman", "Times-Roman"},
    {"Times-Bold", "Times-Bold"},
    {"Times-Italic", "Times-Italic"},
    {"Times-BoldItalic", "Times-BoldItalic"},
    {"Symbol", "Symbol"},
    {"ZapfDingbats", "ZapfDingbats"},
    {"Helv", "Helvetica"},
    {"HeBo", "Helvetica-Bold"},
    {"HeOb", "Helvetica-Oblique"},
    {"HeBO", "Helvetica-BoldOblique"},
    {"Cour", "Courier"},
    {"CoBo", "Courier-Bold"},
    {"CoOb", "Courier-Oblique"},
    {"CoBO", "Courier-BoldOblique"},
    {"TiRo", "Times-Roman"},
    {"TiBo", "Times-Bold"},
    {"TiIt", "Times-Italic"},
    {"TiBI", "Times-BoldItalic"},
    {"Symb", "Symbol"},
    {"ZaDb", "ZapfDingbats"},
};

// One widget with a rectangle is enough, since a field may have several and the others need not
// stop the fill.
bool any_rect(const Field& f) {
  for (const Widget& w : f.widgets)
    if (w.has_rect) return true;
  return false;
}

// The font test of text and list fields; true when fillable.
bool font_test(pdfm::Doc& doc, QPDFObjectHandle acro_form, Forms& forms, Field& field, const char* ending) {
  // `composite` is tested ahead of `found`, because the resolver leaves `found` false for such a
  // font and the field would otherwise be refused as if the font were absent. `ending` closes the
  // sentence in the caller's own words.
  const FontResolution r = resolve_da_font(doc, acro_form, field.da, field.widgets);
  if (r.composite) {
    field.refusal = std::string("the /DA names a composite (/Type0) or /Type3 font, ") + ending;
    return false;
  }
  if (r.found) {
    if (r.substituted) {
      forms.std14.push_back("field \"" + field.name + "\": the /DA names " + r.da_font +
                            ", which is in neither /AcroForm /DR /Font nor the widget's appearance resources; it is "
                            "filled with the standard " +
                            r.standard_face + " face, the way Acrobat and Preview resolve it.");
    }
    return true;
  }
  field.refusal = "the /DA font " + (r.unresolved.empty() ? std::string("(none named)") : r.unresolved) +
                  " is in neither /AcroForm /DR /Font nor the widget's current appearance resources";
  return false;
}

// Within a kind the tests run in order and the first that fails supplies the refusal, so a
// read-only text field is reported as read-only even if its font is missing too. The font test
// stands last because it searches the document and writes its own refusal. Only an unrecognised
// kind gets past the switch to the closing message.
void judge(pdfm::Doc& doc, QPDFObjectHandle acro_form, Forms& forms, Field& f) {
  const bool no_widget = f.widgets.empty();
  switch (f.kind) {
    case FieldKind::Text:
      if (f.read_only) f.refusal = "the field is /Ff ReadOnly";
      else if (f.password) f.refusal = "password fields are out of phase 1";
      else if (f.rich_text) f.refusal = "rich-text fields (/RV) are out of phase 1";
      else if (f.file_select) f.refusal = "file-select fields are out of phase 1";
      else if (no_widget) f.refusal = "the field has no widget";
      else if (!any_rect(f)) f.refusal = "no widget of the field states a /Rect";
      else if (f.da.empty()) f.refusal = "neither the field nor the /AcroForm states a /DA";
      else f.fillable = font_test(doc, acro_form, forms, f, "which is out of phase 1");
      return;
    case FieldKind::Checkbox: {
      if (f.read_only) {
        f.refusal = "the field is /Ff ReadOnly";
        return;
      }
      if (no_widget) {
        f.refusal = "the field has no widget";
        return;
      }
      std::string first_on;
      bool all_states = true;
      // This pass is finished before the on states are compared, so a widget with several on
      // states gives the reason wherever it stands in the list.
      for (const Widget& w : f.widgets) {
        if (w.many_on) {
          f.refusal = "a widget's /AP /N offers more than one ON state (a radio group in disguise)";
          return;
        }
      }
      // Each named on state is compared with the first named one: /Yes and /Yes pass, /Yes and /On
      // are refused. A widget without a name is not compared, but it clears `all_states`, since
      // its appearance would have to be drawn.
      for (const Widget& w : f.widgets) {
        if (!w.on_state.empty()) {
          if (first_on.empty()) {
            first_on = w.on_state;
          } else if (w.on_state != first_on) {
            f.refusal = "the field's widgets state different ON appearances (an unflagged radio group)";
            return;
          }
        }
        if (!w.ap_states || w.on_state.empty()) all_states = false;
      }
      // With states on every widget only /AS has to change, so no rectangle is needed. Otherwise
      // at least one widget must have a rectangle in which btnap can draw.
      if (all_states || any_rect(f)) {
        f.fillable = true;
        return;
      }
      f.refusal = "the widget's /AP /N is not a state dictionary and no widget states a /Rect to mint one in";
      return;
    }
    case FieldKind::Radio:
      if (f.read_only) f.refusal = "the field is /Ff ReadOnly";
      else if (no_widget) f.refusal = "the field has no widget";
      else if (any_rect(f)) f.fillable = true;
      else f.refusal = "no widget of the group states a /Rect";
      return;
    case FieldKind::Pushbutton:
      if (no_widget) f.refusal = "the field has no widget";
      else if (f.action == "/ResetForm") f.fillable = true;
      else if (f.action.empty()) f.refusal = "the button declares no action (/A), so there is nothing to run";
      else
        f.refusal = "the button's action is " + f.action +
                    "; only /ResetForm is wired \xE2\x80\x94 JavaScript and the other action types are not executed, by "
                    "design";
      return;
    case FieldKind::Combo:
      f.refusal = "combo (drop-down) choice fields are not wired yet";
      return;
    case FieldKind::List:
      if (f.read_only) f.refusal = "the field is /Ff ReadOnly";
      else if (no_widget) f.refusal = "the field has no widget";
      else if (f.option_labels.empty()) f.refusal = "the list declares no /Opt options to choose from";
      else if (!any_rect(f)) f.refusal = "no widget of the field states a /Rect";
      else if (f.da.empty()) f.refusal = "neither the field nor the /AcroForm states a /DA";
      else f.fillable = font_test(doc, acro_form, forms, f, "which is out of scope");
      return;
    case FieldKind::Signature:
      f.refusal = "signature fields cannot be filled \xE2\x80\x94 signing is a separate feature";
      return;
    case FieldKind::Unknown:
      break;
  }
  f.refusal = std::string(kind_name(f.kind)) + " fields cannot be filled (unrecognised /FT)";
}

}  // namespace

// Clears the earlier verdict first, since judge only sets these two members and a field judged
// again would otherwise keep an old refusal.
void judge_field(pdfm::Doc& doc, QPDFObjectHandle acro_form, Forms& forms, Field& field) {
  field.fillable = false;
  field.refusal.clear();
  judge(doc, acro_form, forms, field);
}

// resolve_da_font marks both kinds as `composite`, and judging and preparing each refuse them.
bool is_composite_or_type3(QPDFObjectHandle font) {
  const std::string s = pdfd::name_or_empty(pdfd::dict_get(font, "/Subtype"));
  return s == "/Type0" || s == "/Type3";
}

// Turns "/HeBo" into "HeBo" and then into "Helvetica-Bold". An empty result means the name is not
// a standard one, and the resolver then leaves the font unresolved.
std::string standard_face_for(const std::string& da_font) {
  const std::string bare = !da_font.empty() && da_font[0] == '/' ? da_font.substr(1) : da_font;
  for (const StandardName& s : kStandardNames)
    if (bare == s.name) return s.base;
  return {};
}

// Symbol and ZapfDingbats have built-in encodings of their own, and WinAnsiEncoding would map
// their codes to Latin letters, so it is stated only for the text faces.
std::string standard_font_dict(const std::string& base) {
  std::string out = "<< /Type /Font /Subtype /Type1 /BaseFont /" + base;
  if (base != "Symbol" && base != "ZapfDingbats") out += " /Encoding /WinAnsiEncoding";
  return out + " >>";
}

// Looks in the /DR of the AcroForm, then in the resources of each widget's normal appearance, and
// last among the standard names. A /DA that names no font returns the result untouched.
FontResolution resolve_da_font(pdfm::Doc& doc, QPDFObjectHandle acro_form, const std::string& da,
                               const std::vector<Widget>& widgets) {
  FontResolution r;
  const DaFont parsed = parse_da(da);
  if (!parsed.found) return r;
  // Set before the search and cleared only on success, so a refusal can still say which font was
  // looked for.
  r.unresolved = parsed.font;
  r.da_font = parsed.font;
  // The first dictionary found decides, composite or not.
  auto take = [&](QPDFObjectHandle font, QPDFObjectHandle resources) {
    if (is_composite_or_type3(font)) {
      r.composite = true;
      return;
    }
    r.found = true;
    r.font = font;
    // The whole resource dictionary is kept, not just the font, because `prepare` hands it on as
    // the /Resources of what is drawn.
    r.resources = resources;
    r.unresolved.clear();
  };
  QPDFObjectHandle dr = pdfd::dict_get(acro_form, "/DR");
  QPDFObjectHandle font = pdfd::dict_get(pdfd::dict_get(dr, "/Font"), parsed.font);
  if (font.isDictionary()) {
    take(font, dr);
    return r;
  }
  for (const Widget& w : widgets) {
    // The try block covers one widget, so a damaged one is passed over and the next is still
    // searched.
    try {
      if (!doc.qpdf || w.object.getObj() <= 0) continue;
      QPDFObjectHandle wd = doc.qpdf->getObject(w.object);
      if (!wd.isDictionary()) continue;
      QPDFObjectHandle n = pdfd::dict_get(pdfd::dict_get(wd, "/AP"), "/N");
      if (!n.isStream()) continue;
      QPDFObjectHandle res = pdfd::dict_get(n.getDict(), "/Resources");
      QPDFObjectHandle f = pdfd::dict_get(pdfd::dict_get(res, "/Font"), parsed.font);
      if (!f.isDictionary()) continue;
      take(f, res);
      return r;
    } catch (const std::exception&) {
    }
  }
  const std::string face = standard_face_for(parsed.font);
  if (!face.empty()) {
    try {
      // Parsing a dictionary written here lets load_font_metrics treat a standard face like a font
      // of the document. `r.resources` is not set on this path, so callers must look at
      // `substituted` before using it.
      QPDFObjectHandle dict = QPDFObjectHandle::parse(standard_font_dict(face), "pdfform::stdfont");
      if (dict.isDictionary()) {
        r.found = true;
        r.substituted = true;
        r.standard_face = face;
        r.font = dict;
        r.unresolved.clear();
      }
    } catch (const std::exception&) {
    }
  }
  return r;
}

namespace {

// Fills `prep` step by step, so after a false return it may be partly set and only `error` counts.
// `text_field` changes nothing but the wording of the composite refusal.
bool prepare(pdfm::Doc& doc, const Field& field, FontPrep& prep, std::string& error, bool text_field) {
  QPDFObjectHandle acro_form;
  try {
    acro_form = acro_form_of(doc);
  } catch (const std::exception&) {
    error = "the AcroForm is unreadable";
    return false;
  }
  const DaFont da = parse_da(field.da);
  prep.found = da.found;
  prep.font_name = da.font;
  prep.size = da.size;
  if (!da.found) {
    error = "the /DA names no font (no Tf operator)";
    return false;
  }
  FontResolution r = resolve_da_font(doc, acro_form, field.da, field.widgets);
  if (r.composite) {
    error = text_field ? "the /DA names the composite (/Type0) or /Type3 font " + da.font + ", which is out of scope"
                       : std::string("the /DA names a composite (/Type0) or /Type3 font, out of scope");
    return false;
  }
  if (!r.found) {
    error = "the /DA font " + da.font + " is in neither /AcroForm /DR /Font nor the widget's current appearance resources";
    return false;
  }
  load_font_metrics(r.font, prep.metrics);
  // There are three ways to state /Resources. A standard face gets a small inline dictionary under
  // the /DA's own font name, an indirect dictionary is named by reference, such as "12 0 R", and a
  // direct one is written out in full because it has no number to refer to.
  if (r.substituted) {
    prep.resources = "<< /Font << " + da.font + " " + standard_font_dict(r.standard_face) + " >> >>";
  } else if (r.resources.isIndirect()) {
    prep.resources = std::to_string(r.resources.getObjectID()) + " " + std::to_string(r.resources.getGeneration()) + " R";
  } else if (r.resources.isDictionary()) {
    prep.resources = unparse_value(r.resources);
  } else {
    error = "no resource dictionary carries the /DA font " + da.font;
    return false;
  }
  return true;
}

}  // namespace

// Does the same work as prepare_text_font, but its refusal of a composite font leaves out the
// font's name.
bool prepare_da_font(pdfm::Doc& doc, const Field& field, FontPrep& prep, std::string& error) {
  return prepare(doc, field, prep, error, false);
}

bool prepare_text_font(pdfm::Doc& doc, const Field& field, FontPrep& prep, std::string& error) {
  return prepare(doc, field, prep, error, true);
}

}  // namespace pdfform
