// Link annotations through the document: adding, editing and deleting them over top-down page
// areas, listing a page's links as JSON and finding the link under a canvas point.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "document/annotations.h"
#include "document/json_text.h"
#include "edit/structure/link_edit.h"
#include "foundation/log.h"

namespace velo {

// Keeps one page's link spots together with the document serial, edit generation and page record
// they were read under. linkAtPoint reuses them only while all three still match, so pointer
// movement over an unchanged page does not read the links again.
struct Document::LinkSpotsRead {
  std::uint64_t serial = 0, generation = 0;
  int page = -1;
  std::vector<pdfl::LinkSpot> spots;
};

namespace {

constexpr const char* kLinkDash = " \xE2\x80\x94 ";

// Called by add, edit and delete after their locked block has closed, so writing the log does not
// lengthen the hold on the document mutex.
void link_refusal(const char* what, const std::string& message) {
  log_line(std::string("PDF CO-706: ") + what + " link refused" + kLinkDash + message);
}

// The order matters: link_canvas_box reads elements 0 and 1 as one corner and 2 and 3 as the
// opposite one.
std::array<double, 4> link_rect_array(const pdfm::Rect4& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The link's box on the canvas: its corners through the page matrix, moved to the placement.
Rect link_canvas_box(const Matrix& m, const pdfp::PagePlacement& p, const std::array<double, 4>& r) {
  const double x0 = m.map_x(r[0], r[1]) + p.x, y0 = m.map_y(r[0], r[1]) + p.y;
  const double x1 = m.map_x(r[2], r[3]) + p.x, y1 = m.map_y(r[2], r[3]) + p.y;
  // The matrix may flip or turn the page, so the mapped corners can arrive in either order.
  // Corners landing at (300, 700) and (100, 650) give x 100, y 650, width 200, height 50.
  return Rect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

// Writes the comma first, so it can only follow a member already written in the same object. The
// key is not escaped and must need no escaping.
void link_key(std::string& out, const char* key) {
  out += ",\"";
  out += key;
  out += "\":";
}

}  // namespace

// Turns the request's optional words into the engine's codes. An unset or unrecognised word keeps
// the default set just before its tests: visible, highlight 1, thin, solid, page action, fit 2.
// The codes must stay in step with the name tables in linksJSON.
pdfl::LinkSpec link_spec_of(const LinkRequest& request, std::int64_t pageCount) {
  pdfl::LinkSpec spec;
  spec.invisible = request.border && *request.border == "invisible" ? 1 : 0;
  spec.highlight = 1;
  if (request.highlight) {
    if (*request.highlight == "none") spec.highlight = 0;
    if (*request.highlight == "outline") spec.highlight = 2;
    if (*request.highlight == "push") spec.highlight = 3;
  }
  spec.width_class = 0;
  if (request.width && *request.width == "medium") spec.width_class = 1;
  if (request.width && *request.width == "thick") spec.width_class = 2;
  spec.dashed = request.style && *request.style == "dashed" ? 1 : 0;
  if (request.color)
    for (int i = 0; i < 3; ++i) {
      const double v = (*request.color)[std::size_t(i)];
      // Only NaN differs from itself, and std::clamp would let it through, so it becomes 0. Other
      // values are held to the range: 1.4 becomes 1.0 and -0.2 becomes 0.0.
      spec.colour[std::size_t(i)] = v == v ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
  spec.action = pdfl::kActionPage;
  if (request.action) {
    if (*request.action == "web") spec.action = pdfl::kActionUri;
    if (*request.action == "none") spec.action = pdfl::kActionNone;
    if (*request.action == "unchanged") spec.action = pdfl::kActionOther;
  }
  // The request counts pages from 1 and the spec from 0. In a ten-page document, page 0 is raised
  // to 1 and stored as 0, while page 25 is lowered to 10 and stored as 9.
  std::int64_t target = std::max<std::int64_t>(request.page.value_or(1), 1);
  // Without the test a page count of 0 would pull the target down to 0 and store -1.
  if (pageCount > 0) target = std::min(target, pageCount);
  spec.target_page = static_cast<std::int32_t>(target - 1);
  spec.fit = 2;
  if (request.fit) {
    const std::string& f = *request.fit;
    if (f == "fitView") spec.fit = 0;
    if (f == "fitPage") spec.fit = 1;
    if (f == "fitHeight") spec.fit = 3;
    if (f == "fitVisible") spec.fit = 4;
    if (f == "inheritZoom") spec.fit = 5;
  }
  // Presence is stored apart from the value, so a coordinate of 0 stays distinct from one that was
  // not given.
  spec.has_x = request.x.has_value();
  spec.x = request.x.value_or(0);
  spec.has_y = request.y.has_value();
  spec.y = request.y.value_or(0);
  // A zoom of zero, below zero or NaN counts as not given.
  spec.has_zoom = request.zoom && *request.zoom > 0;
  spec.zoom = spec.has_zoom ? *request.zoom : 0;
  spec.uri = request.uri.value_or("");
  return spec;
}

// Takes no lock itself: editLink and deleteLink call it while holding the document mutex, which is
// not recursive. The links are read from the page on each call, and a null `out` merely asks
// whether the link exists.
bool Document::findLink(std::int64_t objNum, int pageRecord, pdfl::Link* out) {
  if (!pdfDoc) return false;
  for (pdfl::Link& link : pdfl::read_links(*pdfDoc, pageRecord))
    if (link.object_number == objNum) {
      if (out) *out = std::move(link);
      return true;
    }
  return false;
}

// Returns the new link's object number, or 0 when nothing was added. Only a refusal by add_link is
// logged; a missing document, an unknown page or a rejected area returns 0 silently.
std::int64_t Document::addLinkOnPage(std::int64_t page, Rect area, const LinkRequest& request) {
  if (!pdfDoc || !documentMutex) return 0;
  pdfm::MarkupResult result;
  // Declared outside the locked block because finishPageChange needs it after the mutex is
  // released.
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfm::Rect4 rect;
    if (record < 0 || !clipped_area_to_pdf(page_frame(*pdfDoc, record), area, &rect)) return 0;
    // The page count is read under the same hold as the add, so the target page is clamped against
    // the page order that add_link works on.
    const pdfl::LinkSpec spec = link_spec_of(request, std::int64_t(pdfDoc->model.page_order.size()));
    result = pdfl::add_link(*pdfDoc, record, link_rect_array(rect), spec);
  }
  if (!result.ok) {
    link_refusal("add", result.error);
    return 0;
  }
  finishPageChange(result.label, record);
  return result.object_number;
}

bool Document::editLink(std::int64_t page, std::int64_t objNum, Rect area, const LinkRequest& request) {
  if (!pdfDoc || !documentMutex) return false;
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfl::Link link;
    // The link is looked up under the same hold that edits it, so the copy passed to edit_link
    // matches the document at that moment.
    if (record < 0 || !findLink(objNum, record, &link)) return false;
    std::array<double, 4> rect{};
    // Both sides must be positive for the area to count. An area of 0 by 20 means no new
    // rectangle, and edit_link then receives a null pointer with the spec.
    const bool newArea = area.width > 0 && area.height > 0;
    if (newArea) {
      pdfm::Rect4 r;
      if (!clipped_area_to_pdf(page_frame(*pdfDoc, record), area, &r)) return false;
      rect = link_rect_array(r);
    }
    const pdfl::LinkSpec spec = link_spec_of(request, std::int64_t(pdfDoc->model.page_order.size()));
    result = pdfl::edit_link(*pdfDoc, record, link, newArea ? &rect : nullptr, spec);
  }
  if (!result.ok) {
    link_refusal("edit", result.error);
    return false;
  }
  finishPageChange(result.label, record);
  return true;
}

bool Document::deleteLink(std::int64_t page, std::int64_t objNum) {
  if (!pdfDoc || !documentMutex) return false;
  // The outcome and its message are carried out of the locked block, so the logging and the page
  // refresh happen with the mutex free.
  std::string error;
  bool ok = false;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfl::Link link;
    if (record < 0 || !findLink(objNum, record, &link)) return false;
    ok = pdfl::delete_link(*pdfDoc, record, link, &error);
  }
  if (!ok) {
    link_refusal("delete", error);
    return false;
  }
  // delete_link reports only success and an error text, so the undo label is given here; add and
  // edit take theirs from the result.
  finishPageChange("Delete Link", record);
  return true;
}

std::string Document::linksJSON(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return "[]";
  // Held until the string is complete, because the page frame and the links are both read from the
  // live document.
  std::lock_guard lock(*documentMutex);
  const int record = pageOrderRecord(page);
  if (record < 0) return "[]";
  const PageFrame frame = page_frame(*pdfDoc, record);
  // These three tables are indexed by the codes link_spec_of assigns, so reordering one without
  // the other would report wrong names.
  static const char* const highlights[] = {"none", "invert", "outline", "push"};
  static const char* const widths[] = {"thin", "medium", "thick"};
  static const char* const fits[] = {"fitView", "fitPage", "fitWidth", "fitHeight", "fitVisible", "inheritZoom"};
  std::string out = "[";
  for (const pdfl::Link& l : pdfl::read_links(*pdfDoc, record)) {
    // The string starts as a lone bracket, so a length above 1 means an earlier link was written
    // and a comma is due.
    if (out.size() > 1) out += ',';
    const Rect r = pdf_rect_to_top_down(frame, l.rect);
    out += "{\"objNum\":" + std::to_string(l.object_number);
    link_key(out, "minted");
    out += l.session ? "true" : "false";
    out += ",\"rect\":{\"x\":" + json_append_number(r.x) + ",\"y\":" + json_append_number(r.y) +
           ",\"w\":" + json_append_number(r.width) + ",\"h\":" + json_append_number(r.height) + "}";
    link_key(out, "border");
    out += l.invisible ? "\"invisible\"" : "\"visible\"";
    link_key(out, "highlight");
    // The code is range-checked before it is used as an index. A highlight of 7 read from a page
    // is reported as "invert", entry 1, and an unknown width class below falls back to "thin".
    json_append_quoted(highlights[l.highlight >= 0 && l.highlight <= 3 && l.highlight != 1 ? l.highlight : 1], out);
    link_key(out, "width");
    json_append_quoted(widths[l.width_class == 1 || l.width_class == 2 ? l.width_class : 0], out);
    link_key(out, "widthPt");
    out += json_append_number(l.width);
    link_key(out, "style");
    out += l.dashed ? "\"dashed\"" : "\"solid\"";
    link_key(out, "color");
    out += "[" + json_append_number(l.colour[0]) + "," + json_append_number(l.colour[1]) + "," +
           json_append_number(l.colour[2]) + "]";
    link_key(out, "action");
    out += l.action == pdfl::kActionPage    ? "\"goto\""
           : l.action == pdfl::kActionUri   ? "\"web\""
           : l.action == pdfl::kActionOther ? "\"other\""
                                            : "\"none\"";
    link_key(out, "summary");
    json_append_quoted(l.summary, out);
    // Destination members are written only for a page action with a known target, so a reader must
    // expect them to be absent.
    if (l.action == pdfl::kActionPage && l.target_page >= 0) {
      link_key(out, "page1");
      // Goes back to counting from 1, the reverse of link_spec_of: a stored 9 is written as 10.
      out += std::to_string(l.target_page + 1);
      link_key(out, "magnification");
      json_append_quoted(fits[l.fit >= 0 && l.fit <= 5 ? l.fit : 2], out);
      const struct {
        bool has;
        const char* key;
        double value;
      } view[] = {{l.has_x, "x", l.x}, {l.has_y, "y", l.y}, {l.has_zoom, "zoom", l.zoom}};
      // A missing coordinate or zoom leaves its key out instead of writing 0, which would read as
      // a real position.
      for (const auto& v : view) {
        if (!v.has) continue;
        link_key(out, v.key);
        out += json_append_number(v.value);
      }
    }
    if (l.action == pdfl::kActionUri) {
      link_key(out, "uri");
      json_append_quoted(l.uri, out);
    }
    if (!l.carried_keys.empty()) {
      link_key(out, "carried");
      out += '[';
      for (std::size_t i = 0; i < l.carried_keys.size(); ++i) {
        if (i) out += ',';
        json_append_quoted(l.carried_keys[i], out);
      }
      out += ']';
    }
    out += '}';
  }
  return out + "]";
}

// Returns the index of the spot under the canvas point, or -1 with `box` left untouched. The loop
// does not stop at the first match, so where links overlap the later one in the list wins: if
// spots 0 and 2 both contain the point, the result is 2.
int link_spot_at(const std::vector<pdfl::LinkSpot>& spots, const Matrix& m, const pdfp::PagePlacement& p, double x,
                 double y, Rect* box) {
  int found = -1;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const Rect b = link_canvas_box(m, p, spots[i].rect);
    // Written as a negation so that NaN sizes are skipped along with empty boxes.
    if (!(b.width > 0 && b.height > 0)) continue;
    if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height) {
      found = int(i);
      if (box) *box = b;
    }
  }
  return found;
}

