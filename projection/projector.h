// pdfp::Projector: writes the scene SVG of one page at a time. A page becomes a page group
// (white page rectangle, then one element per content object in painting order, grouped under
// the page's clip paths, then the annotations as pictures); its clip-path definitions collect
// in `clip_defs` for the document's defs element.
//
// Each content object becomes a live element (paths, text outlines, live text), nothing
// (unpainted paths, empty text, content that optional content hides), its expanded content (form XObjects holding only paths), or
// a baked picture: a locked group whose image links "pdfobj://<renderer>/<oid>", which the
// renderer draws from the PDF (page_surface.h).
//
// Not thread-safe: the caller holds the document mutex while a projector runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf/interp/optional_content.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "projection/layout.h"
#include "projection/text_pass.h"
#include "scene/model/geometry.h"

namespace pdft {
struct Run;
struct RunGroup;
}  // namespace pdft

namespace pdfp {

// Form XObject key: object number and generation of the form stream.
using FormKey = std::pair<int, int>;
// Times each form is painted by the page being projected: exact up to 2, a lower bound beyond
// (what matters is whether a form is painted more than once).
using FormUses = std::map<FormKey, int32_t>;
// Forms whose content is being walked around the current call.
using OpenForms = std::set<FormKey>;

// A page-space rectangle: x, y, width, height.
struct PageRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// What the text pass learnt of one text object of the page being projected.
struct TextObjectProjection {
  bool trace_failed = false;
  bool outline_empty = false;
  bool has_bounds = false;
  double bounds[4] = {0, 0, 0, 0};  // left top right bottom, page space
  std::string fill;                 // SVG colour of the start fill paint
  std::string outline_data;         // SVG path data of the glyph outlines (page space)
  // Filled by the live-text evaluation; `tspans` not empty exactly for live text.
  bool live_refused = false;
  std::string tspans;
  std::string font_family;
  std::string font_size;
  std::string font_weight;
  std::string font_style;
  int32_t tspan_count = 0;
  double live_box[4] = {0, 0, 0, 0};  // where the live element's glyphs sit, with `tspans`
};

// One content object or annotation as a projected page shows it: "path", "outline", "text",
// "baked", "hidden" (left out, since optional content hides it) or "none" (nothing written, or
// a form written as its expanded content).
struct ProjectedObject {
  std::string oid;
  std::string kind;  // segment kind name, or "Annot"
  std::string element;
  PageRect box;  // object_box (annotation_box for annotations), page space
};

// How many pages this thread has projected with their content (project_page asked for it): what
// an edit costs in projections, for its tests.
uint64_t content_projections_on_this_thread();

// The process-wide live-text switch (on at start). With it off no object is evaluated for
// live text: text becomes outlines or baked pictures.
void set_live_text_enabled(bool on);
bool live_text_enabled();

// Clip groups an object may be nested in. Content can install clips without end ("re W n"
// repeated); past this an object is baked outside any clip group (its picture is clipped as the
// page clips it), which keeps the SVG shallow and the work per object bounded.
inline constexpr size_t kMaxClipChain = 64;

// Parsed form content (an operator record is many times its text: an 888 KB figure takes some
// 15 MB) a page's projection may hold at once, and what a projector keeps across pages.
inline constexpr size_t kMaxFormBytesHeld = size_t{96} << 20;
inline constexpr size_t kFormContentsKept = size_t{16} << 20;
// Forms of decoded content up to this are parsed whole and kept; longer ones are parsed in runs:
// their Do operators for the census, their first kFormOpeningOps operators to decide whether
// they are baked, and whole only when that does not tell or they are drawn in place.
inline constexpr size_t kShortFormBytes = size_t{64} << 10;
inline constexpr size_t kFormOpeningOps = 1024;

// The namespace URI of the se: colour attributes.
inline constexpr const char* kSeNamespace = "http://svg-edit.googlecode.com";

class Projector {
 public:
  Projector(pdfm::Doc& doc, int32_t renderer_id, int32_t layout_mode, int32_t layout_param);

