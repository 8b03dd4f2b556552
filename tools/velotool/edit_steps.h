// velotool edit: a script of edit steps run on one opened document, then optionally saved.
//
//   velotool edit FILE SCRIPT.json [-o OUT.pdf] [--password P] [--save MODE] [save options]
//
// SCRIPT.json is an array of steps (or an object with a "steps" array); each step is an object
// with "op" naming its kind. Steps run in order; a refused step changes nothing and the script
// goes on. Standard output is one JSON object: {"steps":[entry...], "security":{...},
// "save":{...}} ("save" only with -o; "security" describes what a save would write). Each entry
// is {"ok","code","message","label"} plus the fields the step adds; "code" is "none" on success.
// Exit 0 when every step and the save succeeded, 1 when any step or the save was refused, 2 for
// bad arguments, an unreadable script, an unknown step kind or a step keyed "colour" (the key is
// "color" in every step; nothing is run then).
//
// Each area registers its step kinds in its own steps_<area>.cpp with VELOTOOL_STEP; the save
// area registers the one saver with VELOTOOL_SAVER. Verbs that take --script (annots, outline,
// links, tags, fields, ...) run the same steps through open_session and run_script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/page_args.h"  // record_of_page

namespace velotool {

struct EditSession {
  // The facade (fonts registered, width provider installed); present once open_session succeeded.
  std::unique_ptr<velo::Document> document;
  std::string file;         // the input path
  std::string script_dir;   // relative file names in steps resolve against this folder
  std::string password;
  // The entries of the steps run so far, in order: "@k" in a step names entries[k-1].
  std::vector<velowin::JsonValue> entries;

  // The engine document; present once open_session succeeded.
  pdfm::Doc& doc() { return *document->engineDocument(); }
};

struct StepResult {
  bool ok = true;
  std::string code = "none";  // the refusal name when refused
  std::string message;
  std::string label;  // the journal step's label when the step made one
  velowin::JsonValue fields = velowin::JsonValue::object();  // further members of the entry

  void refuse(std::string refusal_code, std::string text) {
    ok = false;
    code = std::move(refusal_code);
    message = std::move(text);
  }
  void set(const std::string& key, velowin::JsonValue value) { velowin::json_set_member(fields, key, std::move(value)); }
};

// A step kind. `step` is the script's object; the function fills `result` and must leave the
// document unchanged when it refuses.
using StepFn = void (*)(EditSession& session, const velowin::JsonValue& step, StepResult& result);
bool register_step(const char* op, StepFn fn);
bool step_known(const std::string& op);

// Saves the session to `out_path` (the -o value) with the verb's arguments (--save and the save
// options are the saver's to read). Fills `save` with the "save" member. Returns 0 when saved,
// 1 when refused (after printing "save refused: <message>" on standard error; nothing written),
// 2 for a bad save option.
using SaveFn = int (*)(EditSession& session, const std::vector<std::string>& args,
                       const std::string& out_path, velowin::JsonValue* save);
bool register_saver(SaveFn fn);
// Options of `edit` and `save` that take a value (for positional parsing); the saver's included.
const std::vector<std::string>& edit_value_options();

// Reads FILE and opens it with the password into the session. False, with the reason on
// standard error, when the file cannot be read or opened.
bool open_session(EditSession& session, const std::string& file, const std::string& password);
// The open error as one line: message, detail, and the hint in parentheses.
std::string open_error_text(const velo::Error& error);
// From here on, fonts that a step of the session mints (committed or redone) are registered with
// the renderer under the session document's family names; open_session calls it.
void register_minted_fonts_for(EditSession& session);
// The verbs of one page after an optional script, "FILE --page N [--password P] [--script S]":
// opens the file into `session`, runs the script and sets `page` (from 1) and `record` (its page
// record). Returns 0 when all of that succeeded; else the verb's exit code (2 for bad arguments,
// after printing "usage: velotool " and `usage`; 1 when the file or the page is not there).
int open_page_after_script(const std::vector<std::string>& args, const char* usage, EditSession& session,
                           int64_t* page, int* record);
// Reads the script and runs its steps on the session, appending their entries to `entries_out`
// (may be null). Returns 0 when every step succeeded, 1 when any was refused, 2 when the script
// is unreadable, not a list of step objects, names an unknown kind or keys a step "colour"
// (nothing run then; the reason on standard error).
int run_script(EditSession& session, const std::string& script_path, velowin::JsonValue* entries_out);

// -- Step argument readers. Each returns false when the member is absent or of another type.
bool step_number(const velowin::JsonValue& step, const char* key, double* out);
bool step_int(const velowin::JsonValue& step, const char* key, int64_t* out);  // whole numbers only
bool step_string(const velowin::JsonValue& step, const char* key, std::string* out);
bool step_bool(const velowin::JsonValue& step, const char* key, bool* out);
// A member that must be present: refuses the step with code "bad-step" and a message naming the
// key when it is absent or of another type.
bool need_number(const velowin::JsonValue& step, const char* key, double* out, StepResult& result);
bool need_int(const velowin::JsonValue& step, const char* key, int64_t* out, StepResult& result);
bool need_string(const velowin::JsonValue& step, const char* key, std::string* out, StepResult& result);
// A whole number read from a script, held to the range of an int32_t index.
inline int32_t clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// Reads the member `key` as a page counted from 1 and returns its record index; refuses the step
// ("bad-step", or "no-page" for a page outside the document) and returns -1 otherwise.
int need_page(EditSession& session, const velowin::JsonValue& step, const char* key, StepResult& result);
// "@k": the entry of step k of the script (from 1), or null when `ref` is not such a reference
// or names a step not run yet.
const velowin::JsonValue* step_reference(const EditSession& session, const std::string& ref);
// A file name from a step, resolved against the script's folder when relative.
std::string step_path(const EditSession& session, const std::string& name);
// "#rrggbb" into three components in 0..1; false for any other text.
bool parse_hex_colour(const std::string& text, double rgb[3]);

}  // namespace velotool

#define VELOTOOL_STEP(op, fn) \
  static const bool VELOTOOL_CONCAT(velotool_step_, __COUNTER__) = ::velotool::register_step(op, fn)
#define VELOTOOL_SAVER(fn) \
  static const bool VELOTOOL_CONCAT(velotool_saver_, __COUNTER__) = ::velotool::register_saver(fn)
