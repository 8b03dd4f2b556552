// pdfi::Interp: executes the parsed content of a PDF page onto a gfx::Canvas.
//
// One interpreter serves one drawing (a page, a range of a page, one annotation or a probe)
// and is destroyed with it; it is used by one thread at a time and shares no mutable state
// with other interpreters. Coordinates: PDF user space is y-up; the page matrix maps the
// displayed page box onto the canvas with its top-left corner at the origin, y down, at
// `options.scale` device units per PDF unit.
//
// Operators are grouped into families, each in its own file: dispatch and the run loops
// (ops_dispatch.cpp), paths and clipping (ops_path.cpp), painting (paint.cpp), colour
// (colour_ops.cpp), text state (ops_text.cpp), graphics-state dictionaries (ops_gstate.cpp),
// XObjects (ops_xobject.cpp), images (ops_image.cpp), shadings and patterns
// (ops_shading.cpp), optional content (ops_oc.cpp), separation preview
// (ops_separation.cpp). A family's file defines the member functions declared for it below.
//
// Nothing throws out of the entry points for bad content: operators that throw are caught by
// the run loop and counted in `stats.errors`. Budgets (limits.h) stop a hostile page at the
// operator that exceeds them; the render then ends with the counter of that budget set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/colour/colour_space.h"
#include "pdf/colour/ink_types.h"
#include "pdf/interp/annot.h"
#include "pdf/interp/function.h"
#include "pdf/interp/optional_content.h"
#include "pdf/interp/render_info.h"
#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/model/res_scope.h"
#include "platform/gfx/canvas.h"

namespace pdfi {

// -- Options and resources

// A separation-preview request: the plate (0..3 process, 4 + i the i-th ink) and the ink list.
struct SeparationRequest {
  std::int32_t plate = -1;
  const std::vector<pdfm::SpotInk>* inks = nullptr;
};

struct TextRun;  // offered to the text-run hook by text showing

struct RenderOptions {
  float scale = 1;               // device units per PDF unit
  bool draw_annotations = false;  // run the annotation pass after the content
  float min_note_px = 0;          // minimum device size of a text annotation's icon
  const SeparationRequest* separation = nullptr;
  std::function<bool(const TextRun&)> text_run_hook;
  // The page is drawn once and its parse need not be kept: a page not parsed yet is parsed a
  // stretch of operators at a time while it runs (a parsed operator takes many times its text)
  // and the document keeps nothing of it.
  bool transient_content = false;
  // Detail finer than the device shows may be left out, for a page drawn once at a known size
  // (renders, thumbnails), not for a picture that is zoomed afterwards: images drawn far below
  // their size are decoded smaller (JPEG and JPEG 2000 by their decoders' own scaling, never
  // below twice the pixels they cover; stencil masks and plain samples by the block averages
  // the raster itself would take), and patches of a mesh shading that span few device pixels
  // are cut into fewer triangles.
  bool reduce_detail = false;
  // The thinnest stroke, in device pixels. A page drawn far smaller than it is read takes less,
  // so that its hairlines stay as light beside its text as they are at reading size.
  float min_stroke_px = 1;
  // Called between operators with the document as it stands; false ends the render there (its
  // drawing is then incomplete). Empty for none.
  std::function<bool()> safe_point;
  // Runs work that reads nothing of the document (an image's codec over bytes read already)
  // with the document let go; false when the document changed meanwhile, which ends the render
  // as a safe point does. Empty: the work runs in place.
  std::function<bool(const std::function<void()>& work)> let_go;
};

// Where an operator's resource names are found: this stream's maps, then the invoking
// stream's, outwards. Kinds index the maps: 0 XObject, 1 Font, 2 ExtGState, 3 ColorSpace,
// 4 Shading, 5 Pattern, 6 Properties.
struct Resources {
  ResScope maps;
  const Resources* parent = nullptr;

