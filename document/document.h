// velo::Document: the editor-facing object the program holds per open PDF. It owns the engine
// document, the projection of all pages into one SVG text, the scene parsed from it, the
// write-back observer that turns scene edits into PDF edits, the page placements of the current
// layout, bounded caches, the document mutex, two callbacks towards its owner and the threads of
// its background jobs.
//
// Sources by area: document.cpp (object, caches, workers, glyph tables), document_open.cpp
// (opening, blank documents), document_pictures.cpp (page and object pictures, write-back
// attachment), document_layout.cpp (layout, spreads, resident-page rebuild),
// document_projection.cpp (resident pages), document_images.cpp (PNG pages, thumbnails),
// document_fonts.cpp (fonts report, colour model), document_text.cpp (text queries),
// document_text_select.cpp (text selection, caret), document_text_edit.cpp (text replacement,
// insertion), document_text_style.cpp (restyling, style report). Later areas add their own
// members and sources; keep each group below together.
//
// Locks:
// - The document mutex (`documentMutex`) guards pdfDoc, proxy, the placements, the glyph tables
//   and the image caches. It is not recursive: an operation that holds it never calls another
//   that takes it. Render callbacks registered with the projection take it too. The page
//   rasters' own mutex is taken after it, never before. A page raster drawn on a worker lets it
//   go between operators while someone waits for it (DocumentMutex counts the lockers of its
//   own type that wait), so such a locker may find a page half drawn: nothing it may change is
//   read by that draw afterwards, as an edit meanwhile ends it.
// - `scene`, `writeBack`, `nodeIdIndex` and the placements are replaced only on the thread that
//   owns the document (the user-interface thread); layout queries read the placements there
//   without the mutex.
// - `workerMutex` guards only `workers` and the start check of `stopping`, so startWorker may be
//   called with the document mutex held.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/doc_records.h"
#include "document/document_mutex.h"
#include "document/signature_spots.h"
#include "document/text_helpers.h"
#include "edit/forms/form_model.h"
#include "foundation/file_bytes.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text_model.h"
#include "platform/gfx/image.h"
#include "projection/layout.h"
#include "projection/registry.h"

namespace colr {
class Converter;
struct ColorSpec;
}  // namespace colr
namespace gfx {
class RasterSurface;
}  // namespace gfx
namespace pdfm {
class FontReportCache;
struct FontRegistration;
class InkCensusCache;
struct MarkupResult;
struct ObjectHit;
struct PreparedSave;
struct SaveResult;
struct StampResult;
}  // namespace pdfm
namespace pdfd {
class ReportPageCache;
}  // namespace pdfd
namespace pdfl {
struct Link;
}  // namespace pdfl
namespace pdfp {
struct Proxy;
class ProxyWriteBack;
struct RecordedPicture;
}  // namespace pdfp
namespace velowin {
struct JsonValue;
}  // namespace velowin
namespace svgscene {
class Scene;
struct Node;
}  // namespace svgscene

namespace velo {

// The error record of the document facade. Codes: 1 empty data, 2 password needed or wrong,
// 3 unreadable PDF, 4 and 5 saving to a path failed, 6 invalid argument or option, 10 extracting
// or inserting pages failed, 12 removing redaction marks failed, 958 form fill refused.
struct Error {
  std::int64_t code = 0;
  std::string message;  // one-sentence summary
  std::string detail;   // explanation or prompt shown after the message
  std::string hint;     // technical note for the log, not shown
  Error() = default;
  Error(std::int64_t c, std::string m, std::string d, std::string h)
      : code(c), message(std::move(m)), detail(std::move(d)), hint(std::move(h)) {}
};

// A rectangle in canvas layout units.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct DocxResult;

// A range of glyphs or pages.
struct Range {
  std::int64_t start = 0;
  std::int64_t count = 0;
};

// One laid-out page as the canvas and the host read it.
struct LayoutPage {
  double x = 0, y = 0, width = 0, height = 0;
  std::vector<std::int64_t> extras;  // always empty here
  std::string id;                    // "p" + page record index
  std::int64_t groupIndex = 0;       // spread index; the position in the grid
  Rect groupRect;                    // spread box; the page's cell in the grid
  std::string label;                 // position + 1
};

// A visible form widget on the canvas, layout units: x1 = x0 + width, y1 = y0 + height.
struct LUMOPdfWidgetRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A new document serial: 1 for the first document of the process, then counting up.
std::uint64_t next_document_serial();

// Records of the forms and fill-spot members, defined in document_forms.h.
struct FormFieldInfo;
struct SigSpot;
struct SigSpotAt;

// Records of the annotation and link members, defined in document/annotations.h.
struct MarkupStyleChange;
struct LinkRequest;
struct LinkHit;
struct AnnotationHit;
struct NoteHit;
struct TextBoxStyle;
struct TextBoxHit;

// Object images by (object id, zoom step), least recently used first.
struct LUMOPdfObjCache {
  using Key = std::pair<std::string, int>;
  struct Entry {
    gfx::ImagePtr image;
    std::list<Key>::iterator position;
    std::size_t bytes = 0;
    double scale = 0;  // drawn at; a request at another scale of the step draws it again
    // Of a recording: what it draws, the page rectangle it covers and the scale it was made at.
    gfx::PicturePtr picture;
    std::array<double, 4> box{};
    double scale_drawn = 0;
  };
  std::map<Key, Entry> entries;
  std::list<Key> order;
  std::size_t totalBytes = 0;
  // Counts clears and removals: a picture recorded before one is not kept.
  std::uint64_t clears = 0;

  void clear() {
    entries.clear();
    order.clear();
    totalBytes = 0;
    ++clears;
  }
};

using PageImageKey = std::pair<int, int>;  // (page record, zoom step)
using PageImageMap = std::map<PageImageKey, gfx::ImagePtr>;
using PageImageOrder = std::deque<PageImageKey>;

// The page rasters, oldest made first out, within the bounds limits.h gives (kNewestPageImages
// and on). Behind a mutex of their own: a raster already made is handed to the window while a
// background job holds the document mutex. A raster being drawn is waited for rather than
// drawn twice.
struct PageImageCache {
  std::mutex mutex;
  std::condition_variable landed;
  PageImageMap images;
  PageImageOrder order;  // oldest first
  std::set<PageImageKey> drawing;
  // Counts the clears: a raster drawn before one is handed out but not kept.
  std::uint64_t generation = 0;

  // Threads waiting for another's draw to land in place of drawing the page themselves (a
  // thumbnail made from the page's raster); `landed` is told when one begins to.
  int waiting = 0;

  void clear();
  void erase_record(int record);
  // Without waiting for a draw or the document: the record's raster at the step of the scale
  // asked, else the one at the nearest step it has (exact tells which), else null.
  gfx::ImagePtr try_find(int record, double scale, bool* exact);
  // The smallest raster kept of the record from `least` to `most` times width x height pixels
  // along each side, else null; then, when `drawing` is given, the key of a raster of the record
  // being drawn, if one is (the smallest step). `*generation` tells a wait_covering whether a
  // clear came between.
  gfx::ImagePtr find_covering(int record, int width, int height, double least, double most,
                              std::optional<PageImageKey>* drawing, std::uint64_t* generation);
  // Waits for the draw under `key` to end, then gives find_covering's raster, or null when none
  // is kept or the rasters were cleared since `generation`. Never with the document mutex held:
  // the draw takes it.
  // Once `give_up` is set and `landed` told, it stops waiting and gives null.
  gfx::ImagePtr wait_covering(const PageImageKey& key, int width, int height, double least, double most,
                              std::uint64_t generation, const std::atomic<bool>* give_up = nullptr);
};

// The page rasters' byte budget, which the window sets from its size (two screens of pixels;
// limits::kDefaultPageImageBytes until then): every document keeps its rasters beyond the newest
// few within it, the newest few within a few times it. Read as each raster lands; any thread.
void set_page_image_budget(std::size_t bytes);
std::size_t page_image_budget();
// The bytes of glyph tables past which prewarming stops (limits::kPrewarmGlyphTableBytes),
// changed for a test; gives the one before.
std::size_t set_prewarm_glyph_table_bytes(std::size_t bytes);

// What the render callbacks reach the engine document through. The destructor cuts it (under
// the document mutex) before the engine document goes, so a callback fetched from a registry
// just before its registration was withdrawn finds nothing to draw instead of a freed document.
struct DocumentLink {
  pdfm::Doc* doc = nullptr;
};

// A trace scope that also ends when an exception passes.
struct PerfScope {
  std::int64_t start = 0;
  const char* name = nullptr;
  const char* detail = nullptr;  // null: the inline text when it is not empty
  char text[48] = {};
  explicit PerfScope(const char* scope_name);
  ~PerfScope();
  PerfScope(const PerfScope&) = delete;
  PerfScope& operator=(const PerfScope&) = delete;
};

// -- Records of page and object editing

// The crop of a page as the crop dialog shows it: margins on the displayed sides, points.
struct PageCropInfo {
  double top = 0, left = 0, bottom = 0, right = 0;
  double width = 0, height = 0;
  double innerWidth = 0, innerHeight = 0;
  bool hasCropBox = false;
  std::int64_t rotation = 0;
  bool valid = false;
};

// A content object picked on the canvas; rectangles in canvas units.
struct ObjectPick {
  std::string oid;  // its element's data-pdf-oid
  std::int64_t page = 0;  // placement index
  std::int32_t index = 0;  // position in the page's object list
  std::string kind;
  bool clipped = false;
  Rect bounds;
  Rect frame;
  bool resizable = false;
  bool canMoveForward = false;
  bool canMoveBackward = false;
};

// What a page-marks command did, as the host shows it.
struct StampOutcome {
  bool ok = false;
  std::int64_t pages = 0;
  std::optional<std::string> error;
  std::optional<std::string> first, last;  // Bates numbers
  std::vector<std::int64_t> skipped;       // page numbers from 1
  std::optional<std::string> notice;       // why pages were skipped
};

// What opening had to repair in the file, for telling the user: none of it for a sound file.
struct OpenRepairs {
  bool xref = false;          // the cross-reference table was rebuilt
  bool pageTree = false;      // the pages were found by scanning the file, in object-number order
  bool objects = false;       // damaged objects were replaced
  bool encryptEntry = false;  // an /Encrypt entry that is no dictionary was left out
  bool any() const { return xref || pageTree || objects || encryptEntry; }
};

// A PDF offered for insertion, as inspected.
struct ImportSourceInfo {
  std::int64_t pageCount = 0;
  bool encrypted = false;
  bool repaired = false;
};

// What an insertion brought in.
struct InsertSummary {
  std::int64_t pagesInserted = 0;
  std::int64_t objectsMinted = 0;
  std::int64_t objectsShared = 0;
  std::int64_t widgets = 0;
  std::vector<std::string> notes;
};

// Inspects PDF bytes offered for insertion (empty password: none); error 2 when a password is
// needed, else 10.
std::optional<ImportSourceInfo> inspect_pages_source(const std::string& bytes, const std::string& password,
                                                     Error* error);

// Depth-first searches of a scene tree, children in order.
const svgscene::Node* find_node_by_id(const svgscene::Node& node, std::uint64_t id);
// The id of the node's parent and its index there; none when the id is not below `node`.
std::optional<std::pair<std::uint64_t, std::size_t>> find_parent_and_index(const svgscene::Node& node,
                                                                            std::uint64_t id);
// The first unlocked element (the node itself first) whose data-pdf-oid is `oid`; locked
// elements are searched inside.
const svgscene::Node* find_node_by_oid(const svgscene::Node& node, const std::string& oid);

// The paint of the picked object as the palettes show it.
struct SelectionPaint {
  std::optional<std::string> fill, stroke;
  std::optional<double> opacity;
};

// Family names: 0 "DeviceGray" ... 7 "Indexed", else "Unknown".
std::string color_space_name(int family);
// The separation preview of page record `page` as RGBA pixels: one separation (`single` not
// negative) as a grey plate, or the visible separations composed.
bool render_separation_preview(pdfm::Doc& doc, std::int32_t page, double scale, std::int64_t single,
                               const std::vector<std::int32_t>& visible, std::string* rgba, std::int32_t* width,
                               std::int32_t* height);

// Paint requests (document_paint.cpp). The four paint spaces: family and component count.
std::optional<std::pair<int, std::size_t>> parse_paint_space(const std::string& name);
// An array of exactly `count` finite numbers, each clamped to [0, 1]; out is left alone on false.
bool read_paint_components(const velowin::JsonValue* value, std::size_t count, std::vector<double>& out);
// The components that mean no ink: gray [1], RGB [1,1,1], CMYK [0,0,0,0]; empty for others.
std::vector<double> no_ink_components(int family);
// The tint transform of a new spot ink: c0 + t (c1 - c0), missing components read as 0.
std::function<void(const double*, int, double*, int)> lerp_tint(std::vector<double> c0, std::vector<double> c1);
// The member when it has the type tag (1 boolean, 2 number, 3 string, 4 array, 5 object).
const velowin::JsonValue* json_member(const velowin::JsonValue& object, const std::string& name, int type);

// Placing (document_place.cpp): the first element, depth first, whose class is exactly
// "lumo-pdf-page" and whose data-pdf-page is the key.
const svgscene::Node* find_page_group(const svgscene::Node& node, const std::string& pageKey);

// One step of a page reorder: take the entry at `from` out, put it back so it stands at `to`.
struct PageMove {
  std::int32_t from = 0;
  std::int32_t to = 0;
};

// The single moves that bring a list in the old page order into the order movePages gives.
std::vector<PageMove> plan_page_moves(std::int32_t page_count, const std::vector<std::int32_t>& pages,
                                      std::int32_t target);

class Document {
 public:
  // -- The object (document.cpp)

