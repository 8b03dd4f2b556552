// Pieces with which the form builders write their changes: dictionaries rewritten as PDF text
// with keys replaced or removed, the journal entry that overrides one object of the file, the
// on-state name of a button widget, UTF-8 text encoded for the /DA font, and the /DA parse.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/forms/form_model.h"
#include "edit/forms/form_text.h"
#include "pdf/model/journal.h"

namespace pdfm {
class Doc;
}

namespace pdfform {

// (key with its slash, value as PDF text), in the order written.
using Replacements = std::vector<std::pair<std::string, std::string>>;
using Removals = std::vector<std::string>;

struct DaFont {
  bool found = false;
  std::string font;  // resource name with its slash
  double size = 0;
};

// "<<", the kept keys of `dict` in ascending byte order with their values, then the
// replacements in list order, " >>". Keys that are replaced or removed are not kept. References
// minted in this session (see pdf/model/session_refs.h) are written back as references.
std::string rewrite_dict_text(QPDFObjectHandle dict, const Replacements& replacements, const Removals& removals);
// A value as PDF text: dictionaries with their keys in ascending byte order, names escaped,
// indirect objects and session references as "N G R".
std::string unparse_value(QPDFObjectHandle value);
// A PDF name (text with its slash) written with #xx for delimiters, blanks, "#" and bytes
// outside the printable range.
std::string name_text(const std::string& name);

// An OverrideSet entry that replaces object `ref` by `text`; the text parsed against the
// document (a null object when it does not parse). A non-null `appearance` is bound as /AP /N
// of the parsed object when that is a dictionary with an /AP dictionary and QPDF admits it (an
// object of another QPDF is not bound). The builders pass none: an appearance minted in the
// same step is drawn through the minted list. Changes nothing.
pdfm::JournalEntry override(pdfm::Doc& doc, QPDFObjGen ref, const std::string& text, QPDFObjectHandle appearance);

// The dictionary of object `ref` as the document now shows it: its override when the model holds
// one, else the file's object; null when it cannot be read. Every rewrite starts from it.
QPDFObjectHandle current_object(pdfm::Doc& doc, QPDFObjGen ref);

// Widget i's on-state name: its own, else "/i" for a radio group, else "/Yes".
std::string on_state(const Field& field, unsigned i);

// UTF-8 into the font's single-byte codes; characters without a code and malformed bytes are
// left out and counted in *missing. CR and LF pass as themselves.
std::string encode_for_font(const std::string& text, const FontMetrics& metrics, int* missing);

// The last "name size Tf" of a /DA string.
DaFont parse_da(const std::string& da);

// What puts the text back at the appearance's origin after a /DA that sets a text matrix: its
// last Tm again with the translation left out ("a b c d 0 0 Tm\n"), as readers place a field's
// text themselves; empty for a /DA without one.
std::string da_matrix_at_origin(const std::string& da);

// A field value as a PDF text string: as it stands when it is plain ASCII, else UTF-16BE with a
// byte-order mark (a PDFDocEncoding string with other bytes reads as binary to some readers).
std::string text_string(const std::string& utf8);

// A number as the builders write it.
std::string num(double v);

}  // namespace pdfform