  // Fills every map from the subdictionaries of a /Resources dictionary (a name already
  // present keeps its entry); anything that is not a dictionary leaves the maps empty.
  void fill_from(QPDFObjectHandle resources);
  // Copies the page record's inherited maps.
  void assign_page(const pdfm::PageRec& page);
};

enum ResKind : int { kResXObject = 0, kResFont, kResExtGState, kResColorSpace, kResShading, kResPattern, kResProperties };

// The nearest definition of `name` (with its slash) of that kind along the chain; null when
// none. The walk is bounded (a mistaken cyclic chain ends).
const pdfm::ResourceRef* lookup_resource(const Resources* scope, int kind, const std::string& name);

// -- Graphics state

struct FontRef;  // resolved font of the text family

struct PaintState {
  gfx::Color4f color{0, 0, 0, 1};
  pdfm::ColorSpaceRef space{};  // family Unknown until a colour space is set
  QPDFObjectHandle space_obj;
  bool has_space = false;
  bool is_pattern = false;
  bool unknown_space = false;  // the colour space was not found: never painted
  bool none_colorant = false;  // Separation /None, or DeviceN of only /None: paints nothing
  QPDFObjectHandle pattern;
  bool has_tint = false;
  gfx::Color4f tint{0, 0, 0, 1};  // colour of an uncoloured pattern
  std::int32_t plate_kind = 0;
  bool on_plate = true;
  bool zero_coverage = false;
};

struct GState {
  gfx::Matrix ctm;
  PaintState fill;
  PaintState stroke;
  float line_width = 1;
  std::int32_t line_cap = 0;
  std::int32_t line_join = 0;
  float miter_limit = 10;
  std::vector<float> dash;
  float dash_phase = 0;
  float fill_alpha = 1;
  float stroke_alpha = 1;
  std::int32_t blend_mode = 3;  // gfx::BlendMode::SrcOver
  bool fill_overprint = false;
  bool stroke_overprint = false;
  std::int32_t overprint_mode = 0;
  float char_spacing = 0;
  float word_spacing = 0;
  float horiz_scale = 100;  // percent
  float leading = 0;
  float rise = 0;
  std::int32_t render_mode = 0;
  std::shared_ptr<FontRef> font;
  float font_size = 0;
};

struct SoftMaskEntry {
  std::int64_t depth = 0;
  gfx::ImagePtr mask;
  std::int32_t x = 0, y = 0;
  // Forms and transparency: canvas save count before the soft-mask layer was opened.
  std::int32_t canvas_count = 0;
  std::int64_t pixels = 0;  // device pixels of that layer, counted against the layer budget
};

struct ProbeCapture;
struct DecodedImage;  // dct_decode.h

// Provides functions by object for the colour conversion; the interpreter caches them.
using FnLoader = std::function<std::shared_ptr<const PdfFn>(QPDFObjectHandle)>;
// Profile index in the shared converter of an ICCBased array; 0 when none is usable.
using IccProvider = std::function<unsigned(QPDFObjectHandle)>;

// -- The interpreter

class Interp {
 public:
  Interp(pdfm::Doc& doc, gfx::Canvas* canvas, const RenderOptions& options);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  RenderInfo stats;  // first member by design: entry points copy it out whole

  bool replay_only = false;  // painting suppressed; state and clips still run
  // While replaying, soft masks are built too: what is drawn after the replay lies under them.
  bool replay_masks = false;
  ProbeCapture* capture = nullptr;

  pdfm::Doc* doc = nullptr;
  QPDF* qpdf = nullptr;
  gfx::Canvas* canvas = nullptr;
  RenderOptions options;
  std::vector<int> layer_marks;

  // Separation preview.
  bool separation_preview = false;
  std::int32_t plate_index = -1;
  const std::vector<pdfm::SpotInk>* plate_inks = nullptr;
  std::string plate_name;
  std::map<std::string, double> plate_cache;

  gfx::Matrix device_matrix;
  gfx::Matrix page_matrix;
  gfx::Matrix base_matrix;
  gfx::Rect page_box;  // the drawn box in PDF units (x0 < x1, y0 < y1)

  std::vector<GState> gstate_stack;
  GState gstate;
  std::vector<SoftMaskEntry> soft_masks;
  std::int32_t mask_nesting = 0;

  // Path construction.
  gfx::Path path;
  gfx::Matrix path_ctm;
  bool path_open = false;
  float current_point[2] = {0, 0};
  std::int32_t pending_clip = 0;  // 0 none, 1 nonzero, 2 even-odd

  // Text object.
  gfx::Matrix text_matrix;
  gfx::Matrix line_matrix;
  bool in_text = false;
  gfx::Path text_clip;
  bool text_clip_pending = false;

  // Optional content.
  OptionalContent optional_content;  // the document's default configuration, read on first use
  std::vector<bool> mc_stack;
  std::int32_t hidden_depth = 0;

