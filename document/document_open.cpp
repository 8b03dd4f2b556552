// Opening PDF bytes into a document, and the bytes of blank documents.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <tuple>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "document/document.h"
#include "document/font_inventory.h"
#include "foundation/log.h"
#include "foundation/seams.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/model/format_number.h"
#include "projection/layout.h"
#include "projection/projector.h"
#include "projection/proxy.h"
#include "projection/registry.h"
#include "writeback/writeback.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace velo {
namespace {

// Opening runs in two stages. A reading stage parses the bytes into a ReadModel without needing a
// Document, and records failure in it as flags and a message. A building stage then turns that
// model into a Document with its lock, caches, renderer registrations, placements and proxy, or
// into an Error. A quick read of one page can lend its pictures to the full reading when both
// describe the same first page. The scene is left deferred until ensureScene projects the first
// page and parses the proxy's text. Blank documents are separate: they are written with QPDF and
// returned as bytes.
void fill(Error* error, std::int64_t code, std::string message, std::string detail, std::string hint) {
  if (error) *error = Error(code, std::move(message), std::move(detail), std::move(hint));
}

// Shared by the errors of code 3; what actually went wrong goes into the hint, so the title and
// detail stay the same for the user.
constexpr const char* kUnreadable = "The document carries no readable PDF data.";
constexpr const char* kUnreadableDetail = "The file may not be a PDF, or it may be too damaged to open.";

// Undoes the registrations of a document whose opening threw, so its destructor has nothing to
// withdraw twice.
void withdraw_registrations(Document& doc) {
  // Zero means not registered, so a throw between the two registrations withdraws just the first
  // one.
  if (doc.pagePictureSourceId != 0) pdfp::release_page_picture_source(doc.pagePictureSourceId);
  if (doc.pageRendererId != 0) pdfp::release_page_renderer(doc.pageRendererId);
  doc.pagePictureSourceId = 0;
  doc.pageRendererId = 0;
}

}  // namespace

// Gives the first page's picture and size before the whole document is read, or null. The quick
// read must hold exactly one page, and a picture must exist at exactly this scale: one found at
// another scale is refused.
std::shared_ptr<const Document::OpeningPage> Document::openingPage(const ReadModel& first, double scale) {
  if (!first.doc || !first.pageImages || first.doc->model.pages.size() != 1) return nullptr;
  bool exact = false;
  gfx::ImagePtr image = first.pageImages->try_find(0, scale, &exact);
  if (!image || !exact) return nullptr;
  auto page = std::make_shared<OpeningPage>();
  std::tie(page->width, page->height) = pdfp::page_display_size(first.doc->model.pages.front());
  // The negated comparison also refuses a NaN size, which a test for `<= 0` would let through.
  if (!(page->width > 0) || !(page->height > 0)) return nullptr;
  // The count comes from the quick read's page tree, so a zero or negative value is raised to one
  // page.
  page->page_count = std::max<long long>(1, first.doc->first_page_tree_count);
  page->image = std::move(image);
  page->scale = scale;
  return page;
}

// The explicit copy makes a temporary, which selects the moving overload below; passing `data`
// itself would call this function again. Callers that can give up their string should move it and
// spare the copy.
std::unique_ptr<Document> Document::initWithData(const std::string& data, const std::string& password, Error* error) {
  return initWithData(std::string(data), password, error);
}

std::unique_ptr<Document> Document::initWithData(std::string&& data, const std::string& password, Error* error) {
  return initWithData(velo::FileBytes(std::move(data)), password, error);
}

// Any status but ok becomes false, so the caller learns that the read failed but not why.
bool Document::readDocumentFile(const std::string& path, velo::FileBytes* out, struct stat* info) {
  velo::FileBytesLimits limits;
  limits.max_bytes = std::size_t(velo::kFileBytesMapBudget);
  return velo::open_file_bytes(path, limits, out, nullptr, info) == velo::ReadStatus::ok;
}