  // Defaults only: documents come from initWithData.
  Document();
  // Stops and joins the workers, withdraws the registrations, detaches the write-back, waits
  // for any render callback still holding the mutex, then drops the engine document.
  ~Document();
  // From this call on a closing hands its model to a thread of its own, which frees it after the
  // closing returned (a long document's model takes longer than a frame to free). The program
  // that asks it calls endFreeingModelsApart before it returns from main: the freeing uses
  // statics the process's end destroys. Without it a closing frees its model at once.
  static void freeModelsApart();
  // Tells `doc`'s jobs to stop and hands it to the thread that frees models, where `users` (the
  // threads of reports told to stop that still read it) and its own jobs are joined and it is
  // destroyed; without that thread all that is done here.
  static void freeApart(std::unique_ptr<Document> doc, std::vector<std::thread> users = {});
  // Returns once the models of the documents closed so far are freed.
  static void finishRetiredModels();
  // Returns once what the scenes let go of so far (page groups swapped out) is freed.
  static void finishLetGoNodes();
  // Frees the models still waiting and ends the thread; closings free their models at once again.
  static void endFreeingModelsApart();
  // From this call on (the program is ending) what a closing leaves to free is left to the
  // process's end, which hands the memory back at once: a long book's model takes longer to free
  // block by block than the rest of the end. Its jobs and readers are still joined and its
  // registrations withdrawn first. A sanitizer build frees it all, so its leak checks still hold.
  // Until endFreeingModelsApart has left what waits.
  static void leaveModelsToProcessEnd();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Calls onModelChanged; the caller checks it is set and holds no document lock.
  void notifyModelChanged(const std::string& label, bool refusedOnly);
  // Its jobs end at their next check; cheap, and again at once from the destructor.
  void askJobsToStop();
  // Stops and joins the workers, withdraws the registrations and leaves any render callback
  // that comes later nothing: after it no thread reads the document. Once; the destructor's first
  // half.
  void stopAndWithdraw();
  // Empties the object images, glyph tables, page rasters and separation previews, drops the
  // text selection and caret, and moves changeGeneration. Takes the document mutex.
  void invalidateCaches();
  // Runs the job on a thread the document owns (an empty job is ignored; once stopping is set
  // the job is dropped unrun). Threads whose job has returned are joined first, so finished
  // workers do not pile up over a long session. True when the job was started.
  bool startWorker(std::function<void()> job);
  // Joins every worker started so far (for callers that must wait for them).
  void joinWorkers();
  // True once the document is being destroyed: a long job checks it to stop early, since the
  // destructor waits for every worker.
  bool stopRequested() const { return stopping.load(std::memory_order_acquire); }
  // Workers started and not yet joined.
  std::size_t workerCount();
  // While one lives, a find is reading the pages, and the page counts' walk, which reads every
  // page too, waits between its pages until no find does: the read the user waits for has the
  // document to itself. Any thread but the window's.
  class FindReading {
   public:
    explicit FindReading(Document& document);
    ~FindReading();
    FindReading(const FindReading&) = delete;
    FindReading& operator=(const FindReading&) = delete;

   private:
    Document& document_;
  };
  // Count walks waiting now for the finds to end.
  int countsWaitingForFinds();

  // The document mutex; exists for every document initWithData returned.
  DocumentMutex& mutex() { return *documentMutex; }
  // The engine document. Caller holds the document mutex.
  pdfm::Doc* engineDocument() { return pdfDoc.get(); }
  // The id that names this document's font families ("pdf:<id>/...") and its object renderer
  // ("pdfobj://<id>/<oid>"); 0 before initWithData registered it.
  int token() const { return pageRendererId; }
  // The font families of the embedded fonts, registered for scene text when the scene is made
  // or when this is first asked (font_inventory.h). Takes no lock: while jobs may run, the
  // caller holds the document mutex.
  int registeredFamilies();
  // The fonts of the listed page records registered for scene text, each page's once, before
  // they are projected: the first scene of a long document reads the fonts of the pages it
  // shows, not every page's. Nothing once registeredFamilies() registered them all. The
  // caller holds the document mutex.
  void registerPageFonts(const std::vector<int>& pageRecords);

  // -- Opening and creating (document_open.cpp)

  // Opens PDF bytes with a password (empty: none). Null on failure, with *error filled when
  // given: code 1 empty data, 2 password needed or wrong, 3 unreadable.
  static std::unique_ptr<Document> initWithData(const std::string& data, const std::string& password, Error* error);
  // The same, taking the bytes over instead of copying them (a large file is not held twice
  // while it opens); they are gone whatever the outcome.
  static std::unique_ptr<Document> initWithData(std::string&& data, const std::string& password, Error* error);
  // The same over a file's bytes as opened (mapped or read: foundation/file_bytes.h).
  static std::unique_ptr<Document> initWithData(velo::FileBytes&& data, const std::string& password, Error* error);
  // A signatures report and the engine document's state it describes.
  struct SignaturesAsRead {
    std::uint64_t serial = 0, generation = 0;
    std::string json;
  };
  // initWithData in two halves. The reading half parses the bytes into the engine document and
  // touches nothing shared (no registry, no setting), so it may run on any thread; the second
  // half makes the document of it on the thread that keeps it, exactly as initWithData does.
  struct ReadModel {
    std::unique_ptr<pdfm::Doc> doc;  // null unless it opened
    std::string message;             // the engine's reason when it did not
    bool threw = false;
    bool no_data = false;
    // The signatures report (signaturesJSON), when the reading made it too.
    std::optional<SignaturesAsRead> signatures;
    // The raster cache the document starts with, holding its first page when the reading drew it.
    std::shared_ptr<PageImageCache> pageImages;
    // The pages laid out as a new document lays them out (one column), by the reading: a long
    // document's every page is placed on its thread rather than on the one that opens it.
    std::vector<pdfp::PagePlacement> placements;
    std::int32_t placementsMode = -1, placementsColumns = 0;  // what `placements` were made for
    bool ok() const { return doc != nullptr; }
  };
  static ReadModel readModel(velo::FileBytes&& data, const std::string& password);
  // The first page alone, read from another copy of the file's bytes while readModel reads the
  // whole document (pdfm::Doc::open_first_page): ok() only for an unencrypted file whose tree
  // leads to page 1 soundly and counts at least `min_pages` pages. Any thread.
  static ReadModel readFirstPage(velo::FileBytes&& data, long long min_pages);
  // Moves the page drawn on `first` (drawOpeningPage) into `model` when the whole model, read
  // without a repair, has the same page 1 with the same boxes: its raster is then the one the
  // model would draw. False, and nothing moved, otherwise.
  static bool takeOpeningPage(ReadModel& model, ReadModel& first);
  // Page 1 of a file whose model is still being read, as readFirstPage found it and
  // drawOpeningPage drew it: what the window shows in the document's place meanwhile.
  struct OpeningPage {
    double width = 0, height = 0;  // as laid out: points, turned by the page's rotation
    std::int64_t page_count = 0;   // what the file's page tree counts
    gfx::ImagePtr image;
    double scale = 0;  // of the image, device pixels a point
  };
  // Null when `first` has no page 1 drawn at `scale`.
  static std::shared_ptr<const OpeningPage> openingPage(const ReadModel& first, double scale);
  // Makes the model's signatures report, on the thread that read it: a form's field tree is
  // walked there rather than on the window's thread while the first page waits. Once `give_up`
  // (when given) is set the walk ends at its next field and leaves no report.
  static void readSignatures(ReadModel& model, const std::atomic<bool>* give_up = nullptr);
  // Whether readSignatures is worth calling ahead: no form, or a form that carries /SigFlags.
  // Any other form's report, nearly always empty of signatures, is made by the document when
  // asked.
  static bool signaturesWorthReadingAhead(ReadModel& model);
  // Draws the model's first page at `scale` (device pixels per point) on the thread that read it,
  // as the window's raster of that page at that scale: the first frame then only copies it. Once
  // `give_up` is set the draw ends at its next operator and leaves nothing (the window, which
  // sets it when it wants the model, draws the page itself).
  static void drawOpeningPage(ReadModel& model, double scale, const std::atomic<bool>* give_up = nullptr);
  static std::unique_ptr<Document> initWithModel(ReadModel&& model, const std::string& password, Error* error);
  // A document file's bytes, mapped where the system allows it; false when it cannot be read.
  // `info` takes the file's status as it was read.
  static bool readDocumentFile(const std::string& path, velo::FileBytes* out, struct stat* info = nullptr);
  // initWithData without a password (blank, converted or self-made bytes).
  static std::unique_ptr<Document> initWithBytes(const std::string& data, Error* error);

  // -- Page pictures, object images, write-back (document_pictures.cpp)

