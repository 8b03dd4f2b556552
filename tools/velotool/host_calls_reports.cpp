// velotool host's tags, structure and catalog edits, inspection reports and security settings.
// Reports print as the host answers them (JSON text); a refused edit prints the sentence of
// structure_edit_refusal as its message.
#include <malloc.h>

#include <cstdlib>
#include <fstream>

#include "tools/velotool/host_calls.h"

namespace velotool::host {
namespace {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unread.
double status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, want.size(), want) == 0) return double(std::atoll(line.c_str() + want.size()));
  return -1;
}

// What the process holds now: the allocator's bytes in use (what a step left behind, whatever
// the allocator keeps for reuse), and the resident and peak sizes.
JsonValue process_memory() {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "heap_kib", double(mallinfo2().uordblks + mallinfo2().hblkhd) / 1024);
  velowin::json_set_member(o, "rss_kib", status_kib("VmRSS"));
  velowin::json_set_member(o, "peak_kib", status_kib("VmHWM"));
  return o;
}

// A structure or catalog edit: a refusal carries the host's stored sentence.
template <typename F>
SlotFn structure_edit(F f) {
  return [f](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
    const bool ok = f(*s.host, st);
    set(rec, "ok", ok);
    set(rec, "result", ok);
    set(rec, "message", ok ? std::string() : s.host->structure_edit_refusal());
  };
}

const SlotTable* report_slots() {
  static const SlotTable table = {
      {"tags_json", query([](Host& h, const JsonValue&) { return JsonValue(h.tags_json()); })},
      {"tags_generation", query([](Host& h, const JsonValue&) { return JsonValue(h.tags_generation()); })},
      {"structure_edit_refusal", query([](Host& h, const JsonValue&) { return JsonValue(h.structure_edit_refusal()); })},
      {"set_alt_text", structure_edit([](Host& h, const JsonValue& st) {
         return h.set_alt_text(text_arg(st, "element"), text_arg(st, "text"));
       })},
      {"set_document_language",
       structure_edit([](Host& h, const JsonValue& st) { return h.set_document_language(text_arg(st, "language")); })},
      {"set_display_title",
       structure_edit([](Host& h, const JsonValue& st) { return h.set_display_title(bool_arg(st, "show_title", true)); })},
      {"document_info_json", query([](Host& h, const JsonValue&) { return JsonValue(h.document_info_json()); })},
      {"security_json", query([](Host& h, const JsonValue&) { return JsonValue(h.security_json()); })},
      {"set_security", action([](Host& h, const JsonValue& st) {
         // The settings as an object, or as the JSON text the dialog passes.
         const JsonValue* v = member(st, "settings");
         if (!v || !(v->is_object() || v->is_string())) throw BadArgument{"\"settings\" must be an object"};
         return h.set_security(v->is_string() ? v->text : velowin::json_dump(*v));
       })},
      {"process_memory", query([](Host&, const JsonValue& st) {
         // "exit": ends the process here, nothing freed, for a heap profiler to list what is held.
         if (bool_arg(st, "exit", false)) std::_Exit(0);
         return process_memory();
       })},
      {"fonts_json", query([](Host& h, const JsonValue&) { return JsonValue(h.fonts_json()); })},
  };
  return &table;
}

}  // namespace

VELOTOOL_HOST_SLOTS(report_slots);

}  // namespace velotool::host