  pdfm::Doc* doc;
  int32_t renderer_id;
  std::string clip_defs;
  std::set<std::string> clip_ids;
  // Short forms parsed whole and kept for the projector's life (null: unreadable), within
  // kFormContentsKept bytes; a long form's content is parsed when it is drawn and let go after.
  std::map<FormKey, std::shared_ptr<const pdfc::ContentList>> form_contents;
  // The Do operators alone of forms too long to keep parsed whole: what the census walks.
  std::map<FormKey, std::shared_ptr<const pdfc::ContentList>> form_calls;
  size_t form_contents_bytes = 0;
  // Parsed content of long forms one page's projection may hold at once. A form that would take
  // more is baked (its picture drawn from the PDF), and a census past it counts no further.
  size_t form_bytes_budget = kMaxFormBytesHeld;
  // This projector's own accounting of the parsed content of long forms: held now, the most
  // held at once, and how many times the budget refused a parse.
  size_t form_bytes_held = 0, form_bytes_peak = 0;
  uint64_t form_parses_refused = 0;
  // kShortFormBytes and kFormOpeningOps, lowered by tests.
  size_t short_form_bytes = kShortFormBytes;
  size_t form_opening_ops = kFormOpeningOps;
  const ResScope* scope = nullptr;
  std::map<std::string, std::string> colour_cache;
  std::string page_key;
  svgscene::Mat3 page_matrix;
  double page_width = 0, page_height = 0;
  int32_t page_index = -1;
  std::vector<std::string> open_clips;
  std::map<std::string, TextObjectProjection> text_records;
  bool outline_budget_spent = false;
  // Characters of outline data a page may hold (lowered by tests).
  size_t outline_budget = kMaxOutlineDataPerPage;
  int32_t layout_mode;
  int32_t layout_param;
  // When set, every object met while projecting pages is appended here.
  std::vector<ProjectedObject>* report = nullptr;
  // When set, asked between the text objects a page's text pass traces and between the page's
  // own objects as they are written: a worker lets whoever waits for the document in there.
  // False ends the page's projection, `stopped` then telling its text is not to be used (what
  // it walked may have changed meanwhile).
  std::function<bool()> safe_point;
  bool stopped = false;

  // -- Pages and documents
  // Appends the page group of `placement`: in full, or with its rectangle only.
  void project_page(const PagePlacement& placement, std::string& out, bool with_content);
  // Appends the annotations of `placement`'s page as project_page writes them at the end of its
  // group, without reading the page's content.
  void project_page_annotations(const PagePlacement& placement, std::string& out);
  // The group's opening tag; `with_content` for a group that carries the page's content, the only
  // kind that can be marked to blend over a backdrop of its own (a bare rectangle has nothing to
  // blend, and walking every page's resources for it made each rebuild read the whole book).
  std::string page_group_head(const PagePlacement& placement, bool with_content) const;
  // Appends the group project_page writes without content, straight into `out` and leaving the
  // projector's page state alone: a long document's text is mostly such groups.
  void append_sheet_group(const PagePlacement& placement, std::string& out) const;
  // The page's locked white sheet, the first child of its group.
  static void append_sheet(const PagePlacement& placement, std::string& out);
  // A whole document SVG with the projector's layout; the listed pages (all when null) in full.
  void project_document(std::string& out, const std::set<int32_t>* pages);

  // -- Segments (the dispatcher)
  void project_segments(const pdfc::ContentList& content, const pdfc::Segmentation& segs, const ResScope& chain,
                        const FormUses& uses, const std::vector<std::string>& clip_stack, int32_t depth,
                        OpenForms& open_forms, std::string& out);
  // `blend`: the mode the picture meets the page with, when not the object's own.
  void write_baked(const pdfc::Segment& seg, const std::vector<std::string>& clip_chain, std::string& out,
                   const pdfc::Segmentation* box_source, const std::string* blend = nullptr);

  // -- Paths, outlines and annotations
  void write_path(const pdfc::Segment& seg, const pdfc::ContentList& content, const std::vector<std::string>& chain,
                  std::string& out);
  void write_text_outline(const pdfc::Segment& seg, const std::string& outline_data,
                          const std::vector<std::string>& chain, std::string& out);
  void write_annotations(int32_t page, std::string& out);

  // -- Paint
  // SVG colour of a paint: exact through the colour space when the scope names it, else an
  // approximation by family (`approximated` then set).
  std::string paint_colour(const pdfc::Paint& paint, bool* approximated = nullptr);

  // -- Clips
  // The clip ids of the chain from record `clip_index` outwards, outermost first, each defined
  // once per page. A chain longer than kMaxClipChain is not walked to its end: the result is
  // empty and `too_deep` (when given) is set.
  std::vector<std::string> clip_chain(const pdfc::Segmentation& segs, const pdfc::ContentList& content,
                                      int32_t clip_index, bool* too_deep = nullptr);
  std::string form_box_clip(const std::string& do_oid, const pdfc::Box& bbox, const svgscene::Mat3& form_ctm);
  void sync_clip_groups(const std::vector<std::string>& wanted, std::string& out);

