// velotool host's signing calls: digital IDs of the certificate store ($XDG_DATA_HOME), the
// empty signature fields of a file, signing a file into another, verification rows and the
// document's signature JSON.
#include <cstdint>

#include "tools/velotool/host_calls.h"

namespace velotool::host {
namespace {

// A page index from 0 prints from 1; -1 (none) prints null.
JsonValue signing_page_json(std::int64_t page) { return page < 0 ? JsonValue() : JsonValue(page + 1); }

// Prints one digital ID. Three keys differ from the struct: id is printed as "thumbprint", name as
// "subject" and note as "unusable_reason". Both list_digital_ids and create_digital_id use it, so
// their output keeps the same shape.
JsonValue digital_id_json(const velo::signing::DigitalId& id) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "thumbprint", id.id);
  velowin::json_set_member(o, "subject", id.name);
  velowin::json_set_member(o, "issuer", id.issuer);
  velowin::json_set_member(o, "email", id.email);
  velowin::json_set_member(o, "valid_from", id.valid_from);
  velowin::json_set_member(o, "valid_until", id.valid_until);
  velowin::json_set_member(o, "self_signed", id.self_signed);
  velowin::json_set_member(o, "usable", id.usable);
  velowin::json_set_member(o, "unusable_reason", id.note);
  return o;
}

// Prints one verification row, with summary as "message", field_name as "field" and trusted as
// "signer_trusted". These keys are what scripts read, so renaming a struct field should leave them
// as they are.
JsonValue verdict_row_json(const veloui::SignatureVerdictRow& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "status", r.status);
  velowin::json_set_member(o, "message", r.summary);
  velowin::json_set_member(o, "detail", r.detail);
  velowin::json_set_member(o, "signer", r.signer);
  velowin::json_set_member(o, "name", r.name);
  velowin::json_set_member(o, "issuer", r.issuer);
  velowin::json_set_member(o, "reason", r.reason);
  velowin::json_set_member(o, "location", r.location);
  velowin::json_set_member(o, "field", r.field_name);
  velowin::json_set_member(o, "signing_time", r.signing_time);
  velowin::json_set_member(o, "covers_whole_file", r.covers_whole_file);
  velowin::json_set_member(o, "bytes_after_range", r.bytes_after_range);
  // The page goes through signing_page_json, so a row without a page prints null and index 0
  // prints 1.
  velowin::json_set_member(o, "page", signing_page_json(r.page));
  velowin::json_set_member(o, "signer_trusted", r.trusted);
  return o;
}

// The signing record, fields by name; absent ones stay empty (no field: a new invisible one).
velo::signing::SignOptions sign_options_arg(const JsonValue& step) {
  // All signing settings are read from the nested "options" object, not from the step itself; a
  // "reason" placed next to "input" is not seen here.
  const JsonValue& v = record_arg(step, "options");
  // The key is looked up before text_arg is called, so that an absent setting yields an empty
  // string. The lambda holds v by reference and must not be kept beyond this function.
  auto text = [&v](const char* key) { return member(v, key) ? text_arg(v, key) : std::string(); };
  velo::signing::SignOptions options;
  options.id = text("digital_id");
  options.signer_name = text("name");
  options.reason = text("reason");
  options.location = text("location");
  options.contact = text("contact");
  // The field is given by object number, the one signature_fields prints as "object", and 0 stands
  // for no field.
  options.field_object = int_arg(v, "field", 0);
  options.picture = text("picture");
  options.line1 = text("line1");
  options.line2 = text("line2");
  options.store = text("store");
  return options;
}

// Reads a text that may be left out, giving an empty string in that case. The host then cannot
// tell an absent key from one written as empty text.
std::string signing_optional_text(const JsonValue& step, const char* key) {
  return member(step, key) ? text_arg(step, key) : std::string();
}

// Builds the table of signing calls. Those that look at or sign a file take its path from the
// step, while signatures_json takes no argument and asks the host about its document.
const SlotTable* signing_slots() {
  static const SlotTable table = {
      {"list_digital_ids",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::vector<velo::signing::DigitalId> ids;
         std::string message;
         // "store" is optional and falls back to an empty string.
         const bool ok = s.host->list_digital_ids(&ids, &message, signing_optional_text(st, "store"));
         // The list is built before success is checked, but a failed call drops it and prints
         // null. A successful call that found no IDs prints an empty list, so the two cases stay
         // apart.
         JsonValue list = JsonValue::array();
         for (const auto& id : ids) list.items.push_back(digital_id_json(id));
         set(rec, "ok", ok);
         set(rec, "result", ok ? std::move(list) : JsonValue());
         set(rec, "message", message);
       }},
      {"create_digital_id",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         velo::signing::DigitalId id;
         std::string message;
         // Just the name is required. The period defaults to 1825 days, which is 5 times 365, and
         // the new ID is printed only on success, since id holds nothing useful otherwise.
         const bool ok = s.host->create_digital_id(text_arg(st, "name"), signing_optional_text(st, "email"),
                                                   signing_optional_text(st, "organisation"), int_arg(st, "days", 1825), &id,
                                                   &message, signing_optional_text(st, "store"));
         set(rec, "ok", ok);
         set(rec, "result", ok ? digital_id_json(id) : JsonValue());
         set(rec, "message", message);
       }},
      {"signature_fields", query([](Host& h, const JsonValue& st) {
         // A file for which the host finds no empty fields gives an empty list.
         JsonValue list = JsonValue::array();
         for (const velo::signing::SignatureField& f : h.signature_fields(text_arg(st, "path"))) {
           JsonValue o = JsonValue::object();
           velowin::json_set_member(o, "object", f.object);
           velowin::json_set_member(o, "name", f.name);
           velowin::json_set_member(o, "page", signing_page_json(f.page));
           // The rectangle is printed in any case, so "has_rect" is what tells whether x, y, width
           // and height mean anything.
           velowin::json_set_member(o, "has_rect", f.has_area);
           velowin::json_set_member(o, "x", f.x);
           velowin::json_set_member(o, "y", f.y);
           velowin::json_set_member(o, "width", f.width);
           velowin::json_set_member(o, "height", f.height);
           list.items.push_back(std::move(o));
         }
         return list;
       })},
      {"sign_document", with_message([](Host& h, const JsonValue& st, std::string* m) {
         // Input and output are separate paths, both required, and no comparison of the two is
         // made here. The message pointer is the one with_message supplies.
         return h.sign_document(text_arg(st, "input"), text_arg(st, "output"), sign_options_arg(st), m);
       })},
      {"verify_signatures", query([](Host& h, const JsonValue& st) {
         JsonValue list = JsonValue::array();
         // The rows keep the order in which the host returns them.
         for (const auto& row : h.verify_signatures(text_arg(st, "path"))) list.items.push_back(verdict_row_json(row));
         return list;
       })},
      {"signatures_json", query([](Host& h, const JsonValue&) {
         // JSON texts embed parsed; one that does not parse prints as the text.
         const std::string text = h.signatures_json();
         JsonValue parsed;
         // No error text is asked for, hence the null pointer. Falling back to the raw text keeps
         // the host's answer visible to the script instead of losing it.
         if (!velowin::json_parse(text, &parsed, nullptr)) return JsonValue(text);
         return parsed;
       })},
  };
  return &table;
}

}  // namespace

// Hands the signing table on under the function's name, so the two must be renamed together.
VELOTOOL_HOST_SLOTS(signing_slots);

}  // namespace velotool::host
