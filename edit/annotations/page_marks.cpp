// Bates numbering, header and footer, and watermark: stamps built for every selected page,
// placed where the page shows the anchor, and committed as one undo step.
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "edit/annotations/page_marks.h"
#include "edit/objects/placement.h"
#include "pdf/model/doc.h"

namespace pdfm {
namespace {

// A bound of 0 or less does not count as given, so 5 to 2 is reversed but 5 to 0 is not.
bool reversed(const PageSelection& s) { return s.first > 0 && s.last > 0 && s.last < s.first; }

// Infinity would pass the >= 0 test, so finiteness is tested separately.
bool margins_ok(double h, double v) { return std::isfinite(h) && std::isfinite(v) && h >= 0 && v >= 0; }

// Takes back `steps` just-committed steps and leaves no redo behind.
void withdraw(Doc& doc, size_t steps) {
  Journal& journal = doc.journal();
  for (size_t i = 0; i < steps; ++i) journal.undo(doc, nullptr);
  // Undoing makes the steps available for redo; dropping them keeps a failed run from being
  // brought back by a redo.
  journal.drop_redo();
}

// A stamp for page content: the page's own turn is left to the placement.
bool content_stamp(const std::string& text, const StampStyle& style, double rotation, const PageRec& rec,
                   Stamp* stamp, std::string* message) {
  // `rotation` is the stamp's own angle. The page's turn goes into `turn` separately, unlike an
  // annotation watermark, where both are added into one angle.
  if (!build_text_stamp(text, style, rotation, stamp, message)) return false;
  stamp->turn = rec.rotation;
  return true;
}

// Numbers of such size are written as integers, which readers hold in at most 32 bits (qpdf
// cannot read the object at all past 64); an annotation sized or placed beyond them would be
// saved unreadable.
bool within_file_coordinates(const Stamp& s) {
  constexpr double kLimit = 2147483647.0;
  // Both corners are tested, since an origin within the limit can still have its far edge beyond
  // it. The negated comparison also refuses NaN.
  for (const double v : {s.x, s.y, s.x + s.width, s.y + s.height})
    if (!(std::fabs(v) <= kLimit)) return false;
  return true;
}

// Pads with zeros but never cuts: 42 with 6 digits gives 000042, and 1234567 with 6 digits stays
// whole. The value must not be negative, or the zeros would go before the minus sign.
std::string padded(int64_t value, int32_t digits) {
  std::string s = std::to_string(value);
  if (s.size() < static_cast<size_t>(digits)) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

}  // namespace

// Works in the page as shown and then turns the result back into page coordinates. There a is the
// distance from the shown left edge to the stamp and b the distance from the shown top edge. The
// result is the lower left corner of the stamp's footprint in page coordinates.
void stamp_origin(const PageRec& page, int32_t anchor, double margin_h, double margin_v, Stamp& stamp) {
  // The crop box is what the reader sees, so it wins over the media box when present. Its corner
  // need not be 0 0, hence the llx and lly terms below.
  const Box& box = page.has_crop_box ? page.crop_box : page.media_box;
  const double llx = box[0], lly = box[1], urx = box[2], ury = box[3];
  double fw = 0, fh = 0;
  stamp_footprint(stamp, &fw, &fh);
  const int rotation = page.rotation;
  // On a quarter turn the shown width is the page's height, and the footprint's sides swap in the
  // same way.
  const bool across = rotation == 90 || rotation == 270;
  const double W = across ? ury - lly : urx - llx;
  const double H = across ? urx - llx : ury - lly;
  const double sw = across ? fh : fw;
  const double sh = across ? fw : fh;
  // Centred both ways unless the anchor says otherwise. The centre anchors of the top and bottom
  // rows keep this a, and an anchor outside both rows keeps b as well, ignoring the margins.
  double a = (W - sw) * 0.5, b = (H - sh) * 0.5;
  if (anchor == kTopLeft || anchor == kBottomLeft) a = margin_h;
  if (anchor == kTopRight || anchor == kBottomRight) a = W - margin_h - sw;
  // The range tests rely on the three anchors of a row having consecutive values.
  if (anchor >= kTopLeft && anchor <= kTopRight) b = margin_v;
  if (anchor >= kBottomLeft && anchor <= kBottomRight) b = H - margin_v - sh;
  switch (rotation) {
    // The shown top is the page's left edge and the shown left is its bottom edge. On a 612 by 792
    // page, a top left stamp with margins 36 and 18 lands at x 18, y 36.
    case 90:
      stamp.x = llx + b;
      stamp.y = lly + a;
      break;
    // Upside down: the shown left is the page's right edge and the shown top its bottom edge.
    case 180:
      stamp.x = urx - a - sw;
      stamp.y = lly + b;
      break;
    // The shown top is the page's right edge and the shown left its top edge, so both coordinates
    // are measured back from the upper right corner.
    case 270:
      stamp.x = urx - b - sh;
      stamp.y = ury - a - sw;
      break;
    // Page coordinates grow upwards while b is measured downwards. On the same page unturned, a
    // stamp 20 high with a top margin of 18 gets y 792 - 18 - 20 = 754.
    default:
      stamp.x = llx + a;
      stamp.y = ury - b - sh;
  }
}

// "Page {page} of {pages}" on page 3 of 12 gives "Page 3 of 12". Names are matched exactly, and
// unknown ones stay in the text with their braces.
std::string expand_stamp_template(const std::string& tmpl, int64_t page, int64_t pages, const std::string& date) {
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] == '{') {
      const size_t close = tmpl.find('}', i + 1);
      if (close != std::string::npos) {
        const std::string name = tmpl.substr(i + 1, close - i - 1);
        const bool known = name == "page" || name == "pages" || name == "date";
        if (known) {
          // The inserted text is not scanned again, so a date containing "{page}" is copied as it
          // is.
          out += name == "page" ? std::to_string(page) : name == "pages" ? std::to_string(pages) : date;
          i = close + 1;
          continue;
        }
      }
    }
    // After an unknown name just the brace is copied and the scan goes on behind it, so a field
    // inside is still found: "{a{page}" on page 3 gives "{a3".
    out += tmpl[i++];
  }
  return out;
}

