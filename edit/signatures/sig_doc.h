// What reading and signing share: opening a file's bytes, the page of a field, and the
// signature fields of the field tree.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfsig::detail {

// The bytes opened from memory with the reader settings of the document model; throws what
// QPDF throws.
std::unique_ptr<QPDF> open_bytes(const std::string& bytes, const char* description, const std::string& password);

// Pages by object, and annotations by object (the last page listing one wins), both to page
// indices. A page tree or /Annots that throws ends the listing with what was gathered.
struct PageTables {
  std::map<QPDFObjGen, int32_t> pages;
  std::map<QPDFObjGen, int32_t> annots;
};
PageTables page_tables(QPDF& qpdf);

// The page of a widget: its /P when that is a listed page, else the page listing it in /Annots;
// -1 when neither.
int32_t widget_page(QPDFObjectHandle widget, const PageTables& tables);

// The four numbers of an array of exactly four numbers.
bool rect_numbers(QPDFObjectHandle rect, std::array<double, 4>* out);

// A text string decoded to UTF-8; "" for anything else.
std::string utf8_text(QPDFObjectHandle h);

// A terminal signature field of the field tree.
struct SigFieldNode {
  QPDFObjectHandle field;   // the field dictionary
  QPDFObjectHandle widget;  // where it is drawn: the field itself, or its first widget kid
  QPDFObjectHandle v;       // /V, inherited (null when none)
  std::string full_name;
};

// Terminal fields whose /FT, own or inherited, is /Sig, in tree order, each object once, within
// the bounds of the form's field walk.
void signature_fields(QPDF& qpdf, const std::function<void(SigFieldNode&)>& visit);

}  // namespace pdfsig::detail