LinkHit link_hit_of(const pdfl::Link& found, std::int64_t at, const Rect& box) {
  LinkHit hit;
  hit.found = true;
  hit.page = at;
  hit.objNum = found.object_number;
  hit.rect = box;
  hit.summary = found.summary;
  if (found.action == pdfl::kActionPage && found.target_page >= 0) {
    hit.kind = "goto";
    // destPage stays counted from 0 here, unlike "page1" in linksJSON.
    hit.destPage = found.target_page;
    static const char* const modes[] = {"XYZ", "Fit", "FitH", "FitV", "FitB"};
    // Fit codes 1 to 4 pick the matching PDF destination name, so 2 gives "FitH". Codes 0 and 5,
    // and values out of range, give "XYZ".
    hit.destMode = modes[found.fit >= 1 && found.fit <= 4 ? found.fit : 0];
    if (found.has_x) hit.x = found.x;
    if (found.has_y) hit.y = found.y;
    if (found.has_zoom) hit.zoom = found.zoom;
  } else if (found.action == pdfl::kActionUri && !found.uri.empty()) {
    hit.kind = "web";
    hit.uri = found.uri;
  } else if (found.action == pdfl::kActionNone) {
    hit.kind = "none";
  } else {
    // Also reached by a page action without a target page and by a web action whose address is
    // empty.
    hit.kind = "other";
  }
  return hit;
}

