// Adding, editing and deleting link annotations, each one undoable step. A link is written as
// minted objects (the annotation and, for a visible border, its appearance) that the page lists
// until the document is saved. A link of the file is never changed in place: deleting takes it
// off the page, editing does the same and adds a new link carrying its other keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/annotations/annot_edit.h"
#include "edit/structure/links.h"
#include "pdf/model/journal.h"

namespace pdfl {

struct LinkSpec {
  int32_t invisible = 0;    // 1: no border, colour or appearance
  int32_t highlight = 1;    // 0 /N, 2 /O, 3 /P, else /I
  int32_t width_class = 0;  // 1: 2 points, 2: 3 points, else 1 point
  int32_t dashed = 0;
  std::array<double, 3> colour{0, 0, 0};
  int32_t action = kActionNone;  // kActionOther keeps the link's present target (edits only)
  int32_t target_page = -1;      // page position
  int32_t fit = 0;
  bool has_x = false, has_y = false, has_zoom = false;
  double x = 0, y = 0, zoom = 0;  // view space of the target page
  std::string uri;                // UTF-8
};

pdfm::MarkupResult add_link(pdfm::Doc& doc, int page_record, const std::array<double, 4>& rect, const LinkSpec& spec);
// `rect` null keeps the link's rectangle.
pdfm::MarkupResult edit_link(pdfm::Doc& doc, int page_record, const Link& link, const std::array<double, 4>* rect,
                             const LinkSpec& spec);
bool delete_link(pdfm::Doc& doc, int page_record, const Link& link, std::string* error);

// The /Dest or /A part of the dictionary (with its leading space); false with the refusal.
bool target_text(const pdfm::Doc& doc, const LinkSpec& spec, std::string* text, std::string* error);
std::string border_text(const LinkSpec& spec);
// Mints the link's objects into `step`; returns the annotation's object number.
int32_t write_link(pdfm::Doc& doc, int page_record, const std::array<double, 4>& rect, const LinkSpec& spec,
                   const std::string& target, const std::string& carried, pdfm::JournalStep& step);
std::string appearance_content(double width, double height, const LinkSpec& spec);
std::string appearance_dict(double width, double height, size_t content_length);
std::string link_dict(const std::array<double, 4>& rect, const LinkSpec& spec, int32_t appearance,
                      const std::string& target, const std::string& carried);
// The non-standard keys of an old link (without /A and /Dest unless `keep_action`) as text.
std::string carried_keys_text(QPDFObjectHandle annotation, bool keep_action, std::vector<std::string>* keys = nullptr);
void hide_file_annotation(int page_record, QPDFObjGen id, pdfm::JournalStep& step);
std::string object_ref(int32_t number, int32_t generation);
// A literal string for printable ASCII, else UTF-16BE hex with its byte-order mark.
std::string pdf_text_string(const std::string& utf8);
std::string utf16be_hex_string(const std::string& utf8);

// A web address as /URI wants it, 7-bit ASCII: its UTF-8 bytes outside 0x21-0x7E and the
// characters " < > \ ^ ` { | } percent-encoded, an existing %XX kept and a lone % as %25.
std::string uri_ascii(const std::string& utf8);
// The scheme of an address that a web link must not use ("javascript:", "vbscript:", "data:",
// "file:"), lower case; empty when the address is allowed.
std::string refused_uri_scheme(const std::string& uri);

}  // namespace pdfl
