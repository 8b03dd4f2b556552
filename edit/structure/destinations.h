// Where bookmarks and links point: explicit, named and /GoTo targets resolved to a page position
// and a point in the page's view space (origin top-left of the page as displayed, y down), and
// the way back from a view-space point to user space and to destination text.
//
// Page positions count only pages that are not deleted; page record indices are named as such.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {
class Doc;
}

namespace pdfo {

// Maps user space to the page's view space: (a·x + c·y + e, b·x + d·y + f).
struct PageView {
  double a = 1, b = 0, c = 0, d = -1, e = 0, f = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the page box
  int32_t rotation = 0;
};

// Destination modes.
enum : int32_t {
  kModeNone = 0,
  kModeXYZ = 1,
  kModeFit = 2,
  kModeFitH = 3,
  kModeFitV = 4,
  kModeFitR = 5,
  kModeFitB = 6,
  kModeFitBH = 7,
  kModeFitBV = 8,
};

struct Destination {
  bool ok = false;
  int32_t page = -1;  // page position
  int32_t mode = kModeNone;
  bool has_x = false, has_y = false;
  double x = 0, y = 0;  // view space
  bool has_rect = false;
  double rect_x = 0, rect_y = 0, rect_width = 0, rect_height = 0;
  bool has_zoom = false;
  double zoom = 0;
  std::string refusal;  // why it cannot be followed; empty when ok
};

// A resolved bookmark.
struct Node {
  int32_t id = 0;  // index in the outline model
  std::string title;
  bool open = true;
  int32_t visible = 0;  // descendants shown while open
  std::string action;   // the /A action's /S without its slash; empty for /Dest and editor targets
  Destination destination;
  std::vector<Node> kids;
};

// The resolved outline.
struct Outline {
  bool present = false;
  bool truncated = false;
  int32_t count = 0;
  std::vector<Node> roots;
  std::vector<std::string> notes;
};

// One resolution pass: the live pages, their maps and the named destinations, loaded on the first
// named lookup. Lives for one call; nothing is cached between calls.
class DestContext {
 public:
  explicit DestContext(const pdfm::Doc& doc);

  Destination resolve_destination(QPDFObjectHandle dest);
  Destination resolve_action(QPDFObjectHandle action, std::string* name);
  bool find_named(const std::string& key, QPDFObjectHandle* out);
  Destination resolve_explicit(QPDFObjectHandle dest);

  // The resolved outline of the document's model (which must be loaded).
  void build_outline();
  void build_node(int32_t index, std::vector<Node>& out, int depth);
  Destination resolve_bookmark_destination(int32_t index);

  const pdfm::Doc& doc;
  std::vector<int32_t> live_pages;  // page record indices in page order
  std::map<QPDFObjGen, int32_t> page_by_object;
  std::unordered_map<int32_t, int32_t> page_by_record;
  std::map<std::string, QPDFObjectHandle> named;
  bool named_loaded = false;
  Outline outline;

 private:
  void walk_names(QPDFObjectHandle node, int depth);
  std::set<QPDFObjGen> name_nodes_seen_;
};

// Resolves a link's /A (is_action) or /Dest; an object-layer exception becomes a refusal
// "destination unreadable: ...". The action's /S without its slash goes to `action_name`.
Destination resolve_target(const pdfm::Doc& doc, QPDFObjectHandle target, bool is_action,
                           std::string* action_name = nullptr);

// The part of a destination array after the page reference ("/XYZ 72 700 null", "/Fit", ...)
// from view-space values; false for modes it cannot write or a page without usable geometry.
bool destination_text(const pdfm::Doc& doc, int page_record, int mode, bool has_x, double x, bool has_y, double y,
                      bool has_zoom, double zoom, std::string& out);

// A view-space point of a page in the page order as user-space left and top; false for a page
// not shown or a transform that cannot be inverted.
bool view_to_user(const pdfm::Doc& doc, int page_record, bool has_x, double x, bool has_y, double y, bool* has_left,
                  double* left, bool* has_top, double* top);

// Throws std::out_of_range for an index outside the page records.
PageView page_view(const pdfm::Doc& doc, int page_record);

// The user-space point (x, y) in view space.
void to_view(const PageView& view, double x, double y, double* vx, double* vy);
// Whether the page is shown upright or upside down (user x runs along view x).
inline bool upright(const PageView& view) { return view.rotation == 0 || view.rotation == 180; }

// "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV" for modes 1 to 8, else "".
const char* mode_name(int mode);

// The key's value of a dictionary, else the null object.
QPDFObjectHandle dict_get(QPDFObjectHandle object, const std::string& key);

// True, with the value, for an integer or real that is finite.
bool finite_number(QPDFObjectHandle object, double* out);

}  // namespace pdfo
