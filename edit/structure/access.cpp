/*
 * Changes accessibility data in a PDF: texts on structure elements, the title display preference
 * and the document language. Each edit fetches the dictionary concerned through live(), refuses
 * when the target is unusable or nothing would change, and otherwise rewrites that dictionary as
 * text with one key set or removed. The text becomes an override entry, which commit_override puts
 * into the document's journal as a single labelled step. A refusal is an ordinary result with a
 * message, and commits nothing.
 */
#include "edit/structure/access.h"

#include <qpdf/QPDF.hh>

#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

#include "edit/annotations/annot_edit.h"
#include "edit/forms/form_edit.h"
#include "edit/structure/destinations.h"
#include "pdf/model/doc.h"

namespace pdfa {
namespace {

// The PDF text of a text string: PDFDocEncoding when it can hold the text, else UTF-16; QPDF
// writes line ends and other controls as escapes.
std::string text_string(const std::string& utf8) { return QPDFObjectHandle::newUnicodeString(utf8).unparse(); }

// Nodes that are not elements, or have no id, add nothing themselves, but their kids are still
// visited.
void collect(const std::vector<StructNode>& nodes, std::set<std::string>& out) {
  for (const StructNode& n : nodes) {
    if (n.kind == kElement && !n.id.empty()) out.insert(n.id);
    collect(n.kids, out);
  }
}

// Reads the half-open range [from, to). Twelve digits always fit 64 bits, so the limit is what
// rejects a value: 2147483648 parses but exceeds an object number's limit. *out may be written
// even when the result is false.
bool digits(const std::string& s, size_t from, size_t to, uint64_t limit, uint64_t* out) {
  if (from >= to || to - from > 12) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  const auto r = std::from_chars(s.data() + from, s.data() + to, *out);
  return r.ec == std::errc() && *out <= limit;
}

}  // namespace

EditResult refuse(const std::string& text) {
  EditResult r;
  r.message = "pdf: " + text;
  return r;
}

bool parse_element_id(const std::string& text, QPDFObjGen* id) {
  // "12 0" gives object 12, generation 0. "12 0 R" fails, because everything after the first space
  // must be digits, and so does object 0. The limits keep the casts to int below in range.
  const size_t space = text.find(' ');
  uint64_t number = 0, generation = 0;
  if (space == std::string::npos || !digits(text, 0, space, 2147483647u, &number) || number < 1 ||
      !digits(text, space + 1, text.size(), 65535u, &generation))
    return false;
  *id = QPDFObjGen(static_cast<int>(number), static_cast<int>(generation));
  return true;
}

bool is_language_tag(const std::string& tag) {
  // Checks the form only: "en-US" passes, while "en_US" and "-en" do not.
  if (tag.empty() || tag.size() > 35 || tag.front() == '-' || tag.back() == '-') return false;
  for (const char c : tag) {
    const unsigned char b = static_cast<unsigned char>(c);
    // The test for b < 0x80 comes first because isalnum depends on the locale and could accept
    // accented letters.
    if (!(b < 0x80 && (std::isalnum(b) || b == '-'))) return false;
  }
  return true;
}

bool live_catalog(const pdfm::Doc& doc, QPDFObjGen* id, QPDFObjectHandle* current) {
  QPDFObjectHandle root = doc.qpdf->getTrailer().getKey("/Root");
  // An override is filed under an object's number and generation, so a catalog written directly in
  // the trailer could not be replaced.
  if (!root.isIndirect() || !root.isDictionary()) return false;
  *id = root.getObjGen();
  *current = live(doc, doc.qpdf->getObject(*id));
  return current->isDictionary();
}

std::set<std::string> collect_element_ids(const std::vector<StructNode>& nodes) {
  std::set<std::string> out;
  collect(nodes, out);
  return out;
}

pdfm::JournalEntry override(const pdfm::Doc& doc, QPDFObjGen id, const std::string& text) {
  return pdfm::override_entry(doc, id, text);
}

EditResult commit_override(pdfm::Doc& doc, pdfm::JournalEntry entry, const std::string& label) {
  // One entry per step, so a committed edit replaces exactly one object. The same label goes to
  // the journal and to the caller.
  pdfm::JournalStep step;
  step.label = label;
  step.entries.push_back(std::move(entry));
  doc.journal().commit(doc, std::move(step));
  EditResult r;
  r.ok = true;
  r.label = label;
  return r;
}

EditResult set_element_text(pdfm::Doc& doc, const std::string& element, const std::string& text,
                            const std::string& key, const std::string& set_label, const std::string& remove_label,
                            const std::string& operation) {
  // The element must be in the tree, not merely exist in the file; otherwise any object number
  // could have its dictionary rewritten. Membership is compared as text, so "012 0" parses as
  // object 12 but matches only an id spelled that way.
  const StructTree tree = read(doc);
  if (!tree.present) return refuse(operation + ": this document has no structure tree");
  QPDFObjGen id;
  if (!parse_element_id(element, &id)) return refuse(operation + ": that is not a structure element");
  if (collect_element_ids(tree.roots).count(element) == 0)
    return refuse(operation + ": that element is not in this document's structure tree");
  QPDFObjectHandle current;
  try {
    current = live(doc, doc.qpdf->getObject(id));
  } catch (const std::exception&) {
    // An object that cannot be fetched becomes null and meets the dictionary test below, so the
    // caller sees a refusal instead of an exception.
    current = QPDFObjectHandle::newNull();
  }
  if (!current.isDictionary()) return refuse(operation + ": that structure element is unreadable");
  QPDFObjectHandle old = current.getKey(key);
  // Empty text asks for removal, which needs a string to remove; a value of another type is
  // refused and left in place.
  if (text.empty()) {
    if (!old.isString()) return refuse(operation + ": there is nothing to remove");
    return commit_override(doc, override(doc, id, pdfform::rewrite_dict_text(current, {}, {key})), remove_label);
  }
  // The comparison uses the text that string_text returns, not the stored form. An unchanged text
  // is refused so that the journal gets no step without effect.
  if (old.isString() && string_text(old) == text) return refuse(operation + ": the text is unchanged");
  return commit_override(doc, override(doc, id, pdfform::rewrite_dict_text(current, {{key, text_string(text)}}, {})),
                         set_label);
}

EditResult set_alt_text(pdfm::Doc& doc, const std::string& element, const std::string& text) {
  return set_element_text(doc, element, text, "/Alt", "Set Alternative Text", "Remove Alternative Text",
                          "set_alt_text");
}

EditResult set_display_doc_title(pdfm::Doc& doc, bool show) {
  QPDFObjGen catalog_id;
  QPDFObjectHandle catalog;
  if (!live_catalog(doc, &catalog_id, &catalog))
    return refuse("set_display_doc_title: this file has no re-authorable catalog");
  QPDFObjectHandle prefs = catalog.getKey("/ViewerPreferences");
  // `prefs` keeps the reference as the catalog holds it, `shown` the dictionary behind it; the
  // reference is needed later to know which object to override.
  QPDFObjectHandle shown = prefs.isIndirect() ? live(doc, prefs) : prefs;
  QPDFObjectHandle now = pdfo::dict_get(shown, "/DisplayDocTitle");
  // A missing flag is not a bool, so asking for false still writes an explicit "false".
  if (now.isBool() && now.getBoolValue() == show)
    return refuse("set_display_doc_title: that is already what the document says");
  const std::string value = show ? "true" : "false";
  const std::string label = show ? "Show Document Title" : "Show File Name";
  // Preferences stored inside the catalog have no object number, so the catalog is rewritten
  // around them. An absent key lands here too, since QPDF returns a direct null for it.
  if (!prefs.isIndirect()) {
    const std::string prefs_text = pdfform::rewrite_dict_text(prefs, {{"/DisplayDocTitle", value}}, {});
    return commit_override(
        doc, override(doc, catalog_id, pdfform::rewrite_dict_text(catalog, {{"/ViewerPreferences", prefs_text}}, {})),
        label);
  }
  if (!shown.isDictionary()) return refuse("set_display_doc_title: this document's /ViewerPreferences is unreadable");
  // Shared preferences are overridden under their own number; the catalog, which only refers to
  // them, stays as it is.
  return commit_override(
      doc, override(doc, prefs.getObjGen(), pdfform::rewrite_dict_text(shown, {{"/DisplayDocTitle", value}}, {})),
      label);
}

EditResult set_document_language(pdfm::Doc& doc, const std::string& tag) {
  QPDFObjGen catalog_id;
  QPDFObjectHandle catalog;
  if (!live_catalog(doc, &catalog_id, &catalog))
    return refuse("set_document_language: this file has no re-authorable catalog");
  // An empty tag skips the check, as it asks for removal.
  if (!tag.empty() && !is_language_tag(tag))
    return refuse("set_document_language: \"" + tag + "\" is not a language tag (letters, digits and '-', like \"en-US\")");
  QPDFObjectHandle lang = catalog.getKey("/Lang");
  // When setting, a /Lang that is not a string is simply replaced. When removing, it counts as no
  // stated language and the edit is refused.
  if (!tag.empty()) {
    if (lang.isString() && string_text(lang) == tag) return refuse("set_document_language: the language is unchanged");
    return commit_override(
        doc, override(doc, catalog_id, pdfform::rewrite_dict_text(catalog, {{"/Lang", text_string(tag)}}, {})),
        "Set Document Language");
  }
  if (!lang.isString()) return refuse("set_document_language: this document states no language");
  return commit_override(doc, override(doc, catalog_id, pdfform::rewrite_dict_text(catalog, {}, {"/Lang"})),
                         "Remove Document Language");
}

}  // namespace pdfa