  // Type 3 glyphs.
  bool in_type3_glyph = false;
  gfx::Matrix type3_shown_base;  // base_matrix of the content showing the current Type 3 glyph
  bool color_locked = false;

  // Caches (living as long as the interpreter).
  std::map<std::pair<int, int>, std::shared_ptr<const PdfFn>> function_cache;
  // Functions written directly inside another object, and shadings' function sets, by the
  // object itself (held, so that its address stays its own while the entry lives).
  struct DirectFunction {
    std::shared_ptr<QPDFObject> object;
    std::shared_ptr<const PdfFn> fn;
  };
  std::map<const QPDFObject*, DirectFunction> direct_function_cache;
  struct CachedFnSet {
    std::shared_ptr<QPDFObject> object;
    std::shared_ptr<const FnSet> set;
  };
  std::map<const QPDFObject*, CachedFnSet> fn_set_cache;
  // Axial and radial shadings' gradients, by the shading object, outside separation preview.
  struct CachedGradient {
    std::shared_ptr<QPDFObject> object;
    gfx::ShaderPtr shader;
  };
  std::map<const QPDFObject*, CachedGradient> gradient_cache;
  std::map<std::pair<int, int>, unsigned> icc_cache;
  std::map<std::pair<int, int>, std::shared_ptr<const pdfc::ContentList>> form_cache;
  std::int32_t pattern_depth = 0;

  // Budgets: once set, every run loop stops at its next operator.
  bool stopped = false;
  bool overtaken = false;  // stopped because the document changed while let go (options.let_go)
  std::int64_t ops_total = 0;
  // Operators this render may execute (tests lower it; never raise it past the limit).
  std::int64_t op_budget = 0;

  // -- Page and state
  bool begin_page(int page, bool parse = true);
  // begin_page for the drawing entries: a page whose set-up throws is not begun. Without
  // `parse` the page's content is left to the caller.
  bool try_begin_page(int page, bool parse = true);
  GState default_gstate() const;
  // Canvas matrix = device_matrix * m.
  void set_canvas_matrix(const gfx::Matrix& m);
  // Whether the object belongs to the document being drawn (and may be cached by object).
  bool owns_object(QPDFObjectHandle h) const;
  // Ends the render at the current operator (a budget ran out).
  void stop(std::int32_t& budget_counter);

  // -- Dispatch (ops_dispatch.cpp)
  void run(const pdfc::ContentList& list, const Resources& scope, int depth);
  void run_range(const pdfc::ContentList& list, const Resources& scope, int first, int last);
  void exec_op(const pdfc::Op& op, const Resources& scope, int depth);

  // -- Paths and clipping (ops_path.cpp)
  void begin_path();
  void apply_pending_clip();
  void push_state();
  void pop_state();

  // -- Painting (paint.cpp)
  // False when the paint draws nothing (an unresolved pattern, for example).
  bool fill_paint(gfx::Paint& paint, const gfx::Matrix& cp);
  bool stroke_paint(gfx::Paint& paint, const gfx::Matrix& cp);
  void paint_path(pdfc::OpCode kind);

  // -- Colour (colour_ops.cpp)
  void set_color_space(PaintState& paint, const pdfc::Op& op, const Resources& scope);
  void set_color(PaintState& paint, const pdfc::Op& op, const Resources& scope);
  // kind 0 grey, 1 RGB, 2 CMYK; `c` holds 1, 3 or 4 components.
  void set_device_color(PaintState& paint, int kind, const double* c);
  // `direct_cmyk` as color_to_rgba takes it.
  gfx::Color4f convert_color(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps,
                             int depth, bool direct_cmyk = false);
  void resolve_paint_color(PaintState& paint, const std::vector<double>& comps);
  gfx::Color4f color_of(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps);
  std::shared_ptr<const PdfFn> load_function(QPDFObjectHandle fn);
  // A shading's /Function (one function or an array of them), read once per render.
  std::shared_ptr<const FnSet> shading_functions(QPDFObjectHandle value);
  unsigned icc_profile_id(QPDFObjectHandle icc_array);

