// Applying redactions: the glyphs, vector paths, images, inline images, form XObject uses and
// annotations inside the boxes leave the page's content and annotation list for good, and the
// boxes are painted over. The page is refused whole, unchanged, whenever the removal cannot be
// proven (text the model cannot locate, a clip left in force, art that crosses a box edge), and
// the result is checked twice: the rebuilt content before the commit, the page's text after it.
// A success sets the document's redaction flag, which undo leaves set: the next save then
// rewrites the whole file, since an incremental update would keep the old content.
#pragma once

#include <string>
#include <vector>

#include "edit/redact-ocr/glyph_removal.h"
#include "pdf/model/content.h"
#include "pdf/model/res_scope.h"
#include "scene/model/geometry.h"

namespace pdfm {

class Doc;

struct RedactResult {
  int ok = 0;
  std::string error;  // "pdf: redact: ..." and the like; empty on success
  std::string label;  // "Redact" or "Apply Redactions"
  int boxes = 0;
  int glyphs = 0;  // removed
  int ops_rewritten = 0;
  int ops_dropped = 0;
  int paths = 0;  // removed
  int paths_kept = 0;  // crossing a box
  int images = 0;
  int inline_images = 0;
  int forms = 0;  // uses removed
  int shadings_kept = 0;
  int annotations = 0;  // removed
  int annotations_kept = 0;  // crossing a box
  std::vector<std::string> notes;  // without duplicates

  // Sums another result into this one: ok, its label, the counters, its new notes.
  void add(const RedactResult& other);
  // The one-line report, or the error of a failed result.
  std::string summary() const;
};

// The twelve counters in the order above, under short names ("boxes", "glyphs", ...).
struct RedactCounter {
  const char* name;
  int RedactResult::*member;
};
const std::vector<RedactCounter>& redact_counters();

struct EndGraphicsState {
  svgscene::Mat3 ctm;
  bool clip = false;  // a clipping path is in force after the last operator
};

// The matrix and clip in force at the end of the content, outside any q ... Q it leaves open or
// closed.
EndGraphicsState end_graphics_state(const pdfc::ContentList& list);

// `base`, else base1 ... base99999, the first the map does not hold; base_x when all are taken.
std::string unique_resource_name(const pdfi::ResMap& map, const std::string& base);

// Redacts the boxes (page default user space, corners in any order) on the page and paints them
// in the DeviceRGB fill; one journal step "Redact".
RedactResult redact(Doc& doc, int page, const std::vector<svgscene::Rect>& boxes, double r, double g, double b);
RedactResult redact_box(Doc& doc, int page, const svgscene::Rect& box, double r, double g, double b);

// Applies every redaction mark of the page, each fill colour as one redaction, as one step
// "Apply Redactions"; on any failure the page is left as it was.
RedactResult apply_redaction_marks(Doc& doc, int page);

}  // namespace pdfm
