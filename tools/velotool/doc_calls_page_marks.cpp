// velotool doc calls of page marks and page exchange: Bates numbers, headers and footers,
// watermarks, extraction (bytes to the file `out`), inspection and insertion of another PDF
// (bytes from the file `bytesFile`). Page ranges and page lists count from 1; insertPages'
// position is the page the inserted pages go before (count + 1: the end).
#include <cstdint>

#include "tools/velotool/command.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

using velowin::json_set_member;

// The three stamping calls and removeWatermarks all report through here, so a script reads one
// shape whichever it ran. An outcome whose ok is false still becomes an ordinary result: the entry
// is not marked as failed, and the script has to look at ok and error itself.
JsonValue outcome_json(const velo::StampOutcome& o) {
  JsonValue v = JsonValue::object();
  json_set_member(v, "ok", o.ok);
  json_set_member(v, "pages", o.pages);
  json_set_member(v, "error", optional_json(o.error));
  json_set_member(v, "first", optional_json(o.first));
  json_set_member(v, "last", optional_json(o.last));
  JsonValue skipped = JsonValue::array();
  // Skipped pages go out with the numbers the outcome holds, with no shift. The cast to double is
  // exact for whole numbers up to 2^53.
  for (std::int64_t p : o.skipped) skipped.items.emplace_back(double(p));
  json_set_member(v, "skipped", std::move(skipped));
  json_set_member(v, "notice", optional_json(o.notice));
  return v;
}

// Narrows an argument to the int the document's methods take. The fallback is what a left-out
// argument sends: the callers give 1 for first and leave last and parity at 0, and what 0 means
// there is for the document to decide.
int range_int(const DocCall& c, const char* key, std::int64_t fallback = 0) { return int(c.integer(key, fallback)); }

void add_bates_numbers(DocCall& c) {
  // The arguments are matched by position alone, and ints and doubles convert to each other
  // silently, so two swapped ones would still compile. start does not go through range_int, so it
  // is not narrowed to int on the way like its neighbours.
  c.result(outcome_json(c.document().addBatesNumbers(
      range_int(c, "first", 1), range_int(c, "last"), range_int(c, "parity"), c.text("prefix"), c.text("suffix"),
      c.integer("start", 1), range_int(c, "digits", 6), range_int(c, "position", 5), c.number("hMargin", 36),
      c.number("vMargin", 24), range_int(c, "font"), c.number("size", 10), c.number("red"), c.number("green"),
      c.number("blue"))));
}

void add_header_footer(DocCall& c) {
  // boxes is the one required argument of this call. The number of strings is not checked here;
  // the list goes to the document as the script gave it.
  const std::vector<std::string> boxes = c.strings("boxes");
  c.result(outcome_json(c.document().addHeaderFooter(
      range_int(c, "first", 1), range_int(c, "last"), range_int(c, "parity"), boxes, c.text("date"),
      c.number("hMargin", 36), c.number("vMargin", 24), range_int(c, "font"), c.number("size", 10), c.number("red"),
      c.number("green"), c.number("blue"))));
}

void add_watermark(DocCall& c) {
  // The defaults live in these calls and not in the signature strings at the end of the file. They
  // differ between stamps: position falls to 6 here but to 5 for Bates numbers, while the margins
  // 36 and 24 and the size 10 are shared.
  c.result(outcome_json(c.document().addWatermark(
      range_int(c, "first", 1), range_int(c, "last"), range_int(c, "parity"), c.text("text"), range_int(c, "medium"),
      c.number("rotation", 45), c.number("opacity", 1), range_int(c, "position", 6), c.number("hMargin", 36),
      c.number("vMargin", 24), range_int(c, "font"), c.number("size", 10), c.number("red"), c.number("green"),
      c.number("blue"))));
}

void remove_watermarks(DocCall& c) {
  // Called without arguments this sends 1, 0, 0, the same range the stamping calls send by
  // default.
  c.result(outcome_json(
      c.document().removeWatermarks(range_int(c, "first", 1), range_int(c, "last"), range_int(c, "parity"))));
}

void watermark_count(DocCall& c) { c.result(c.document().watermarkCount()); }

// DocCall hands out pages as int and the document takes 64-bit numbers, so the iterator pair
// builds a new vector that widens each element. Order and duplicates are kept, and an empty list
// stays empty.
std::vector<std::int64_t> page_list(const DocCall& c, const char* key) {
  const std::vector<int> pages = c.pages(key);
  return {pages.begin(), pages.end()};
}

// Writes extracted bytes to `out` and reports their size; a failure fills the entry's error.
void pdf_result(DocCall& c, const std::optional<std::string>& bytes, const velo::Error& error) {
  // This test comes before `out` is looked at, so a failed extraction leaves a file already at
  // that path as it was. The result is set to null beside the error.
  if (!bytes) {
    c.fail(error);
    c.result(JsonValue());
    return;
  }
  const std::string file = c.path("out");
  // `out` is optional: without it nothing is written and only the size is reported. When the write
  // fails the entry gets the error and no size.
  if (!file.empty() && !write_file(file, *bytes)) {
    c.fail(velo::Error(4, "The pages could not be written.", file, "velotool doc: write failed"));
    return;
  }
  JsonValue o = JsonValue::object();
  json_set_member(o, "bytes", double(bytes->size()));
  c.result(std::move(o));
}