  // -- Graphics-state dictionaries and soft masks (ops_gstate.cpp)
  void set_gstate(const std::string& name, const Resources& scope);
  // The entries of a graphics-state dictionary that `gs` reads, looked up once per dictionary:
  // pages set the same few states thousands of times, and every absent key looked up anew made
  // an object. Keyed by the resource entry and checked against the dictionary it held (an entry
  // of a form's scope may reuse the address of one gone).
  struct GStateKeys {
    QPDFObjectHandle dict, lw, lc, lj, ml, stroke_alpha, fill_alpha, dash, op, fill_op, opm, bm, smask, font;
  };
  std::unordered_map<const pdfm::ResourceRef*, GStateKeys> gstate_keys;
  void pop_soft_masks(std::size_t depth);

  // -- XObjects (ops_xobject.cpp) and images (ops_image.cpp)
  void do_xobject(const std::string& name, const Resources& scope, int depth);
  void draw_inline_image(const pdfc::Op& op, const Resources& scope);

  // -- Text (ops_text.cpp)
  void set_font(const std::string& name, float size, const Resources& scope);
  void show_text(const std::string& bytes, const Resources& scope, int depth);

  // -- Fonts and Type 3 glyphs (font_resolve.cpp, type3_glyphs.cpp)
  // Builds a font from a font dictionary; never fails (an unusable font has no typeface).
  std::shared_ptr<FontRef> load_font(QPDFObjectHandle font);
  // The font of a dictionary: from this page's cache, else from those loaded for the same
  // document as it stands by any interpreter, else loaded.
  std::shared_ptr<FontRef> cached_font(QPDFObjectHandle font);
  void show_type3_text(const std::string& bytes, const Resources& scope, int depth);
  void run_glyph_proc(QPDFObjectHandle stream, const std::shared_ptr<FontRef>& font, const gfx::Matrix& glyph_matrix,
                      const Resources& scope, int depth);
  std::map<std::pair<int, int>, std::shared_ptr<FontRef>> font_cache;
  // A form field's appearance naming a font its resources lack is drawn in a standard font: the
  // one its name stands for ("/ZaDb", "/Helv", a standard name), else this one (empty outside
  // widgets: nothing is drawn). Loaded once by name.
  std::string missing_font_fallback;
  std::map<std::string, std::shared_ptr<FontRef>> standard_fonts;
  std::int64_t type3_glyph_runs = 0;                // glyph procedures run by this render
  std::vector<std::pair<int, int>> type3_active;    // glyph procedures now running (cycle check)
  // Paints one glyph run in the render mode under the device text matrix D.
  // Paints a run whose run space maps to text space by U (the CTM is the graphics state's).
  void draw_run(const gfx::GlyphRun& run, const gfx::Matrix& U, bool bold);

  // -- Shadings and patterns (ops_shading.cpp)
  void shade(const std::string& name, const Resources& scope);
  // Sets the paint's shader for a pattern paint; false when nothing can be drawn.
  bool pattern_paint(gfx::Paint& paint, const PaintState& record, const gfx::Matrix& cp);
  // True when a shading pattern drew the fill itself.
  bool fill_with_shading_pattern(const PaintState& record, const gfx::Path& p, bool even_odd,
                                 const gfx::Matrix& cp);

  // -- Optional content (ops_oc.cpp)
  bool oc_hidden(QPDFObjectHandle properties);

  // -- Annotations (annot_pass.cpp, annot_synth.cpp)
  // Draws every annotation of the page after its content.
  void annotation_pass(int page);
  // Classifies one annotation and draws it (appearance stream or synthesized), counting it.
  // A popup window without an appearance of its own is left to the viewer's note windows
  // rather than painted, on the page and as a picture of its own alike.
  void paint_annotation(QPDFObjectHandle annot, const Resources& page_scope, QPDFObjectHandle popup_parent);
  bool built_widget_appearance(QPDFObjectHandle annot, AnnotInfo& info, QPDFObjectHandle* dict,
                               std::shared_ptr<const pdfc::ContentList>* list, gfx::Matrix* placement);
  // Draws an appearance of the annotation's own for annotations without an appearance stream.
  void synthesize_appearance(QPDFObjectHandle annot, const AnnotInfo& info, QPDFObjectHandle popup_parent);
  // Enlargement of small note icons about their centre (identity unless asked for).
  gfx::Matrix note_icon_matrix(const AnnotInfo& info) const;

  // -- Forms, transparency groups and soft masks (form_draw.cpp, softmask_build.cpp)
  std::vector<std::pair<int, int>> forms_active;  // forms now running (cycle check)
  std::int64_t form_runs = 0;                     // forms run by this render, nested included
  std::int64_t layer_pixels = 0;                  // device pixels of open group and mask layers

