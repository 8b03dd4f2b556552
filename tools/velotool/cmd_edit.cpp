// velotool edit and the shared script runner (see edit_steps.h).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "edit/objects/font_embed.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/security_json.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// Runs scripts of registered edit steps against one open document, for the edit command and for
// others that share the runner. Handlers are entered by operation name through register_step;
// run_script checks the whole script, then calls them in order and appends each result to the
// session's entries, where step_reference lets later steps find it. The step_ readers fetch
// members quietly, and the need_ ones also record a refusal. run_edit wraps this in opening the
// file, reporting security settings and calling the registered saver.
std::map<std::string, StepFn>& steps() {
  static std::map<std::string, StepFn> table;
  return table;
}

// Null until register_saver is called, so it must be tested before use, as run_edit does.
SaveFn& saver() {
  static SaveFn fn = nullptr;
  return fn;
}

JsonValue entry_json(const StepResult& r) {
  JsonValue e = JsonValue::object();
  velowin::json_set_member(e, "ok", r.ok);
  velowin::json_set_member(e, "code", r.code);
  velowin::json_set_member(e, "message", r.message);
  velowin::json_set_member(e, "label", r.label);
  // The handler's own fields follow the four fixed ones. They are copied because the result is
  // const here.
  for (const auto& [key, value] : r.fields.members) {
    JsonValue copy = value;
    velowin::json_set_member(e, key, std::move(copy));
  }
  return e;
}

void run_undo(EditSession& session, const JsonValue&, StepResult& result) {
  std::string label;
  if (!session.doc().journal().undo(session.doc(), &label)) {
    result.refuse("nothing-to-undo", "there is nothing to undo");
    return;
  }
  result.label = label;
}

void run_redo(EditSession& session, const JsonValue&, StepResult& result) {
  std::string label;
  pdfm::Journal& journal = session.doc().journal();
  if (!journal.redo(session.doc(), &label)) {
    result.refuse("nothing-to-redo", "there is nothing to redo");
    return;
  }
  result.label = label;
  // Fonts the step mints are registered with the renderer again, as when it was first committed.
  if (journal.cursor > 0) {
    // The cursor counts the steps now applied, so the one just redone sits just before it: a
    // cursor of 1 means steps[0]. The guard above keeps a cursor of 0 from turning into a huge
    // index.
    const int announced =
        pdfw::announce_minted_fonts(session.doc(), journal.steps[static_cast<size_t>(journal.cursor) - 1]);
    if (announced > 0) result.set("fonts_announced", static_cast<double>(announced));
  }
}

VELOTOOL_STEP("undo", run_undo);
VELOTOOL_STEP("redo", run_redo);

// Gives "." for a bare file name and "/" for a file in the root, so the result is never empty and
// step_path can join names to it.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns 2 for bad usage or a script that cannot be run, in which case no report is printed, and
// 1 when opening, a step or the save fails.
int run_edit(const std::vector<std::string>& args) {
  const std::vector<std::string> pos = positionals(args, edit_value_options());
  if (pos.size() != 2) {
    std::fprintf(stderr,
                 "usage: velotool edit FILE SCRIPT.json [-o OUT.pdf] [--password P] [--save MODE] "
                 "[save options]\n");
    return 2;
  }
  std::string out_path;
  const bool save = take_option(args, "-o", &out_path);
  // Tested before the file is opened, so a script is not run only to find that its result cannot
  // be saved.
  if (save && !saver()) {
    std::fprintf(stderr, "save refused: saving is not available in this build\n");
    return 1;
  }
  std::string password;
  take_option(args, "--password", &password);

  EditSession session;
  if (!open_session(session, pos[0], password)) return 1;
  JsonValue entries = JsonValue::array();
  const int rc = run_script(session, pos[1], &entries);
  // Only 2 stops here. A 1 means some step was refused, and the report and any save still go
  // ahead.
  if (rc == 2) return 2;

  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "steps", std::move(entries));
  // What a save would write: the pending security settings, else the file's own.
  velowin::json_set_member(out, "security", security_json(pdfm::describe_security(session.doc())));
  int save_rc = 0;
  if (save) {
    JsonValue save_json = JsonValue::object();
    // The saver gets the full argument list so that it can read its own options. If it returns 2
    // the command ends without a report; any other failure leaves "save" out and makes the exit
    // code 1.
    save_rc = saver()(session, args, out_path, &save_json);
    if (save_rc == 2) return 2;
    if (save_rc == 0) velowin::json_set_member(out, "save", std::move(save_json));
  }
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return (rc != 0 || save_rc != 0) ? 1 : 0;
}

VELOTOOL_COMMAND("edit",
                 "edit FILE SCRIPT.json [-o OUT.pdf] [--password P] [--save MODE]: run edit steps, then save",
                 run_edit);

}  // namespace

