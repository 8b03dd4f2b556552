#include "pdf/model/walk_reader.h"

#include <exception>

#include "pdf/model/doc.h"
#include "pdf/model/page_boxes.h"

namespace pdfm {

namespace {

// The walk read in force on this thread, innermost; null for none.
thread_local const WalkRead* walking = nullptr;

// A document whose QPDF reads its bytes as a fresh QPDF would: nothing repaired, rebuilt or
// decrypted with a key worked out from damage.
bool readable_again(const Doc& doc) {
  const DocModel& m = doc.model;
  return doc.qpdf && !m.damaged && !m.repaired() && !m.tree_recovered && !m.encryption_damaged && !m.needs_password;
}

}  // namespace

WalkReader::WalkReader() : shared_(std::make_shared<Shared>()) {}

WalkReader::~WalkReader() { shared_->alive = false; }

QPDFObjectHandle WalkReader::page_dictionary(const Doc& doc, const PageRec& rec, const WalkRead& walk) {
  QPDFObjectHandle own = rec.handle;
  // A page in an object stream was resolved with the whole stream when the pages were listed:
  // its reading through the document's QPDF leaves nothing that is not there already.
  size_t offset = 0;
  if (!own.isInitialized() || !own.isIndirect() || own.getOwningQPDF() != doc.qpdf.get() ||
      !(own.getObjGen() == rec.object))
    return own;
  if (refused_ || !doc.plain_object_offset(rec.object, &offset)) {
    ++passed_on_;
    return own;
  }
  const auto refuse = [&] {
    refused_ = true;
    ++passed_on_;
    return own;
  };
  const WalkRead& outer = *walk.outer_;
  if (!outer.reader_ && !qpdf_) {
    if (!readable_again(doc)) return refuse();
    try {
      auto q = new_reader_qpdf();
      const std::string_view bytes = doc.read_bytes();
      q->processMemoryFile("pdfm::Doc/walk", bytes.data(), bytes.size(),
                           doc.password.empty() ? nullptr : doc.password.c_str());
      if (q->anyWarnings()) return refuse();
      qpdf_ = std::shared_ptr<QPDF>(q.release(), [alive = alive_](QPDF* gone) { delete gone; });
      ++made_;
    } catch (const std::exception&) {
      return refuse();
    }
  }
  // The walk read keeps what it took its first page from, however many readers came since.
  if (!outer.reader_) outer.reader_ = qpdf_;
  QPDF& reader = *outer.reader_;
  try {
    QPDFObjectHandle dict = reader.getObject(rec.object);
    // What the document's QPDF reads otherwise (it took the page's dictionary from elsewhere)
    // stays its own.
    if (!dict.isDictionary()) {
      ++passed_on_;
      return own;
    }
    // A page's readers ask for its dictionary a few times over: counted once, for the reader new
    // walk reads take.
    if (outer.reader_ == qpdf_ && !(rec.object == last_)) {
      last_ = rec.object;
      ++served_;
      ++total_served_;
    }
    return dict;
  } catch (const std::exception&) {
    ++passed_on_;
    return own;
  }
}

WalkRead::WalkRead(const Doc& doc)
    : doc_(&doc), shared_(doc.walk_reader.shared_), previous_(walking),
      outermost_(!previous_ || previous_->doc_ != doc_ || !previous_->shared_->alive),
      outer_(outermost_ ? this : previous_->outer_) {
  walking = this;
  if (!outermost_) return;
  WalkReader& reader = doc.walk_reader;
  // Walk reads in force keep the reader they read (one stepped aside on another thread too):
  // this one and those after it take a new one.
  if (reader.served_ >= reader.renew_after_) reader.drop();
}

WalkRead::~WalkRead() {
  walking = previous_;
}

QPDFObjectHandle walk_page_dictionary(const PageRec& rec) {
  if (!walking || !walking->shared_->alive) return rec.handle;
  const Doc& doc = *walking->doc_;
  if (!doc.qpdf || &rec < doc.model.pages.data() || &rec >= doc.model.pages.data() + doc.model.pages.size())
    return rec.handle;
  return doc.walk_reader.page_dictionary(doc, rec, *walking);
}

const QPDF* walk_qpdf(const Doc& doc) {
  if (!walking || walking->doc_ != &doc || !walking->shared_->alive) return nullptr;
  const WalkRead& outer = *walking->outer_;
  return outer.reader_ ? outer.reader_.get() : doc.walk_reader.qpdf();
}

namespace {

bool overridden(const Doc& doc, QPDFObjGen og) {
  return !doc.model.overrides.empty() && doc.model.overrides.count({og.getObj(), og.getGen()}) != 0;
}

}  // namespace

QPDFObjectHandle walk_page(const Doc& doc, const PageRec& rec) {
  // Edits never change the file's objects, so a page the edits left alone reads from the file
  // as from the document's QPDF, however much else was edited. One they reached is read through
  // its record: its maps, once built, are what it shows (an edit adds to them), a page added
  // since opening has no object of the file, and one whose dictionary or resources an override
  // replaced is the document's own.
  if (!walk_read_in_force(doc) || rec.resource_scope.read() || !rec.added_resources.empty() || rec.added_since_open ||
      !doc.qpdf || overridden(doc, rec.object))
    return QPDFObjectHandle();
  try {
    QPDFObjectHandle dict = walk_page_dictionary(rec);
    const QPDF* walking = walk_qpdf(doc);
    if (!walking || !dict.isDictionary() || dict.getOwningQPDF() != walking) return QPDFObjectHandle();
    if (const QPDFObjectHandle resources = dict.getKey("/Resources");
        resources.isIndirect() && overridden(doc, resources.getObjGen()))
      return QPDFObjectHandle();
    return dict;
  } catch (const std::exception&) {
    // Read as the record reads it, which says what is wrong with it.
  }
  return QPDFObjectHandle();
}

bool walk_resources(const Doc& doc, const PageRec& rec, pdfi::ResScope& scratch) {
  QPDFObjectHandle dict = walk_page(doc, rec);
  if (!dict.isInitialized()) return false;
  try {
    // The page's own maps from the walk reader, what it inherits as the record reads it.
    if (rec.resource_scope.peek_with_own(dict.getKey("/Resources"), scratch)) return true;
    scratch = pdfi::ResScope();
    collect_inherited_resources(dict, scratch);
  } catch (const std::exception&) {
    scratch = pdfi::ResScope();
    return false;
  }
  return true;
}

bool walk_read_in_force(const Doc& doc) { return walking && walking->doc_ == &doc && walking->shared_->alive; }

}  // namespace pdfm
