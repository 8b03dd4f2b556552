// velotool doc: calls of the document facade (velo::Document) run in order on one document.
//
//   velotool doc FILE|--new SCRIPT.json [-o OUT.pdf] [--password P]
//
// FILE opens with initWithData (its bytes, P); --new opens make_blank_pdf(612, 792, 1) with
// initWithBytes. An open failure prints {"error":{"code","message","detail","hint"}} and exits 1.
// SCRIPT.json is {"steps":[{"call":NAME, ...arguments}]}; standard output is
// {"steps":[{"call","ok","result","message",...}],"save":{"tier","bytes"}} ("save" only with -o).
// Exit 0 when every call was ok (and the save succeeded), 1 otherwise, 2 for bad arguments, an
// unreadable script, an unknown call or arguments that do not fit its signature (nothing runs).
//
// Entries: `result` is the return value as JSON (null for none; records under the facade's field
// names; the facade's own JSON texts as written); out-parameters join the entry under their names;
// `changed` lists the labels the change notice carried during the call; `ok` is false only when
// a velo::Error was filled (the entry adds `error`) or a text edit returned 2.
//
// Numbering: page positions and page indices count from 1 in arguments and results (the
// `position` and `pages` argument kinds convert them); glyph, widget, option and group indices,
// ids ("p7", "p3/12") and the facade's JSON texts keep the facade's numbering.
//
// Adding a call: in a doc_calls_<area>.cpp, write `void fn(DocCall& c)` and register it with
// VELOTOOL_DOC_CALL("name", "signature", fn). The signature lists the arguments as
// "key:kind" separated by spaces, "?" after the kind for an optional one; kinds are bool, int,
// number, string, position (an int counted from 1, handed out from 0), pages (a list of such),
// path (a file name relative to the script), ints, numbers and strings (lists), colour
// ([r, g, b]), rect ([x, y, width, height]), points (a list of [x, y]), the objects box
// ({x, y, width, height}), range ({start, count}), link, markupStyle and saveRequest (their
// members in cmd_doc.cpp's table of kinds), and any. Every argument is checked against its kind
// before the script runs, nested members included, so a call's readers meet only well-formed
// values. A plain member of the document is read, or with `value` written, by
// VELOTOOL_DOC_MEMBER(member).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "document/document.h"
#include "foundation/json.h"
#include "tools/velotool/edit_steps.h"

namespace velotool::doc {

using velowin::JsonValue;

// One call being run: its checked arguments, the document, and what it reports.
class DocCall {
 public:
  DocCall(EditSession& session, const JsonValue& step) : session_(session), step_(step) {}

  velo::Document& document() { return *session_.document; }
  EditSession& session() { return session_; }

  // -- Arguments (already checked against the signature)
  bool has(const char* key) const;
  bool boolean(const char* key, bool fallback = false) const;
  std::int64_t integer(const char* key, std::int64_t fallback = 0) const;
  double number(const char* key, double fallback = 0) const;
  std::string text(const char* key, const std::string& fallback = "") const;
  // A page position or page index given from 1, from 0 here (so 0 gives -1).
  std::int64_t position(const char* key, std::int64_t fallback = -1) const;
  // A list of pages given from 1, from 0 here.
  std::vector<int> pages(const char* key) const;
  // The file an argument names, relative to the script's folder.
  std::string path(const char* key) const;
  // A rect ([x, y, width, height]) or a box ({x, y, width, height}); zeros when absent.
  velo::Rect rect(const char* key) const;
  // A range ({start, count}); zeros when absent.
  velo::Range range(const char* key) const;
  // Whole numbers (ints), those beyond 64 bits held at its ends.
  std::vector<std::int64_t> integers(const char* key) const;
  std::vector<std::string> strings(const char* key) const;
  std::vector<velo::Point> points(const char* key) const;
  const JsonValue* value(const char* key) const;

  // -- What the call reports
  void result(JsonValue value) { result_ = std::move(value); }
  // One of the facade's own JSON texts, written into the output as it stands.
  void resultText(std::string json) { result_text_ = std::move(json); }
  // An out-parameter or other entry member.
  void set(const std::string& key, JsonValue value) { velowin::json_set_member(extra_, key, std::move(value)); }
  void message(std::string text) { message_ = std::move(text); }
  // The call filled a velo::Error: the entry is not ok and carries it.
  void fail(const velo::Error& error);
  // A text edit's answer: 2 (refused) makes the entry not ok; `refusal` joins the message.
  void textEdit(int answer, const std::string& refusal);

  // The entry as JSON text; `changed` are the change notices' labels.
  std::string entryJson(const std::string& name, const std::vector<std::string>& changed) const;
  bool ok() const { return ok_; }

 private:
  EditSession& session_;
  const JsonValue& step_;
  JsonValue result_;
  std::optional<std::string> result_text_;
  JsonValue extra_ = JsonValue::object();
  std::string message_;
  bool ok_ = true;
};

using DocCallFn = void (*)(DocCall& call);

// `signature` is kept, not copied: a string literal.
bool register_call(const char* name, const char* signature, DocCallFn fn);

// -- Shared result shapes
// {code,message,detail,hint}
JsonValue error_json(const velo::Error& error);
JsonValue rect_json(const velo::Rect& r);
JsonValue range_json(const velo::Range& r);
JsonValue size_json(double width, double height);
// {width,height} of an image, or null.
JsonValue image_json(const gfx::ImagePtr& image);
// The image's size, and the image itself written as PNG to the call's `png` path when it names one.
JsonValue image_json(DocCall& call, const gfx::ImagePtr& image);
// Writes PNG bytes to the call's `out` file and gives {width,height} from the PNG's header, or
// null for no bytes (nothing written). A file that cannot be written makes the call fail.
JsonValue png_json(DocCall& call, const std::optional<std::string>& png);
// An optional value, or null.
template <typename T>
JsonValue optional_json(const std::optional<T>& v) {
  return v ? JsonValue(*v) : JsonValue();
}

template <typename T>
constexpr const char* member_signature() {
  if constexpr (std::is_same_v<T, bool>) {
    return "value:bool?";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "value:string?";
  } else if constexpr (std::is_integral_v<T>) {
    return "value:int?";
  } else {
    return "value:number?";
  }
}

// Reads or writes a plain member of the document: `value` (when given) is stored first, then
// the member's value is the result.
template <auto Member>
void member_call(DocCall& c) {
  auto& field = c.document().*Member;
  using T = std::remove_reference_t<decltype(field)>;
  if (const JsonValue* v = c.value("value")) {
    if constexpr (std::is_same_v<T, bool>) {
      field = v->boolean;
    } else if constexpr (std::is_same_v<T, std::string>) {
      field = v->text;
    } else if constexpr (std::is_integral_v<T>) {
      field = static_cast<T>(v->number);
    } else {
      field = v->number;
    }
  }
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    c.result(JsonValue(field));
  } else {
    c.result(JsonValue(static_cast<double>(field)));
  }
}

}  // namespace velotool::doc

#define VELOTOOL_DOC_CALL(name, signature, fn)                  \
  static const bool VELOTOOL_CONCAT(velotool_doc_call_, __COUNTER__) = \
      ::velotool::doc::register_call(name, signature, fn)
#define VELOTOOL_DOC_MEMBER(member)                                                                         \
  VELOTOOL_DOC_CALL(#member,                                                                                \
                    ::velotool::doc::member_signature<std::remove_reference_t<decltype(velo::Document::member)>>(), \
                    (::velotool::doc::member_call<&velo::Document::member>))