  // A page raster by (page record, zoom step), cached (at most 32, oldest made first out).
  // A locker waiting for the document mutex is let in between the page's operators; an edit
  // meanwhile ends the draw, and its raster is neither kept nor returned (null); so does `give_up`
  // once set. On a worker (`worker`) images are decoded with the mutex let go; the window's own
  // draw holds it throughout, since it would otherwise wait for another holder's unit.
  static gfx::ImagePtr recordPagePicture(const std::shared_ptr<DocumentLink>& link,
                                         const std::shared_ptr<DocumentMutex>& mutex,
                                         const std::shared_ptr<PageImageCache>& images, int page, double scale,
                                         const std::atomic<bool>* give_up = nullptr, bool worker = true);
  // An object image by (object id, zoom step), cached within 128 MiB, least recently used out.
  // The document mutex is held while the object is read, not while its pixels are filled in; a
  // locker waiting meanwhile is let in between the operators read, and an edit then ends the
  // reading, with nothing returned (null) or kept.
  static gfx::ImagePtr renderPageForScene(const std::shared_ptr<DocumentLink>& link,
                                          const std::shared_ptr<DocumentMutex>& mutex,
                                          const std::shared_ptr<LUMOPdfObjCache>& cache, const std::string& objectId,
                                          double scale);
  // The object as a recording the scene replays at the device's own scale, so that it lands on
  // the pixels as the page drawn directly would (an image of a fractional box cannot: stretched
  // onto it, a row or column of its pixels is lost or doubled). Kept in the same cache as the
  // images; empty for an object drawn only from a copy of its own.
  static pdfp::ObjectRecording recordingForScene(const std::shared_ptr<DocumentLink>& link,
                                                 const std::shared_ptr<DocumentMutex>& mutex,
                                                 const std::shared_ptr<LUMOPdfObjCache>& cache,
                                                 const std::string& objectId, double scale);
  // Called by renderPageForScene between the reading and the filling in (tests hold a draw
  // there); empty for none.
  static void setObjectRasterHook(std::function<void()> hook);
  // Called at each safe point of a page's draw (a raster, a thumbnail, an object's picture, an
  // exported page) or of a worker's text walk or annotation list, the document mutex held (tests
  // hold a draw there); empty for none.
  static void setPageDrawHook(std::function<void()> hook);
  // Called before each field of readSignatures' walk when it can be given up (tests hold the
  // walk there); empty for none.
  static void setSignatureWalkHook(std::function<void()> hook);
  // Called while a page is parsed for the scene with the document mutex let go (tests hold the
  // parse there); empty for none.
  static void setPageParseHook(std::function<void()> hook);
  // Called while a long page dictionary is scanned with the document mutex let go (tests hold
  // the read there); empty for none.
  static void setPageReadHook(std::function<void()> hook);
  // The safe point of a long draw holding `lock` on `mutex`: lets a waiting locker in, and from
  // then on answers false (ending the draw) when the document, its serial or its edits changed
  // meanwhile, or a trim unloaded parsed pages, which `overtaken` then tells. The draw of one
  // page record (`record`) ends only when that page's parsed content was let go: a whole-document
  // walk trimming others' beside it would otherwise end every draw it meets.
  static std::function<bool()> steppingAsidePoint(const std::shared_ptr<DocumentLink>& link, DocumentMutex& mutex,
                                                  std::unique_lock<std::mutex>& lock, bool& overtaken,
                                                  int record = -1);
  // The `record` of a walk that reads no page's parsed content (only the objects): a trim
  // meanwhile leaves it as it was.
  static constexpr int kNoParsedContent = -2;
  // The let-go of a long draw holding `lock`: runs work that reads nothing of the document (an
  // image's codec) with the mutex let go, and answers false (the draw then ends) when the
  // document, its serial or its edits changed meanwhile, or a trim unloaded parsed pages (the
  // record's only, given one), which `overtaken` then tells.
  static std::function<bool(const std::function<void()>&)> lettingGoPoint(const std::shared_ptr<DocumentLink>& link,
                                                                          std::unique_lock<std::mutex>& lock,
                                                                          bool& overtaken, int record = -1);
  // Called by the work of lettingGoPoint with the document mutex let go (tests hold an image's
  // decoding there); empty for none.
  static void setLetGoHook(std::function<void()> hook);
  // Parses `page` of `doc`, held by `lock`, with the document let go while its text is parsed:
  // a page of many operators parses for longer than a frame, which the window's thread would
  // wait behind. The parse is put in place only when the document, its serial and its edits are
  // as they were; false (nothing put in place) otherwise. A page already parsed, or whose text
  // cannot be read, is left to the caller's own parse.
  // Given `mutex`, the page's dictionary is read as by readPageLettingGo, stepping aside on it.
  static bool parsePageLettingGo(const std::shared_ptr<DocumentLink>& link, pdfm::Doc* doc, int page,
                                 std::unique_lock<std::mutex>& lock, DocumentMutex* mutex = nullptr);
  // Reads the long dictionary of `page` of `doc` that QPDF has not read yet (a page of tens of
  // thousands of links costs it tens of milliseconds in one piece): its text is scanned with the
  // document let go, and made into QPDF's objects in parts, `between` (a safe point) asked
  // between them. The page takes the dictionary only when it is complete and the document, its
  // serial and its edits are as they were; false (nothing put in place) otherwise.
  static bool readPageLettingGo(const std::shared_ptr<DocumentLink>& link, pdfm::Doc* doc, int page,
                                std::unique_lock<std::mutex>& lock, const std::function<bool()>& between);
  // The same for every page of the document, in page order: false (the rest left) once one
  // was overtaken by an edit, or `between` answered false.
  bool readEveryPageLettingGo(std::unique_lock<std::mutex>& lock, const std::function<bool()>& between);
  // The two callables initWithData registers; they forward to the functions above.
  std::function<gfx::ImagePtr(int page, double scale)> pagePictureCallback() const;
  std::function<gfx::ImagePtr(const std::string& objectId, double scale)> pageRenderCallback() const;
  pdfp::PageRecorder pageRecordingCallback() const;
  // What renderPageForScene and recordingForScene share: the object read under the mutex.
  static bool recordObjectForScene(const std::shared_ptr<DocumentLink>& link, const std::shared_ptr<DocumentMutex>& mutex,
                                   const std::shared_ptr<LUMOPdfObjCache>& cache, const std::string& objectId,
                                   double render, bool capped, pdfp::RecordedPicture* recorded, std::uint64_t* serial,
                                   std::uint64_t* edits, std::uint64_t* cleared);

  // -- Layout and spreads (document_layout.cpp)

  bool setPageDisplay(bool facing, bool coverAlone);
  bool setGridColumns(std::int64_t columns);
  std::int64_t gridColumnCount() const { return gridColumns; }
  int layoutMode() const;
  int layoutColumns() const;
  std::size_t pageCount() const { return pagePlacements.size(); }
  std::vector<LayoutPage> pageLayout() const;
  // Moves, unique in the process, whenever the pages are laid out again (a page operation, an
  // edit, the page display or the grid): what caches the pages' rectangles compare, since a
  // change of layout alone leaves every other generation as it was.
  std::int64_t layoutStamp() const { return placementsStamp; }
  std::string spreadsJSON(int currentPage) const;
  std::pair<double, double> gridCellSize() const;
  static int gridColumnsForWidth(double viewWidth);
  int insertionIndexAt(double x, double y) const;
  // The page record at a layout position; -1 outside the placements. Takes the mutex.
  int pageRecordAt(std::int64_t position) const;
  // After a structural change (or, layout-only, a display change): drops the listed records'
  // cached pictures, lays the pages out again, makes a new projection of the resident pages,
  // parses it into a new scene and attaches a new write-back; moves changeGeneration. The
  // caller must not hold the document mutex. When the layout stands and `pagesComplete` says
  // the records name every page the change touched, only those pages are projected again and
  // swapped into the scene in place, which stays.
  // How far a change's page records go: every page it touched (an annotation's own page), the
  // pages it meant but perhaps not all it reached (a field's widgets elsewhere, a shared
  // resource: the shown pages are projected again too), or not known (the whole rebuild); or
  // every page it touched, and of those only their annotations (their content stands: only
  // their annotations are projected again, when the scene stands).
  enum class PagesNamed { all, maybeNotAll, unknown, annotations };
  void rebuildResidentPages(const std::vector<int>& pageRecords, bool layoutOnly,
                            PagesNamed named = PagesNamed::maybeNotAll);
  void rebuildPages(const std::vector<int>& pageRecords) { rebuildResidentPages(pageRecords, false); }
  // On success rebuilds the listed pages and sends the change notice; on failure logs the
  // reason. The caller must not hold the document mutex.
  bool finishPageOperation(bool ok, const std::string& reason, const std::string& label,
                           const std::vector<int>& pageRecords, PagesNamed named = PagesNamed::maybeNotAll);

  // -- Resident pages (document_projection.cpp)

  // Makes the pages resident; the pages that came and the ones let go are swapped into the
  // scene in place. True when a page came.
  bool projectPages(const std::vector<int>& pageRecords);
  bool materializePagesInView(double x, double y, double width, double height, bool withNeighbours);
  bool materializeViewWithNeighbours(double x, double y, double width, double height) {
    return materializePagesInView(x, y, width, height, true);
  }
  // The frame's way of bringing pages in: the pages in view and their neighbours that the scene
  // lacks are projected and parsed on a worker, one page per hold of the document mutex, and
  // each later call splices one that arrived while the document, its layout and its scene are
  // the ones it was projected from (else it is dropped). Until then the page is coming, and the
  // canvas draws it from its raster. Where a splice cannot be done in place, projects at once as
  // materializeViewWithNeighbours. True when the scene changed.
  bool bringPagesIntoView(double x, double y, double width, double height);
  // A press at (x, y) on a page not in the scene: the page is asked of the worker before any
  // other and `landed` runs on the user-interface thread once it is in, the press never making it
  // here. False when the press can go on at once: the page is in the scene (spliced now if it had
  // arrived), there is no page there, or the scene cannot take a page in place (made at once).
  bool pressOnComingPage(double x, double y, std::function<void()> landed);
  // Whether the page record was asked of the worker and is not in the scene yet.
  bool pageComing(int pageRecord) const;
  bool pagesComing() const;
  std::size_t comingPageCount() const;
  // How many pages the worker has made for the scene (projected and parsed) since the document opened.
  std::uint64_t comingPagesMade() const;
  // Waits for the worker to finish what it was asked, then splices every page that arrived
  // (tests and scripted runs). True when the scene changed.
  bool landComingPages();
  // Returns once the worker has made (or dropped) the page it was at, splicing nothing (tests).
  void waitComingWorker();
  // Called on the user-interface thread when a page arrived and waits for its splice.
  std::function<void()> onPagesArrived;
  // Tests: called by an edit's rebuild between its hold of the document and its move of the page
  // groups, with no lock held.
  std::function<void()> afterRebuildHold;
  struct ComingPages;
  // The pages a view meets, nearest first, with their neighbours when asked, within the cap.
  // Reads the placements: on the thread that owns the document.
  std::vector<int> pagesInView(double x, double y, double width, double height, bool withNeighbours);
  // The pages a grid view asks for cut to those the resident text budget holds, nearest first
  // (the first always): a grid of 32 cells of dense pages would otherwise hold some 200 MB of
  // scene. The others are drawn from their rasters, as pages still coming are. Reads the resident
  // pages without the document mutex: on the thread that owns the document.
  void holdWithinTextBudget(std::vector<int>& chosen) const;
  // One arrived page spliced (or dropped when stale); true when the scene changed. Without
  // `wait`, a page finding the document mutex held is left for the next call.
  bool spliceArrivedPage(bool wait = false);
  // The page a press waits for, and what runs once it is in the scene (or no longer placed).
  int pressedPage = -1;
  std::function<void()> pressedPageLanded;
  void notePressedPageLanded();
  // The waiting press played in a turn of its own, whether or not its page came.
  void playPressedPage();
  // The worker ended without the page a press waits for: made here rather than waited for.
  void pressedPageNotMade();
  int pressWithoutPage = -1;  // a page that could not be made: its press goes on without it
  // Starts the worker on the next page asked, unless one waits for its splice.
  void startComingWorker();
  // Trims parsed page content to its budget. Caller holds the document mutex.
  void trimParsedPages();
  int residentPageBudget() const { return gridColumns > 0 ? 64 : 24; }
  std::size_t residentTextBudget() const;
  void rebuildNodeIdIndex();
  // The index of the scene's groups of the pages shown (resident) in it, and of what precedes them.
  void indexShownPages(const std::vector<std::int32_t>& shown);
  const std::unordered_map<std::uint64_t, std::string>* nodeIdIndexIfAny() const {
    return nodeIdIndex.empty() ? nullptr : &nodeIdIndex;
  }
  // The scene and its write-back are made when first asked for, with the first page projected:
  // exports, text queries and page pictures never need them, and an open that made them paid
  // for a page projection and an SVG parse up front. Code that reads `scene` or `writeBack`
  // directly calls ensureScene() first (on the thread that owns the document, without the
  // document mutex); it returns whether there is a scene. A first making projects
  // `alsoProjected` with the first page, in one parse and install; `projected` tells whether
  // one of them was new.
  bool ensureScene(const std::vector<int>& alsoProjected = {}, bool* projected = nullptr);
  // The scene made ahead of the first need, on a worker (document_scene_ahead.cpp): the pages
  // of `view` (the first page when empty) projected one hold of the document mutex each, the
  // projection's text written in short holds, parsed, and a write-back attached. It is kept
  // aside, the pages still drawn from their pictures, until ensureScene takes it in one short
  // step; an edit, a new layout or a scene made meanwhile drops it. None is made in the page
  // grid, where nobody edits through the scene: leaving the grid starts it again. False when
  // nothing starts.
  bool prepareSceneAhead(const std::vector<int>& view = {});
  enum class SceneAheadStep { project, assemble, parse, attach, done };
  // Called on the worker as each step begins (tests hold it there); copied when a making starts.
  std::function<void(SceneAheadStep)> sceneAheadHook;
  // The layout position the window shows: a making started without pages projects it and its
  // neighbours as well. On the window's thread.
  std::function<std::int64_t()> sceneAheadPosition;
  // Whether a scene made ahead waits to be taken; how many scenes ensureScene took so.
  bool sceneAheadReady() const;
  std::int64_t scenesTakenAhead() const { return scenes_taken_ahead_; }
  int sceneAheadStarts() const { return scene_ahead_starts_; }
  // Page groups the makings ahead parsed, all of them together: a making after an edit parses
  // those the edit changed, a making from nothing every page's.
  std::int64_t sceneAheadGroupsParsed() const { return scene_ahead_groups_parsed_.load(std::memory_order_acquire); }
  // Scenes made ahead and not yet taken or freed, on whichever thread: a making that follows a
  // dropped one starts only once that one's scene is gone, so this is never above one.
  int scenesMadeAheadAlive() const { return scenes_ahead_alive_->load(std::memory_order_acquire); }
  // Lands the finished making (posted by its worker): a stale one is dropped, and made again.
  void landSceneAhead();
  struct SceneAhead;
  // The scene, made when there is none, with every page's group where the layout puts it.
  svgscene::Scene* currentScene();
  // The scene when it has been made, without making it: the window draws pages from their
  // pictures until something needs the scene, so a document that is only read never pays for it.
  // Page groups an edit moved may still lie where they were: a reader of a page's group settles
  // its position through the scene first (svgscene::Scene::settle_page_groups).
  svgscene::Scene* builtScene() const { return scene.get(); }

