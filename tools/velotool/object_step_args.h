// Arguments of the edit steps that name a page object: an object id is the page key and index
// that velotool project writes ("p0/12"), its page the record the key names; "@k" stands for the
// "new_oid" of step k of the script.
#pragma once

#include <string>

#include "edit/objects/object_commands.h"
#include "edit/objects/wb_result.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {

// The page record an object id's key names ("p<record>/<index>"); -1 when the id has no key.
int page_of_oid(const std::string& oid);
// The member `key` as an object id, "@k" resolved.
bool need_id(EditSession& s, const velowin::JsonValue& step, const char* key, std::string* oid, StepResult& result);
// The member `key` as an object id and the page its key names.
bool need_oid(EditSession& s, const velowin::JsonValue& step, const char* key, std::string* oid, int* page,
              StepResult& result);

// An object's hit as a JSON object: "oid", "kind", "ordinal", "index", "bounds" [x y w h],
// "hit" [x y w h] and the flags.
velowin::JsonValue hit_json(const pdfm::ObjectHit& hit);
// The entry of a content edit: its label and "state_edit" (when it placed state operators), or
// the refusal's name and message.
void report_edit(const pdfw::WbResult& r, StepResult& result);
// The entry of an object command: its label and "hit", or its refusal text, coded by the refusal
// name it begins with ("refused" for the command's own texts).
void report_command(const pdfm::ObjectCommandResult& r, StepResult& result);

}  // namespace velotool
