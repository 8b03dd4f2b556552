// pdfp::Proxy: the projection of a whole document into one SVG text. Only the resident pages
// (at most `budget`, least recently used evicted first) carry their projected content; every
// other page is a placeholder group with its white rectangle. The proxy caches each resident
// page's text and reassembles the document when the resident set or the layout changes.
//
// Not thread-safe: the facade calls it under the document mutex and parses a copy of the SVG
// after releasing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "projection/layout.h"
#include "projection/projector.h"

namespace pdfp {

// Resident pages kept by the facade, and while the page grid is shown.
inline constexpr size_t kResidentBudget = 24;
inline constexpr size_t kResidentBudgetGrid = 64;
// Bytes of projected text the resident pages hold together; the pages the view asks for (those
// shown and their neighbours) stay whatever they hold, and a projection takes no more pages at once
// than fit. A page's scene, its shadows and its text take about ten times its text, and a page of
// many paths can take as much as a dozen others: a count of pages alone bounds nothing. One page
// at a time keeps a page or two scrolled past (a paper's pages project to 250-630 KB of text each:
// four megabytes kept eight or more, some thirty megabytes more through a held PageDown); the grid
// shows dozens of pages at once and projects them together, so it keeps more.
inline constexpr size_t kResidentTextBudget = size_t(2) << 20;
inline constexpr size_t kResidentTextBudgetGrid = size_t(4) << 20;

struct ResidentPage {
  std::string group;    // the page group, opening tag to closing tag and line feed
  std::string defs;     // the page's clip-path definitions
  size_t head_len = 0;  // length of the group's opening tag through its first ">\n"; 0 when none
  double x = 0, y = 0;  // placement when the group was written or last moved
};

struct Proxy {
  pdfm::Doc* doc = nullptr;
  int32_t renderer_id = 0;
  size_t budget = 1;
  size_t text_budget = SIZE_MAX;  // see kResidentTextBudget
  // The pages the view asks for (those shown and their neighbours): never let go for the text
  // budget, so that a view of pages that together pass it keeps them rather than making them
  // again, one after another. The pages let go for it are those farthest from them. Set and read
  // on the window's thread only, which alone projects or lets go pages: a worker holding the
  // document never keeps the view from naming its pages.
  std::set<int32_t> held;
  int32_t layout_mode = 0;
  int32_t layout_param = 0;
  Placements placements;
  std::map<int32_t, ResidentPage> resident;
  std::list<int32_t> lru;  // least recently used first
  std::map<int32_t, std::list<int32_t>::iterator> lru_index;
  std::string svg;  // assembled straight from the entries, so the document is never held twice
  bool dirty = true;
  std::unique_ptr<Projector> projector;