// Each successful placement is a journal step of its own. They are counted, merged into one at the
// end, and withdrawn if any placement or the merge fails, so the run is applied whole or not at
// all.
StampResult stamp_pages(Doc& doc, const std::vector<int32_t>& positions, const std::string& label,
                        const std::string& prefix, const std::vector<std::vector<Stamp>>& stamps) {
  size_t placed = 0;
  for (size_t i = 0; i < positions.size() && i < stamps.size(); ++i) {
    const int page = mark_page_record(doc, positions[i]);
    for (const Stamp& stamp : stamps[i]) {
      std::string message;
      bool ok = false;
      try {
        // An exception is turned into an ordinary failure here, since letting it pass would leave
        // the stamps placed so far in the document.
        ok = place_stamp_on_page(doc, page, stamp, stamp.x, stamp.y, stamp.behind, &message);
      } catch (const std::exception& e) {
        message = e.what();
      }
      if (!ok) {
        // The stamp that failed is not in the count, so just the completed steps are undone.
        withdraw(doc, placed);
        return stamp_failure(prefix + ": page " + std::to_string(positions[i] + 1) + ": " + message);
      }
      ++placed;
    }
  }
  // Reached when all stamp lists are empty, for instance when the header and footer fields expand
  // to nothing.
  if (placed == 0) return stamp_failure(prefix + ": nothing to place");
  if (!doc.journal().merge_last(placed, label)) {
    withdraw(doc, placed);
    return stamp_failure(prefix + ": the steps could not be merged into one undo step");
  }
  StampResult r;
  r.ok = true;
  r.label = label;
  // Counts the selected pages, not the stamps: six boxes on one page count as 1.
  r.count = static_cast<int64_t>(positions.size());
  return r;
}