void extract_pages(DocCall& c) {
  velo::Error error;
  const auto bytes = c.document().extractPages(page_list(c, "pages"), &error);
  pdf_result(c, bytes, error);
}

void pages_as_pdf(DocCall& c) {
  velo::Error error;
  // keepAnnotations is a number and not a flag, and it is 1 when left out.
  const auto bytes =
      c.document().pagesAsPdf(page_list(c, "pages"), std::int32_t(c.integer("keepAnnotations", 1)), &error);
  pdf_result(c, bytes, error);
}

// The bytes of the file `bytesFile` names; false (the entry failed) when it cannot be read.
bool source_bytes(DocCall& c, std::string* bytes) {
  const std::string file = c.path("bytesFile");
  // An empty path counts as success and leaves the bytes empty, so the caller goes on and the PDF
  // code answers for the empty source. Only a named file that cannot be read fails here.
  if (file.empty() || read_file(file, bytes)) return true;
  c.fail(velo::Error(1, "The source file could not be read.", file, "velotool doc: read failed"));
  return false;
}

void inspect_source(DocCall& c) {
  std::string bytes;
  if (!source_bytes(c, &bytes)) return;
  velo::Error error;
  // Works on the source bytes alone; the open document is not consulted or changed.
  const auto info = velo::inspect_pages_source(bytes, c.text("password"), &error);
  if (!info) {
    c.fail(error);
    return;
  }
  JsonValue o = JsonValue::object();
  json_set_member(o, "pageCount", info->pageCount);
  json_set_member(o, "encrypted", info->encrypted);
  json_set_member(o, "repaired", info->repaired);
  c.result(std::move(o));
}

void insert_pages(DocCall& c) {
  std::string bytes;
  if (!source_bytes(c, &bytes)) return;
  // Unset and empty are different requests: without sourcePages the optional stays unset, while an
  // empty list arrives as a set but empty vector.
  std::optional<std::vector<std::int64_t>> source;
  if (c.has("sourcePages")) {
    // Numbers beyond 64 bits stay beyond 32 bits, so the facade still sees them as no page.
    source = c.integers("sourcePages");
  }
  velo::InsertSummary summary;
  velo::Error error;
  // The fallback for position is already counted from 0. In a document of 10 pages it is 10, the
  // same place a script names with 11, which is after the last page.
  const bool ok = c.document().insertPages(bytes, c.text("password"), source,
                                           std::int32_t(c.position("position", std::int64_t(c.document().pageCount()))),
                                           &summary, &error);
  // Set before the failure test so that the entry carries false as well as any error.
  c.result(ok);
  if (!ok) {
    // A refusal may come without an error record. Code 0 then leaves a plain false result and the
    // entry is not failed.
    if (error.code != 0) c.fail(error);
    return;
  }
  JsonValue s = JsonValue::object();
  json_set_member(s, "pagesInserted", summary.pagesInserted);
  json_set_member(s, "objectsMinted", summary.objectsMinted);
  json_set_member(s, "objectsShared", summary.objectsShared);
  json_set_member(s, "widgets", summary.widgets);
  JsonValue notes = JsonValue::array();
  for (const std::string& n : summary.notes) notes.items.emplace_back(n);
  json_set_member(s, "notes", std::move(notes));
  // The summary sits beside the true or false result and not inside it, and is present only after
  // a successful insertion.
  c.set("summary", std::move(s));
}

}  // namespace

// Adjacent string literals are joined into one signature, so RANGE ends in a space to keep its
// last field apart from what follows. STYLE has no such space and must come last.
#define RANGE "first:int? last:int? parity:int? "
#define STYLE "hMargin:number? vMargin:number? font:int? size:number? red:number? green:number? blue:number?"
// The name in quotes is what a script calls. The keys in the signature have to match the keys the
// function reads, since nothing but the spelling ties the two together.
VELOTOOL_DOC_CALL("addBatesNumbers",
                  RANGE "prefix:string? suffix:string? start:int? digits:int? position:int? " STYLE,
                  add_bates_numbers);
VELOTOOL_DOC_CALL("addHeaderFooter", RANGE "boxes:strings date:string? " STYLE, add_header_footer);
VELOTOOL_DOC_CALL("addWatermark",
                  RANGE "text:string medium:int? rotation:number? opacity:number? position:int? " STYLE,
                  add_watermark);
VELOTOOL_DOC_CALL("removeWatermarks", "first:int? last:int? parity:int?", remove_watermarks);
VELOTOOL_DOC_CALL("watermarkCount", "", watermark_count);
VELOTOOL_DOC_CALL("extractPages", "pages:pages out:path?", extract_pages);
VELOTOOL_DOC_CALL("pagesAsPdf", "pages:pages keepAnnotations:int? out:path?", pages_as_pdf);
VELOTOOL_DOC_CALL("inspect_pages_source", "bytesFile:path password:string?", inspect_source);
// sourcePages is declared as ints, not as pages like the list of extractPages: the numbers belong
// to the other PDF, and insert_pages reads them with integers to keep their full width.
VELOTOOL_DOC_CALL("insertPages", "bytesFile:path password:string? sourcePages:ints? position:position?", insert_pages);
#undef RANGE
#undef STYLE

}  // namespace velotool::doc