  // -- Page images and thumbnails (document_images.cpp)

  std::optional<std::string> renderPagePNG(std::int64_t position, double dpi);
  // The page as renderPagePNG draws it, before encoding: premultiplied B,G,R,A over white
  // (platform/gfx/surface.h); null where renderPagePNG gives no value.
  std::unique_ptr<gfx::RasterSurface> renderPageRaster(std::int64_t position, double dpi);
  // The raster of the page at a layout position (recordPagePicture); on the document's thread.
  gfx::ImagePtr pageImage(std::int64_t position, double scale);
  // pageImage's raster when it is made already (or the page's nearest zoom step's), else null:
  // never draws, never waits.
  gfx::ImagePtr readyPageImage(std::int64_t position, double scale, bool* exact);
  std::optional<std::string> pageThumbnail(std::int64_t position, std::int64_t size);
  // The pixels pageThumbnail encodes, for a reader in this process (the PNG is for files and
  // other processes); null where pageThumbnail gives no value.
  // Once `give_up` is set the draw ends at its next operator, or its wait for the page's raster
  // when wakeThumbnailWaits is called after, and gives null.
  gfx::ImagePtr pageThumbnailImage(std::int64_t position, std::int64_t size,
                                   const std::atomic<bool>* give_up = nullptr);
  // Wakes a thumbnail waiting for the page's raster being drawn, to look at its give_up; any thread.
  void wakeThumbnailWaits();
  bool isRecordingThumbnail() const { return thumbnailBusy.load(std::memory_order_acquire); }
  // The change stamp of the page record at a layout position (0 for none): what a thumbnail of
  // it was drawn under. Takes the document mutex for the read alone.
  std::uint64_t pageShowStamp(std::int64_t position);
  // What a thumbnail drawn now of the page at a layout position is of, read in one hold of the
  // document mutex: the page record (-1 none), its change stamp, the journal's generation (an
  // edit, undo or redo moves it: two reads alike saw no edit between them) and the page's turn
  // in degrees (-1 none).
  struct PageShown {
    std::int64_t record = -1;
    std::uint64_t stamp = 0;
    std::uint64_t edits = 0;
    int rotation = -1;
  };
  PageShown pageShown(std::int64_t position);

  // -- Fonts report and colour model (document_fonts.cpp)

  std::string fontsJSON() const;
  // The same report with the document's lock taken for one page at a time, or for a few
  // milliseconds of a page of many forms, for a worker beside the window; `generation` receives
  // the model's edit generation it describes. Empty when `stop` was set or an edit came before
  // it was done. `between`, when given, is called after each such part with the lock let go,
  // before it is taken again: a waiter on the lock (the window's thread drawing a page) is not
  // woken only to find it taken back at once. What each page needs of the report is kept under
  // the page record's change stamp: after an edit only the pages it changed are read again (also
  // by a walk an edit ended, for the pages it had read).
  std::optional<std::string> fontsJSONPageByPage(const std::atomic<bool>& stop, std::uint64_t* generation,
                                                 const std::function<void()>& between = {});
  // Pages the walks above have read, over the document's life.
  std::int64_t fontPagesRead() const { return fontPagesRead_.load(std::memory_order_relaxed); }
  std::optional<std::string> documentColorModel() const;

  // -- Glyph tables (document.cpp). Every call but lumo_prewarmGlyphTables expects the caller
  // to hold the document mutex.

  // The page's table by its position in the layout; built when missing (the cache is then
  // trimmed to limits::kMaxGlyphTables and limits::kGlyphTableBytes, least recently used first,
  // the table built staying). Null without a document or
  // for a position out of range.
  PageTextModel* glyphTable(int page_index);
  // The same, a missing table built with `lock` held on the document mutex and a waiting locker
  // let in between its operators; null when the document changed meanwhile (nothing kept).
  // With `shared`, the fonts and forms read for earlier pages are taken from it and those read
  // here added (the caller drops it when the document changes).
  PageTextModel* glyphTableSteppingAside(int page_index, std::unique_lock<std::mutex>& lock,
                                         pdft::SharedTextReads* shared = nullptr);
  // For a page without a table: its text read as glyphTableSteppingAside builds it, the layout
  // left to the caller (it reads nothing of the document); nothing when the document changed
  // meanwhile. keepReadGlyphTable keeps the table laid out from it, as glyphTable keeps one.
  std::optional<PageTextRead> readPageTextSteppingAside(int page_index, std::unique_lock<std::mutex>& lock,
                                                        pdft::SharedTextReads* shared = nullptr);
  PageTextModel* keepReadGlyphTable(int page_id, PageTextModel model) {
    return keepGlyphTable(page_id, std::move(model));
  }
  // Moves the page id to the most recent end of glyphTableOrder. Never evicts.
  void touchGlyphTable(int page_id);
  bool hasGlyphTable(int page_id) const { return glyphTables.count(page_id) != 0; }
  // Drops the page id's table: a read over many pages keeps only those it will be asked again.
  void forgetGlyphTable(int page_id);
  // A read over many pages (a find) has ended or stopped: the pages it left parsed go, and the
  // memory its reads freed goes back to the system. Takes the document mutex; any thread.
  void finishPagesRead();
  std::size_t glyphTableCount() const { return glyphTables.size(); }
  // Bytes the kept tables hold (their arrays and the texts beyond a short string's own).
  std::size_t glyphTableBytes() const;
  const std::deque<int>& glyphRecency() const { return glyphTableOrder; }
  // Builds the missing tables of the page ids (records) on a worker thread.
  void lumo_prewarmGlyphTables(const std::vector<int>& page_ids);
  // The worker body for those ids.
  std::function<void()> prewarmCallable(std::vector<int> page_ids);

  // -- Forms (document_forms.cpp). Page indices are page records; filling operations take the
  // document mutex, release it and end in finishPageOperation, so the caller holds no lock.

  // The form model, read again when changeGeneration moved. Caller holds the document mutex.
  const pdfform::Forms& formModel();
  // The widget's rectangle on the canvas; zeros without a rectangle or a placement.
  Rect widgetCanvasRect(const pdfform::Widget& widget) const;
  // Page record of each widget of the field (unknown pages skipped). Caller holds the mutex.
  std::vector<int> fieldWidgetPages(const std::string& name);
  std::shared_ptr<const std::vector<LUMOPdfWidgetRect>> formWidgetRects();
  Rect formWidgetRectAtPoint(double x, double y);
  std::optional<std::string> formsJSON();
  // The same for a worker: the form's first read steps aside between fields, pages' widgets and
  // parts of a page's annotations, and starts over after an edit let in meanwhile (a few times,
  // then it holds throughout), so the report is of one state. Nothing once `stop` is set.
  std::optional<std::string> formsJSONLettingLockersIn(const std::atomic<bool>& stop);
  FormFieldInfo formFieldAtPoint(double x, double y);
  FormFieldInfo formFieldNamed(const std::string& name);
  // Fields of the page at this position, in tab order.
  std::vector<std::string> formFieldTabOrder(int pageIndex);
  bool selectRadioButton(const std::string& name, int widget, Error* error);
  bool pushButton(const std::string& name, Error* error);
  bool selectListOption(const std::string& name, double x, double y, bool toggle, Error* error);
  bool fillTextField(const std::string& value, const std::string& name, Error* error);
  bool setCheckbox(const std::string& name, Error* error);
  bool applyFillResult(const pdfform::FillResult& result, const std::vector<int>& pages, Error* error);

  // -- Fill spots (document_spots.cpp)

  // The page record's spots, kept under the record's change stamp. Caller holds the document mutex.
  const PageSpots& pageSignatureSpots(int pageIndex);
  // The spot on the canvas and in the page's y-down space, and the index of the placement
  // showing the page; false when none does. Out arguments may be null.
  bool spotPlacement(int pageIndex, const PageSpot& spot, Rect* canvasRect, Rect* pageRect,
                     std::size_t* placementIndex) const;
  SigSpot makeSigSpot(const PageSpot& spot, const Rect& canvasRect, const Rect& pageRect,
                      std::size_t placementIndex) const;
  std::vector<SigSpot> detectFillSpots(const Rect& area);
  SigSpotAt fillSpotAtPoint(double x, double y);

  // -- Counts over every page (document_tallies.cpp): signing spots, watermarks and redaction
  // marks, each page's read once per change of that page and summed on a worker.

  struct MarkTallies {
    bool current = false;  // of the document as it stands; otherwise the last ones summed
    std::int64_t signingSpots = -1, watermarks = -1, redactionMarks = -1;  // -1: never summed
    // Pages whose counts were read anew for these sums since the sums before them: the pages
    // changed since, not every page.
    std::int64_t pagesRead = 0;
    // Pages whose counts were added anew to these sums: those whose records changed since the
    // sums before, the others' counts carried over as they were.
    std::int64_t pagesCounted = 0;
  };
  // What is known now; reads no page on the caller's thread and waits for the document mutex
  // only as long as a worker holds it for one page. When not current, a worker reads the pages
  // changed since and then posts `arrived` (the latest one given) to the main-thread queue.
  MarkTallies markTallies(std::function<void()> arrived);
  // Blocks until no summing runs (tests).
  void waitForTallies();
  // -- Text queries (document_text.cpp). `page` is a position in the layout, glyphs index the
  // page's text model, points are canvas points. Each holds the document mutex for its run
  // unless said otherwise; out-parameters may be null.

  std::int64_t glyphCount(std::int64_t page);
  // The page's cell; zeros outside the placements.
  Rect pageSlotRect(std::int64_t page);
  std::vector<Rect> textRangeRects(std::int64_t page, Range range);
  // The zero-width rectangle of the text caret.
  Rect caretRect();
  Rect textBlockRect(std::int64_t page, std::int64_t glyph);
  Range textObjectRangeAt(std::int64_t page, std::int64_t glyph);
  Range wordRangeAt(std::int64_t page, std::int64_t glyph);
  Range paragraphRangeAt(std::int64_t page, std::int64_t glyph);
  // The start of the previous word (direction <= 0) or the end of the next one.
  std::int64_t moveCaretByWord(std::int64_t page, std::int64_t caret, std::int64_t direction);
  bool isTextAtPoint(double x, double y, double toleranceWidth, double toleranceHeight);
  // The same for the canvas's pointer: a missing glyph table is built at once for a page of
  // little content, else asked of a worker, and until it lands the answer is no text with
  // *pending set (may be null).
  bool isTextAtPointIfRead(double x, double y, double toleranceWidth, double toleranceHeight, bool* pending = nullptr);
  // Pages whose content streams, with the forms they draw, hold more bytes than this as stored
  // (a compressed stream's four times over) have their glyph table made on a worker for the
  // pointer, Select All and the selection's drawing; so do pages naming more forms than the test
  // looks at.
  static constexpr std::int64_t kGlyphTableReadAtOnceBytes = 16 * 1024;
  static constexpr std::size_t kGlyphTableFormsLookedAt = 64;
  // The table of the page at this layout position when it is made, or quick to make (then made
  // now); otherwise null with *pending set, the table asked of a worker that tells the pointer's
  // listener when it lands. Caller holds the mutex.
  const PageTextModel* glyphTableIfRead(std::int64_t page, bool* pending);
  // Whether glyphTableIfRead answers at once for the page: its table made or quick to make.
  // Caller holds the mutex.
  bool glyphTableReadsAtOnce(std::int64_t page);
  // The rectangles of a range, or of the page's share of the text selection, from the page's
  // glyph table when it is made or quick to make; otherwise nothing, with *pending set and the
  // table asked of a worker, which tells the pointer's listener when it lands (may be null).
  std::vector<Rect> textRangeRectsIfRead(std::int64_t page, Range range, bool* pending);
  std::vector<Rect> selectionRectsIfRead(std::int64_t page, bool* pending);
  // The block's rectangle; with `pastEndNone`, none for a glyph past the page's last.
  Rect textBlockRectIfRead(std::int64_t page, std::int64_t glyph, bool pastEndNone, bool* pending);
  bool caretAtPoint(double x, double y, std::int64_t* page, std::int64_t* caret);
  bool selectionAnchorAtPoint(double x, double y, std::int64_t* page, std::int64_t* glyph, std::int64_t* caret);
  bool glyphAtCanvasPoint(double x, double y, std::int64_t* page, std::int64_t* glyph, bool nearest);
  bool caretGlyphAtPoint(double x, double y, std::int64_t* page, std::int64_t* glyph);
  // Canvas point to the page's user space. Takes no lock: the caller holds the mutex.
  bool canvasToPage(std::int64_t page, double x, double y, double* userX, double* userY) const;
  // `missing` gets the glyphs of the range (or pages) that carry no text.
  std::optional<std::string> textOfRange(std::int64_t page, Range range, std::int64_t* missing);
  // By page records (ids), optionally only the text objects named.
  std::optional<std::string> textOfPages(const std::vector<int>& pageIds, const std::set<std::string>& objectIds,
                                         std::int64_t* missing);
  std::optional<std::string> pageText(std::int64_t page, std::int64_t* missing);
  // The text of the page objects selected in the scene.
  std::optional<std::string> copySelectedObjects(std::int64_t* missing);

