// The creation sheets as dialog specs: the five layouts (take photo, draw, photo, signer
// profile, type), the small field builders they use, and the update steps that carry the fields
// back into the sheet states and say whether the primary button may be pressed. The flows that
// show the sheets and wire their callbacks build on these. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/signatures/sheet_states.h"
#include "app/signatures/signature_types.h"

namespace veloui {

// -- Sheets (title, button labels and fields only; the flows add the callbacks)

velowin::DlgSpec camera_sheet_spec(const SigCameraSheetState& state);
velowin::DlgSpec draw_sheet_spec(const SigDrawSheetState& state);
velowin::DlgSpec photo_sheet_spec(const SigPhotoSheetState& state);
velowin::DlgSpec profile_sheet_spec(const SignerProfile& profile);
// The text trimmed of spaces, tabs, carriage returns and line feeds; a signature with no text
// starts with the user's display name. One radio and one 300 x 44 preview per installed face.
velowin::DlgSpec type_sheet_spec(SignatureAssetKind kind, const std::string& initial_text);

// -- Field builders

velowin::DlgField note_field(const std::string& id, const std::u16string& text, bool alert);
velowin::DlgField preview_field(const std::string& id, int width, int height);
// Label and placeholder are set only when given.
velowin::DlgField text_field(const std::string& id, const std::u16string* label, const std::u16string* placeholder,
                             const std::u16string& text);

// -- Reading fields

// The UTF-8 text of the first field with the id; empty when there is none.
std::string field_text_utf8(const std::vector<velowin::DlgField>& fields, const std::string& id);
// N for "sig_type_face_N" and "sig_type_ink_N" (N one or more ASCII digits and nothing after
// them); -1 for every other id.
std::int32_t type_field_index(const std::string& id);

// -- Update steps (the sheets' update callbacks; every state may be absent)

void refresh_camera_fields(std::vector<velowin::DlgField>& fields, SigCameraSheetState* state, bool* primary_enabled);
void refresh_draw_fields(std::vector<velowin::DlgField>& fields, const SigDrawSheetState* state, bool* primary_enabled);
void read_profile_fields(std::vector<velowin::DlgField>& fields, SignerProfile* profile, bool* primary_enabled);
void read_type_fields(std::vector<velowin::DlgField>& fields, SigTypeSheetState* state, bool* primary_enabled);
// Reads the pickup slider (stamping the time of a change), shows the ledger or the no-ink
// sentence, and enables the primary button only while there is ink.
void refresh_photo_fields(SigPhotoSheetState* state, std::vector<velowin::DlgField>& fields, bool* primary_enabled);

// The draw pad's pointer event (see strokes.h).
bool handle_draw_pointer(SigDrawSheetState* state, const velowin::DlgPointerEvent& event);

// The no-camera sentence of the take-photo sheet (its hint and its preview).
std::u16string no_camera_text();
// The hint of a take-photo sheet with a camera.
std::u16string camera_hint_text();

}  // namespace veloui