// Reads the whole document and lays out its pages. Exceptions from parsing or layout do not leave
// the try block: they set `threw`. The message therefore holds either the engine's reason or the
// exception's text, and `threw` must be tested first to know which.
Document::ReadModel Document::readModel(velo::FileBytes&& data, const std::string& password) {
  // Fonts without widths are measured with the typeface the renderer would draw them in, so
  // text models and drawing agree. Once per process, before any font is parsed.
  pdfi::install_width_provider();
  ReadModel model;
  // Empty input has its own flag so that it is reported as code 1 and not as unreadable data.
  if (data.empty()) {
    model.no_data = true;
    return model;
  }
  try {
    model.doc = std::make_unique<pdfm::Doc>();
    model.doc->unpack_stream_objects = pdfm::kUnpackStreamObjects;
    pdfm::OpenResult opened;
    model.doc->open(&opened, std::move(data), password);
    // The message outlives the dropped document: initWithModel compares it with
    // "encrypted-needs-password" to tell a password problem from damage.
    if (!opened.ok) model.doc.reset();
    model.message = std::move(opened.message);
    if (model.doc) {
      PerfScope timing("open: lay out the pages");
      // The mode and columns travel with the placements, so initWithModel can check that they
      // match the document's own layout before adopting them.
      model.placementsMode = pdfp::kLayoutColumn;
      model.placementsColumns = pdfp::kLayoutDefaultParam;
      model.placements = pdfp::layout_pages(*model.doc, model.placementsMode, model.placementsColumns);
      std::snprintf(timing.text, sizeof timing.text, "%zu pages", model.placements.size());
    }
  } catch (const std::exception& e) {
    model.threw = true;
    model.message = e.what();
  } catch (...) {
    model.threw = true;
    model.message.clear();
  }
  // Layout can throw after a successful open, so the document is dropped here as well; a model
  // that threw never carries one.
  if (model.threw) model.doc.reset();
  return model;
}

// Unlike readModel, this takes no password, keeps no message and lays nothing out. A refusal and
// an exception both leave `doc` null, and just the exception sets `threw`.
Document::ReadModel Document::readFirstPage(velo::FileBytes&& data, long long min_pages) {
  pdfi::install_width_provider();
  ReadModel model;
  if (data.empty()) {
    model.no_data = true;
    return model;
  }
  try {
    model.doc = std::make_unique<pdfm::Doc>();
    if (!model.doc->open_first_page(std::move(data), min_pages)) model.doc.reset();
  } catch (...) {
    model.threw = true;
    model.doc.reset();
  }
  return model;
}

// Moves the quick read's picture cache into the full model if both readings agree on the first
// page. On false neither model has been changed, and a cache the full model already has is not
// replaced.
bool Document::takeOpeningPage(ReadModel& model, ReadModel& first) {
  if (!model.doc || !first.doc || !first.pageImages || model.pageImages) return false;
  const pdfm::DocModel& whole = model.doc->model;
  const pdfm::DocModel& quick = first.doc->model;
  // If the full reading had to repair, recover, decrypt or note anything, the quick read may have
  // seen a different page, so its picture is not used.
  if (whole.damaged || whole.repaired() || whole.tree_recovered || whole.source_encrypted || !whole.notes.empty())
    return false;
  // The picture is filed under index 0, where openingPage looks it up, so the first page shown
  // must be record 0.
  if (whole.page_order.empty() || whole.page_order.front() != 0 || whole.pages.empty() || quick.pages.size() != 1)
    return false;
  const pdfm::PageRec& a = whole.pages.front();
  const pdfm::PageRec& b = quick.pages.front();
  // The comparison is exact on purpose: any difference in box, size or rotation could mean that
  // the picture has another shape than the page now has.
  if (a.object != b.object || a.width != b.width || a.height != b.height || a.rotation != b.rotation ||
      a.declared_rotation != b.declared_rotation || a.media_box != b.media_box || a.crop_box != b.crop_box ||
      a.has_crop_box != b.has_crop_box || a.media_box_replaced != b.media_box_replaced ||
      a.crop_box_replaced != b.crop_box_replaced)
    return false;
  model.pageImages = std::move(first.pageImages);
  return true;
}

// Reads and builds in one go on the calling thread. Callers that read elsewhere use readModel and
// then initWithModel.
std::unique_ptr<Document> Document::initWithData(velo::FileBytes&& data, const std::string& password, Error* error) {
  return initWithModel(readModel(std::move(data), password), password, error);
}