StampResult add_bates_numbers(Doc& doc, const PageSelection& selection, const BatesSpec& spec) {
  if (doc.model.page_order.empty()) return stamp_failure("bates: the document is not open");
  if (spec.start < 0) return stamp_failure("bates: the start number cannot be negative");
  if (spec.digits < 1 || spec.digits > 15) return stamp_failure("bates: the digit count must be between 1 and 15");
  if (reversed(selection)) return stamp_failure("bates: the page range starts after it ends");
  if (!margins_ok(spec.margin_h, spec.margin_v)) return stamp_failure("bates: the margins must be finite and >= 0");
  const std::vector<int32_t> positions = select_mark_pages(doc, selection);
  if (positions.empty()) return stamp_failure("bates: no page in range");
  const int64_t last_offset = static_cast<int64_t>(positions.size()) - 1;
  // The last number is start plus the page count minus 1. Subtracting from the maximum tests this
  // without the sum itself overflowing.
  if (spec.start > std::numeric_limits<int64_t>::max() - last_offset)
    return stamp_failure("bates: the start number is too large");

  StampResult done;
  // All stamps are built before the first is placed, so a page or text that is refused in this
  // loop leaves the document untouched.
  std::vector<std::vector<Stamp>> stamps(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const int page = mark_page_record(doc, positions[i]);
    std::string message;
    if (!check_stampable_page(doc, page, positions[i] + 1, &message)) return stamp_failure("bates: " + message);
    // Numbers follow the place in the selection, not the page number: pages 3 to 5 with start 100
    // and 6 digits get 000100, 000101 and 000102.
    const std::string label = spec.prefix + padded(spec.start + static_cast<int64_t>(i), spec.digits) + spec.suffix;
    if (i == 0) done.first_label = label;
    if (i + 1 == positions.size()) done.last_label = label;
    const PageRec& rec = doc.page(page);
    Stamp stamp;
    if (!content_stamp(label, spec.style, 0, rec, &stamp, &message)) return stamp_failure("bates: " + message);
    stamp_origin(rec, spec.anchor, spec.margin_h, spec.margin_v, stamp);
    stamps[i].push_back(std::move(stamp));
  }
  StampResult r = stamp_pages(doc, positions, "Bates Numbering", "bates", stamps);
  if (r.ok) {
    // The first and last labels are reported on success only; a failure carries just its message.
    r.first_label = std::move(done.first_label);
    r.last_label = std::move(done.last_label);
  }
  return r;
}

StampResult add_header_footer(Doc& doc, const PageSelection& selection, const HeaderFooterSpec& spec) {
  if (doc.model.page_order.empty()) return stamp_failure("header/footer: the document is not open");
  if (reversed(selection)) return stamp_failure("header/footer: the page range starts after it ends");
  if (!margins_ok(spec.margin_h, spec.margin_v))
    return stamp_failure("header/footer: the margins must be finite and >= 0");
  const std::vector<int32_t> positions = select_mark_pages(doc, selection);
  if (positions.empty()) return stamp_failure("header/footer: no page in range");
  // The order matters: the index into this array is passed to stamp_origin as the anchor.
  const std::string* boxes[6] = {&spec.top_left,    &spec.top_center,    &spec.top_right,
                                 &spec.bottom_left, &spec.bottom_center, &spec.bottom_right};
  bool any = false;
  for (const std::string* b : boxes) any = any || !b->empty();
  if (!any) return stamp_failure("header/footer: every box is empty");

  // {pages} is the page count of the whole document and {page} the position in it, even when a few
  // pages are selected.
  const int64_t pages = static_cast<int64_t>(doc.model.page_order.size());
  std::vector<std::vector<Stamp>> stamps(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const int page = mark_page_record(doc, positions[i]);
    std::string message;
    if (!check_stampable_page(doc, page, positions[i] + 1, &message)) return stamp_failure("header/footer: " + message);
    const PageRec& rec = doc.page(page);
    for (int32_t anchor = 0; anchor < 6; ++anchor) {
      if (boxes[anchor]->empty()) continue;
      const std::string text = expand_stamp_template(*boxes[anchor], positions[i] + 1, pages, spec.date);
      // A box that is not empty can still expand to nothing, such as "{date}" with no date given.
      if (text.empty()) continue;
      Stamp stamp;
      if (!content_stamp(text, spec.style, 0, rec, &stamp, &message)) return stamp_failure("header/footer: " + message);
      stamp_origin(rec, anchor, spec.margin_h, spec.margin_v, stamp);
      stamps[i].push_back(std::move(stamp));
    }
  }
  return stamp_pages(doc, positions, "Header and Footer", "header/footer", stamps);
}

