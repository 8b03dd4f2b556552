// velotool doc: the driver of the document facade's calls (see doc_calls.h).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "foundation/atomic_file.h"
#include "platform/gfx/surface.h"
#include "tools/velotool/command.h"
#include "tools/velotool/doc_calls.h"
#include "tools/velotool/edit_save.h"

namespace velotool::doc {
namespace {

// Runs a JSON script of named calls against one PDF document and prints a single JSON report.
// Calls are entered in a table by register_call; run_doc parses the script, has check_step match
// every step against its call's signature, and only then opens or creates the document. The steps
// run in order on one EditSession, each through a DocCall that hands out typed arguments and
// gathers the outcome for its report entry. The DocCall readers lean on the earlier check, so a
// call must read an argument by the kind its signature declares. The helpers at the end shape
// results as JSON and may write image files.
struct ArgSpec {
  std::string key;
  std::string kind;
  bool optional = false;
};

// The signature is kept as registered and read only for the steps run: parsing the two hundred
// of them at start cost every velotool process, whatever its command.
struct CallEntry {
  // Held as a pointer, not copied, so the text must live as long as the table; a string literal
  // does.
  const char* signature = "";
  DocCallFn fn = nullptr;
};

// The table is built on first use, so register_call works from static initialisers in other files
// whatever order they run in.
std::map<std::string, CallEntry>& calls() {
  static std::map<std::string, CallEntry> table;
  return table;
}

// Splits on spaces into key:kind words, a trailing '?' marking the argument optional:
// "color:colour? page:int" gives color of kind colour, optional, and page of kind int, required.
// Empty words and words without a colon are passed over, so the trailing spaces that join the
// literals in kKinds do no harm.
std::vector<ArgSpec> parse_signature(const std::string& signature) {
  std::vector<ArgSpec> out;
  std::size_t at = 0;
  while (at < signature.size()) {
    std::size_t end = signature.find(' ', at);
    if (end == std::string::npos) end = signature.size();
    const std::string word = signature.substr(at, end - at);
    // For the last word end is the size, so this lands one past it and the loop stops.
    at = end + 1;
    const std::size_t colon = word.find(':');
    if (word.empty() || colon == std::string::npos) continue;
    ArgSpec a;
    a.key = word.substr(0, colon);
    a.kind = word.substr(colon + 1);
    if (!a.kind.empty() && a.kind.back() == '?') {
      a.optional = true;
      a.kind.pop_back();
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The bound lies just under 2^53 (about 9.007e15), where a double still holds every whole number
// exactly, so the later cast to a 64-bit integer changes nothing.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15; }
// Unlike whole(), this has no upper bound: 1e19 passes. Whoever uses it must limit the value
// before casting, as the pages kind and DocCall::integers do.
bool integral(const JsonValue& v) { return v.is_number() && std::isfinite(v.number) && v.number == std::floor(v.number); }

// A size of 0 means any length, so an empty list passes; otherwise the length must match exactly.
// The item test is a plain function pointer, so only lambdas without captures fit.
bool list_of(const JsonValue& v, bool (*item)(const JsonValue&), std::size_t size = 0) {
  if (!v.is_array() || (size && v.items.size() != size)) return false;
  for (const JsonValue& i : v.items)
    if (!item(i)) return false;
  return true;
}
bool number(const JsonValue& v) { return v.is_number(); }
bool point(const JsonValue& v) { return list_of(v, number, 2); }

// An argument kind: what a value must be, as a refusal names it, and either its test or, for an
// object, the signature its members are checked against (unknown members refused, as unknown
// arguments are).
struct Kind {
  const char* name;
  const char* must_be;
  // Null marks an object kind. Such a kind must then have its members set, since kind_fault hands
  // them on to be parsed as a signature.
  bool (*fits)(const JsonValue&);
  const char* members;
};

// The names here are the only kinds a signature may use. No object kind has a member that is
// itself an object kind, so checking a value goes at most one object deep.
const Kind kKinds[] = {
    {"any", "anything", [](const JsonValue&) { return true; }, nullptr},
    {"bool", "true or false", [](const JsonValue& v) { return v.is_bool(); }, nullptr},
    {"number", "a number", number, nullptr},
    {"int", "a whole number", [](const JsonValue& v) { return v.is_number() && whole(v.number); }, nullptr},
    {"position", "a whole number counted from 1", [](const JsonValue& v) { return v.is_number() && whole(v.number); },
     nullptr},
    {"string", "a string", [](const JsonValue& v) { return v.is_string(); }, nullptr},
    {"path", "a file name", [](const JsonValue& v) { return v.is_string(); }, nullptr},
    {"pages", "a list of page numbers counted from 1",
     [](const JsonValue& v) {
       // The limit keeps DocCall::pages within int: it casts and then subtracts 1, and -2147483647
       // - 1 is exactly the smallest int, while one lower would overflow.
       return list_of(v, [](const JsonValue& i) { return integral(i) && std::fabs(i.number) <= 2147483647.0; });
     },
     nullptr},
    {"ints", "a list of whole numbers", [](const JsonValue& v) { return list_of(v, integral); }, nullptr},
    {"numbers", "a list of numbers", [](const JsonValue& v) { return list_of(v, number); }, nullptr},
    {"strings", "a list of strings",
     [](const JsonValue& v) { return list_of(v, [](const JsonValue& i) { return i.is_string(); }); }, nullptr},
    {"colour", "[r, g, b]", [](const JsonValue& v) { return list_of(v, number, 3); }, nullptr},
    {"rect", "[x, y, width, height]", [](const JsonValue& v) { return list_of(v, number, 4); }, nullptr},
    {"points", "a list of [x, y]", [](const JsonValue& v) { return list_of(v, point); }, nullptr},
    {"box", "{x, y, width, height}", nullptr, "x:number y:number width:number height:number"},
    {"range", "{start, count}", nullptr, "start:int count:int"},
    {"link", "a link request", nullptr,
     "border:string? highlight:string? width:string? style:string? action:string? fit:string? uri:string? "
     "color:colour? page:int? x:number? y:number? zoom:number?"},
    {"markupStyle", "a markup style change", nullptr,
     "stroke:colour? interior:numbers? dash:numbers? width:number? opacity:number?"},
    {"saveRequest", "a save request", nullptr,
     "streams:string? objectStreams:string? recompressImages:bool? imageTargetDPI:number? imageJPEGQuality:number? "
     "forceRewrite:bool?"},
};

const Kind* kind_named(const std::string& name) {
  for (const Kind& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

std::string members_fault(const JsonValue& object, const char* signature, const char* skip);

// Why `value` is not of `kind`, to follow its name ("\"rect\"" + " must be ..." or
// "\"request\"" + ".\"color\" must be ..."), or empty when it is of it.
std::string kind_fault(const JsonValue& value, const std::string& kind) {
  const Kind* k = kind_named(kind);
  // Signatures are not checked when registered, so a misspelt kind shows up here, the first time a
  // step passes that argument.
  if (!k) return " has the unknown kind " + kind;
  // A kind with a test is settled by it alone; one without first needs an object, whose members
  // are then checked below.
  if (k->fits ? !k->fits(value) : !value.is_object()) return std::string(" must be ") + k->must_be;
  if (k->fits) return {};
  const std::string fault = members_fault(value, k->members, nullptr);
  if (fault.empty()) return fault;
  // A fault that opens with a quoted key is joined by a dot, as a path: a request whose color is 5
  // gives "request"."color" must be [r, g, b]. A fault about the object itself, such as has no
  // member "z", follows after a space.
  return (fault[0] == '"' ? "." : " ") + fault;
}

// Why the members of `object` (all but `skip`) do not answer `signature`, or empty when they
// do: the first unknown, malformed or missing one.
std::string members_fault(const JsonValue& object, const char* signature, const char* skip) {
  const std::vector<ArgSpec> args = parse_signature(signature);
  for (const auto& [key, value] : object.members) {
    if (skip && key == skip) continue;
    // The capture is spelled key = key because a structured binding cannot be captured by name in
    // C++17.
    const auto spec = std::find_if(args.begin(), args.end(), [&key = key](const ArgSpec& a) { return a.key == key; });
    if (spec == args.end()) return "has no member \"" + key + "\"";
    const std::string fault = kind_fault(value, spec->kind);
    if (!fault.empty()) return "\"" + key + "\"" + fault;
  }
  for (const ArgSpec& a : args)
    if (!a.optional && !velowin::json_find_member(object, a.key)) return "\"" + a.key + "\" is missing";
  return {};
}

// Why the step cannot run, or empty when it can: an unknown call, or an argument missing,
// unknown or not of its kind, named with the call.
std::string check_step(const JsonValue& step) {
  if (!step.is_object()) return "is not an object";
  const JsonValue* name = velowin::json_find_member(step, "call");
  if (!name || !name->is_string()) return "has no \"call\"";
  const auto it = calls().find(name->text);
  if (it == calls().end()) return "unknown call \"" + name->text + "\"";
  // "call" names the step's function and is in no signature, so it is skipped or every step would
  // be refused for it.
  std::string fault = members_fault(step, it->second.signature, "call");
  // At the top level a member is an argument, so the wording is changed; 14 is the length of "has
  // no member ". A fault inside a nested object starts with its quoted key and is left as it is.
  if (fault.rfind("has no member ", 0) == 0) fault = "no argument " + fault.substr(14);
  return fault.empty() ? fault : name->text + ": " + fault;
}

// "jobs/a.json" gives "jobs", "a.json" gives "." and "/a.json" gives "/". The result is never
// empty, which matters because DocCall::path takes an empty folder to mean that names are not to
// be joined.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Goes to standard output in place of the steps report, so a caller reading JSON still gets an
// object when the document does not open.
void print_open_error(const velo::Error& error) {
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "error", error_json(error));
  std::printf("%s\n", velowin::json_dump(out).c_str());
}

constexpr const char* kUsage = "doc FILE|--new SCRIPT.json [-o OUT.pdf] [--password P]: run document facade calls";

// Returns 2 when the command line or script is unusable and no step has run, 1 when the document
// cannot be opened, a call fails or the save fails, and 0 otherwise.
int run_doc(const std::vector<std::string>& args) {
  const std::vector<std::string> pos = positionals(args, {"-o", "--password"});
  const bool blank = has_flag(args, "--new");
  if (pos.size() != (blank ? 1u : 2u)) {
    std::fprintf(stderr, "usage: velotool %s\n", kUsage);
    return 2;
  }
  // With --new the script is the only positional argument, otherwise it follows the file, so it is
  // the last one either way.
  const std::string script_path = pos.back();
  std::string out_path, password;
  const bool save = take_option(args, "-o", &out_path);
  take_option(args, "--password", &password);

  std::string text;
  if (!read_file(script_path, &text)) return 2;
  JsonValue script;
  std::string error_text;
  if (!velowin::json_parse(text, &script, &error_text)) {
    std::fprintf(stderr, "velotool: %s is not JSON: %s\n", script_path.c_str(), error_text.c_str());
    return 2;
  }
  // The script may be a bare list of steps or an object holding the list under "steps".
  const JsonValue* steps = script.is_object() ? velowin::json_find_member(script, "steps") : &script;
  if (!steps || !steps->is_array()) {
    std::fprintf(stderr, "velotool: %s holds no list of steps\n", script_path.c_str());
    return 2;
  }
  // The whole script is checked before the document is touched, so a typo in the last step stops
  // the run before the first has any effect. The loop that runs the steps relies on this and looks
  // nothing up twice for safety.
  for (std::size_t i = 0; i < steps->items.size(); ++i) {
    const std::string why = check_step(steps->items[i]);
    if (!why.empty()) {
      std::fprintf(stderr, "velotool: step %zu %s\n", i + 1, why.c_str());
      return 2;
    }
  }

  EditSession session;
  session.script_dir = folder_of(script_path);
  session.password = password;
  velo::Error error;
  if (blank) {
    // If no bytes come back the document stays null with the error filled in, so this failure and
    // a failed open both end at the one test below.
    const std::optional<std::string> bytes = velo::make_blank_pdf(612, 792, 1, &error);
    if (bytes) session.document = velo::Document::initWithBytes(*bytes, &error);
  } else {
    velo::FileBytes bytes;
    if (!read_document_file(pos[0], &bytes)) return 1;
    session.file = pos[0];
    session.document = velo::Document::initWithData(std::move(bytes), password, &error);
  }
  if (!session.document) {
    print_open_error(error);
    return 1;
  }
  register_minted_fonts_for(session);
  std::vector<std::string> changed;
  // The callback writes into a local by reference. The list is emptied before each call, so an
  // entry carries just the labels announced during its own step, in order and with repeats kept.
  session.document->onModelChanged = [&changed](const std::string& label, bool) { changed.push_back(label); };

  // The report is put together as text, not as a JsonValue, because an entry may embed a call's
  // own JSON verbatim.
  std::string out = "{\"steps\":[";
  bool all_ok = true;
  for (std::size_t i = 0; i < steps->items.size(); ++i) {
    const JsonValue& step = steps->items[i];
    // Dereferenced without a test: check_step has already required "call" to be present and a
    // string.
    const std::string name = velowin::json_find_member(step, "call")->text;
    DocCall call(session, step);
    changed.clear();
    // A standard exception becomes a failed entry and the loop goes on, so one failing step costs
    // neither the later steps nor the report.
    try {
      // Indexing would insert an entry with a null function for an unknown name; check_step has
      // ruled that out.
      calls()[name].fn(call);
    } catch (const std::exception& e) {
      velo::Error thrown(3, "The call failed.", e.what(), "velotool doc: exception");
      call.fail(thrown);
    }
    all_ok = all_ok && call.ok();
    if (i) out += ',';
    out += call.entryJson(name, changed);
  }
  out += ']';
  // A failed step does not prevent the save below, but the exit code stays 1 even if the save
  // succeeds.
  int rc = all_ok ? 0 : 1;
  if (save) {
    // What the document assembles for a save in place, as the host would write it.
    velo::Error save_error;
    const std::optional<std::string> bytes = session.document->save(&save_error);
    std::string write_error;
    if (!bytes) {
      out += ",\"save\":" + velowin::json_dump(error_json(save_error));
      rc = 1;
    } else if (!velo::write_file_atomically(out_path, *bytes, &write_error)) {
      // A write failure is told on standard error only: the report is still printed, without a
      // "save" member, and the exit code is 1.
      std::fprintf(stderr, "velotool: %s: %s\n", out_path.c_str(), write_error.c_str());
      rc = 1;
    } else {
      const std::string stats = session.document->lastSaveStatistics();
      JsonValue brief = JsonValue::object();
      // Text starting "tier=2" is read from its sixth character and gives 2, atoi stopping at the
      // first character that is no digit. Without the prefix the number is read from the start of
      // the text, giving 0 if none stands there.
      velowin::json_set_member(brief, "tier", std::atoi(stats.c_str() + (stats.rfind("tier=", 0) == 0 ? 5 : 0)));
      velowin::json_set_member(brief, "bytes", std::int64_t(bytes->size()));
      out += ",\"save\":" + velowin::json_dump(brief);
    }
  }
  out += '}';
  std::printf("%s\n", out.c_str());
  // Every file is written and the report printed: the process ends here rather than taking the
  // document apart object by object (qpdf's cache of all it read), a twentieth of a run over a
  // long file.
  end_process_after("doc", rc);
  return rc;
}

VELOTOOL_COMMAND("doc", kUsage, run_doc);

}  // namespace

// Registering a name again replaces the earlier entry. The result is always true, so a
// registration can serve as the initialiser of a variable.
bool register_call(const char* name, const char* signature, DocCallFn fn) {
  calls()[name] = CallEntry{signature, fn};
  return true;
}

// -- DocCall

const JsonValue* DocCall::value(const char* key) const { return velowin::json_find_member(step_, key); }

bool DocCall::has(const char* key) const { return value(key) != nullptr; }

// Here and in the readers below, the fallback is returned when the key is absent or holds another
// type. After check_step the second case arises only if a call reads an argument as something
// other than its declared kind.
bool DocCall::boolean(const char* key, bool fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_bool() ? v->boolean : fallback;
}

// An argument of kind int has passed whole(), so the cast is exact. Reading one of kind number
// this way would drop its fraction, 2.7 becoming 2.
std::int64_t DocCall::integer(const char* key, std::int64_t fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_number() ? static_cast<std::int64_t>(v->number) : fallback;
}

double DocCall::number(const char* key, double fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_number() ? v->number : fallback;
}

std::string DocCall::text(const char* key, const std::string& fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_string() ? v->text : fallback;
}

// Scripts count from 1 and the calls from 0, so 1 becomes 0. The fallback is returned untouched
// and must therefore already count from 0.
std::int64_t DocCall::position(const char* key, std::int64_t fallback) const {
  const JsonValue* v = value(key);
  return v && v->is_number() ? static_cast<std::int64_t>(v->number) - 1 : fallback;
}

// An absent key and an empty list both give an empty result; a call that must tell them apart asks
// has(). The items are not tested here, the pages kind having vouched for them.
std::vector<int> DocCall::pages(const char* key) const {
  std::vector<int> out;
  if (const JsonValue* v = value(key))
    for (const JsonValue& item : v->items) out.push_back(static_cast<int>(item.number) - 1);
  return out;
}

// Relative names are taken from the script's folder, not the working directory: "out.png" in
// jobs/a.json becomes "jobs/out.png". Absolute names pass unchanged, and an absent argument stays
// empty so that callers can test for it. The -o path of the command does not come through here and
// is used as typed.
std::string DocCall::path(const char* key) const {
  const std::string name = text(key);
  if (name.empty() || name[0] == '/' || session_.script_dir.empty()) return name;
  return session_.script_dir + "/" + name;
}

// Serves both the rect kind, a list of four, and the box kind, an object. Anything else leaves the
// default rectangle.
velo::Rect DocCall::rect(const char* key) const {
  velo::Rect r;
  const JsonValue* v = value(key);
  if (v && v->is_array() && v->items.size() == 4) {
    r = velo::Rect{v->items[0].number, v->items[1].number, v->items[2].number, v->items[3].number};
  } else if (v && v->is_object()) {
    // Writes the field only when the member is a number, so an omitted one keeps its default.
    auto get = [v](const char* name, double& field) {
      if (const JsonValue* m = velowin::json_find_member(*v, name); m && m->is_number()) field = m->number;
    };
    get("x", r.x);
    get("y", r.y);
    get("width", r.width);
    get("height", r.height);
  }
  return r;
}

// The start is passed on as written, with no shift from 1 to 0 such as position() makes.
velo::Range DocCall::range(const char* key) const {
  velo::Range r;
  if (const JsonValue* v = value(key); v && v->is_object()) {
    if (const JsonValue* s = velowin::json_find_member(*v, "start"); s && s->is_number())
      r.start = static_cast<std::int64_t>(s->number);
    if (const JsonValue* n = velowin::json_find_member(*v, "count"); n && n->is_number())
      r.count = static_cast<std::int64_t>(n->number);
  }
  return r;
}

// The ints kind sets no limit on size, and casting a double beyond the 64-bit range is undefined,
// so values of 9.0e18 or more in magnitude are pinned to the nearest end: 1e19 gives INT64_MAX and
// -1e19 gives INT64_MIN.
std::vector<std::int64_t> DocCall::integers(const char* key) const {
  std::vector<std::int64_t> out;
  if (const JsonValue* v = value(key))
    for (const JsonValue& item : v->items)
      out.push_back(std::fabs(item.number) < 9.0e18 ? std::int64_t(item.number)
                                                    : item.number < 0 ? INT64_MIN : INT64_MAX);
  return out;
}

std::vector<std::string> DocCall::strings(const char* key) const {
  std::vector<std::string> out;
  if (const JsonValue* v = value(key))
    for (const JsonValue& item : v->items) out.push_back(item.text);
  return out;
}

std::vector<velo::Point> DocCall::points(const char* key) const {
  std::vector<velo::Point> out;
  // A pair of the wrong length is dropped rather than read out of bounds; the points kind refuses
  // such a list before it gets here.
  if (const JsonValue* v = value(key))
    for (const JsonValue& p : v->items)
      if (p.items.size() == 2) out.push_back(velo::Point{p.items[0].number, p.items[1].number});
  return out;
}

void DocCall::fail(const velo::Error& error) {
  ok_ = false;
  set("error", error_json(error));
  // The first message stands: one the call has already set is not replaced by the error's own.
  if (message_.empty()) message_ = error.message;
}

// Only an answer of 2 counts as a refusal; any other leaves the outcome alone. Unlike fail(), this
// adds no "error" member, so the reason appears in "message" alone.
void DocCall::textEdit(int answer, const std::string& refusal) {
  if (answer == 2) {
    ok_ = false;
    if (message_.empty()) message_ = refusal;
  }
}

// "call", "ok", "result" and "message" are present in every entry. The call's extra members follow
// them, and "changed" appears only when the step announced a change.
std::string DocCall::entryJson(const std::string& name, const std::vector<std::string>& changed) const {
  std::string out = "{\"call\":\"" + velowin::json_escape(name) + "\",\"ok\":" + (ok_ ? "true" : "false");
  out += ",\"result\":";
  if (result_text_) {
    // The facade's own JSON text, as it wrote it; quoted should it not be JSON.
    JsonValue probe;
    // The parse serves only as a test. The text itself is copied out, so its number formatting and
    // member order survive.
    out += velowin::json_parse(*result_text_, &probe, nullptr) ? *result_text_ : velowin::json_dump(JsonValue(*result_text_));
  } else {
    out += velowin::json_dump(result_);
  }
  out += ",\"message\":" + velowin::json_dump(JsonValue(message_));
  for (const auto& [key, value] : extra_.members)
    out += ",\"" + velowin::json_escape(key) + "\":" + velowin::json_dump(value);
  if (!changed.empty()) {
    JsonValue labels = JsonValue::array();
    for (const std::string& label : changed) labels.items.emplace_back(label);
    out += ",\"changed\":" + velowin::json_dump(labels);
  }
  out += '}';
  return out;
}

// -- Shared result shapes

JsonValue error_json(const velo::Error& error) {
  JsonValue e = JsonValue::object();
  velowin::json_set_member(e, "code", error.code);
  velowin::json_set_member(e, "message", error.message);
  velowin::json_set_member(e, "detail", error.detail);
  velowin::json_set_member(e, "hint", error.hint);
  return e;
}

JsonValue rect_json(const velo::Rect& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "x", r.x);
  velowin::json_set_member(o, "y", r.y);
  velowin::json_set_member(o, "width", r.width);
  velowin::json_set_member(o, "height", r.height);
  return o;
}

JsonValue range_json(const velo::Range& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "start", r.start);
  velowin::json_set_member(o, "count", r.count);
  return o;
}

JsonValue size_json(double width, double height) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "width", width);
  velowin::json_set_member(o, "height", height);
  return o;
}

JsonValue image_json(const gfx::ImagePtr& image) {
  return image ? size_json(image->width(), image->height()) : JsonValue();
}

// Without an image or a "png" argument this is the plain size report. When a file is written, it
// is encoded from the draw_ pixels with their own dimensions and stride, whereas the size reported
// comes from width() and height().
JsonValue image_json(DocCall& call, const gfx::ImagePtr& image) {
  const std::string file = call.path("png");
  if (!image || file.empty()) return image_json(image);
  std::string png;
  // Encoding comes first, so no file is written when it fails; either failure marks the call
  // failed with the same error.
  if (!gfx::encode_png(image->draw_pixels(), image->draw_width(), image->draw_height(), image->draw_stride(), &png) ||
      !write_file(file, png)) {
    call.fail(velo::Error(4, "The image could not be written.", file, "velotool doc: write failed"));
    return JsonValue();
  }
  return image_json(image);
}

JsonValue png_json(DocCall& call, const std::optional<std::string>& png) {
  // A PNG opens with an 8-byte signature, then the 4-byte length and 4-byte type of its IHDR
  // chunk, so the width sits at byte 16 and the height at 20. Anything under 24 bytes cannot hold
  // both and gives an empty result, with no file written and the call not failed.
  if (!png || png->size() < 24) return JsonValue();
  const std::string file = call.path("out");
  if (!file.empty() && !write_file(file, *png)) {
    call.fail(velo::Error(4, "The image could not be written.", file, "velotool doc: write failed"));
    return JsonValue();
  }
  // PNG numbers are big-endian: bytes 00 00 02 64 give 612. Each char goes through uint8_t first,
  // since a signed char of 0x80 or more would otherwise spread its sign over the higher bytes.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t((*png)[at])) << 24) | (std::uint32_t(std::uint8_t((*png)[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t((*png)[at + 2])) << 8) | std::uint32_t(std::uint8_t((*png)[at + 3]));
  };
  return size_json(be32(16), be32(20));
}

}  // namespace velotool::doc
