// Reading the interactive form of an open document into the form model: the AcroForm's facts,
// the field tree walked with inherited attributes, the widgets only the pages list, and each
// field judged fillable or refused. Reading changes nothing.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/forms/form_model.h"

namespace pdfm {
class Doc;
}

namespace pdfform {

Forms read(pdfm::Doc& doc);
// The same, `safe_point` asked before each field node, each page's widgets and every few dozen
// of a page's annotations, and before judging each field; none once it answers false.
std::optional<Forms> read_stepping(pdfm::Doc& doc, const std::function<bool()>& safe_point);
// The fields the form lists, as drawing them needs, without reading the pages: widgets have no
// page, widgets that only a page lists are missing, no field is judged for filling, and only
// buttons' widgets have their /AP states read.
Forms read_fields(pdfm::Doc& doc);
// What reading widgets alone learns of the field tree's links, for the caller to keep while the
// document stays as it is: so a widget checks its chain without scanning a long /Fields or
// /Kids again.
struct FieldLinks {
  std::map<QPDFObjGen, std::set<QPDFObjGen>> kids;  // a node's /Kids entries
  std::set<QPDFObjGen> listed;                      // the /Fields entries
  bool listed_read = false;
  // The form's own facts (its flags, /DA, /Q, notes), read for the first widget; no fields.
  std::optional<Forms> facts;
};
// The one field holding `widget`, as read_fields reads it, found from the widget up: none when
// only reading the whole form can tell (a /Parent chain that its fields' /Kids or /Fields do not
// match, or a field of many widgets).
std::optional<Forms> read_widget_field(pdfm::Doc& doc, QPDFObjectHandle widget, FieldLinks& links);

// The catalog's /AcroForm as the document shows it (overrides applied); throws when it cannot
// be read. May be any object.
QPDFObjectHandle acro_form_of(pdfm::Doc& doc);

// -- Pieces of the reader, visible for tests.
// The override's object when the model holds one for `h`, else `h`.
QPDFObjectHandle resolve_override(const pdfm::Doc& doc, QPDFObjectHandle h);
// The eight flags and the kind from `ft` and `ff`.
void classify(Field& field);
// A /V as text: a text string as UTF-8, a name with its slash, a stream decoded; else "" with
// `*has_value` false.
std::string value_text(QPDFObjectHandle v, bool* has_value);
// /Opt, /TI and the selection (/I, else the values of `v`) of a choice field.
void read_options(Field& field, QPDFObjectHandle dict, QPDFObjectHandle v);
// A /Rect of exactly four finite numbers, normalised.
bool widget_rect(QPDFObjectHandle widget, std::array<double, 4>* rect);
// has_ap, ap_states, on_state, has_off and many_on from /AP /N.
void read_ap_states(QPDFObjectHandle widget, Widget& out);

}  // namespace pdfform