  void rebuild_svg();
  bool materialize(int32_t page);
  void touch(int32_t page);
  void evict();
  size_t text_bytes() const;
  // The resident page, neither held nor `spare`, farthest in the layout's order from the pages
  // held (from the most recently used when none is); of pages as far, the least recently used.
  // -1 when there is none.
  int32_t farthest_unheld(int32_t spare) const;
};

// Without `assemble` the text is left to be assembled by the first call that assembles it
// (`dirty` says so): an opening whose scene is made later places every page without writing
// every page's placeholder twice.
// With `placed` (the caller's placements of the same document and layout) the proxy holds that
// array rather than laying the pages out again into one of its own.
std::unique_ptr<Proxy> make_proxy(pdfm::Doc& doc, int32_t renderer_id, size_t budget, int32_t layout_mode,
                                  int32_t layout_param, bool assemble = true, const Placements* placed = nullptr);
bool materialize_page(Proxy& proxy, int32_t page);
// Without `assemble` the text is left to be assembled by the next call that assembles it
// (`dirty` says so), for a caller that swaps the pages into its scene one by one.
bool reproject_pages(Proxy& proxy, const std::vector<int32_t>& pages, bool assemble = true);
// The group and clip definitions the proxy holds for the page: its projection when resident,
// else its placeholder. False for a page it does not place.
bool page_text(Proxy& proxy, int32_t page, std::string* group, std::string* defs);
size_t resident_count(const Proxy& proxy);
// The page to let go before a page of `incoming` bytes of text comes: the least recently used
// when the count is full, else, when the text would pass its budget, the page not held farthest
// from those held; -1 when the page fits, or when only pages held are left.
int32_t page_to_let_go(const Proxy& proxy, size_t incoming);
std::vector<int32_t> resident_pages(const Proxy& proxy);
const std::string& proxy_svg(const Proxy& proxy);
// The assembled text handed over, for a caller that parses it once: the proxy keeps no copy
// (a long document's is megabytes) and assembles it again when next asked.
std::string take_proxy_svg(Proxy& proxy);
// The resident page's entry replaced by a projection of the page as it now stands, made
// elsewhere (`group` and `defs` as project_page gives them); nothing for a page that is not
// resident. The text is assembled again when next asked for.
void refresh_resident_page(Proxy& proxy, int32_t page, const std::string& group, const std::string& defs);
// Makes the page resident with its projection made elsewhere, with content (as
// project_page_into gives it, from this proxy's document and placements), the least recently
// used pages let go past the budget; false for a page it does not place or holds already.
bool adopt_page_projection(Proxy& proxy, int32_t page, std::string group, std::string defs);
// Lets go the page when resident (its placeholder takes its place); true when it was.
bool let_go_page(Proxy& proxy, int32_t page);
// Lets go the least recently used resident pages until `keep` are left; the pages let go.
std::vector<int32_t> let_go_pages(Proxy& proxy, size_t keep);
// The resident page's annotations projected again from the document as it now stands, the rest
// of its group (content, clip definitions) kept: `annots` gets the annotations' text as the
// group now ends with it. 1 when so; 0 for a page not resident; -1 when the group holds nothing
// but its sheet (a blank page, or one whose content could not be read): such a page is to be
// projected whole, which is cheap.
int reproject_resident_annotations(Proxy& proxy, int32_t page, std::string* annots);
// Where the annotations of a page group's text begin (its closing line when it has none), and
// where its sheet's line ends; npos when the text is not a whole page group.
size_t annotations_start(const std::string& group, size_t* sheet_end = nullptr);

// Every resident page projected again from the document as it now stands.
void refresh_resident_pages(Proxy& proxy);
// The placements of the same layout after the pages moved: the resident pages still placed stay
// (their groups move when the text is next assembled), the others are let go.
void replace_placements(Proxy& proxy, std::vector<PagePlacement> placements);
// As above, the proxy holding the caller's array.
void replace_placements(Proxy& proxy, const Placements& placements);
// Moves the resident pages of `old_proxy` (same document, other layout) into `proxy`.
void adopt_resident(Proxy& proxy, Proxy& old_proxy);

// One-shot projections with a temporary projector; the proxy is left alone.
bool project_page(pdfm::Doc& doc, int32_t renderer_id, int32_t page, int32_t layout_mode, int32_t layout_param,
                  bool full, std::string* group, std::string* defs);
void project_document(std::string* out, pdfm::Doc& doc, int32_t renderer_id, const std::set<int32_t>* pages,
                      int32_t layout_mode, int32_t layout_param);
// Empties the projector's clip state, writes the page, hands out its group and clip defs.
void project_page_into(Projector& projector, const PagePlacement& placement, bool full, std::string* group,
                       std::string* defs);

// The document skeleton around the clip definitions and the page groups.
void write_document_svg(const std::vector<PagePlacement>& placements, const std::string& defs,
                        const std::string& body, std::string& out);
// The same text written around `body` in place, which becomes the document: with room reserved
// for the skeleton (document_svg_room) the groups are never held twice.
void wrap_document_svg(const std::vector<PagePlacement>& placements, const std::string& defs, std::string& body);
// The same in two steps: the head, which reads the placements, then the wrapping, which does not
// (a long document's groups are megabytes to move, with nothing held that guards the placements).
std::string document_svg_head(const std::vector<PagePlacement>& placements, const std::string& defs);
void wrap_document_svg(const std::string& head, std::string& body);
// Bytes beyond the groups that wrap_document_svg writes around clip definitions of that size, or more.
size_t document_svg_room(size_t defs_size);

}  // namespace pdfp