  // -- Separation preview (ops_separation.cpp)
  // True when this paint must not be drawn (unknown space, /None colorant, off the plate).
  bool preview_skips(const PaintState& record, int side);

  // -- Shadings, patterns and plates, continued (ops_shading.cpp, pattern_paint.cpp,
  //    ops_separation.cpp)
  // Draws a function-based or mesh shading (types 1, 4 to 7) under `m`; false when the object
  // is not such a shading (the caller then tries a gradient).
  bool draw_shading(QPDFObjectHandle shading, const gfx::Matrix& m, float alpha, std::int32_t blend,
                    bool with_background);
  // Axial or radial shading as a gradient in shading space; null otherwise.
  gfx::ShaderPtr gradient_shader(QPDFObjectHandle shading);
  gfx::ShaderPtr make_gradient_shader(QPDFObjectHandle shading);
  // A tiling pattern's repeating shader; `tint` is the colour of an uncoloured pattern.
  gfx::ShaderPtr tiling_shader(QPDFObjectHandle pattern, const gfx::Matrix& p, const gfx::Color4f* tint,
                               bool uncoloured, const gfx::Matrix& cp);
  gfx::Matrix pattern_local_matrix(const gfx::Matrix& p, const gfx::Matrix& cp) const;
  std::int32_t pattern_cells = 0;  // tiling cells recorded by this render, nested cells included
  // Ink amount of a colour on the previewed plate (0.5 when it cannot be classified).
  bool build_spec(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps,
                  colr::ColorSpec* out, int depth);
  double plate_value(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps, int depth);
  void plate_info(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>* comps, int* kind,
                  bool* on_plate, bool* zero_coverage, int depth);
  std::uint8_t plate_of_rgb(unsigned r, unsigned g, unsigned b);
  // Codec-decoded RGBA pixels turned into the plate grey (alpha kept); nothing to do with the
  // preview off. False for an image that has no colour pixels to convert.
  bool plate_image(DecodedImage* img);
  // The preview branches of the colour entry points.
  void preview_paint_color(PaintState& paint, const std::vector<double>& comps);
  void preview_device_color(PaintState& paint, int kind, const double* c);
  std::map<std::uint32_t, std::uint8_t> plate_rgb_cache;
};

// -- Drawing entries

// Draws page record `page` onto `canvas`: the page content (and the annotation pass when
// asked). Does nothing, leaving `info` untouched, for a null canvas or a page index outside
// the records; an unparsable page draws nothing and writes zero counters. The canvas is
// returned at the save count and matrix it had.
void draw_page(pdfm::Doc& doc, int page, gfx::Canvas* canvas, const RenderOptions* options, RenderInfo* info);

// The page recorded as a picture of the drawn box's size at options.scale (the crop box when
// in effect, else the media box; sides exchanged for 90 and 270 rotation), clipped to it.
// An empty picture for a page index outside the records.
gfx::PicturePtr record_page_picture(pdfm::Doc& doc, int page, const RenderOptions& options, RenderInfo* info);

// Draws only operators [first, last) with the state the operators before `first` establish.
void draw_page_range(pdfm::Doc& doc, int page, int first, int last, gfx::Canvas* canvas,
                     const RenderOptions* options, RenderInfo* info);

// Whether anything the page draws blends otherwise than normally, or knocks out: such a page is
// drawn over a transparent backdrop of its own, composited on the paper at the end.
bool page_blends(const pdfm::PageRec& page);

// The page box drawn (crop box when in effect, else media box) and the displayed size in
// PDF units (width and height exchanged for 90 and 270).
gfx::Rect page_draw_box(const pdfm::PageRec& page);
void page_display_size(const pdfm::PageRec& page, double* width, double* height);

}  // namespace pdfi

namespace pdfm {
// The document model's names for the drawing entries.
inline void draw_page(Doc& doc, int page, gfx::Canvas* canvas, const pdfi::RenderOptions* options,
                      pdfi::RenderInfo* info) {
  pdfi::draw_page(doc, page, canvas, options, info);
}
inline void draw_page_range(Doc& doc, int page, int first, int last, gfx::Canvas* canvas,
                            const pdfi::RenderOptions* options, pdfi::RenderInfo* info) {
  pdfi::draw_page_range(doc, page, first, last, canvas, options, info);
}
}  // namespace pdfm