LinkHit Document::linkAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  // `at` is the position in the placement list, which the hit reports as its page, while p.page is
  // the page record the engine calls take.
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return {};
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  const Matrix m = pdfp::page_matrix(*pdfDoc, p.page);
  LinkSpotsRead* read = linkSpotsRead.get();
  // The cache holds a single page, so moving to another page replaces it, as does a change of
  // document or edit generation.
  if (!read || read->serial != pdfDoc->serial || read->generation != pdfDoc->edit_generation() || read->page != p.page) {
    linkSpotsRead = std::make_shared<LinkSpotsRead>(
        LinkSpotsRead{pdfDoc->serial, pdfDoc->edit_generation(), p.page, pdfl::link_spots(*pdfDoc, p.page)});
    // Fetched again because the assignment may have freed the object the old pointer referred to.
    read = linkSpotsRead.get();
  }
  Rect box;
  const int spot = link_spot_at(read->spots, m, p, x, y, &box);
  pdfl::Link link;
  // The cached spot settles only where the link lies; the full link is read just for the one that
  // was hit. If that read fails, the result is an empty hit.
  if (spot < 0 || !pdfl::link_at_spot(*pdfDoc, p.page, read->spots[std::size_t(spot)], &link)) return {};
  return link_hit_of(link, at, box);
}

}  // namespace velo
