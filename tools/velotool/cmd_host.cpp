// velotool host: one working document host made as the shell makes a window's, reached through
// veloui::document_host, driven by a script of host calls.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/velo_document_host.h"
#include "tools/velotool/host_calls.h"
#include "platform/gfx/image.h"
#include "platform/gfx/surface.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "tools/velotool/command.h"

namespace velotool::host {
namespace {

// Runs a JSON script of calls against one live document host and prints what each call gave.
// run_host parses the script, builds the host with an owner that answers its prompts from the
// command line, opens or creates the document, then looks up each step's "call" with find_slot and
// runs it. Each step writes to a shared StepRecord, which callbacks may still fill after the call
// has returned; settle drains the main-thread queue so that they arrive. The records become JSON
// only after the last settle. The exit status is 2 for bad usage or a bad step, 1 when something
// was refused, otherwise 0.
const char kUsage[] =
    "host FILE|--new SCRIPT.json [-o OUT.pdf] [--password P]... [--confirm accept|cancel] [--no-owner]";

// Reads the optional "settings" object of a step. Without it the struct's own defaults stand; with
// it every member below is assigned, so a key left out takes the default given here. A value that
// is not an object throws BadArgument, which run_host turns into status 2.
Host::ExportSettings settings_arg(const JsonValue& step) {
  Host::ExportSettings settings;
  const JsonValue* v = member(step, "settings");
  if (!v) return settings;
  if (!v->is_object()) throw BadArgument{"\"settings\" must be an object"};
  settings.preset = int_arg(*v, "preset", 0);
  settings.downsample_images = bool_arg(*v, "downsample_images", false);
  settings.target_dpi = number_arg(*v, "target_dpi", 0.0);
  settings.jpeg_quality = number_arg(*v, "jpeg_quality", 0.0);
  settings.flatten = bool_arg(*v, "flatten", false);
  return settings;
}

// "a.tif" with index 2 gives "a-2.tif".
std::string numbered_path(const std::string& path, std::size_t index) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  const std::string suffix = "-" + std::to_string(index);
  // A dot before the last slash belongs to a directory, not to an extension: "out.d/a" with index
  // 1 gives "out.d/a-1".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

JsonValue image_stats_json(const Host::ImageStats& s) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "present", s.present);
  velowin::json_set_member(o, "images_seen", s.images_seen);
  velowin::json_set_member(o, "images_recompressed", s.images_recompressed);
  velowin::json_set_member(o, "images_skipped", s.images_skipped);
  velowin::json_set_member(o, "image_bytes_before", s.image_bytes_before);
  velowin::json_set_member(o, "image_bytes_after", s.image_bytes_after);
  return o;
}

JsonValue save_json(const Host::SaveOutcome& s) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "ok", s.ok);
  velowin::json_set_member(o, "kind", s.kind);
  velowin::json_set_member(o, "signature_invalidated", s.signature_invalidated);
  velowin::json_set_member(o, "message", s.message);
  // "note" is the one member left out when empty; "message" is always present.
  if (!s.note.empty()) velowin::json_set_member(o, "note", s.note);
  return o;
}

// The step comes along because bytes_result takes the step and a key, here "out_bytes", to decide
// what is reported for the bytes.
JsonValue assemble_json(const JsonValue& step, const Host::AssembleOutcome& a) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "ok", a.ok);
  velowin::json_set_member(o, "bytes", bytes_result(step, "out_bytes", a.bytes));
  velowin::json_set_member(o, "report", a.report);
  velowin::json_set_member(o, "settings_text", a.settings_text);
  velowin::json_set_member(o, "image_stats", image_stats_json(a.image_stats));
  velowin::json_set_member(o, "message", a.message);
  return o;
}

JsonValue measurement_json(const JsonValue& step, const Host::ExportMeasurement& m) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "ok", m.ok);
  velowin::json_set_member(o, "settings_text", m.settings_text);
  velowin::json_set_member(o, "bytes", bytes_result(step, "out_bytes", m.bytes));
  velowin::json_set_member(o, "report", m.report);
  velowin::json_set_member(o, "image_stats", image_stats_json(m.image_stats));
  // The host counts pages from 0 and the output from 1, so m.page 0 is printed as 1.
  velowin::json_set_member(o, "page", m.page + 1);
  velowin::json_set_member(o, "before_png", bytes_result(step, "out_before_png", m.before_png));
  velowin::json_set_member(o, "after_png", bytes_result(step, "out_after_png", m.after_png));
  velowin::json_set_member(o, "compared", m.compared);
  velowin::json_set_member(o, "mean_difference", m.mean_difference);
  velowin::json_set_member(o, "changed_share", m.changed_share);
  velowin::json_set_member(o, "note", m.note);
  velowin::json_set_member(o, "error", m.error);
  return o;
}

