// The link annotations of a page: the file's (less those taken off in this session), then those
// added in this session, each with its border, highlight, colour, target and a one-line summary.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {
class Doc;
}

namespace pdfl {

enum : int32_t {
  kActionPage = 0,  // a page of this document
  kActionUri = 1,   // a web address
  kActionNone = 2,
  kActionOther = 3,  // a target the editor leaves untouched; for edits: keep the present one
};

struct Link {
  bool session = false;
  int32_t object_number = 0;
  std::array<int32_t, 2> object_id{0, 0};  // number, generation
  std::array<double, 4> rect{0, 0, 0, 0};  // x0 y0 x1 y1, normalised
  bool invisible = false;
  int32_t highlight = 1;    // 0 none, 1 invert, 2 outline, 3 push
  int32_t width_class = 0;  // 0 thin, 1 medium, 2 thick
  bool dashed = false;
  std::array<double, 3> colour{0, 0, 0};
  double width = 1;
  int32_t action = kActionNone;
  int32_t target_page = -1;
  int32_t fit = 2;  // 0 position, 1 page, 2 width, 3 height, 4 rectangle, 5 current zoom
  bool has_x = false, has_y = false, has_zoom = false;
  double x = 0, y = 0, zoom = 0;
  std::string uri;
  std::string summary;
  std::vector<std::string> carried_keys;
};

// Page record index; outside the records gives an empty list.
std::vector<Link> read_links(const pdfm::Doc& doc, int page_record);
// Everything but session, object_number and object_id.
Link describe_link(const pdfm::Doc& doc, QPDFObjectHandle annotation);

// Where a link of a page lies, in the order read_links lists them: what a pointer needs to find
// the link under it without describing every link. A file's link is read from the bytes where
// it can be, so a page of tens of thousands of links is not parsed whole for it.
struct LinkSpot {
  std::array<double, 4> rect{0, 0, 0, 0};  // as Link::rect
  int32_t entry = 0;                       // its place in the page's /Annots; for one added in this session, -1 - its place
};
// `safe_point` (if any) is asked before each annotation; false ends the list there, partial.
std::vector<LinkSpot> link_spots(const pdfm::Doc& doc, int page_record, const std::function<bool()>& safe_point = {});
// The link at `spot` of link_spots, read as read_links reads it; false when it no longer reads as
// a link.
bool link_at_spot(const pdfm::Doc& doc, int page_record, const LinkSpot& spot, Link* out);
bool is_link(QPDFObjectHandle object);
// /Type /Subtype /Rect /Border /BS /C /H /F /AP.
bool is_standard_link_key(const std::string& key);
// A link's fit as a destination mode: 1 Fit, 2 FitH, 3 FitV, 4 FitB, anything else XYZ.
int fit_mode_code(int fit);

}  // namespace pdfl