  // -- Forms
  void count_form_uses(const pdfc::ContentList& content, const ResScope& chain, FormUses& uses,
                       OpenForms& open_forms, int32_t depth);
  // The form's whole content; null when it cannot be read or would pass the budget.
  std::shared_ptr<const pdfc::ContentList> form_content(QPDFObjectHandle form);
  // What the census walks of a form: its whole content when short or kept, else its Do
  // operators alone.
  std::shared_ptr<const pdfc::ContentList> form_calls_of(QPDFObjectHandle form);
  // Over the first `settled` segments; undecided when they end without telling and are not all
  // of the content's (`complete`).
  std::optional<bool> form_is_expandable(const pdfc::Segmentation& segs, size_t settled, bool complete,
                                         const pdfc::ContentList& content, const ResScope& chain, int32_t depth,
                                         OpenForms& open_forms);

  // -- Text
  // The per-page text pass: traces every text object (text_records) and, with the live-text
  // switch on, evaluates each for live text as it is traced; the objects not live keep their
  // outlines, within the budget.
  // `hidden` marks the operators optional content hides (hidden_operators).
  void trace_text_objects(const pdfc::ContentList& content, const pdfc::Segmentation& segs,
                          const std::vector<uint8_t>& hidden = {});
  // Live-text evaluation: fills `tspans` and the font fields of a record that can be live, sets
  // `live_refused` on the others (live_text.cpp), from the page's text read once for its pass.
  struct LiveTextGroups;
  std::shared_ptr<const LiveTextGroups> read_live_text_groups(const pdfc::Segmentation& segs);
  void match_live_text(const LiveTextGroups& groups, const std::string& oid, TextObjectProjection& record);
  // For a record matched before its trace: one whose trace failed or showed nothing was never
  // judged, and live text whose glyph boxes miss its outlines' bounds is refused.
  static void settle_live_text(TextObjectProjection& record);
  // The font-family list of a run: the two names its font is registered under, its base name
  // without a subset prefix, then installed stand-ins when it has no usable program.
  std::string run_font_family(const pdft::Run& run) const;

 // -- Optional content
  // One flag per operator of `content`, set where the document's default configuration hides
  // it (inside a hidden /OC marked-content section, /Properties looked up along `chain`);
  // empty when nothing is hidden.
  std::vector<uint8_t> hidden_operators(const pdfc::ContentList& content, const ResScope& chain);
  // Whether an object of `content` draws nothing on the page because optional content hides
  // it: its painting operator is hidden, or it is an XObject whose /OC hides it.
  bool hidden_object(const pdfc::Segment& seg, const std::vector<uint8_t>& hidden, const ResScope& chain);