JsonValue docx_json(const Host::DocxResult& d) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "ok", d.ok);
  velowin::json_set_member(o, "pages", d.pages);
  velowin::json_set_member(o, "paragraphs", d.paragraphs);
  velowin::json_set_member(o, "words", d.words);
  velowin::json_set_member(o, "headings", d.headings);
  velowin::json_set_member(o, "missing_glyphs", d.missing_glyphs);
  velowin::json_set_member(o, "images_not_exported", d.images_not_exported);
  velowin::json_set_member(o, "empty_pages", d.empty_pages);
  velowin::json_set_member(o, "images_found", d.images_found);
  velowin::json_set_member(o, "error", d.error);
  return o;
}
// Adapts a host call that returns a SaveOutcome to a slot. f is captured by value because the slot
// stays in the table long after this function has returned. "ok" is recorded at the top level as
// well as inside "result", since run_host looks for a refusal only at the top level.
SlotFn save_slot(std::function<Host::SaveOutcome(Host&, const JsonValue&)> f) {
  return [f](Session& s, const JsonValue& step, const std::shared_ptr<StepRecord>& rec) {
    const Host::SaveOutcome outcome = f(*s.host, step);
    set(rec, "ok", outcome.ok);
    set(rec, "result", save_json(outcome));
    set(rec, "message", outcome.message);
  };
}

JsonValue quads_json(const std::vector<veloui::StringQuad>& rows) {
  JsonValue list = JsonValue::array();
  for (const auto& r : rows) {
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "status", r.status);
    velowin::json_set_member(o, "message", r.message);
    velowin::json_set_member(o, "signer", r.signer);
    velowin::json_set_member(o, "issuer", r.issuer);
    list.items.push_back(std::move(o));
  }
  return list;
}

