// velotool redaction-marks: whether a page can be redacted and the redaction marks it carries.
//   {"page":N,"can_redact":bool,"reason":"...","marks":[{"source":"file"|"minted","object":N,
//    "row":R,"id":[num,gen],"boxes":[[x0,y0,x1,y1],...],"fill":[r,g,b],"overlay":"..."}]}
#include <cstdio>

#include "edit/redact-ocr/redact_marks.h"
#include "foundation/json.h"
#include "pdf/model/doc.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

JsonValue mark_json(const pdfm::RedactMark& m) {
  JsonValue o = JsonValue::object();
  // 0 is written as "file" and every other value as "minted", so a new kind of source would need
  // its own case here.
  json_set_member(o, "source", m.source == 0 ? "file" : "minted");
  json_set_member(o, "object", m.object_number);
  json_set_member(o, "row", m.row);
  // The id is an array of two numbers, object then generation, such as [12,0]; the links command
  // writes its ids as a string instead.
  JsonValue id = JsonValue::array();
  id.items.emplace_back(m.object_id.getObj());
  id.items.emplace_back(m.object_id.getGen());
  json_set_member(o, "id", std::move(id));
  JsonValue boxes = JsonValue::array();
  for (const svgscene::Rect& b : m.boxes) {
    JsonValue box = JsonValue::array();
    // Two corners, x0, y0, x1, y1, unlike the x, y, width, height boxes of the project command. A
    // mark can hold several boxes, and one with none gets an empty array.
    for (double v : {b.x0, b.y0, b.x1, b.y1}) box.items.emplace_back(v);
    boxes.items.push_back(std::move(box));
  }
  json_set_member(o, "boxes", std::move(boxes));
  JsonValue fill = JsonValue::array();
  for (double v : {m.r, m.g, m.b}) fill.items.emplace_back(v);
  json_set_member(o, "fill", std::move(fill));
  json_set_member(o, "overlay", m.overlay);
  return o;
}

int run_redaction_marks(const std::vector<std::string>& args) {
  EditSession session;
  int64_t page = 0;
  int record = -1;
  // Here 0 means go on and any other code is the exit code, unlike open_with_script, where -1
  // means go on. page and record are used only after a 0.
  const int code = open_page_after_script(
      args, "redaction-marks FILE --page N [--password P] [--script SCRIPT.json]", session, &page, &record);
  if (code != 0) return code;
  // A reference into the session, which therefore has to live until the marks have been read.
  const pdfm::Doc& doc = session.doc();
  std::string reason;
  // The answer doesn't gate the listing: marks are read and printed even for a page that can't be
  // redacted. reason starts empty and is written as the call leaves it.
  const bool can = pdfm::page_can_be_redacted(doc, record, &reason);
  JsonValue marks = JsonValue::array();
  for (const pdfm::RedactMark& m : pdfm::redactmark(doc, record)) marks.items.push_back(mark_json(m));
  JsonValue out = JsonValue::object();
  json_set_member(out, "page", page);
  json_set_member(out, "can_redact", can);
  json_set_member(out, "reason", reason);
  json_set_member(out, "marks", std::move(marks));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

VELOTOOL_COMMAND("redaction-marks",
                 "redaction-marks FILE --page N [--password P] [--script SCRIPT.json]: whether the page can be "
                 "redacted and its redaction marks",
                 run_redaction_marks);

}  // namespace
}  // namespace velotool
