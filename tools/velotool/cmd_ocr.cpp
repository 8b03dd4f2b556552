// velotool ocr: recognise the text of scanned pages into an invisible text layer.
//
//   velotool ocr FILE [-o OUT.pdf] [--pages 1,3-5] [--lang TAG[,TAG...]] [--dpi D]
//                [--min-confidence C] [--password P] [--save MODE] [save options]
//
// Every listed live page (default: all) that already has text is skipped ("has-text"); the
// others are planned, recognised and given their layer ("written", "no-lines" when nothing was
// found or could be written, "failed" with a message). The steps the run committed merge into
// one "Recognize Text". Prints {"language","notes","label","pages":[{"page","status","words",
// "lines":[{"text","box"}],"lines_written","lines_skipped","first_skip_reason","font","new_font",
// "fallback_glyphs","message"}],"save"}. Exit 0 when no page failed; 1 when a page failed (the
// rest is kept and saved) or no recognition engine could be made (nothing saved, the message on
// standard error); 2 on bad arguments.
//
// The edit step {"op":"recognize-text","pages":[..],"lang":"de-DE,en"|[..],"dpi":D,
// "min_confidence":C} does the same in one journal step; its entry adds "language", "notes" and
// "pages". A step in which a page failed is refused and leaves the document as it was.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/redact-ocr/ocr_layer.h"
#include "edit/redact-ocr/ocr_recognize.h"
#include "pdf/model/doc.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_save.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// "1,3-5": page numbers from 1, each once, in the order given; false for anything else.
bool parse_ocr_pages(const std::string& text, std::vector<int64_t>* out) {
  // For "1,3-5" the first item is "1" and the second "3-5", giving 1, 3, 4, 5. An empty item fails
  // the number check, so "", "1,,2" and "1," are all refused.
  out->clear();
  size_t i = 0;
  while (i <= text.size()) {
    // With no comma left, npos is capped to the text length, so the last item runs to the end.
    const size_t comma = std::min(text.find(',', i), text.size());
    const std::string_view item(text.data() + i, comma - i);
    const size_t dash = item.find('-');
    int64_t first = 0, last = 0;
    // Accepts an item only if all of it is digits forming a value from 1 to INT32_MAX; from_chars
    // takes no leading space or plus sign, and a negative value fails the lower bound.
    auto number = [](std::string_view s, int64_t* v) {
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
      return !s.empty() && ec == std::errc() && end == s.data() + s.size() && *v >= 1 && *v <= INT32_MAX;
    };
    if (dash == std::string_view::npos) {
      if (!number(item, &first)) return false;
      last = first;
    } else if (!number(item.substr(0, dash), &first) || !number(item.substr(dash + 1), &last) || last < first) {
      return false;
    }
    // Bounds the expansion of a single range before the loop, whose duplicate scan grows with the
    // list: "1-200000" is refused.
    if (last - first > 100000) return false;
    for (int64_t p = first; p <= last; ++p) {
      bool seen = false;
      for (const int64_t q : *out) seen = seen || q == p;
      if (!seen) out->push_back(p);
    }
    // After the last item this is the length plus one, which ends the loop.
    i = comma + 1;
  }
  return !out->empty();
}

// "de-DE,en" into tags (empty items dropped).
std::vector<std::string> split_tags(const std::string& text) {
  std::vector<std::string> tags;
  size_t i = 0;
  while (i <= text.size()) {
    const size_t comma = std::min(text.find(',', i), text.size());
    // An empty item has comma equal to i and is passed over, so "de-DE,,en" gives two tags and an
    // empty text gives none.
    if (comma > i) tags.push_back(text.substr(i, comma - i));
    i = comma + 1;
  }
  return tags;
}

