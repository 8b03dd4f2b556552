/*
 * Turns form changes into PDF text and journal entries, and reads the /DA strings that style a
 * field. A rewrite typically takes the dictionary from current_object, passes it through
 * rewrite_dict_text with the changed keys, and gives the text to override() for an entry the
 * caller adds to its step. Values are written recursively by value_at, which stops at references
 * and at a depth limit. The /DA readers run the string through the content parser and let the last
 * valid operator win.
 */
#include "edit/forms/form_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <qpdf/QUtil.hh>

#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/model/object_text.h"
#include "pdf/model/session_refs.h"

namespace pdfform {

namespace {

bool listed(const std::string& key, const Replacements& replacements, const Removals& removals) {
  for (const auto& r : replacements)
    if (r.first == key) return true;
  return std::find(removals.begin(), removals.end(), key) != removals.end();
}

std::string reference_text(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " R"; }

// Nesting beyond the limit is cut off with "null", which keeps the text well formed and the
// recursion bounded.
std::string value_at(QPDFObjectHandle v, int depth) {
  if (depth > pdfm::kMaxWrittenDepth) return "null";
  QPDFObjGen ref;
  // The marker test comes first, since a later branch would write the marker out as an ordinary
  // value.
  if (pdfm::session_ref_marker(v, &ref)) return reference_text(ref);
  // Must precede the type tests, which look through a reference: otherwise the target would be
  // copied inline, and a /Parent and /Kids cycle would be followed down to the depth limit.
  if (v.isIndirect()) return reference_text(v.getObjGen());
  if (v.isDictionary()) {
    std::string out = "<<";
    for (const std::string& key : v.getKeys()) {
      out += ' ';
      out += name_text(key);
      out += ' ';
      out += value_at(v.getKey(key), depth + 1);
    }
    return out + " >>";
  }
  if (v.isArray()) {
    std::string out = "[";
    const int n = v.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      out += ' ';
      out += value_at(v.getArrayItem(i), depth + 1);
    }
    return out + " ]";
  }
  if (v.isName()) return name_text(v.getName());
  return v.unparse();
}

}  // namespace