// The calls this file offers, by script name. The table is a function-local static, built on first
// use and kept to the end of the program, so the pointers that find_slot returns stay valid. Calls
// with a common shape go through query, action, with_message or save_slot; those that record more,
// or take callbacks, are written out as lambdas over the session, the step and its record.
const SlotTable* slots() {
  static const SlotTable table = {
      {"has_document", query([](Host& h, const JsonValue&) { return JsonValue(h.has_document()); })},
      {"document_path", query([](Host& h, const JsonValue&) { return JsonValue(h.document_path()); })},
      {"display_name", query([](Host& h, const JsonValue&) { return JsonValue(h.display_name()); })},
      {"close_document", query([](Host& h, const JsonValue&) {
         // The host call returns nothing, but the lambda has to return a JsonValue, so an empty
         // one stands for the result. The other void calls do the same.
         h.close_document();
         return JsonValue();
       })},
      {"is_modified", query([](Host& h, const JsonValue&) { return JsonValue(h.is_modified()); })},
      {"model_generation", query([](Host& h, const JsonValue&) { return JsonValue(h.model_generation()); })},
      {"can_undo", query([](Host& h, const JsonValue&) { return JsonValue(h.can_undo()); })},
      {"can_redo", query([](Host& h, const JsonValue&) { return JsonValue(h.can_redo()); })},
      {"undo_label", query([](Host& h, const JsonValue&) { return JsonValue(h.undo_label()); })},
      {"redo_label", query([](Host& h, const JsonValue&) { return JsonValue(h.redo_label()); })},
      {"undo", query([](Host& h, const JsonValue&) {
         h.undo();
         return JsonValue();
       })},
      {"redo", query([](Host& h, const JsonValue&) {
         h.redo();
         return JsonValue();
       })},
      {"undo_depth", query([](Host& h, const JsonValue&) { return JsonValue(h.undo_depth()); })},
      {"mark_saved", query([](Host& h, const JsonValue&) {
         h.mark_saved();
         return JsonValue();
       })},
      {"merge_undo_steps", action([](Host& h, const JsonValue& st) {
         return h.merge_undo_steps(int_arg(st, "count"), text_arg(st, "label"));
       })},
      {"open_file", with_message([](Host& h, const JsonValue& st, std::string* m) {
         return h.open_file(text_arg(st, "path"), m);
       })},
      {"new_document", with_message([](Host& h, const JsonValue&, std::string* m) { return h.new_document(m); })},
      {"adopt_pdf_bytes", with_message([](Host& h, const JsonValue& st, std::string* m) {
         return h.adopt_pdf_bytes(read_bytes_arg(st, "bytes_file"), text_arg(st, "name"), m);
       })},
      {"font_count", query([](Host& h, const JsonValue&) { return JsonValue(h.font_count()); })},
      {"signature_count", query([](Host& h, const JsonValue&) { return JsonValue(h.signature_count()); })},
      {"signature_summary", query([](Host& h, const JsonValue&) { return JsonValue(h.signature_summary()); })},
      {"signature_summary_text",
       query([](Host& h, const JsonValue&) { return JsonValue(h.signature_summary_text()); })},
      {"signature_check_rows", query([](Host& h, const JsonValue&) { return quads_json(h.signature_check_rows()); })},
      {"save", save_slot([](Host& h, const JsonValue&) { return h.save(); })},
      {"save_as", save_slot([](Host& h, const JsonValue& st) { return h.save_as(text_arg(st, "path")); })},
      {"save_as_with", save_slot([](Host& h, const JsonValue& st) {
         return h.save_as_with(text_arg(st, "path"), settings_arg(st));
       })},
      {"assemble_with",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // settings_arg runs before the host call, so bad settings end the step before anything is
         // assembled.
         const Host::AssembleOutcome a = s.host->assemble_with(settings_arg(st));
         set(rec, "ok", a.ok);
         set(rec, "result", assemble_json(st, a));
         set(rec, "message", a.message);
       }},
      {"save_for_signing",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string bytes, message;
         const bool ok = s.host->save_for_signing(&bytes, &message);
         set(rec, "ok", ok);
         set(rec, "result", bytes_result(st, "out", bytes));
         set(rec, "message", message);
       }},
      {"export_to",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         Host::AssembleOutcome a;
         // The step's "ok" is the return value of export_to, while a.ok appears separately inside
         // "result". The outcome starts out default-made, so there is something to print even if
         // the host leaves it untouched.
         const bool ok = s.host->export_to(text_arg(st, "path"), settings_arg(st), &a);
         set(rec, "ok", ok);
         set(rec, "result", assemble_json(st, a));
         set(rec, "message", a.message);
       }},
      {"export_measure_status",
       query([](Host& h, const JsonValue&) { return JsonValue(h.export_measure_status()); })},
      {"export_measure",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // Marks the record so that run_host prints "progress" and "delivered" for it, as empty
         // arrays when no callback came.
         rec->has_callbacks = true;
         // A pointer is captured because capturing s by value would copy the whole Session. The
         // session lives in run_host until after the host is gone and the queue is drained.
         Session* session = &s;
         const bool ok = s.host->export_measure(
             settings_arg(st), page_arg(st, "page"), [rec, session, st](const Host::ExportMeasurement& m) {
               // Kept for a later write_measured step. Each delivery replaces the bytes of the one
               // before.
               session->last_measured = m.bytes;
               rec->delivered.items.push_back(measurement_json(st, m));
             });
         set(rec, "ok", ok);
         set(rec, "result", ok);
       }},
      {"cancel_export_measure", query([](Host& h, const JsonValue&) {
         h.cancel_export_measure();
         return JsonValue();
       })},
      {"write_measured",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string message;
         // Writes what the last delivered measurement left in the session. If the export_measure
         // step had "wait": false, its result may not have arrived yet, and the bytes are then
         // older ones or empty.
         const bool ok = s.host->write_measured(text_arg(st, "path"), s.last_measured, &message);
         set(rec, "ok", ok);
         set(rec, "result", ok);
         set(rec, "message", message);
       }},
      {"render_page_png",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // The renderer gives no message here, so an empty string is the only sign of failure. At
         // the default of 72 dpi one pixel is one point.
         const std::string png = s.host->render_page_png(page_arg(st, "page"), number_arg(st, "dpi", 72.0));
         set(rec, "ok", !png.empty());
         set(rec, "result", bytes_result(st, "out", png));
       }},
      {"render_page_jpeg",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         const std::string jpeg = s.host->render_page_jpeg(page_arg(st, "page"), number_arg(st, "dpi", 72.0),
                                                           number_arg(st, "quality", 0.85));
         set(rec, "ok", !jpeg.empty());
         set(rec, "result", bytes_result(st, "out", jpeg));
       }},
      {"render_pages_tiff",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         const auto files = s.host->render_pages_tiff(pages_arg(st, "pages"), number_arg(st, "dpi", 72.0));
         JsonValue sizes = JsonValue::array();
         const JsonValue* out = member(st, "out");
         // Tested only after the rendering; the throw still ends the script with status 2.
         if (out && !out->is_string()) throw BadArgument{"\"out\" must be a path"};
         // Files are numbered from 1: "a.tif" with two results gives "a-1.tif" and "a-2.tif". The
         // sizes are listed whether or not "out" is given. A failed write throws, and files
         // written before it stay on disk.
         for (std::size_t i = 0; i < files.size(); ++i) {
           if (out && !write_file(numbered_path(out->text, i + 1), files[i])) {
             throw BadArgument{"cannot write " + numbered_path(out->text, i + 1)};
           }
           sizes.items.push_back(JsonValue(std::int64_t(files[i].size())));
         }
         set(rec, "ok", !files.empty());
         set(rec, "result", std::move(sizes));
       }},
      {"pages_as_pdf",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string bytes, message;
         const bool ok =
             s.host->pages_as_pdf(pages_arg(st, "pages"), int_arg(st, "keep_annotations", 1), &bytes, &message);
         set(rec, "ok", ok);
         set(rec, "result", bytes_result(st, "out", bytes));
         set(rec, "message", message);
       }},
      {"export_docx",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // Both callbacks hold the record by shared_ptr, so it stays alive for as long as the
         // export may report. Progress is kept as [done, total] pairs in the order they came, and
         // the final result goes to "delivered".
         rec->has_callbacks = true;
         const bool ok = s.host->export_docx(
             text_arg(st, "path"), int_arg(st, "first", 0), int_arg(st, "last", 0),
             bool_arg(st, "detect_headings", true),
             [rec](int done, int total) {
               JsonValue pair = JsonValue::array();
               pair.items.push_back(JsonValue(done));
               pair.items.push_back(JsonValue(total));
               rec->progress.items.push_back(std::move(pair));
             },
             [rec](const Host::DocxResult& d) { rec->delivered.items.push_back(docx_json(d)); });
         set(rec, "ok", ok);
         set(rec, "result", ok);
       }},
  };
  return &table;
}