StampResult add_watermark(Doc& doc, const PageSelection& selection, const WatermarkSpec& spec) {
  if (doc.model.page_order.empty()) return stamp_failure("watermark: the document is not open");
  if (spec.text.empty()) return stamp_failure("watermark: there is no text to place");
  if (!std::isfinite(spec.scale) || spec.scale <= 0) return stamp_failure("watermark: the scale must be finite and > 0");
  if (reversed(selection)) return stamp_failure("watermark: the page range starts after it ends");
  const std::vector<int32_t> selected = select_mark_pages(doc, selection);
  if (selected.empty()) return stamp_failure("watermark: no page in range");

  // Unlike the other two marks, a watermark passes over pages that cannot be stamped and fails
  // only if none is left. `working` holds positions from 0, `skipped` page numbers from 1 for the
  // result.
  std::vector<int32_t> working, skipped;
  std::string first_refusal;
  for (const int32_t pos : selected) {
    std::string message;
    if (check_stampable_page(doc, mark_page_record(doc, pos), pos + 1, &message)) {
      working.push_back(pos);
    } else {
      skipped.push_back(pos + 1);
      // The first reason is kept, to be reported if no page is left.
      if (first_refusal.empty()) first_refusal = message;
    }
  }
  if (working.empty()) return stamp_failure("watermark: " + first_refusal);

  StampStyle style = spec.style;
  // The scale acts on the font size before the stamp is measured, so placement uses the scaled
  // footprint: size 48 at scale 1.5 is set as 72.
  style.size *= spec.scale;
  const bool annotation = spec.medium == kAnnotation;
  // Every stamp is built before anything is minted or placed.
  std::vector<std::vector<Stamp>> stamps(working.size());
  for (size_t i = 0; i < working.size(); ++i) {
    const PageRec& rec = doc.page(mark_page_record(doc, working[i]));
    Stamp stamp;
    std::string message;
    // An annotation's appearance is not turned with the page: it carries the page's turn itself.
    const bool built = annotation ? build_text_stamp(spec.text, style, rec.rotation + spec.rotation, &stamp, &message)
                                  : content_stamp(spec.text, style, spec.rotation, rec, &stamp, &message);
    if (!built) return stamp_failure("watermark: " + message);
    stamp_origin(rec, spec.anchor, spec.margin_h, spec.margin_v, stamp);
    // The margins are taken as given; a corner they make non-finite is refused as a placement
    // would refuse it, rather than written into an annotation's /Rect.
    pdfw::WbResult refusal;
    if (annotation && !pdfw::destination_ok(stamp.x, stamp.y, stamp.width, stamp.height, &refusal))
      return stamp_failure("watermark: page " + std::to_string(working[i] + 1) + ": " + refusal.message);
    // Being finite is not enough for an annotation, as its corners are written out as numbers in
    // the file.
    if (annotation && !within_file_coordinates(stamp))
      return stamp_failure("watermark: page " + std::to_string(working[i] + 1) +
                           ": the watermark reaches beyond the coordinates a PDF file can hold");
    // Set for the behind-content medium; stamp_pages hands the flag on to the placement.
    stamp.behind = spec.medium == kBehindContent;
    stamps[i].push_back(std::move(stamp));
  }

  StampResult r;
  // Annotations gather their entries and are committed once, while content stamps are committed
  // one by one and merged by stamp_pages. Either way the user gets a single undo step.
  if (annotation) {
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < working.size(); ++i) {
      const Stamp& s = stamps[i].front();
      write_watermark_annotation(doc, mark_page_record(doc, working[i]), s, s.x, s.y, spec, entries);
    }
    r = commit_mark_entries(doc, "Watermark", std::move(entries), static_cast<int64_t>(working.size()));
  } else {
    r = stamp_pages(doc, working, "Watermark", "watermark", stamps);
  }
  // Skipped pages are reported only when the watermark went onto the others.
  if (r.ok) r.skipped_pages = std::move(skipped);
  return r;
}

}  // namespace pdfm