// Consumes the model and returns either a document or null with `error` filled; `error` may itself
// be null. The order of the tests matters, since a model that threw also has no document and would
// otherwise be reported as an ordinary refusal.
std::unique_ptr<Document> Document::initWithModel(ReadModel&& model, const std::string& password, Error* error) {
  if (model.threw) {
    fill(error, 3, kUnreadable, kUnreadableDetail,
         model.message.empty() ? std::string("pdfm open threw a non-standard exception")
                               : string_printf("pdfm open threw: %s", model.message.c_str()));
    return nullptr;
  }
  if (!model.ok()) {
    if (model.no_data) {
      fill(error, 1, "The document carries no PDF data.", "The file is empty \xE2\x80\x94 it carries no PDF data.", "");
    } else if (model.message == "encrypted-needs-password") {
      // An empty password asks for one; a given password that still leads here is called
      // incorrect.
      fill(error, 2, "This document is password protected.",
           password.empty() ? "Enter the password to open it." : "Incorrect password. Try again.", "");
    } else {
      fill(error, 3, kUnreadable, kUnreadableDetail, string_printf("pdfm open: %s", model.message.c_str()));
    }
    return nullptr;
  }
  auto doc = std::unique_ptr<Document>(new Document());
  try {
    doc->pdfDoc = std::move(model.doc);
    doc->signaturesRead = std::move(model.signatures);
    doc->documentMutex = std::make_shared<DocumentMutex>();
    doc->thumbnailBusy.store(false);
    doc->link = std::make_shared<DocumentLink>();
    // A plain pointer: the link does not keep the engine document alive.
    doc->link->doc = doc->pdfDoc.get();
    // Pictures handed over by takeOpeningPage are kept, so a first page already drawn stays
    // available; otherwise the cache starts empty.
    doc->pageImages = model.pageImages ? std::move(model.pageImages) : std::make_shared<PageImageCache>();
    doc->objectImages = std::make_shared<LUMOPdfObjCache>();
    // The registries now hold callbacks made by this document, so a throw from here on must pass
    // through withdraw_registrations before the document is destroyed.
    doc->pagePictureSourceId = pdfp::register_page_picture_source(doc->pagePictureCallback());
    doc->pageRendererId = pdfp::register_page_renderer(doc->pageRenderCallback(), doc->pageRecordingCallback());
    // Both steps below place every page: the pages laid out by the reading, on its thread, are
    // taken as they are, and only a document shown otherwise is laid out here, on the thread
    // that opens (the window's, for a window). Timed apart, since they grow with the page count.
    // The proxy's text waits for the scene, which projects the first page into it and writes it
    // then, after the first frame.
    if (model.placementsMode == doc->layoutMode() && model.placementsColumns == doc->layoutColumns() &&
        model.placements.size() == doc->pdfDoc->model.page_order.size()) {
      doc->adoptPlacements(std::move(model.placements));
    } else {
      PerfScope timing("open: lay out the pages");
      doc->layOutPages();
      std::snprintf(timing.text, sizeof timing.text, "%zu pages", doc->pagePlacements.size());
    }
    {
      // The proxy holds the document's placements: one array of them, not two.
      PerfScope timing("open: proxy of every page");
      // Needs the renderer id and the finished placements, so it comes after both the registration
      // and the layout.
      doc->proxy = pdfp::make_proxy(*doc->pdfDoc, doc->pageRendererId, std::size_t(doc->residentPageBudget()),
                                    doc->layoutMode(), doc->layoutColumns(), false, &doc->pagePlacements);
      doc->proxy->text_budget = doc->residentTextBudget();
      std::snprintf(timing.text, sizeof timing.text, "%zu pages", doc->proxy->placements.size());
    }
    // A preference that was never set counts as on.
    pdfp::set_live_text_enabled(read_bool_preference("LUMOPdfLiveText").value_or(true));
    // Lets the first ensureScene call build the scene; without it that call would return false at
    // once.
    doc->sceneDeferred = true;
    doc->publishJournalStateLocking();
    return doc;
  } catch (const std::exception& e) {
    withdraw_registrations(*doc);
    fill(error, 3, kUnreadable, kUnreadableDetail, string_printf("pdfm open threw: %s", e.what()));
  } catch (...) {
    withdraw_registrations(*doc);
    fill(error, 3, kUnreadable, kUnreadableDetail, "pdfm open threw a non-standard exception");
  }
  return nullptr;
}

