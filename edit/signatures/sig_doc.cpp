/*
 * Finds the signature fields of a PDF and the pages their widgets lie on, using QPDF.
 * signature_fields hands each field with its drawing widget to a callback; page_tables indexes the
 * pages once, and widget_page looks a widget up in that index. Most helpers turn QPDF exceptions
 * into an empty or negative result, but open_bytes lets them through to the caller.
 */
#include "edit/signatures/sig_doc.h"

#include <algorithm>
#include <exception>

#include "edit/forms/field_walk.h"
#include "pdf/model/doc.h"

namespace pdfsig::detail {
namespace {

// A kid with a name of its own is a field, not a widget. One without /Subtype is still accepted if
// it has a /Rect array.
bool is_widget_kid(QPDFObjectHandle kid) {
  if (!kid.isDictionary()) return false;
  if (!utf8_text(pdfd::dict_get(kid, "/T")).empty()) return false;
  return pdfd::name_or_empty(pdfd::dict_get(kid, "/Subtype")) == "/Widget" || pdfd::dict_get(kid, "/Rect").isArray();
}

// A field that is not drawn by itself (no /Rect of its own) is drawn by its first widget kid.
QPDFObjectHandle drawing_widget(const pdfd::detail::FieldNode& n) {
  QPDFObjectHandle dict = n.dict;
  QPDFObjectHandle kids = n.kids;
  if (pdfd::dict_get(dict, "/Rect").isArray() || !kids.isArray()) return dict;
  // The cap bounds the work on a file with an enormous /Kids array. If no widget turns up, the
  // field's own dictionary is returned.
  const int count = std::min(kids.getArrayNItems(), pdfd::detail::kMaxFieldEntries);
  for (int i = 0; i < count; ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (is_widget_kid(kid)) return kid;
  }
  return dict;
}

}  // namespace

std::unique_ptr<QPDF> open_bytes(const std::string& bytes, const char* description, const std::string& password) {
  std::unique_ptr<QPDF> q = pdfm::new_reader_qpdf();
  // QPDF reads from this buffer without copying it, so `bytes` must outlive the returned object.
  q->processMemoryFile(description, bytes.data(), bytes.size(), password.empty() ? nullptr : password.c_str());
  return q;
}

PageTables page_tables(QPDF& qpdf) {
  PageTables t;
  try {
    const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
      QPDFObjectHandle page = pages[i];
      const int32_t index = static_cast<int32_t>(i);
      // Only indirect objects have a number to look up by. A direct page gets no entry, yet still
      // counts towards the index of the pages after it.
      if (page.isIndirect()) t.pages.emplace(page.getObjGen(), index);
      QPDFObjectHandle annots = pdfd::dict_get(page, "/Annots");
      if (!annots.isArray()) continue;
      for (QPDFObjectHandle a : annots.aitems()) {
        if (a.isIndirect()) t.annots[a.getObjGen()] = index;
      }
    }
  } catch (const std::exception&) {
    // A damaged page tree: the pages listed so far stand.
  }
  return t;
}

int32_t widget_page(QPDFObjectHandle widget, const PageTables& tables) {
  try {
    // The widget's own /P is tried first. If it is missing or refers to no listed page, the page
    // whose /Annots lists the widget decides; -1 means neither did.
    QPDFObjectHandle p = pdfd::dict_get(widget, "/P");
    if (p.isIndirect()) {
      const auto it = tables.pages.find(p.getObjGen());
      if (it != tables.pages.end()) return it->second;
    }
    if (widget.isIndirect()) {
      const auto it = tables.annots.find(widget.getObjGen());
      if (it != tables.annots.end()) return it->second;
    }
  } catch (const std::exception&) {
  }
  return -1;
}

// *out changes only when all four entries are numbers. The corners are returned in file order, not
// sorted.
bool rect_numbers(QPDFObjectHandle rect, std::array<double, 4>* out) {
  try {
    if (!rect.isArray() || rect.getArrayNItems() != 4) return false;
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
      QPDFObjectHandle item = rect.getArrayItem(i);
      if (!item.isNumber()) return false;
      v[i] = item.getNumericValue();
    }
    *out = v;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string utf8_text(QPDFObjectHandle h) {
  try {
    if (h.isInitialized() && h.isString()) return h.getUTF8Value();
  } catch (const std::exception&) {
  }
  return {};
}

void signature_fields(QPDF& qpdf, const std::function<void(SigFieldNode&)>& visit) {
  QPDFObjectHandle form;
  try {
    form = pdfd::dict_get(qpdf.getRoot(), "/AcroForm");
  } catch (const std::exception&) {
    return;  // no usable catalog: no form
  }
  pdfd::detail::walk_fields(form, [&](const pdfd::detail::FieldNode& n) {
    // Terminal fields: a field whose kids carry names is a parent, and an unnamed kid below
    // a field is that field's widget.
    if (!n.named || n.has_named_kid || n.ft != "/Sig") return;
    SigFieldNode s;
    // Field and widget are the same dictionary when the field has its own /Rect or no usable
    // widget kid.
    s.field = n.dict;
    s.widget = drawing_widget(n);
    s.v = n.v;
    s.full_name = n.full_name;
    visit(s);
  });
}

}  // namespace pdfsig::detail