 private:
  // The configuration of the page being projected (read again for every page, so that a
  // changed catalog shows at the next projection).
  std::unique_ptr<pdfi::OptionalContent> optional_content_;
  // The census of the page being projected, read by the expansion test.
  const FormUses* page_uses_ = nullptr;
  // The form stream a Do names in the chain, resolved; null when it is not a stream.
  QPDFObjectHandle resolve_form(const pdfc::ContentList& content, const pdfc::Segment& seg, const ResScope& chain,
                                FormKey* key);
  // Writes a FormRef segment baked (returns "baked") or expanded (returns null: the form's own
  // report entry then precedes those of its objects).
  const char* project_form(const pdfc::ContentList& content, const pdfc::Segmentation& segs, size_t index,
                           const ResScope& chain, const FormUses& uses, const std::vector<std::string>& chain_ids,
                           int32_t depth, OpenForms& open_forms, std::string& out);
  void report_object(const pdfc::Segmentation& segs, size_t index, const char* element);
  // Whether a form is drawn in place, decided from its first operators when they tell (most
  // long forms are baked for an image or text near their start), else from all of them.
  struct FormTrial {
    bool readable = false;
    bool changes_compositing = false;
    bool expandable = false;
    std::string blend;  // shared_blend_of_objects, asked for and not expandable
    std::shared_ptr<const pdfc::ContentList> whole;  // when the trial needed it
  };
  FormTrial try_form(QPDFObjectHandle form, FormKey key, const pdfc::GStateSnapshot& at_do,
                     const ResScope& form_scope, int32_t depth, OpenForms& open_forms, bool want_blend);
  // The form's whole content when kept or short (`*whole` set), else its first operators.
  std::shared_ptr<const pdfc::ContentList> form_opening(QPDFObjectHandle form, bool* whole);
  // A long form's operators, within the budget (null past it): all of them, its Do operators
  // alone, or its first form_opening_ops or a little more (`*ended` when that was all).
  enum class LongParse { Whole, Calls, Opening };
  std::shared_ptr<const pdfc::ContentList> parse_long_form(const std::string& data, LongParse what, bool* ended);
  // Unpainted paths and text that is not there (no record, or nothing traced) have no element.
  bool writes_nothing(const pdfc::Segment& seg, int32_t depth) const;
};

// The registered family names of a document's fonts: "pdf:<renderer>/<resource name>" and
// "pdf:<renderer>/#<object>_<generation>" (`object_key` is "<object>_<generation>"). In the
// resource name, '#', commas, quotes, white space and bytes that are not UTF-8 XML can hold are
// written #XX, so the family is text and each name has its own.
std::string resource_family_name(int32_t renderer_id, const std::string& resource_name);
std::string object_family_name(int32_t renderer_id, const std::string& object_key);

// Decides whether the text object of `record` can be live text (its runs in `group`): fills
// `tspans` and the font fields, or sets `live_refused`. Live text is upright, unscaled in y,
// unskewed text at 100% horizontal scaling in fill mode, in fonts other than Type 3.
void evaluate_live_text(Projector& projector, const pdft::RunGroup& group, TextObjectProjection& record);

// The live text element of a record whose `tspans` is set.
void write_live_text(Projector& projector, const pdfc::Segment& seg, const TextObjectProjection& record,
                     const std::vector<std::string>& clip_chain, std::string& out);

// Page-space rectangle of the baked object at `index` of `segs`: its box (or `known_box`, a
// page-space x0 y0 x1 y1) mapped by the page matrix and widened for strokes, cut by its clip
// chain and by the page. An object without a usable box covers the page within its clips.
// False only for an index outside the segmentation.
bool object_box(const pdfc::Segmentation& segs, int32_t index, const svgscene::Mat3& page_matrix, double page_width,
                double page_height, PageRect* out, const double* known_box = nullptr);
// Axis-aligned box (x0 y0 x1 y1) of b's corners mapped by m, grown by `margin` on every side.
pdfc::Box transformed_box(const pdfc::Box& b, const svgscene::Mat3& m, double margin);

// Page-space rectangle of annotation `index` of the page (what it draws, widened by 4 and cut by
// the page); false when the annotation is not drawn or lies outside the page.
struct AnnotationFacts {
  bool drawn = false;
  double rect[4] = {0, 0, 0, 0};
  bool no_zoom = false, no_rotate = false;
  std::string subtype;
  bool is_highlight = false;
};
bool annotation_box(pdfm::Doc& doc, int32_t page, int32_t index, const svgscene::Mat3& page_matrix,
                    double page_width, double page_height, PageRect* out, AnnotationFacts* info = nullptr);

// The maps of a scope a lookup may search.
enum class ScopeMap { XObjects, Fonts, ExtGStates, ColorSpaces, Shadings, Patterns, Properties };
// The innermost entry for `name` along the chain; null when no scope holds it.
const pdfm::ResourceRef* find_in_scopes(const ResScope& chain, ScopeMap which, const std::string& name);
// The maps of a scope from a /Resources dictionary; the caller sets `parent`.
void fill_resource_scope(QPDFObjectHandle resources, ResScope& scope);

// Path data of operators [first, end) in the projection's dialect (absolute M L C Z).
std::string path_data(const pdfc::ContentList& content, int32_t first, int32_t end, bool close);
// A numeric operand: its own text when it is a plain decimal that reads back exactly, else its
// value formatted.
void append_operand_number(std::string& out, const pdfc::Operand& operand);
void transform_point(const svgscene::Mat3& m, double x, double y, double* out_x, double* out_y);

// Whether an operator lies in one of the content's excluded (opaque) ranges.
bool in_excluded_range(const pdfc::ContentList& content, int32_t op);
// The picture element of a baked or annotation group (`oid` linked through `renderer_id`,
// drawn into `r`) and the group's end tag.
void append_baked_image(std::string& out, int32_t renderer_id, const std::string& oid, const PageRect& r);

}  // namespace pdfp