  // -- Text selection and caret (document_text_select.cpp). Setters and plain getters take no
  // lock; reading a page's glyphs does.

  void setTextCaret(std::int64_t page, std::int64_t glyph);
  // Any negative value clears the selection; the ends are stored in order.
  void setTextSelection(std::int64_t startPage, std::int64_t startGlyph, std::int64_t endPage,
                        std::int64_t endGlyph);
  // A negative count selects backwards from the start; count 0 clears.
  void selectTextRange(std::int64_t page, Range range);
  bool hasTextSelection() const { return textSelection.startPage >= 0; }
  std::int64_t selectionStartPage() const { return textSelection.startPage; }
  std::int64_t selectionStartGlyph() const { return hasTextSelection() ? textSelection.startGlyph : -1; }
  std::int64_t selectionEndPage() const { return hasTextSelection() ? textSelection.endPage : -1; }
  std::int64_t selectionFirstPage() const { return hasTextSelection() ? textSelection.startPage : 0; }
  std::int64_t textCaretIndex() const { return textCaret.glyph; }
  std::int64_t textCaretPage() const { return textCaret.page; }
  Range selectionRangeOnPage(std::int64_t page);
  Range selectionRangeOnStartPage() { return selectionRangeOnPage(textSelection.startPage); }
  // The word at the caret, or the word just before it when the caret follows one.
  Range caretWordRange();
  std::optional<std::string> selectedText(std::int64_t* missing);
  // Moves at every setter above: a reply asked for before it moved finds another selection.
  std::uint64_t textSelectionSerial() const { return selectionSerial.load(std::memory_order_acquire); }

  // Select All's reach: from glyph 0 of the first page with text among the first
  // kWholeTextPagesLooked, to the last glyph of the last page with text among as many last ones.
  static constexpr std::int64_t kWholeTextPagesLooked = 25;
  struct WholeText {
    std::int64_t firstPage = -1, lastPage = -1, lastGlyph = -1;
    // The model's edit, its change generation and page count as the reach was read: a reach
    // read under other ones is stale.
    std::uint64_t edit = 0;
    std::int64_t change = 0, pages = 0;
    bool sameModel(const WholeText& o) const { return edit == o.edit && change == o.change && pages == o.pages; }
  };
  enum class WholeTextFound { none, found, pending };
  // With `build`, every table it needs is made at once. Otherwise only those made already or
  // quick to make are read: while one is missing the answer is pending, the missing tables at
  // either end are asked of a worker, and the pointer's listener is told when each lands.
  WholeTextFound wholeTextReach(WholeText* out, bool build);
  // Whether selectedText reads at once: a selection over few pages, each with its glyph table
  // made or quick to make.
  bool selectedTextReadsAtOnce();
  // selectedText on a worker, page by page with the lock let go between pages (and within a
  // long page's table, a table it makes not kept), for a selection over long or many pages:
  // `done` gets the text on the worker, or none when the selection or the model moved meanwhile
  // or the document is closing. False when no worker could be started (`done` is then never
  // called).
  bool selectedTextOnWorker(std::function<void(std::optional<std::string> text, std::int64_t missing)> done);
  static constexpr std::int64_t kCopyAtOncePages = 8;
  // The selected text with words hyphenated at line ends joined.
  std::optional<std::string> copyText(std::int64_t* missing);

  // -- Text replacement and insertion (document_text_edit.cpp). 0 nothing done, 1 one step
  // committed, 2 refused with the refusal's name (and the character the font lacks, and the
  // editor's detail of why, when `detail` is given).

  int replaceSelectedText(std::int64_t page, Range range, const std::string& text, std::string* refusal,
                          std::string* missing, std::string* detail = nullptr);
  int insertTextOnPage(std::int64_t page, double x, double y, const std::string& text, double size,
                       std::string* refusal, std::string* missing, std::string* detail = nullptr);
  bool mergeUndoSteps(std::int64_t count, const std::string& label);
  // Re-projects the pages the step before the journal's cursor touched. The caller holds no
  // lock and has a write-back.
  void reconcileLastStep();

  // -- Text restyling and style report (document_text_style.cpp). Results as for text edits.

  // The selection, or the word at the caret: the size when sizeFlag is not 0, the colour when
  // given (not null), the font when the family is not empty.
  int restyleMarkedText(std::int32_t sizeFlag, double size, const colr::ColorSpec* color,
                        const std::string& family, std::string* message);
  int restyleMarkedTextFont(const std::string& family, std::string* message);
  int restyleMarkedTextWith(std::int32_t sizeFlag, double size, bool colorFlag, double red, double green,
                            double blue, std::string* message);
  std::optional<TextStyleInfo> caretTextStyle();

  // -- Annotations, text markup and links (document_annots.cpp: adds and shared finishing,
  // document_annots_edit.cpp, document_annots_json.cpp, document_annots_hit.cpp,
  // document_text_markup.cpp, document_links.cpp). "Top-down" points are points from the
  // top-left corner of the page as shown; pages are positions in the page order unless said to
  // be placements. Refusals are logged; out-parameter texts are emptied on entry.

  // The page record at a position of the page order, or -1. Caller holds the mutex.
  int pageOrderRecord(std::int64_t page) const;
  // Re-projects the changed pages and sends the change notice. Caller holds no lock.
  void finishPageChange(const std::string& label, int pageRecord);
  void finishPageChanges(const std::string& label, const std::vector<int>& pageRecords);
  // A change touching no page content: moves changeGeneration and sends the notice.
  void finishDocumentChange(const std::string& label);
  std::int64_t addNoteOnPage(std::int64_t page, double x, double y, const std::string& text);
  std::int64_t addSoundOnPage(std::int64_t page, double x, double y, const std::string& samples, double rate,
                              int channels, int bits, bool isSigned);
  std::int64_t addStampOnPage(std::int64_t page, double x, double y, const std::string& name, const std::string& label,
                              double r, double g, double b);
  // Placements and canvas points.
  std::int64_t addSquareOnPage(std::int64_t page, double x1, double y1, double x2, double y2, double r, double g,
                               double b, double width);
  std::int64_t addCircleOnPage(std::int64_t page, double x1, double y1, double x2, double y2, double r, double g,
                               double b, double width);
  std::int64_t addLineOnPage(std::int64_t page, double x1, double y1, double x2, double y2, double r, double g,
                             double b, double width);
  std::int64_t addMarkupOnPage(std::int64_t page, double x1, double y1, double x2, double y2,
                               const std::function<pdfm::MarkupResult(int, double, double, double, double)>& add);
  std::int64_t addInkOnPage(std::int64_t page, const std::vector<Point>& points, double r, double g, double b,
                            double width);
  std::int64_t addTextBoxOnPage(std::int64_t page, Rect box, const std::string& text, double size, double r,
                                double g, double b, bool outlined, double outlineR, double outlineG, double outlineB,
                                const std::string& family, int alignment, std::optional<std::string>* error);
  std::string annotationsJSON();
  // The same for a worker: a locker waiting meanwhile is let in between annotations (not for the
  // window's thread, which would then wait for that locker); an edit so let in starts the list
  // over, so that it never mixes two states.
  // `stop` (if any) set ends it at the next annotation with nothing.
  std::string annotationsJSONLettingLockersIn(const std::atomic<bool>* stop = nullptr);
  // That list, the document mutex held, `step_aside` (if any) asked before each stored
  // annotation; empty when it answered false.
  // Given `held`, a page's long dictionary QPDF has not read yet is read with the document let
  // go first; an edit meanwhile sets *changed and ends the list.
  std::string annotationsJSONOf(const std::function<bool()>& step_aside, std::unique_lock<std::mutex>* held = nullptr,
                                bool* changed = nullptr);
  // One page's entries of that list (`page` from 0), read from that page alone.
  std::string pageAnnotationsJSON(std::int64_t page);
  std::string shapeAnnotationsJSON(std::int64_t page);
  std::string notesJSON(std::int64_t page);
  // The same for a worker: a waiting locker is let in between the page's annotations, and an
  // edit so let in starts the read over, so that it is of one state. `stop` (if any) set ends it
  // at the next annotation with nothing.
  std::string notesJSONLettingLockersIn(std::int64_t page, const std::atomic<bool>* stop = nullptr);
  // The stamps on the page (from 0), read without the other kinds of annotation.
  std::int64_t pageStampCount(std::int64_t page);
  bool deleteAnnotation(std::int64_t page, std::int64_t objNum);
  bool moveAnnotation(std::int64_t page, std::int64_t objNum, double dx, double dy);
  bool resizeAnnotation(std::int64_t page, std::int64_t objNum, Rect box);  // placement, canvas box
  bool recolorAnnotation(std::int64_t page, std::int64_t objNum, double r, double g, double b, bool fill,
                         std::optional<std::string>* error);
  // recolorAnnotation on the selected annotation (selectedAnnotPage, selectedAnnotObject), for
  // paint applied to the selection; `reason` gets the refusal (may be null).
  bool recolorSelectedAnnotation(double r, double g, double b, bool fill, std::string* reason);
  bool restyleMarkup(std::int64_t page, std::int64_t objNum, const MarkupStyleChange& change,
                     std::optional<std::string>* error);
  bool recolorTextMarkup(std::int64_t page, std::int64_t objNum, double r, double g, double b,
                         std::optional<std::string>* error);
  bool setNoteColor(std::int64_t page, std::int64_t objNum, double r, double g, double b);
  bool editNote(std::int64_t page, std::int64_t objNum, const std::string& text, bool open);
  bool editTextBox(std::int64_t page, std::int64_t objNum, const std::string& text, double size, double r, double g,
                   double b, bool outlined, double outlineR, double outlineG, double outlineB,
                   const std::string& family, int alignment, std::optional<std::string>* error);
  // Text markup: pages are placements; kinds 0 highlight, 1 strike-out, 2 underline.
  std::int64_t toggleTextMarkup(int kind, std::int64_t page, Range range, double r, double g, double b);
  std::int64_t markSelectedText(int kind, double r, double g, double b, std::optional<std::string>* error);
  // These three expect the caller to hold the mutex.
  pdfm::MarkupResult addTextMarkupOnPage(int kind, std::int64_t page, Range range, double r, double g, double b,
                                         int* pageRecord);
  std::int64_t removeTextMarkups(const std::vector<std::int32_t>& objNums, int pageRecord);
  std::vector<double> glyphQuads(std::int64_t page, Range range);
  // Links: areas are top-down.
  std::int64_t addLinkOnPage(std::int64_t page, Rect area, const LinkRequest& request);
  bool editLink(std::int64_t page, std::int64_t objNum, Rect area, const LinkRequest& request);
  bool deleteLink(std::int64_t page, std::int64_t objNum);
  std::string linksJSON(std::int64_t page);
  LinkHit linkAtPoint(double x, double y);
  // Where the links of the page last pointed at lie, while the document is as it was then: a
  // pointer moving over a page of many links reads them once.
  struct LinkSpotsRead;
  std::shared_ptr<LinkSpotsRead> linkSpotsRead;
  // Caller holds the mutex.
  bool findLink(std::int64_t objNum, int pageRecord, pdfl::Link* out);
  // Canvas queries; pages answered are placements.
  std::int64_t pageAtPoint(double x, double y);
  std::optional<AnnotationHit> annotationAtPoint(double x, double y, bool includeTextMarkups = false);
  std::optional<AnnotationHit> annotationShapeAtPoint(double x, double y, double tolerance);
  std::optional<std::vector<std::vector<Point>>> annotationOutline(std::int64_t page, std::int64_t objNum);
  // The same two hit tests for the thread that owns the document (the canvas's pointer), from
  // the page's hit table: made at once for a page of few annotations, else on a worker, and
  // until it lands the answer is nothing under the point with *pending set (may be null).
  std::optional<AnnotationHit> annotationAtPointIfRead(double x, double y, bool includeTextMarkups,
                                                       bool* pending = nullptr);
  std::optional<AnnotationHit> annotationShapeAtPointIfRead(double x, double y, double tolerance,
                                                            bool* pending = nullptr);
  // What the hit tests read of a page, kept per page and document state. Guarded by
  // annotHitMutex, not the document mutex, so a pointer moving over a page whose table is made
  // never waits for a worker's hold.
  struct AnnotHitTable;
  struct AnnotHitKey {
    std::uint64_t serial = 0, edits = 0;
    std::int64_t changes = 0;
    int record = -1;
    bool operator==(const AnnotHitKey&) const = default;
  };
  // Pages of more annotations than this have their table made on a worker.
  static constexpr int kHitTableReadAtOnce = 256;
  std::mutex annotHitMutex;
  std::vector<std::shared_ptr<const AnnotHitTable>> annotHitTables;  // newest last, a few pages
  std::optional<AnnotHitKey> annotHitMaking;                          // the worker's table, if any
  std::optional<NoteHit> noteAtPoint(double x, double y);
  // The link, the note and a selected annotation's outline for the canvas's pointer, from the
  // same table as annotationAtPointIfRead: nothing (not found) while it is being made.
  LinkHit linkAtPointIfRead(double x, double y, bool* pending = nullptr);
  std::optional<NoteHit> noteAtPointIfRead(double x, double y, bool* pending = nullptr);
  std::optional<std::vector<std::vector<Point>>> annotationOutlineIfRead(std::int64_t page, std::int64_t objNum,
                                                                         bool* pending = nullptr);
  // Called on a worker's thread when a table the pointer was told is being made (a hit table,
  // a glyph table) is kept, so that the window asks its hover again; set on the owner's thread.
  void setPointerTableLanded(std::function<void()> landed);
  void notifyPointerTableLanded();
  std::function<void()> pointerTableLanded;  // guarded by annotHitMutex
  bool textBoxInfo(int objNum, std::int64_t page, TextBoxStyle* out);
  // The page read afresh, or with ifRead (the canvas's pointer) from the page's hit table, as
  // annotationAtPointIfRead: nothing while it is being made.
  std::optional<TextBoxHit> textBoxAtPoint(double x, double y, bool ifRead = false);