// A later registration under the same name replaces the earlier one.
bool register_step(const char* op, StepFn fn) {
  steps()[op] = fn;
  return true;
}

// Uses count, since indexing the map would insert a null handler and make the name look known from
// then on.
bool step_known(const std::string& op) { return steps().count(op) != 0; }

bool register_saver(SaveFn fn) {
  saver() = fn;
  return true;
}

// Every option that takes a value belongs in this list. If "--save" were absent, the MODE after it
// would count as a third file and run_edit would print its usage.
const std::vector<std::string>& edit_value_options() {
  static const std::vector<std::string> options = {"-o",        "--password",       "--save",      "--streams",
                                                   "--object-streams", "--image-dpi", "--image-quality",
                                                   "--script",  "--page",           "--pages",     "--first",
                                                   "--last"};
  return options;
}

// Prints its own reason on failure, so callers only need to return. The file name and password may
// already be set in the session by then, but there is no document.
bool open_session(EditSession& session, const std::string& file, const std::string& password) {
  std::string bytes;
  if (!read_file(file, &bytes)) return false;
  session.file = file;
  session.password = password;
  velo::Error error;
  session.document = velo::Document::initWithData(bytes, password, &error);
  if (!session.document) {
    std::fprintf(stderr, "velotool: cannot open %s: %s\n", file.c_str(), open_error_text(error).c_str());
    return false;
  }
  register_minted_fonts_for(session);
  return true;
}

// Returns 0 with the session open and both outputs set, or the exit code the command should
// return, its message already printed.
int open_page_after_script(const std::vector<std::string>& args, const char* usage, EditSession& session,
                           int64_t* page, int* record) {
  const std::vector<std::string> files = positionals(args, {"--page", "--password", "--script"});
  std::string page_text, password, script;
  const bool has_page = take_option(args, "--page", &page_text);
  const char* end = page_text.data() + page_text.size();
  if (files.size() != 1 || !has_page || std::from_chars(page_text.data(), end, *page).ptr != end || *page < 1) {
    std::fprintf(stderr, "usage: velotool %s\n", usage);
    return 2;
  }
  take_option(args, "--password", &password);
  if (!open_session(session, files[0], password)) return 1;
  // The page is looked up after the script, so its number counts the pages as the steps left them.
  // Refused steps do not stop the command; only a script that could not be run does.
  if (take_option(args, "--script", &script) && run_script(session, script, nullptr) == 2) return 2;
  *record = record_of_page(session.doc(), *page);
  if (*record < 0) {
    std::fprintf(stderr, "velotool: the document has no page %lld\n", static_cast<long long>(*page));
    return 1;
  }
  return 0;
}

// Gives "message detail (hint)", leaving out the parts that are empty.
std::string open_error_text(const velo::Error& error) {
  std::string text = error.message;
  if (!error.detail.empty()) text += " " + error.detail;
  if (!error.hint.empty()) text += " (" + error.hint + ")";
  return text;
}

// Returns 2 if the script was rejected and nothing ran, 1 if at least one step was refused, and 0
// otherwise. A refused step does not stop those after it. entries_out may be null when the caller
// has no use for the report.
int run_script(EditSession& session, const std::string& script_path, JsonValue* entries_out) {
  std::string text;
  if (!read_file(script_path, &text)) return 2;
  JsonValue script;
  std::string error;
  if (!velowin::json_parse(text, &script, &error)) {
    std::fprintf(stderr, "velotool: %s is not JSON: %s\n", script_path.c_str(), error.c_str());
    return 2;
  }
  const JsonValue* list = &script;
  if (script.is_object()) list = velowin::json_find_member(script, "steps");
  if (!list || !list->is_array()) {
    std::fprintf(stderr, "velotool: %s holds no list of steps\n", script_path.c_str());
    return 2;
  }
  // All steps are checked before any runs, so an unknown operation at the end cannot leave the
  // document half edited.
  for (size_t i = 0; i < list->items.size(); ++i) {
    const JsonValue& step = list->items[i];
    std::string op;
    if (!step.is_object() || !step_string(step, "op", &op)) {
      std::fprintf(stderr, "velotool: step %zu has no \"op\"\n", i + 1);
      return 2;
    }
    if (!step_known(op)) {
      std::fprintf(stderr, "velotool: step %zu: unknown kind \"%s\"\n", i + 1, op.c_str());
      return 2;
    }
    // Every step and output spells it "color"; a script written with the other spelling would
    // otherwise run with the member silently ignored.
    if (velowin::json_find_member(step, "colour")) {
      std::fprintf(stderr, "velotool: step %zu: the key is \"color\", not \"colour\"\n", i + 1);
      return 2;
    }
  }
  // Set before the first step, because step_path resolves the script's relative names against it.
  session.script_dir = folder_of(script_path);
  int rc = 0;
  for (const JsonValue& step : list->items) {
    std::string op;
    step_string(step, "op", &op);
    StepResult result;
    try {
      // The check above has shown that the name is registered, so the indexing finds a real
      // handler and inserts nothing.
      steps()[op](session, step, result);
    } catch (const std::exception& e) {
      // A step that throws has not been committed (the journal is all or nothing).
      result.refuse("failed", e.what());
    }
    if (!result.ok) rc = 1;
    JsonValue entry = entry_json(result);
    // Refused steps are kept too, so numbering follows the script: the third step is "@3" whatever
    // became of the second. Entries are appended and never cleared here, so a second script in the
    // same session counts on from the first.
    session.entries.push_back(entry);
    if (entries_out) entries_out->items.push_back(std::move(entry));
  }
  return rc;
}