// Returns whether a scene exists, building it on first use. `projected`, when given, tells whether
// the pages in `alsoProjected` were projected along the way.
bool Document::ensureScene(const std::vector<int>& alsoProjected, bool* projected) {
  if (projected) *projected = false;
  if (scene || !sceneDeferred) return scene != nullptr;
  // Made ahead: taken when still current; else the pages it projected already are kept.
  bool adopted = false;
  // Even when this returns false it may have set `adopted`, which then counts towards `projected`
  // below.
  if (sceneAhead && takeSceneAhead(alsoProjected, &adopted)) {
    if (projected) *projected = adopted;
    return true;
  }
  // Cleared before the work starts, so a failed attempt is not repeated: later calls return false
  // straight away.
  sceneDeferred = false;
  if (!pdfDoc || !proxy || !documentMutex) return false;
  std::string svg;
  try {
    // Held for font registration, projection and taking the text, and released before the slower
    // parsing of that text into a scene.
    std::lock_guard lock(*documentMutex);
    if (pdfDoc->live_page_count() > 0 && !proxy->placements.empty()) {
      {
        // The scene's live text draws with them.
        PerfScope timing("open: register the pages' fonts");
        std::vector<int> pages = alsoProjected;
        pages.push_back(proxy->placements.front().page);
        registerPageFonts(pages);
      }
      PerfScope timing("open: project first page");
      proxy->materialize(proxy->placements.front().page);
      const bool fresh = pdfp::reproject_pages(*proxy, alsoProjected);  // the text made once for all
      if (projected) *projected = fresh || adopted;
      if (!alsoProjected.empty()) trimParsedPages();
    }
    // Opening left the text unwritten; a document with no page to project writes it here.
    if (proxy->dirty) proxy->rebuild_svg();
    svg = pdfp::take_proxy_svg(*proxy);
  } catch (const std::exception& e) {
    log_line(string_printf("pdf: the first page could not be projected: %s", e.what()));
    return false;
  }
  std::unique_ptr<svgscene::Scene> fresh = parseScene(svg, "open: parse proxy svg");
  std::string().swap(svg);  // read: not held beside the scene while the write-back attaches
  if (!fresh) return false;
  installScene(std::move(fresh), false, "open: attach write-back");
  return true;
}

// Registers the whole document's fonts on the first call and returns the remembered count
// afterwards. While there is no renderer id nothing is marked as done, so a later call can still
// register.
int Document::registeredFamilies() {
  if (!fonts_registered_ && pdfDoc && pageRendererId != 0) {
    fonts_registered_ = true;
    // Every page's, the pages registered one by one included (their families are made again).
    registered_families_ = pdfm::register_document_fonts(*pdfDoc, pageRendererId);
    page_fonts_.reset();
  }
  return registered_families_;
}

// Adds fonts page by page, with one record passed to each call so that it knows the earlier pages.
// It does nothing once registeredFamilies has covered the whole document.
void Document::registerPageFonts(const std::vector<int>& pageRecords) {
  if (fonts_registered_ || !pdfDoc || pageRendererId == 0 || pageRecords.empty()) return;
  if (!page_fonts_) page_fonts_ = std::make_unique<pdfm::FontRegistration>();
  pdfm::register_page_fonts(*pdfDoc, pageRendererId, pageRecords, *page_fonts_);
}

// Null when the scene could not be made, so callers must check.
svgscene::Scene* Document::currentScene() {
  ensureScene();
  // Handed out whole: its reader may read any page's group.
  if (scene) scene->settle_page_groups();
  return scene.get();
}

// Opens with an empty password, so a document that needs one fails with code 2.
std::unique_ptr<Document> Document::initWithBytes(const std::string& data, Error* error) {
  return initWithData(data, "", error);
}

std::optional<std::string> make_blank_pdf(double width, double height, std::int64_t pageCount, Error* error) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) {
    fill(error, 6, "pdf: a blank document needs a positive, finite page size.", "", "");
    return std::nullopt;
  }
  // The count is clamped, not refused: 0 or -5 gives one page and 20000 gives 9999.
  const std::int64_t count = std::clamp<std::int64_t>(pageCount, 1, 9999);
  try {
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFPageDocumentHelper pages(qpdf);
    const std::string box = "[ 0 0 " + pdfc::format_number(width) + " " + pdfc::format_number(height) + " ]";
    const std::string dict = "<< /Type /Page /MediaBox " + box + " /Resources << >> >>";
    for (std::int64_t i = 0; i < count; ++i) {
      // Parsed anew in each round because QPDF handles share their object: with one handle for all
      // pages, replaceKey would change the same dictionary again and again.
      QPDFObjectHandle page = QPDFObjectHandle::parse(dict, "velo::make_blank_pdf");
      page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, ""));
      // False appends the page at the end.
      pages.addPage(QPDFPageObjectHelper(qpdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // The file ID is derived from the content and not from the time, so equal sizes and counts
    // give equal bytes. It must be set before write().
    writer.setDeterministicID(true);
    writer.write();
    // getBuffer passes ownership to the caller, hence the unique_ptr; the bytes are copied into
    // the string before it is freed.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    if (!buffer || buffer->getSize() == 0) {
      fill(error, 6, "pdf: the blank document produced no bytes.", "", "");
      return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    fill(error, 6, string_printf("pdf: could not build the blank document (%s).", e.what()), "", "");
  } catch (...) {
    fill(error, 6, "pdf: could not build the blank document.", "", "");
  }
  return std::nullopt;
}

}  // namespace velo