  // The serial of the journal step the last successful replacement left (0: none); typing
  // merges a replacement only into that step.
  std::uint64_t typingStep = 0;

  // -- Page and object editing (document_pages.cpp: page operations, crop queries;
  // document_objects.cpp: object picks and commands, undo and redo). Positions index the page
  // placements (display order), from 0. Out-parameters are reset on entry.

  bool addPage(std::int64_t position, double width, double height);
  bool cropPages(const std::vector<std::int64_t>& positions, double top, double left, double bottom, double right);
  bool deletePages(const std::vector<std::int64_t>& positions);
  bool duplicatePages(const std::vector<std::int64_t>& positions);
  bool movePages(const std::vector<std::int64_t>& positions, int target);
  bool movePage(int from, int to);
  bool rotatePages(const std::vector<std::int64_t>& positions, int degrees);
  // The /Rotate of the page at the position; -1 without one.
  std::int64_t pageRotation(std::int64_t position);
  // Pages first..last (from 1; last below 1: the last page) filtered by parity (1 odd, 2 even).
  std::vector<std::int64_t> pagesInRange(int first, int last, int parity);
  std::vector<int> pageRecordsInRange(int first, int last, int parity);
  PageCropInfo cropMargins(std::int64_t position);
  // As pagesInRange, but a last page below 1 gives nothing.
  std::vector<std::int64_t> pageRange(int first, int last, int parity);
  std::pair<double, double> croppedSize(std::int64_t position, double top, double left, double bottom, double right);

  std::optional<ObjectPick> pickObjectAt(double x, double y);
  ObjectPick objectPickFromHit(const pdfm::ObjectHit& hit, std::int64_t page) const;
  bool deleteObject(const std::string& oid, std::int64_t page, std::optional<std::string>* refusal);
  bool duplicateObject(const std::string& oid, std::int32_t index, std::int64_t page, double dx, double dy,
                       std::optional<ObjectPick>* pick, std::optional<std::string>* refusal);
  bool moveObject(const std::string& oid, std::int32_t index, std::int64_t page, double dx, double dy,
                  std::optional<ObjectPick>* pick, std::optional<std::string>* refusal);
  // where: "front", "forward", "backward" or "back".
  bool reorderObject(const std::string& oid, std::int64_t page, const std::string& where,
                     std::optional<ObjectPick>* pick, std::optional<std::string>* refusal);
  bool resizeObject(const std::string& oid, std::int32_t index, std::int64_t page, double sx, double sy, double ax,
                    double ay, std::optional<ObjectPick>* pick, std::optional<std::string>* refusal);
  StampOutcome addBatesNumbers(int first, int last, int parity, const std::string& prefix, const std::string& suffix,
                               std::int64_t start, int digits, int position, double hMargin, double vMargin, int font,
                               double size, double red, double green, double blue);
  // boxes: header left, centre, right, footer left, centre, right.
  StampOutcome addHeaderFooter(int first, int last, int parity, const std::vector<std::string>& boxes,
                               const std::string& date, double hMargin, double vMargin, int font, double size,
                               double red, double green, double blue);
  StampOutcome addWatermark(int first, int last, int parity, const std::string& text, int medium, double rotation,
                            double opacity, int position, double hMargin, double vMargin, int font, double size,
                            double red, double green, double blue);
  StampOutcome removeWatermarks(int first, int last, int parity);
  // Removable watermarks on all pages, counted again after every structural change.
  std::int64_t watermarkCount();
  StampOutcome finishStampOperation(const pdfm::StampResult& result, const std::vector<int>& pageRecords);

  // A new PDF of the pages at the positions (in that order); error 10 on refusal.
  std::optional<std::string> extractPages(const std::vector<std::int64_t>& positions, Error* error);
  // The same for printing; keepAnnotations 0 drops every page's /Annots.
  std::optional<std::string> pagesAsPdf(const std::vector<std::int64_t>& positions, std::int32_t keepAnnotations,
                                        Error* error);
  // Source pages from 1 (none: all) go before `position` (the page count: after the last).
  bool insertPages(const std::string& bytes, const std::string& password,
                   const std::optional<std::vector<std::int64_t>>& sourcePages, std::int32_t position,
                   InsertSummary* summary, Error* error);

  // Scene-element commands (document_scene_edit.cpp): the selected elements that stand for
  // unlocked content objects, and copy, paste, clone, delete and arrange over them.
  std::vector<std::uint64_t> lumo_editableSelection();
  std::size_t editableSelectionCount() { return scene ? lumo_editableSelection().size() : 0; }
  bool copySceneElements();
  // Elements a paste would copy: this document's last copy, still on the clipboard, whose
  // objects are unchanged since.
  std::vector<std::uint64_t> lumo_clipboardNodes();
  bool hasPastableNodes() { return !lumo_clipboardNodes().empty(); }
  // The same for a menu's state, which never waits: while another thread holds the document the
  // answer last made here stands, and without a scene nothing is pastable.
  bool hasPastableNodesNow();
  bool pasteSceneElements(double dx, double dy);
  bool lumo_cloneNodes(const std::vector<std::uint64_t>& ids, double dx, double dy, const char* label);
  bool deleteSceneElements();
  // where: "front", "forward", "backward" or "back".
  bool reorderSceneLayers(const char* where);

  // Inks, separations and the separation preview (document_inks.cpp).
  std::string documentInksJSON();
  // The same for a worker: a locker waiting meanwhile is let in between pages and every few
  // hundred objects, and an edit so let in starts the walk over (however often: it never holds
  // the document throughout; a trim does not); `generation` gets the edit generation it
  // describes. Nothing when `stop` was set.
  std::optional<std::string> documentInksJSONLettingLockersIn(const std::atomic<bool>& stop, std::int64_t* generation);
  std::string separationsJSON();
  std::optional<SelectionPaint> selectionPaint();
  // single not negative: that separation alone; else the inks given, or the preview off.
  void setSeparationPreview(const std::optional<std::vector<std::int32_t>>& inks, std::int64_t single);
  gfx::ImagePtr separationPreviewImage(std::int64_t page, double scale);

  // Colours the marked text, else the editable selection (or the picked object), else the
  // selected annotation, from a JSON paint request. The refusal is set only for marked text.
  bool applyPaintToSelectionJSON(const std::string& json, std::optional<std::string>* refusal);

  // Placing through the scene (document_place.cpp); `page` is a page position, `rect` in the
  // page's view. True only when the write-back committed the new object.
  bool placeImage(const std::string& bytes, std::int64_t page, Rect rect);
  bool placeGraphic(const std::string& pdfBytes, std::int64_t page, Rect rect);
  bool lumo_placeNodeWithMime(const char* mime, const std::string& bytes, std::int64_t page, Rect rect,
                              const char* label);

  bool undoRedo(bool undo);
  bool undo() { return undoRedo(true); }
  // Raised by undo or redo of an accessibility or document-title step.
  std::int64_t tagsGeneration = 1;

  // -- Saving and document state, security, bookmarks, structure edits, reports, redaction
  // and text recognition (document_save.cpp, document_security.cpp, document_bookmarks.cpp,
  // document_structure.cpp, document_report.cpp, document_redact.cpp, document_ocr.cpp)