// What one recognition run hands back to both the command and the edit step. The label stays empty
// when no page received a layer, and a non-empty first_failure is how callers learn that a page
// failed, since the run itself still returns true.
struct OcrRun {
  pdfm::OcrLanguage language;
  std::string label;
  JsonValue pages = JsonValue::array();
  // Pages whose layer was written; it must match the journal entries added, because the merge at
  // the end of the run takes that many.
  int committed = 0;
  std::string first_failure;  // message of the first failed page
};

// Recognises the pages (numbers from 1; empty: every live page). False, with the reason, when no
// engine can be made: nothing is changed then.
bool run_ocr(pdfm::Doc& doc, const std::vector<int64_t>& numbers, const pdfm::OcrOptions& options, OcrRun* run,
             std::string* error) {
  // Language and engine are settled before the first page is touched, so a false return leaves the
  // document unchanged. One engine then serves all pages.
  if (!pdfm::choose_ocr_language(options, &run->language, error)) return false;
  std::unique_ptr<ocr::Engine> engine = ocr::Engine::create(run->language.code, error);
  if (!engine) return false;
  std::vector<int64_t> shown = numbers;
  if (shown.empty())
    for (size_t p = 1; p <= doc.live_page_count(); ++p) shown.push_back(static_cast<int64_t>(p));
  for (const int64_t number : shown) {
    // Callers give numbers from 1; the model calls below take the record this maps to, not the
    // number.
    const int page = record_of_page(doc, number);
    JsonValue entry = JsonValue::object();
    velowin::json_set_member(entry, "page", number);
    // Closes the entry of the current page. It moves the entry into the result, so members must be
    // set before the call and each path calls it once, then leaves the iteration. The first
    // failure is kept as "page 3: message"; later ones appear only in their own entries.
    auto finish = [&](const char* status, const std::string& message) {
      velowin::json_set_member(entry, "status", status);
      velowin::json_set_member(entry, "message", message);
      if (std::string(status) == "failed" && run->first_failure.empty())
        run->first_failure = "page " + std::to_string(number) + ": " + message;
      run->pages.items.push_back(std::move(entry));
    };
    int words = 0;
    if (pdfm::page_has_text(doc, page, &words)) {
      velowin::json_set_member(entry, "words", words);
      finish("has-text", "");
      continue;
    }
    pdfm::PagePlan plan;
    std::string message;
    if (!pdfm::plan_page_raster(doc, page, options, &plan, &message)) {
      finish("failed", message);
      continue;
    }
    std::vector<pdfm::OcrLine> lines;
    if (!pdfm::recognize_page(plan, options, &lines, &message, engine.get())) {
      finish("failed", message);
      continue;
    }
    JsonValue line_list = JsonValue::array();
    // Restarted because the text check above was given the same variable; from here it counts
    // recognised words.
    words = 0;
    for (const pdfm::OcrLine& l : lines) {
      JsonValue item = JsonValue::object();
      velowin::json_set_member(item, "text", l.text);
      JsonValue box = JsonValue::array();
      for (const double v : {l.x0, l.y0, l.x1, l.y1}) box.items.emplace_back(v);
      velowin::json_set_member(item, "box", std::move(box));
      line_list.items.push_back(std::move(item));
      words += pdfm::text_word_count(l.text);
    }
    // Set before the layer is attempted, so a page whose layer fails still reports what was
    // recognised.
    velowin::json_set_member(entry, "words", words);
    velowin::json_set_member(entry, "lines", std::move(line_list));
    if (lines.empty()) {
      finish("no-lines", "");
      continue;
    }
    const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(doc, page, lines);
    velowin::json_set_member(entry, "lines_written", r.lines_written);
    velowin::json_set_member(entry, "lines_skipped", r.lines_skipped);
    velowin::json_set_member(entry, "first_skip_reason", r.first_skip_reason);
    velowin::json_set_member(entry, "font", r.font_name);
    velowin::json_set_member(entry, "new_font", r.new_font);
    velowin::json_set_member(entry, "fallback_glyphs", r.fallback_glyphs);
    if (!r.ok) {
      finish("failed", r.error);
      continue;
    }
    // A successful result with an empty label is reported as "no-lines" and not counted as
    // committed. The counters and skip reason set above stay in the entry and show why.
    if (r.label.empty()) {
      finish("no-lines", "");
      continue;
    }
    ++run->committed;
    finish("written", "");
  }
  // With three written pages the last three journal entries become one, so a single undo takes the
  // whole run back. One entry needs no merge, and zero must leave earlier entries alone.
  if (run->committed > 1) doc.journal().merge_last(static_cast<size_t>(run->committed), pdfm::kRecognizeTextLabel);
  if (run->committed > 0) run->label = pdfm::kRecognizeTextLabel;
  return true;
}