// Like the three readers below, this leaves the output untouched when it returns false, so a
// caller can preset a default and ignore the result.
bool step_number(const JsonValue& step, const char* key, double* out) {
  const JsonValue* v = velowin::json_find_member(step, key);
  if (!v || !v->is_number() || !std::isfinite(v->number)) return false;
  *out = v->number;
  return true;
}

bool step_int(const JsonValue& step, const char* key, int64_t* out) {
  double d = 0;
  if (!step_number(step, key, &d)) return false;
  // 2.5 is refused rather than rounded. The limit lies under 2^53, so every value let through
  // converts exactly.
  if (d != std::floor(d) || std::fabs(d) > 9.0e15) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

bool step_string(const JsonValue& step, const char* key, std::string* out) {
  const JsonValue* v = velowin::json_find_member(step, key);
  if (!v || !v->is_string()) return false;
  *out = v->text;
  return true;
}

bool step_bool(const JsonValue& step, const char* key, bool* out) {
  const JsonValue* v = velowin::json_find_member(step, key);
  if (!v || !v->is_bool()) return false;
  *out = v->boolean;
  return true;
}

namespace {
// Always returns false, so that the need_ functions can chain it after a failed read with ||.
bool missing(const char* key, const char* what, StepResult& result) {
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as " + what);
  return false;
}
}  // namespace

bool need_number(const JsonValue& step, const char* key, double* out, StepResult& result) {
  return step_number(step, key, out) || missing(key, "a number", result);
}

bool need_int(const JsonValue& step, const char* key, int64_t* out, StepResult& result) {
  return step_int(step, key, out) || missing(key, "a whole number", result);
}

bool need_string(const JsonValue& step, const char* key, std::string* out, StepResult& result) {
  return step_string(step, key, out) || missing(key, "a string", result);
}

// On -1 the refusal is already recorded, so the handler just returns.
int need_page(EditSession& session, const JsonValue& step, const char* key, StepResult& result) {
  int64_t page = 0;
  if (!need_int(step, key, &page, result)) return -1;
  const int record = record_of_page(session.doc(), page);
  if (record < 0) {
    result.refuse("no-page", "the document has no page " + std::to_string(page));
    return -1;
  }
  return record;
}

// "@2" gives the second entry. "@", "@0", "@2x" and numbers beyond the entries so far give null. A
// step's entry is added only after its handler returns, so a step can refer to earlier ones but
// not to itself.
const JsonValue* step_reference(const EditSession& session, const std::string& ref) {
  if (ref.size() < 2 || ref[0] != '@') return nullptr;
  size_t k = 0;
  const auto [end, ec] = std::from_chars(ref.data() + 1, ref.data() + ref.size(), k);
  if (ec != std::errc() || end != ref.data() + ref.size() || k < 1 || k > session.entries.size()) return nullptr;
  return &session.entries[k - 1];
}

std::string step_path(const EditSession& session, const std::string& name) {
  if (name.empty() || name[0] == '/' || session.script_dir.empty()) return name;
  return session.script_dir + "/" + name;
}

// "#ff8000" gives 1.0, about 0.502 and 0.0. The channels are written one by one, so after a false
// return rgb may be partly filled and should not be used.
bool parse_hex_colour(const std::string& text, double rgb[3]) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (int i = 0; i < 3; ++i) {
    unsigned v = 0;
    const char* b = text.data() + 1 + 2 * i;
    const auto [end, ec] = std::from_chars(b, b + 2, v, 16);
    // from_chars stops at the first character that is no hex digit, so "1g" would read as 1;
    // requiring both characters to be consumed refuses it.
    if (ec != std::errc() || end != b + 2) return false;
    rgb[i] = v / 255.0;
  }
  return true;
}

}  // namespace velotool