  // The bytes of a save in place, of a rebuild with default settings, of a rebuild with the
  // requested settings (error 6 names a malformed one). Error 4 without a document, 5 when
  // nothing could be assembled. `mode` is pdfm::SaveMode's value.
  std::optional<std::string> save(Error* error);
  std::optional<std::string> assembleRebuilt(Error* error);
  std::optional<std::string> assembleWithOptions(const SaveRequest& request, Error* error);
  // What an assembly read under the lock it held: its report, and for a full rebuild (which
  // is what they decide on) the signatures report of the state written, with that state's
  // edit generation. The save asks them afterwards without waiting on another holder.
  struct SaveFacts {
    bool wantSignatures = false;  // asked by the caller
    std::string report;
    bool hasSignatures = false;
    std::string signaturesJSON;
    std::uint64_t generation = 0;
  };
  std::optional<std::string> assembleForSave(int mode, const pdfm::SaveOptions& options, Error* error,
                                             SaveFacts* facts = nullptr);
  // A save made by `save` under the document's lock, with the signatures' facts of a whole rewrite;
  // its bytes, or error 5 with its message.
  std::optional<std::string> savedUnderLock(const std::function<pdfm::SaveResult()>& save, Error* error,
                                            SaveFacts* facts);
  // A whole rewrite's signatures, for the facts that ask for them (under the lock).
  void noteRewriteSignatures(const pdfm::SaveResult& result, SaveFacts* facts);
  // A save's bytes with its report kept, or error 5 with its message.
  std::optional<std::string> bytesOfSave(pdfm::SaveResult& result, Error* error, SaveFacts* facts);
  std::string lastSaveStatistics() const { return lastSaveReport; }
  // A save in place in two halves, for a check and a write away from the window's thread. The
  // first reads the document under its lock, at the cost of what was edited and a few fields a
  // page: it gives the bytes at once (a rebuild that needs the document's own objects) or, for
  // the opened bytes, an incremental update or a rebuild from a copy of the model, a pending save
  // to finish elsewhere, with the mark of the state it writes. The second reads no document. markSavedAt then takes the marked state as the saved one: an edit made meanwhile
  // stays unsaved, an undo below it and a new edit make the saved state unreachable.
  struct SaveMark {
    std::uint64_t serial = 0;      // the model's
    std::uint64_t generation = 0;  // the history's at the mark
    std::int32_t cursor = 0;
    std::uint64_t step = 0;                   // serial of the step before the cursor, 0 at none
    std::vector<std::int32_t> mintedAlive;  // minted objects alive at the mark
  };
  struct PendingSave {
    std::shared_ptr<pdfm::PreparedSave> work;  // null when the bytes came at once
    SaveMark mark;
  };
  std::optional<std::string> beginSave(PendingSave* pending, Error* error, SaveFacts* facts);
  // The same for a save in `mode` (a pdfm::SaveMode) with `options`: Save As.
  std::optional<std::string> beginSaveWith(int mode, const pdfm::SaveOptions& options, PendingSave* pending,
                                           Error* error, SaveFacts* facts);
  static std::optional<std::string> finishSave(PendingSave& pending, Error* error, std::string* fallback,
                                               std::string* report);
  // What writes a pending update's bytes out while they are checked: `unchecked` stays put until
  // it returns, and `passed` waits for the check and tells whether it passed. A file written from
  // them takes the old one's place only once `passed` said so.
  using SaveWriteBeside = std::function<void(std::string_view unchecked, const std::function<bool()>& passed)>;
  // finishSave with the update's bytes written by `write` beside their check, on this thread (a
  // long file's write then costs nothing past the check); `write` is called only for an update
  // to check, and finishSave is otherwise as above.
  static std::optional<std::string> finishSave(PendingSave& pending, Error* error, std::string* fallback,
                                               std::string* report, const SaveWriteBeside& write);
  // The rebuild after an update that did not check, with the reason noted; only while the
  // history is still at the mark's generation (error 5 otherwise: the state marked is gone).
  std::optional<std::string> saveInFullAfter(const SaveMark& mark, const std::string& fallback, Error* error,
                                             SaveFacts* facts);
  void markSavedAt(const SaveMark& mark, const std::string& report);
  // Called by finishSave before it checks the update, on the thread that finishes it, with no
  // lock held (tests hold a save in progress there); empty for none.
  static void setSaveCheckHook(std::function<void()> hook);
  bool isModified();
  bool isPristine();
  // What opening repaired.
  OpenRepairs openRepairs();
  void markSaved();
  bool canUndo();
  bool canRedo();
  std::string undoLabel();
  std::string redoLabel();
  // What the menus, the header and the window's title ask of the undo history, as one immutable
  // copy replaced whole: published with the lock held by the changes made here (opening, undo and
  // redo, merges, a save) and by the owner after any other change it is told of, and read without
  // the lock, so a menu opening never waits for a report or a page draw holding the document.
  struct JournalState {
    std::uint64_t serial = 0;      // the model's; 0 before one is published
    std::uint64_t generation = 0;  // the history's
    bool modified = false;
    bool pristine = true;
    bool canUndo = false;
    bool canRedo = false;
    int undoDepth = 0;
    std::string undoLabel;  // of the step undo reverts, "" when none
    std::string redoLabel;
    // Page records made in this session (added, duplicated, imported), ascending: they have no
    // content from the file for a redaction to remove. Only these are looked at when records are
    // appended, never the file's own.
    std::vector<int> sessionRecords;
    std::size_t recordsSeen = 0;  // page records known when this copy was made
  };
  // The copy last published; never null (an empty one before the first).
  std::shared_ptr<const JournalState> journalState() const;
  // Makes the copy again from the history; the caller holds the document lock.
  void publishJournalState();
  // The same, taking the lock, which may wait for a holder's unit of work.
  void publishJournalStateLocking();
  // The same only when the lock is free at once; false while another thread holds it.
  bool publishJournalStateNow();
  // Whether the page at this position has content from the file, from the published copy and the
  // placements (read on the window's thread), without the lock.
  bool pageCanBeRedactedKnown(std::int64_t page) const;
  void withPdfDoc(const std::function<void(pdfm::Doc&)>& fn);
  // The same without waiting: false, and `fn` not called, while another thread holds the lock.
  bool tryWithPdfDoc(const std::function<void(pdfm::Doc&)>& fn);
  std::int64_t structureGeneration() const { return changeGeneration; }
  int placementPageIndex(std::int64_t index);

  bool setSecurity(const std::string& json);
  std::string securityJSON();

  // Ids and page indices that do not fit 32 bits name nothing.
  std::int64_t addBookmark(const std::string& title, std::int64_t parent, std::int64_t after, std::int64_t page,
                           double left, double top, double zoom);
  bool deleteBookmarks(const std::vector<std::int64_t>& ids);
  bool moveBookmark(std::int64_t id, std::int64_t parent, std::int64_t after);
  bool renameBookmark(std::int64_t id, const std::string& title);
  std::string bookmarksJSON();
  std::vector<std::int64_t> bookmarkDestinationPages();

  std::string tagsJSON();
  bool setAltText(const std::string& text, const std::string& element);
  bool setDisplayDocTitle(bool show);
  bool setDocumentLanguage(const std::string& lang);
  std::optional<std::string> structureEditNotice() const { return structureNotice; }
  bool finishStructureEdit(const pdfa::EditResult& result);

  std::string signaturesJSON();
  // The same, the caller holding the document mutex.
  std::string currentSignaturesJSON();
  // The same for a worker, kept as signaturesRead: a locker waiting meanwhile is let in between
  // fields, and an edit so let in starts the report over, so that it describes one state, whose
  // edit generation `generation` gets.
  std::string signaturesJSONLettingLockersIn(std::int64_t* generation);
  std::string documentInfoJSON();
  // The same for a worker: a locker waiting meanwhile is let in between pages and signature
  // fields, and an edit so let in starts the report over, so that it describes one state, whose
  // edit generation `generation` gets. It never holds the document throughout: at 20,000 pages
  // that is seconds of the window's waiting. A trim meanwhile does not start it over (it reads no
  // page's parsed content). Nothing when `stop` was set meanwhile. Both keep what they read of each
  // page under the page record's change stamp: after an edit only the pages it changed are read.
  std::optional<std::string> documentInfoJSONLettingLockersIn(const std::atomic<bool>& stop, std::int64_t* generation);
  // Pages the two above have read, over the document's life, and the bytes of what they keep.
  std::int64_t infoPagesRead();
  std::size_t infoReportBytes();
  // The report made with the reading (ReadModel::signatures), while the document is as read.
  std::optional<SignaturesAsRead> signaturesRead;
  // documentColorModel for a worker ("rgb", "cmyk", empty when undetermined): a locker waiting
  // meanwhile is let in between pages, and an edit so let in starts it over, so that it describes
  // one state, whose edit generation `generation` gets. Nothing when `stop` was set meanwhile.
  std::optional<std::string> documentColorModelLettingLockersIn(const std::atomic<bool>& stop,
                                                                std::int64_t* generation);
  // What the ink census read of the pages and the file's objects, over the document's life (the
  // Document Info palette's walk and the swatches' census share it), and the bytes it keeps;
  // inkSpacesRead counts the pages whose colour spaces it parsed, not taken from a page before.
  std::int64_t inkPagesRead();
  std::int64_t inkSpacesRead();
  std::int64_t inkObjectsRead();
  std::size_t inkCensusBytes();

  // Page positions index the placements; a negative one means every page.
  std::optional<RedactionMarkResult> markAreaForRedaction(const Rect& rect, std::int64_t page, Error* error);
  std::optional<RedactionMarkResult> markSelectedTextForRedaction(Error* error);
  std::optional<RedactionSummary> applyRedactions(std::int64_t page, Error* error);
  std::int64_t removeRedactionMarks(std::int64_t page);
  std::optional<RedactionSummary> redactArea(const Rect& rect, std::int64_t page, double red, double green,
                                             double blue, Error* error);
  std::optional<RedactionSummary> redactSelectedText(double red, double green, double blue, Error* error);
  std::int64_t redactionMarkCount();
  bool pageCanBeRedacted(std::int64_t page);

  // Gives pages first..last (from 1; last 0 or less or past the end: the last page) without
  // extractable text an invisible recognised text layer, on a worker. `progress` (place in the
  // range, pages in the range, lines so far) and then `done` run through the main-thread queue;
  // a failed check calls `done` at once.
  void recognizeTextOnPagesFrom(std::int64_t first, std::int64_t last,
                                const std::function<void(std::int64_t, std::int64_t, std::int64_t)>& progress,
                                const std::function<void(const OcrResult&)>& done);

  std::optional<std::string> structureNotice;  // why the last structure edit was refused

  // ---- Members, in the order that destruction relies on.