JsonValue notes_json(const std::vector<std::string>& notes) {
  JsonValue out = JsonValue::array();
  for (const std::string& n : notes) out.items.emplace_back(n);
  return out;
}

int run_ocr_verb(const std::vector<std::string>& args) {
  std::vector<std::string> value_options = edit_value_options();
  // The options of this command join the shared ones, so their values are not mistaken for the
  // file name.
  for (const char* o : {"--lang", "--dpi", "--min-confidence"}) value_options.push_back(o);
  const std::vector<std::string> pos = positionals(args, value_options);
  auto usage = [] {
    std::fprintf(stderr,
                 "usage: velotool ocr FILE [-o OUT.pdf] [--pages 1,3-5] [--lang TAG[,TAG...]] [--dpi D] "
                 "[--min-confidence C] [--password P] [--save MODE]\n");
    return 2;
  };
  if (pos.size() != 1) return usage();
  pdfm::OcrOptions options;
  std::string text;
  std::vector<int64_t> numbers;
  if (take_option(args, "--pages", &text) && !parse_ocr_pages(text, &numbers)) {
    std::fprintf(stderr, "velotool ocr: --pages takes page numbers and ranges such as 1,3-5\n");
    return 2;
  }
  if (take_option(args, "--lang", &text)) options.language_tags = split_tags(text);
  if (take_option(args, "--dpi", &text)) {
    double dpi = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
    // The parse must use up the whole text. The finiteness test is needed because from_chars also
    // reads "inf" and "nan".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(dpi) || !(dpi > 0)) {
      std::fprintf(stderr, "velotool ocr: --dpi takes a resolution above 0\n");
      return 2;
    }
    options.resolution = dpi;
  }
  if (take_option(args, "--min-confidence", &text)) {
    double c = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), c);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(c)) {
      std::fprintf(stderr, "velotool ocr: --min-confidence takes a number\n");
      return 2;
    }
    options.min_confidence = c;
  }
  std::string out_path, password;
  const bool save = take_option(args, "-o", &out_path);
  take_option(args, "--password", &password);

  EditSession session;
  if (!open_session(session, pos[0], password)) return 1;
  // All listed pages are checked before recognition starts, so one wrong number ends the command
  // with 2 before any page is changed. A negative record means there is no such page.
  for (const int64_t n : numbers) {
    if (record_of_page(session.doc(), n) < 0) {
      std::fprintf(stderr, "velotool ocr: the document has no page %lld\n", static_cast<long long>(n));
      return 2;
    }
  }
  OcrRun run;
  std::string error;
  if (!run_ocr(session.doc(), numbers, options, &run, &error)) {
    std::fprintf(stderr, "velotool ocr: %s\n", error.c_str());
    return 1;
  }
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "language", run.language.code);
  velowin::json_set_member(out, "notes", notes_json(run.language.notes));
  velowin::json_set_member(out, "label", run.label);
  velowin::json_set_member(out, "pages", std::move(run.pages));
  int save_rc = 0;
  // Reached even when some pages failed, so the layers that were written are saved. Result 2 from
  // the save returns at once without printing the JSON; another non-zero result prints it without
  // "save" and ends in exit code 1.
  if (save) {
    JsonValue save_json = JsonValue::object();
    save_rc = save_session(session, args, out_path, &save_json);
    if (save_rc == 2) return 2;
    if (save_rc == 0) velowin::json_set_member(out, "save", std::move(save_json));
  }
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return !run.first_failure.empty() || save_rc != 0 ? 1 : 0;
}

