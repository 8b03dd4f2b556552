/*
 * Probes a PDF held in memory for its page count and condition, and builds a new PDF from chosen
 * pages of an open document. Extraction does not copy from the model: the document is saved to
 * bytes, the bytes are reopened as one or more sources, and pages move from those into an empty
 * file. Positions index both the model's page order and the reopened page list, so the two must
 * have the same length. Refusals come back as a result with ok false and a message, and exceptions
 * raised while copying or writing are turned into the same form.
 */
#include "edit/structure/extract.h"

#include <exception>
#include <memory>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "edit/save/save_driver.h"
#include "edit/structure/source_file.h"

namespace pdfm {

SourceInfo inspect_source(const std::string& bytes, const std::string& password) {
  SourceInfo info;
  if (bytes.empty()) {
    info.message = "pdf: the file is empty";
    return info;
  }
  SourceFile src;
  const SourceOpen o = open_source(src, bytes, password, "pdfm::inspect_source");
  // Taken before the outcome is examined, so a file that does not open still reports what
  // open_source recorded about it.
  info.encrypted = src.encrypted;
  info.damaged = src.warnings > 0;
  switch (o) {
    case SourceOpen::ok:
      info.ok = true;
      info.page_count = static_cast<int32_t>(src.pages.size());
      break;
    case SourceOpen::needs_password:
      info.needs_password = true;
      info.message = "pdf: the file is encrypted and needs a password to open";
      break;
    case SourceOpen::failed: info.message = "pdf: the file does not open: " + src.error; break;
    case SourceOpen::bad_tree: info.message = "pdf: the page tree cannot be read: " + src.error; break;
    case SourceOpen::no_pages: info.message = "pdf: the file has no pages"; break;
  }
  return info;
}

namespace {

ExtractResult extract_refused(const std::string& text) {
  ExtractResult r;
  r.message = "pdf: " + text;
  return r;
}

// Whether the file's own permissions let this user take pages out for `use`.
bool permitted(Doc& doc, ExtractUse use) {
  QPDF* q = doc.qpdf.get();
  // Without encryption, or with the owner password matched, there is no restriction to apply.
  if (!q || !q->isEncrypted() || q->ownerPasswordMatched()) return true;
  if (use == ExtractUse::print) return q->allowPrintLowRes();
  // Both rights are needed: a file that allows assembly but not extraction gives false.
  return q->allowModifyAssembly() && q->allowExtractAll();
}

}  // namespace

ExtractResult extract_src(Doc& doc, const std::vector<int32_t>& positions, bool keep_annotations, ExtractUse use) {
  const int64_t n = static_cast<int64_t>(doc.model.page_order.size());
  if (n == 0) return extract_refused("extract pages: the document is not open");
  if (positions.empty()) return extract_refused("extract pages: no page named");
  for (int32_t p : positions) {
    if (p < 0 || p >= n) {
      // Widened to 64 bits before adding 1, so the largest int32_t position does not overflow in
      // the message.
      return extract_refused("extract pages: page " + std::to_string(int64_t{p} + 1) + " does not exist (the document has " +
                             std::to_string(n) + ")");
    }
  }
  if (!permitted(doc, use)) {
    return extract_refused(use == ExtractUse::print ? "extract pages: the document's permissions do not allow printing it"
                                                    : "extract pages: the document's permissions do not allow it");
  }

  const SaveResult saved = save(doc, SaveMode::extract_source);
  if (!saved.ok) return extract_refused("extract pages: the document could not be assembled — " + saved.message);
  const SecuritySettings& security = doc.model.security;
  // The bytes were written under the security settings now in force, so a pending change that
  // encrypts is opened with its new user password, not the one the document was opened with.
  const std::string password = security.changed && security.encrypt ? security.user_password : doc.password;

  try {
    // One reopened copy per occurrence of a page: QPDF copies a page of one source once, and a
    // page listed twice needs a page object (and annotations) of its own each time.
    std::vector<SourceFile> sources(1);
    if (open_source(sources[0], saved.bytes, password, "pdfm::extract_src") != SourceOpen::ok) {
      return extract_refused("extract pages: the assembled document does not reopen: " + sources[0].error);
    }
    // Positions were checked against n, so this equality is what keeps the page lookup in the loop
    // within range.
    if (static_cast<int64_t>(sources[0].pages.size()) != n) {
      return extract_refused("extract pages: the assembled document does not hold the pages the model does");
    }
    QPDF out;
    out.setSuppressWarnings(true);
    out.emptyPDF();
    QPDFPageDocumentHelper pages(out);
    std::vector<size_t> seen(static_cast<size_t>(n), 0);
    for (int32_t p : positions) {
      // For positions {2, 0, 2} the occurrences are 0, 0 and 1, so the second request for position
      // 2 opens a second source.
      const size_t occurrence = seen[static_cast<size_t>(p)]++;
      while (sources.size() <= occurrence) {
        sources.emplace_back();
        if (open_source(sources.back(), saved.bytes, password, "pdfm::extract_src") != SourceOpen::ok) {
          return extract_refused("extract pages: the assembled document does not reopen: " + sources.back().error);
        }
      }
      // The false argument appends, which makes the output follow the order of positions.
      pages.addPage(sources[occurrence].pages[static_cast<size_t>(p)], false);
    }
    if (!keep_annotations) {
      for (QPDFPageObjectHelper& page : pages.getAllPages()) page.getObjectHandle().removeKey("/Annots");
    }

    QPDF& assembled = *sources[0].qpdf;
    const bool encrypt = use == ExtractUse::file && assembled.isEncrypted();
    QPDFWriter w(out);
    w.setOutputMemory();
    w.setCompressStreams(false);
    // Together with compression off, this passes stream data through in its existing encoding.
    w.setDecodeLevel(qpdf_dl_none);
    w.setLinearization(false);
    w.setMinimumPDFVersion(assembled.getPDFVersion(), 0);
    // The saved document's encryption is the one a save writes: pending settings, else the file's.
    if (encrypt) {
      w.copyEncryptionParameters(assembled);
    } else {
      // Asked for only without encryption, because qpdf cannot compute a deterministic ID for an
      // encrypted file.
      w.setDeterministicID(true);
    }
    w.write();
    std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
    ExtractResult r;
    r.ok = true;
    r.bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    r.page_count = static_cast<int32_t>(positions.size());
    return r;
  } catch (const std::exception& e) {
    return extract_refused(std::string("extract pages: the pages could not be copied: ") + e.what());
  }
}

}  // namespace pdfm