// The leading slash is optional in the input and is not escaped: "/A B" and "A B" both give
// "/A#20B".
std::string name_text(const std::string& name) {
  std::string out = "/";
  for (size_t i = name.empty() || name[0] != '/' ? 0 : 1; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x21 || c > 0x7E || std::string_view("#()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos) {
      // Four bytes hold exactly "#", two hex digits and the terminator.
      char buf[4];
      std::snprintf(buf, sizeof buf, "#%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unparse_value(QPDFObjectHandle value) { return value_at(value, 1); }

std::string rewrite_dict_text(QPDFObjectHandle dict, const Replacements& replacements, const Removals& removals) {
  std::string out = "<<";
  // Anything but a dictionary counts as empty: replacing /V by "(a)" then gives "<< /V (a) >>".
  if (dict.isInitialized() && dict.isDictionary()) {
    for (const std::string& key : dict.getKeys()) {  // ascending byte order
      if (listed(key, replacements, removals)) continue;
      out += ' ';
      out += name_text(key);
      out += ' ';
      out += value_at(dict.getKey(key), 1);
    }
  }
  // Values go in verbatim, so they must already be valid PDF text. A key the dictionary lacked is
  // added, and one that is also in `removals` is still written.
  for (const auto& [key, value] : replacements) {
    out += ' ';
    out += name_text(key);
    out += ' ';
    out += value;
  }
  return out + " >>";
}

pdfm::JournalEntry override(pdfm::Doc& doc, QPDFObjGen ref, const std::string& text, QPDFObjectHandle appearance) {
  pdfm::JournalEntry e = pdfm::override_set_entry(doc, ref, text, "pdfform::override");
  try {
    // Binding the appearance is optional: if a test fails or QPDF throws, the entry is returned
    // with its text unchanged.
    if (appearance.isInitialized() && !appearance.isNull() && e.ovr_after.parsed.isDictionary()) {
      QPDFObjectHandle ap = e.ovr_after.parsed.getKey("/AP");
      if (ap.isDictionary()) ap.replaceKey("/N", appearance);
    }
  } catch (const std::exception&) {
  }
  return e;
}

QPDFObjectHandle current_object(pdfm::Doc& doc, QPDFObjGen ref) {
  try {
    // Object numbers of 0 or less name no indirect object; they give null, as does an object that
    // is not a dictionary.
    if (!doc.qpdf || ref.getObj() <= 0) return QPDFObjectHandle::newNull();
    QPDFObjectHandle shown = doc.mapped_object(doc.qpdf->getObject(ref));
    if (shown.isDictionary()) return shown;
  } catch (const std::exception&) {
  }
  return QPDFObjectHandle::newNull();
}

std::string on_state(const Field& field, unsigned i) {
  if (i < field.widgets.size() && !field.widgets[i].on_state.empty()) return field.widgets[i].on_state;
  // An index past the widgets lands here too: 2 in a radio group gives "/2".
  if (field.kind == FieldKind::Radio) return "/" + std::to_string(i);
  return "/Yes";
}

std::string encode_for_font(const std::string& text, const FontMetrics& metrics, int* missing) {
  std::string out;
  int lost = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const unsigned len = utf8_decode(text, i, cp);
    if (len == 0) {  // a malformed sequence costs its lead byte; what follows is read again
      ++lost;
      ++i;
      continue;
    }
    i += len;
    // Line breaks pass before the lookup, so they survive and are not counted as missing even if
    // the font has no code for them.
    if (cp == 13 || cp == 10) {
      out += static_cast<char>(cp);
      continue;
    }
    auto it = metrics.code_of.find(cp);
    if (it == metrics.code_of.end()) {
      ++lost;
    } else {
      out += static_cast<char>(static_cast<unsigned char>(it->second));
    }
  }
  // Adds to the caller's count instead of setting it, so the caller must initialise it and can
  // total several strings.
  if (missing) *missing += lost;
  return out;
}

DaFont parse_da(const std::string& da) {
  DaFont out;
  const pdfc::ContentList list = pdfc::parse_content(da);
  for (const pdfc::Op& op : list.ops) {
    // Operands are taken from the end, so stray ones before the name do no harm. "/A 12 Tf 0 g /B
    // 9 Tf" gives /B at size 9.
    if (op.code != pdfc::OpCode::Tf || op.operands.size() < 2) continue;
    const pdfc::Operand& name = op.operands[op.operands.size() - 2];
    const pdfc::Operand& size = op.operands[op.operands.size() - 1];
    if (name.kind != pdfc::OperandKind::Name || size.kind != pdfc::OperandKind::Number) continue;
    out.found = true;
    out.font = name.value;
    out.size = size.number;
  }
  return out;
}

std::string da_matrix_at_origin(const std::string& da) {
  std::string out;
  const pdfc::ContentList list = pdfc::parse_content(da);
  for (const pdfc::Op& op : list.ops) {
    if (op.code != pdfc::OpCode::Tm || op.operands.size() != 6) continue;
    bool numbers = true;
    for (const pdfc::Operand& o : op.operands) numbers = numbers && o.kind == pdfc::OperandKind::Number && std::isfinite(o.number);
    if (!numbers) continue;
    // Each valid Tm replaces the one before, while a malformed one leaves the earlier result. "1 0
    // 0 1 5 7 Tm" becomes "1 0 0 1 0 0 Tm".
    out.clear();
    for (int i = 0; i < 4; ++i) out += num(op.operands[i].number) + " ";
    out += "0 0 Tm\n";
  }
  return out;
}

std::string text_string(const std::string& utf8) {
  bool ascii = true;
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Tab, LF and CR are allowed as plain text; one other control character or byte above 0x7E
    // switches the whole string to UTF-16.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c > 0x7E) ascii = false;
  }
  if (ascii) return QPDFObjectHandle::newString(utf8).unparse();
  return QPDFObjectHandle::newString(QUtil::utf8_to_utf16(utf8)).unparse();
}

std::string num(double v) { return pdfc::format_number(v); }

}  // namespace pdfform
