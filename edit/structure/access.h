// Accessibility settings: an element's alternate text, the document language and whether
// viewers show the document title. Each edit rewrites the object's current version (so earlier
// edits of it survive) and commits it as one override step.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/structure/tags.h"
#include "pdf/model/journal.h"

namespace pdfm {
class Doc;
}

namespace pdfa {

struct EditResult {
  bool ok = false;
  std::string message;  // "pdf: ..." on refusal
  std::string label;    // the committed step's label
};

// `element` as the tags JSON names it ("12 0"); an empty text removes /Alt.
EditResult set_alt_text(pdfm::Doc& doc, const std::string& element, const std::string& text);
EditResult set_display_doc_title(pdfm::Doc& doc, bool show);
// An empty tag removes /Lang.
EditResult set_document_language(pdfm::Doc& doc, const std::string& tag);

// -- Steps shared by the three.
EditResult set_element_text(pdfm::Doc& doc, const std::string& element, const std::string& text,
                            const std::string& key, const std::string& set_label, const std::string& remove_label,
                            const std::string& operation);
// The catalog's object id and its current dictionary; false when the trailer's /Root is not an
// indirect dictionary.
bool live_catalog(const pdfm::Doc& doc, QPDFObjGen* id, QPDFObjectHandle* current);
std::set<std::string> collect_element_ids(const std::vector<StructNode>& nodes);
pdfm::JournalEntry override(const pdfm::Doc& doc, QPDFObjGen id, const std::string& text);
EditResult commit_override(pdfm::Doc& doc, pdfm::JournalEntry entry, const std::string& label);
EditResult refuse(const std::string& text);
// "N G" with N in 1 .. 2147483647 and G in 0 .. 65535, nothing else.
bool parse_element_id(const std::string& text, QPDFObjGen* id);
bool is_language_tag(const std::string& tag);

}  // namespace pdfa