// Checks every member of the step before running, then shares the recognition run with the
// command. Unlike the command, it keeps nothing when a page fails.
void recognize_text_step(EditSession& session, const JsonValue& step, StepResult& result) {
  pdfm::OcrOptions options;
  std::vector<int64_t> numbers;
  if (const JsonValue* pages = velowin::json_find_member(step, "pages")) {
    bool good = pages->is_array();
    // A value that isn't an array is replaced by an empty list, so the loop is skipped and the
    // refusal below follows. An empty array passes, and the run reads it as every live page.
    for (const JsonValue& p : good ? pages->items : std::vector<JsonValue>{}) {
      // Once good is false the chain stops, so later items are neither looked up nor added. The
      // whole-number test comes before the cast, so 2.5 is refused instead of becoming 2.
      good = good && p.is_number() && p.number == std::floor(p.number) && record_of_page(session.doc(), static_cast<int64_t>(p.number)) >= 0;
      if (good) numbers.push_back(static_cast<int64_t>(p.number));
    }
    if (!good) {
      result.refuse("bad-step", "\"pages\" must be a list of the document's page numbers");
      return;
    }
  }
  if (const JsonValue* lang = velowin::json_find_member(step, "lang")) {
    if (lang->is_string()) {
      options.language_tags = split_tags(lang->text);
    } else if (lang->is_array()) {
      for (const JsonValue& t : lang->items) {
        if (!t.is_string()) {
          result.refuse("bad-step", "\"lang\" must be a tag, tags separated by commas or a list of tags");
          return;
        }
        // Tags in a list are taken as they are; only the single-string form is split at commas.
        options.language_tags.push_back(t.text);
      }
    } else {
      result.refuse("bad-step", "\"lang\" must be a tag, tags separated by commas or a list of tags");
      return;
    }
  }
  // The options keep their default when the member is absent, so the range check applies only to a
  // given value.
  if (velowin::json_find_member(step, "dpi")) {
    if (!need_number(step, "dpi", &options.resolution, result)) return;
    if (!(options.resolution > 0)) {
      result.refuse("bad-step", "\"dpi\" must be above 0");
      return;
    }
  }
  if (velowin::json_find_member(step, "min_confidence") &&
      !need_number(step, "min_confidence", &options.min_confidence, result))
    return;

  pdfm::Doc& doc = session.doc();
  OcrRun run;
  std::string error;
  if (!run_ocr(doc, numbers, options, &run, &error)) {
    result.refuse("no-ocr-engine", error);
    return;
  }
  // Set before the failure check, so a refused step has also been given its language, notes and
  // page entries.
  result.set("language", run.language.code);
  result.set("notes", notes_json(run.language.notes));
  result.set("pages", std::move(run.pages));
  if (!run.first_failure.empty()) {
    // A refused step leaves the document as it was.
    if (run.committed > 0) {
      // One undo is enough because the run has merged its entries into one. Dropping the redo
      // afterwards keeps the refused change from being brought back.
      doc.journal().undo(doc, nullptr);
      doc.journal().drop_redo();
    }
    result.refuse("refused", run.first_failure);
    return;
  }
  // Empty when no page was written, for example when all of them already had text.
  result.label = run.label;
}

VELOTOOL_COMMAND("ocr",
                 "ocr FILE [-o OUT.pdf] [--pages 1,3-5] [--lang TAG[,TAG...]] [--dpi D] [--min-confidence C] "
                 "[--password P] [--save MODE]: recognise scanned pages into an invisible text layer",
                 run_ocr_verb);
VELOTOOL_STEP("recognize-text", recognize_text_step);

}  // namespace
}  // namespace velotool
