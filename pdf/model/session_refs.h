// Object text written in this session (object overrides, minted objects) refers to objects
// minted since opening by the numbers they will be saved under. The document's QPDF has no such
// objects, and parsing a reference to one there would give it a new entry, moving the numbers it
// hands out onto the minted ones. Such text is therefore parsed with each reference above the
// file's objects kept as a marker name; readers see a non-null value where the reference stands,
// the drawing code swaps the markers for the minted objects, built in a QPDF of its own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/journal.h"

namespace pdfm {

class Doc;

// The text of an indirect reference to object `n`, generation 0: "12 0 R".
std::string ref_string(int n);

// Parses `text` against the document's QPDF: references to the file's objects are that QPDF's
// objects, references above them become markers. Throws what QPDF's parser throws.
QPDFObjectHandle parse_session_text(const Doc& doc, const std::string& text, const std::string& description);

// An OverrideSet entry replacing object `ref` by `text`: the model's override of it (if any) as
// the state before, the text parsed as above as the state after (a null object when it does
// not parse). Changes nothing.
JournalEntry override_set_entry(const Doc& doc, QPDFObjGen ref, const std::string& text,
                                const std::string& description);

// Whether `h` is a marker; its reference into `*ref`.
bool session_ref_marker(QPDFObjectHandle h, QPDFObjGen* ref);

// `h` as the document shows it (its override when it has one), with every marker swapped for
// the live minted object it names, materialized in `scratch` (made on first need; it must
// outlive the handles returned). A marker of no live minted object becomes null. Objects
// without markers come back as they are, the override's own object is never changed.
QPDFObjectHandle shown_object(const Doc& doc, QPDFObjectHandle h, std::unique_ptr<QPDF>& scratch);

}  // namespace pdfm