// The slot a call names, from any registered table; null when none.
const SlotFn* find_slot(const std::string& name) {
  for (const auto table : slot_families()) {
    const SlotTable* slots = table();
    // Tables are searched in the order slot_families gives them, and the first that has the name
    // wins.
    const auto it = slots->find(name);
    if (it != slots->end()) return &it->second;
  }
  return nullptr;
}

// Workers of the document whose job has not returned (finished ones wait to be joined).
bool document_workers_running(velo::Document* doc) {
  if (!doc) return false;
  // The lock guards the list while it is walked. The answer is only a snapshot, since a worker may
  // start or finish once the lock is released; settle therefore asks again on each round.
  std::lock_guard<std::mutex> lock(doc->workerMutex);
  for (const auto& worker : doc->workers) {
    // A worker without a done flag counts as running, so settle goes on waiting for it.
    if (!worker.done || !worker.done->load()) return true;
  }
  return false;
}

// Drains the main-thread queue until neither the host nor its document runs a worker and
// nothing is queued (at most 600 s).
void settle(Session& s) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  for (;;) {
    // Drained before looking for workers: a callback run here may itself start a new job, which
    // the next line then sees.
    const unsigned ran = veloui::main_thread_queue().drain();
    const bool busy = s.working->running_jobs() > 0 || document_workers_running(s.working->document_for_tools());
    // The second drain closes a gap. A worker may post its result after the first drain returned 0
    // and end before the busy test; this drain then runs that callback and returns 1, so the loop
    // goes round again. Only a round in which nothing ran and nothing was busy ends the wait.
    if (ran == 0 && !busy && veloui::main_thread_queue().drain() == 0) return;
    // Passing the time limit is not reported; the caller simply goes on with what has arrived.
    if (std::chrono::steady_clock::now() > end) return;
    // Sleeps only when a round ran nothing, so a string of callbacks is worked off without pauses.
    if (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int run_host(const std::vector<std::string>& args) {
  std::vector<std::string> passwords;
  std::vector<std::string> plain;
  std::string out_path, confirm = "cancel";
  bool fresh = false, ownerless = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last fails its own test and falls through to the
    // unknown-option branch, so a trailing "-o" is refused and not taken as a file.
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      passwords.push_back(args[++i]);
    } else if (a == "-o" && has_value) {
      out_path = args[++i];
    } else if (a == "--confirm" && has_value) {
      confirm = args[++i];
    } else if (a == "--new") {
      fresh = true;
    } else if (a == "--no-owner") {
      ownerless = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "host: unknown option %s\nusage: velotool %s\n", a.c_str(), kUsage);
      return 2;
    } else {
      plain.push_back(a);
    }
  }
  // With --new the only plain argument is the script; otherwise it is the document and then the
  // script. Either way the script is plain.back().
  if ((confirm != "accept" && confirm != "cancel") || plain.size() != (fresh ? 1u : 2u)) {
    std::fprintf(stderr, "usage: velotool %s\n", kUsage);
    return 2;
  }
  std::string script_text;
  if (!read_file(plain.back(), &script_text)) return 2;
  JsonValue script;
  std::string parse_error;
  // Points into script, which must stay alive and unchanged while the steps run. The script is
  // checked before a host exists, so a malformed one opens no document.
  const JsonValue* steps = nullptr;
  if (!velowin::json_parse(script_text, &script, &parse_error) || !(steps = member(script, "steps")) ||
      !steps->is_array()) {
    std::fprintf(stderr, "host: the script must be {\"steps\":[...]} %s\n", parse_error.c_str());
    return 2;
  }

  // Declared before the owner and the host, so it is destroyed after them: the owner's callbacks
  // and the measuring callback write into it by reference or pointer.
  Session session;
  std::shared_ptr<veloui::HostOwner> owner;
  std::size_t next_password = 0;
  // With --no-owner the host gets a null owner, and no prompts or posted changes are recorded.
  if (!ownerless) {
    owner = std::make_shared<veloui::HostOwner>();
    owner->ask_password = [&](const std::string& file, const std::string& message, std::string* password) {
      JsonValue p = JsonValue::object();
      velowin::json_set_member(p, "kind", "password");
      velowin::json_set_member(p, "file", file);
      velowin::json_set_member(p, "message", message);
      session.prompts.items.push_back(std::move(p));
      // Each prompt takes the next --password: with two given, the first prompt gets the first,
      // the second prompt the second, and a third is declined. The prompt is recorded before this,
      // so declined ones show in the output too.
      if (next_password >= passwords.size()) return false;
      *password = passwords[next_password++];
      return true;
    };
    owner->confirm = [&](const veloui::ConfirmRequest& request) {
      JsonValue p = JsonValue::object();
      velowin::json_set_member(p, "kind", "confirm");
      velowin::json_set_member(p, "heading", request.heading);
      velowin::json_set_member(p, "body", request.body);
      velowin::json_set_member(p, "accepted", confirm == "accept");
      session.prompts.items.push_back(std::move(p));
      // Unless --confirm accept is given the answer is no, as confirm starts as "cancel".
      return confirm == "accept";
    };
    owner->post_model_changed = [&] {
      // session.working is set only after the host has been constructed; a change posted before
      // that is recorded as generation 0.
      session.posted.items.push_back(JsonValue(session.working ? session.working->model_generation() : 0));
    };
  }
  auto working = std::make_unique<veloui::VeloDocumentHost>(owner);
  session.working = working.get();
  // The provider captures the unique_ptr by reference, so it has to be cleared before working goes
  // out of scope.
  veloui::set_document_host_provider([&working]() -> veloui::DocumentHost* { return working.get(); });
  // Taken back through the provider, so the steps use the host by the same route as other callers
  // of document_host. session.working keeps the concrete type, which settle needs for running_jobs
  // and document_for_tools.
  session.host = veloui::document_host();

  bool refused = false;
  JsonValue result = JsonValue::object();
  {
    std::string message;
    const bool ok = fresh ? session.host->new_document(&message) : session.host->open_file(plain[0], &message);
    JsonValue open = JsonValue::object();
    velowin::json_set_member(open, "ok", ok);
    velowin::json_set_member(open, "message", message);
    velowin::json_set_member(result, "open", std::move(open));
    if (!ok)
      std::fprintf(stderr, "host: the document was not opened%s%s\n", message.empty() ? "" : ": ", message.c_str());
    // A failed open does not stop the script: the steps still run against a host without a
    // document, and the exit status becomes 1.
    refused = refused || !ok;
    settle(session);
  }
  // Shared ownership, because a callback may write to a record long after its step, while later
  // steps are running.
  std::vector<std::shared_ptr<StepRecord>> records;
  int status = 0;
  for (const JsonValue& step : steps->items) {
    const JsonValue* call = member(step, "call");
    // A wrong name stops the script at this step. The results of the steps before it are still
    // printed.
    if (!call || !call->is_string() || !find_slot(call->text)) {
      std::fprintf(stderr, "host: unknown call %s\n", call && call->is_string() ? call->text.c_str() : "(none)");
      status = 2;
      break;
    }
    auto rec = std::make_shared<StepRecord>();
    set(rec, "call", call->text);
    const auto start = std::chrono::steady_clock::now();
    try {
      (*find_slot(call->text))(session, step, rec);
    } catch (const BadArgument& bad) {
      // The break comes before push_back, so the failing step is missing from "steps" and only
      // stderr names it.
      std::fprintf(stderr, "host: %s: %s\n", call->text.c_str(), bad.what.c_str());
      status = 2;
      break;
    }
    // Covers the call itself, not the settling after it, so a job that goes on in a worker is
    // timed only up to its start. The value is rounded to a thousandth of a millisecond: 1.23456
    // becomes 1.235.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    set(rec, "ms", std::round(ms * 1000) / 1000);
    const JsonValue* ok = member(rec->out, "ok");
    // Only a boolean false counts as a refusal; a step that records no "ok" passes. A refusal is
    // noted and the script goes on.
    if (ok && ok->is_bool() && !ok->boolean) {
      refused = true;
      const JsonValue* message = member(rec->out, "message");
      std::fprintf(stderr, "host: %s refused%s%s\n", call->text.c_str(),
                   message && message->is_string() && !message->text.empty() ? ": " : "",
                   message && message->is_string() ? message->text.c_str() : "");
    }
    records.push_back(rec);
    // With "wait": false the next step runs while this one's job is still going, which is how a
    // script can reach cancel_export_measure in time.
    if (bool_arg(step, "wait", true)) settle(session);
  }
  // Needed for steps that did not wait: their callbacks must be in before the records are turned
  // into output below.
  settle(session);
  JsonValue step_list = JsonValue::array();
  for (const auto& rec : records) {
    // "progress" and "delivered" are added only now, because copies made right after the call
    // could miss later callbacks.
    if (rec->has_callbacks) {
      set(rec, "progress", rec->progress);
      set(rec, "delivered", rec->delivered);
    }
    step_list.items.push_back(rec->out);
  }
  velowin::json_set_member(result, "steps", std::move(step_list));
  // A bad step leaves the -o file unwritten, but a refused one does not: the document is then
  // saved as it stands.
  if (status == 0 && !out_path.empty()) {
    const Host::SaveOutcome saved = session.host->save_as(out_path);
    velowin::json_set_member(result, "save", save_json(saved));
    refused = refused || !saved.ok;
  }
  // Copied and not moved, as the owner's callbacks can still append to both lists while the host
  // is torn down. Read after the save, so its prompts are included.
  velowin::json_set_member(result, "prompts", JsonValue(session.prompts));
  velowin::json_set_member(result, "posted", JsonValue(session.posted));
  std::printf("%s\n", velowin::json_dump(result).c_str());
  // The order matters: the provider goes first, so document_host can no longer hand out the host;
  // then the host is destroyed; then the queue is drained while the session and records that its
  // callbacks may touch still exist.
  veloui::set_document_host_provider({});
  working.reset();
  veloui::main_thread_queue().drain();
  // A bad step outranks a refusal, so 2 is returned even when other steps were refused.
  if (status != 0) return status;
  return refused ? 1 : 0;
}

}  // namespace

// Adds the table to the families that find_slot walks; without this none of the calls above could
// be named in a script.
VELOTOOL_HOST_SLOTS(slots);
VELOTOOL_COMMAND("host", kUsage, run_host);

}  // namespace velotool::host