  std::function<void(const std::string& label, bool refusedOnly)> onModelChanged;
  std::function<void(const std::vector<std::string>&)> onSelectionRestored;
  std::unique_ptr<pdfm::Doc> pdfDoc;
  std::unique_ptr<svgscene::Scene> scene;
  bool sceneDeferred = false;  // opened without a scene, none made since
  std::unique_ptr<pdfp::ProxyWriteBack> writeBack;
  std::unique_ptr<pdfp::Proxy> proxy;
  std::map<std::int32_t, PageTextModel> glyphTables;
  // Under the document mutex: the page ids whose glyph table a worker builds now, and those the
  // pointer asked a worker for (told when they land).
  std::set<std::int32_t> glyphTablesMaking, glyphTablesAsked;
  // Page ids whose table a worker could not make, with the edit generation it tried at: read as
  // holding no text until an edit, so that whoever waits for them is told and stops waiting.
  std::map<std::int32_t, std::uint64_t> glyphTablesFailed;
  std::deque<std::int32_t> glyphTableOrder;  // least recently used first
  struct {
    std::int64_t startPage = -1, startGlyph = 0, endPage = -1, endGlyph = 0;
  } textSelection;
  // Read by a copy on a worker, moved by the setters on the window's thread.
  std::atomic<std::uint64_t> selectionSerial{0};
  struct {
    std::int64_t page = 0, glyph = -1;
  } textCaret;
  pdfp::Placements pagePlacements;  // the projection holds the same array
  std::int64_t placementsStamp = 0;
  void layOutPages();
  // As layOutPages, after an edit that can have changed the size or turn of no page but those
  // named (the other pages placed again from their sizes, not measured again).
  void layOutPagesAfter(const std::vector<int>& changed);
  // The storage of a layout let go, for the next one (a long document's is megabytes).
  std::vector<pdfp::PagePlacement> spareLayout;
  // Takes pages laid out elsewhere for this document's mode and columns.
  void adoptPlacements(std::vector<pdfp::PagePlacement>&& placements);
  std::int32_t displayMode = 0;    // 0 one column, 1 facing, 2 facing with the cover alone
  std::int64_t gridColumns = 0;    // 0 no grid, else 1 to 4096
  std::int32_t pagePictureSourceId = 0;
  std::int32_t pageRendererId = 0;
  std::int64_t changeGeneration = 1;
  std::unordered_map<std::uint64_t, std::string> nodeIdIndex;  // of the scene last replaced
  // Empties nodeIdIndex, its entries freed off the window's thread.
  void letGoNodeIdIndex();
  std::shared_ptr<ComingPages> coming;
  // Moves whenever nodeIdIndex is made afresh here: a splice that keeps the index up page by page
  // knows it still holds what it left.
  std::uint64_t nodeIdIndexSerial = 0;
  // The journal steps (by serial) that changed nothing but annotations, with the pages they were
  // made on: undone or redone, only those pages' annotations are shown again.
  std::map<std::uint64_t, std::vector<int>> annotationSteps;
  std::unique_ptr<pdfform::Forms> forms;
  std::int64_t formsGeneration = 0;
  // The pages as the form model was last read from them: an edit of pages that neither held a
  // widget nor list one now leaves the model as it was. Under the document mutex.
  struct FormPagesRead;
  std::shared_ptr<FormPagesRead> formPagesRead;
  // Whether the model last read still holds after changeGeneration moved (then it is kept for
  // the present generation). Under the document mutex.
  bool formModelStillCurrent();
  // What was read from each page record, under the record's change stamp: a small record per
  // page, the spots themselves only where a page has some. Under the document mutex.
  static constexpr std::size_t kFindPairWords = 32;
  struct PageFacts {
    std::uint64_t marksStamp = 0, spotsStamp = 0, pairsStamp = 0;  // 0: not read
    std::int32_t watermarks = 0, redactionMarks = 0;
    PageSpots spots;
    // The pairs of neighbouring letters (case folded) of the page's text as find reads it, and
    // each letter alone, hashed: a page without one of a query's pairs cannot hold it.
    std::array<std::uint64_t, kFindPairWords> pairs{};
  };
  // The records, made a block of pages at a time as pages are first asked of, so that the first
  // pages a find or a count reads do not make one for every page; a record stays where it is
  // until the store is cleared (callers keep a reference while they ask for other pages).
  struct PageFactsStore {
    static constexpr std::size_t kBlock = 128;
    std::vector<std::unique_ptr<std::array<PageFacts, kBlock>>> blocks;
    PageFacts& operator[](std::size_t record);
    void clear() { blocks.clear(); }
  };
  PageFactsStore pageFacts;
  std::uint64_t pageFactsSerial = 0;  // the engine document they were read from
  static constexpr int kSpotReadsBetweenTrims = 32;
  // Pages a count or a find parsed only to read them, left parsed before they are let go.
  static constexpr int kPagesReadLeftParsed = 4;
  int spotReadsSinceTrim = 0;
  PageFacts* pageFactsOf(int record);
  // Whether a walk reads the record through the document's own QPDF rather than its walk reader:
  // a page the window parsed (its dictionary, contents and what drawing it reached) is there
  // already, while the walk reader, let go after every walk, reads the file's whole
  // cross-reference data again when made (milliseconds on a long book, after every edit). Under
  // the document mutex.
  bool readsAsTheWindowDid(int record) const;
  const PageFacts* pageMarkFacts(int record);
  // The sums and the worker that makes them, under tallyMutex (never taken with the document
  // mutex waited for).
  struct TallyKey {
    std::uint64_t serial = 0, edits = 0;
    std::int64_t change = 0, placements = 0;
    bool operator==(const TallyKey&) const = default;
  };
  TallyKey tallyKey() const;
  void sumTallies();
  // What the sums counted of each page they pass, in the order they pass them, so that the sums
  // after an edit count again only the pages whose stamps moved: a small record per page. The
  // sums are those of the entries. Under the document mutex.
  struct TallyEntry {
    std::uint64_t stamp = 0;  // the record's stamp when counted; 0: not counted
    std::int32_t record = -1;
    std::int32_t counted = 0, marks = 0;  // a placement's spots and redaction marks; a page's watermarks
  };
  struct TallyCounts {
    std::uint64_t serial = 0;  // the engine document counted
    std::vector<TallyEntry> placements, marked;
    std::int64_t spots = 0, watermarks = 0, redactionMarks = 0;
  };
  TallyCounts tallyCounts;
  // The entries made those of these lists of records, each carrying what was counted of its
  // record before, wherever that stood.
  void rebaseTallyCounts(const std::vector<int>& placements, const std::vector<int>& marked);
  // Unloads the parsed content of those pages where a trim may, and empties the list.
  void unloadPagesRead(std::vector<int>& records);
  // A page record a read over many pages (a count, a find) parsed only to read it: its parsed
  // content is unloaded with the next few such, so that the read keeps none of the pages it
  // passed. Caller holds the document mutex.
  void releaseParsedLater(int record);
  std::vector<int> transientParsed;
  // The pages a journal step splices content into, read once per state of the journal, so that
  // unloading asks about a page in constant time however long the document or its history.
  const std::vector<bool>& splicedPages();
  std::vector<bool> splicedPagesRead;
  std::tuple<const void*, std::uint64_t, std::size_t, std::size_t> splicedPagesKey{nullptr, 0, 0, 0};
  std::mutex tallyMutex;
  std::condition_variable tallyIdle;
  // Finds reading the pages (FindReading), under findReadingMutex; the counts wait on
  // findsEnded for none.
  std::mutex findReadingMutex;
  std::condition_variable findsEnded;
  int findsReading = 0;
  int countsWaiting = 0;
  MarkTallies tallies;
  TallyKey talliesKey;
  bool tallying = false, tallyAgain = false;
  std::function<void()> tallyArrived;
  std::int64_t trimParsedCount = 0;
  std::int64_t trimGeneration = 0;
  // Counts read from every page's annotations, kept under the key of the state they were read
  // from (countKey): -1 not counted yet.
  struct CountKey {
    std::int64_t change = 0;
    std::uint64_t serial = 0, edits = 0;
    bool operator==(const CountKey&) const = default;
  };
  CountKey countKey() const;
  std::int64_t watermarkCountCache = -1;
  CountKey watermarkCountKey;
  std::int64_t redactionMarkCountCache = -1;
  CountKey redactionMarkCountKey;
  std::int64_t outlineGeneration = 1;
  std::int64_t infoGeneration = 1;
  std::optional<std::string> lastInfoError;
  std::string lastSaveReport;
  std::shared_ptr<DocumentMutex> documentMutex;
  std::atomic<bool> thumbnailBusy{false};
  std::shared_ptr<DocumentLink> link;
  std::shared_ptr<PageImageCache> pageImages;
  std::shared_ptr<LUMOPdfObjCache> objectImages;
  bool separationPreview = false;
  std::int32_t separationInk = -1;
  std::vector<std::int32_t> separationInks;
  std::map<PageImageKey, gfx::ImagePtr> separationImages;  // at most 16
  std::deque<PageImageKey> separationImageOrder;            // oldest first

  // Written by the canvas on the user-interface thread.
  bool caretAfterPrevious = false;
  bool mergeTyping = false;
  std::string mergeLabel;
  std::string selectedElementId;
  std::int64_t selectedAnnotPage = 0;
  std::int64_t selectedAnnotObject = 0;  // 0: none

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set once the job has returned and been released
  };
  std::mutex workerMutex;
  std::vector<Worker> workers;
  std::atomic<bool> stopping{false};
  bool withdrawn_ = false;  // stopAndWithdraw ran
  // Shared with the steps that jobs queue for the user-interface thread; cleared when the
  // document is destroyed, so a step that runs later touches nothing of it.
  std::shared_ptr<std::atomic<bool>> jobsAlive = std::make_shared<std::atomic<bool>>(true);

  // -- Word export (convert/docx_export.cpp)

  // Writes the text of pages `range.start` (from 1; 0 counts as 1) to `range.start` +
  // `range.count` - 1 (count 0: to the last page), clamped to the document and at least one
  // page, as a .docx at `destination`, on a worker. `progress` (done, total) and then `done`
  // run through the main-thread queue; a failed check calls `done` at once. Nothing is
  // reported when `done` is empty or the document no longer takes workers, and steps queued
  // by a job run nothing once the document has been destroyed.
  void exportDocxToURL(const std::string& destination, Range range, bool detectHeadings,
                       const std::function<void(std::int64_t, std::int64_t)>& progress,
                       const std::function<void(const DocxResult&)>& done);

  // Never held together with the document mutex.
  std::mutex widgetRectMutex;
  std::shared_ptr<const std::vector<LUMOPdfWidgetRect>> widgetRects;
  std::int64_t widgetRectsGeneration = -1;
  std::int64_t widgetRectsLayoutKey = -1;

  // Process-wide, never reused: names this document to the copy record and the clipboard,
  // where an address could be a later document's.
  const std::uint64_t serial = next_document_serial();

 private:
  std::atomic<std::shared_ptr<const JournalState>> journalState_{std::make_shared<const JournalState>()};
  // The elements a paste would copy; with `wait` false, none and `*made` false when the lock is
  // held elsewhere (nor is a scene made for it).
  std::vector<std::uint64_t> clipboardNodes(bool wait, bool* made);
  bool pastableLast_ = false;
  // Appends the entries of page record `record` (at `position`) to the list `out` opens.
  void appendPageAnnotations(std::string& out, std::int64_t position, std::int32_t record,
                             const std::function<bool()>& point);
  // The notes of the page at `page`, the document mutex held, `point` (if any) asked before each
  // stored annotation.
  std::string notesJSONOf(std::int64_t page, const std::function<bool()>& point);
  // A thumbnail drawn over white: recorded under the mutex, rasterised without it.
  std::unique_ptr<gfx::RasterSurface> renderThumbnailRaster(std::int64_t position, std::int64_t size,
                                                            const std::atomic<bool>* give_up = nullptr);
  void exportDocxWorker(const std::string& destination, std::int64_t first, std::int64_t last, bool detectHeadings,
                        const std::function<void(std::int64_t, std::int64_t)>& progress,
                        const std::function<void(const DocxResult&)>& done,
                        const std::shared_ptr<std::atomic<bool>>& alive);
  static void prewarm(Document* doc, const std::vector<int>& page_ids);
  // The table of page record `id`, `lock` held and let go at safe points; nothing when the
  // document changed meanwhile.
  std::optional<PageTextModel> buildGlyphTableSteppingAside(int id, std::unique_lock<std::mutex>& lock,
                                                            pdft::SharedTextReads* shared = nullptr);
  // Keeps `model` as the table of page record `id` (most recent), trimming the cache.
  PageTextModel* keepGlyphTable(int id, PageTextModel model);
  // (Re)creates writeBack over the scene and wires its hooks; nothing without a scene.
  void lumo_attachWriteBack();
  // Wires the document's hooks into writeBack (made here or ahead).
  void hookWriteBack();
  // The making ahead handed over when its scene is current (installed; true), else its pages
  // made so far kept in the projection and the rest left to the caller (false).
  bool takeSceneAhead(const std::vector<int>& alsoProjected, bool* projected);
  void makeSceneAhead(const std::shared_ptr<SceneAhead>& ahead);
  // The bytes the scene made ahead's text takes, or a little more; under the document mutex.
  std::size_t sceneTextRoom(const SceneAhead& a, const std::vector<pdfp::PagePlacement>& placements) const;
  // Lets go of the making ahead, its scene freed on a worker; with `remade`, by the worker of
  // the making that follows, before that one starts.
  void dropSceneAhead(bool remade = false);
  // Frees a making's scene on a worker, with the heap trimmed after it.
  void freeSceneAheadAside(const std::shared_ptr<SceneAhead>& ahead);
  // Starts the making again after a drop, unless a making failed of itself.
  void restartSceneAhead();
  // The pages a change made before the press named (every page when not known), for the making
  // that follows to change only those of the scene made before it. On the window's thread.
  void noteSceneAheadChange(const std::vector<int>& pageRecords, bool whole);
  // A scene made before, with what it was made from and what the changes since named.
  struct SceneAheadBase;
  std::set<std::int32_t> scene_ahead_changed_;
  bool scene_ahead_changed_whole_ = false;
  std::atomic<std::int64_t> scene_ahead_groups_parsed_{0};
  bool scene_ahead_broken_ = false;
  // Asked for by the window (and not given up): a grid or a change pauses it, never ends it.
  bool scene_ahead_wanted_ = false;
  // Before the makings: their scenes count down on it when they go.
  std::shared_ptr<std::atomic<int>> scenes_ahead_alive_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<SceneAhead> sceneAhead;
  // Dropped for a making to follow, which lets it go first.
  std::shared_ptr<SceneAhead> sceneAheadLeft;
  int scene_ahead_starts_ = 0;
  std::int64_t scenes_taken_ahead_ = 0;
  // Parses the SVG text into a new scene, or null (with the failure traced) when it throws.
  static std::unique_ptr<svgscene::Scene> parseScene(const std::string& svg, const char* scope);
  // Installs a freshly parsed scene: the node-id index from the outgoing one (or emptied), the
  // old write-back destroyed, the scene swapped, a new write-back attached.
  void installScene(std::unique_ptr<svgscene::Scene> fresh, bool keepNodeIds, const char* attachScope);

  int registered_families_ = 0;
  bool fonts_registered_ = false;
  // The fonts registered page by page as pages are projected, until a whole registration.
  std::unique_ptr<pdfm::FontRegistration> page_fonts_;
  // What fontsJSONPageByPage read of each page. Under the document mutex.
  std::unique_ptr<pdfm::FontReportCache> fontReport_;
  // What the document report read of each page, and whether a report stepped aside for a
  // waiting locker is using it (another report meanwhile goes without). Under the document mutex.
  std::unique_ptr<pdfd::ReportPageCache> infoReport_;
  bool infoReportInUse_ = false;
  // What the ink census read, and whether a census stepped aside is using it (another meanwhile
  // reads without it). Under the document mutex.
  std::unique_ptr<pdfm::InkCensusCache> inkCensus_;
  bool inkCensusInUse_ = false;
  std::atomic<std::int64_t> fontPagesRead_{0};
};

// -- Helpers of the facade

// floor(log2(scale)) of a scale, within -16 to 16.
int zoom_step(double scale);
// Fills the index with every element's node id -> its data-lumo-nid value (when not empty).
void index_node_ids(std::unordered_map<std::uint64_t, std::string>& index, const svgscene::Node& node);
// The bytes of a PDF of `pageCount` (clamped to 1 to 9999) empty pages of width x height
// points; no value with *error (code 6) for a size that is not positive and finite.
std::optional<std::string> make_blank_pdf(double width, double height, std::int64_t pageCount, Error* error);

// The process-wide colour converter and the mutex its users hold; never destroyed.
colr::Converter& colour_converter();
std::mutex& colour_converter_mutex();

}  // namespace velo
