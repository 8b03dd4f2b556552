/*
 * Lays out the signature creation sheets as field lists and carries edited fields back into the
 * sheet states. A spec function fills in the starting values once, before the sheet is shown; its
 * matching refresh or read function later receives the live fields, looks them up by id, copies
 * the user's input into the state and sets the primary button's flag. The ids tie the two halves
 * together, and the render and change callbacks in sheets.cpp compare against the same strings, so
 * an id has to change in all these places at once.
 */
#include "app/signatures/ui/sheet_layouts.h"

#include <algorithm>

#include "app/signatures/strokes.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

using velowin::DlgField;
using velowin::DlgSpec;

constexpr const char* kNoInkSentence = "No ink could be separated from the paper at this setting.";
// type_sheet_spec appends a face index to these two prefixes and type_field_index takes it off
// again. The render callback of the type sheet spells the ink prefix out as its own literal, so a
// change here has to be repeated there.
constexpr const char* kFacePrefix = "sig_type_face_";
constexpr const char* kInkPrefix = "sig_type_ink_";

std::u16string u16(const std::string& utf8) { return velo::utf8_decode_to_utf16(utf8); }

DlgSpec sheet(const char* title, const char* primary) {
  DlgSpec spec;
  spec.title = veloui::tr16(title);
  spec.ok_label = veloui::tr16(primary);
  spec.cancel_label = veloui::tr16("Cancel");
  return spec;
}

DlgField field_of(std::int32_t kind, const std::string& id) {
  DlgField f;
  f.kind = kind;
  f.id = id;
  return f;
}

// The result points into the vector, so it holds only until the vector is resized or replaced. A
// missing id gives null, and each caller has its own fallback for that.
const DlgField* first_field(const std::vector<DlgField>& fields, const std::string& id) {
  for (const DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

bool is_initials(SignatureAssetKind kind) { return kind == SignatureAssetKind::initials; }

}  // namespace

std::u16string no_camera_text() {
  return u"This computer has no camera that can be opened, so there is nothing to take a photo with. Photograph "
         u"your signature with a phone, copy the file over, and use \u201CFrom Photo\u2026\u201D instead.";
}

std::u16string camera_hint_text() {
  return u"Hold your signature on paper up to the camera, fill the frame with it, then take the photo. The sheet "
         u"becomes transparent and the ink is kept.";
}

DlgField note_field(const std::string& id, const std::u16string& text, bool alert) {
  DlgField f = field_of(velowin::kDlgNote, id);
  f.label = text;
  f.alert = alert;
  return f;
}

DlgField preview_field(const std::string& id, int width, int height) {
  DlgField f = field_of(velowin::kDlgPreview, id);
  f.width = width;
  f.height = height;
  return f;
}

DlgField text_field(const std::string& id, const std::u16string* label, const std::u16string* placeholder,
                    const std::u16string& text) {
  DlgField f = field_of(velowin::kDlgText, id);
  if (label) f.label = *label;
  if (placeholder) f.placeholder = *placeholder;
  f.text = text;
  return f;
}

DlgSpec camera_sheet_spec(const SigCameraSheetState& state) {
  DlgSpec spec = sheet("Take Photo", "Take Photo");
  const bool none = state.cameras.empty();
  // The same flag picks the sentence and raises the alert: without a camera the hint becomes the
  // notice that no photo can be taken.
  spec.fields.push_back(note_field("sig_cam_hint", none ? no_camera_text() : camera_hint_text(), none));
  spec.fields.push_back(preview_field("sig_cam_view", 520, 240));
  DlgField device = field_of(velowin::kDlgCombo, "sig_cam_device");
  device.label = tr_wide(u"Camera:");
  if (none) {
    device.options = {veloui::tr16("No camera available")};
  } else {
    for (const std::string& name : state.cameras) device.options.push_back(u16(name));
    // The empty list has to stay in the other branch, because std::clamp is undefined when its
    // upper bound is below its lower one, here -1 against 0. With three cameras a stored selection
    // of 5 becomes 2, and a negative one becomes 0.
    device.index = std::clamp<std::int32_t>(state.selected, 0, std::int32_t(state.cameras.size()) - 1);
  }
  // One camera leaves nothing to choose, and with none the single entry is just a message, so the
  // combo opens up from two cameras on.
  device.enabled = state.cameras.size() >= 2;
  spec.fields.push_back(std::move(device));
  return spec;
}

DlgSpec draw_sheet_spec(const SigDrawSheetState& state) {
  const bool initials = is_initials(state.kind);
  DlgSpec spec = sheet(initials ? "Draw Initials" : "Draw Signature", initials ? "Add Initials" : "Add Signature");
  spec.fields.push_back(
      note_field("sig_draw_hint", u"Sign with the mouse or trackpad. The background is saved transparent.", false));
  DlgField canvas = field_of(velowin::kDlgCanvas, "sig_draw_canvas");
  canvas.width = 520;
  canvas.height = 220;
  spec.fields.push_back(std::move(canvas));
  DlgField clear = field_of(velowin::kDlgAction, "sig_draw_clear");
  clear.label = veloui::tr16("Clear");
  // A stroke still being drawn counts as something to clear. refresh_draw_fields repeats this test
  // on later updates, so both have to agree.
  clear.enabled = !state.strokes.empty() || !state.current.empty();
  spec.fields.push_back(std::move(clear));
  return spec;
}

DlgSpec photo_sheet_spec(const SigPhotoSheetState& state) {
  DlgSpec spec = sheet("Signature from Photo", "Add Signature");
  spec.fields.push_back(note_field("sig_photo_hint", u"Light paper becomes transparent; the dark strokes are kept.", false));
  spec.fields.push_back(preview_field("sig_photo_preview", 520, 240));
  DlgField pickup = field_of(velowin::kDlgSlider, "sig_photo_pickup");
  pickup.label = veloui::tr16("Ink pickup:");
  pickup.min = 50;
  pickup.max = 150;
  // A slider carries its position in index, the member a combo uses for its selection.
  // refresh_photo_fields reads it back from there and compares it with the state.
  pickup.index = state.pickup;
  spec.fields.push_back(std::move(pickup));
  // The starting text depends on has_ink and ledger, so the first extraction must have run before
  // this layout is built. refresh_photo_fields later rewrites the label and the alert flag by the
  // same rule.
  spec.fields.push_back(
      note_field("sig_photo_ledger", state.has_ink ? u16(state.ledger) : veloui::tr16(kNoInkSentence), !state.has_ink));
  DlgField keep = field_of(velowin::kDlgAction, "sig_photo_keep");
  keep.label = veloui::tr16("Keep Photo As-Is");
  spec.fields.push_back(std::move(keep));
  return spec;
}

DlgSpec profile_sheet_spec(const SignerProfile& profile) {
  DlgSpec spec = sheet("New Signer Profile", "OK");
  const std::u16string name = u"Name", title = u"Title", company = u"Company";
  spec.fields.push_back(text_field("sig_prof_name", &name, nullptr, u16(profile.name)));
  spec.fields.push_back(text_field("sig_prof_title", &title, nullptr, u16(profile.title)));
  spec.fields.push_back(text_field("sig_prof_company", &company, nullptr, u16(profile.company)));
  DlgField date = field_of(velowin::kDlgCheck, "sig_prof_date");
  date.label = veloui::tr16("Today's date as the last line");
  date.checked = profile.includeDate;
  spec.fields.push_back(std::move(date));
  spec.fields.push_back(note_field("sig_prof_note",
                                   u"The block is re-rendered when it is placed, so the date is the day you sign "
                                   u"\u2014 not the day you made the profile.",
                                   false));
  spec.fields.push_back(preview_field("sig_prof_preview", 260, 110));
  return spec;
}

DlgSpec type_sheet_spec(SignatureAssetKind kind, const std::string& initial_text) {
  const bool initials = is_initials(kind);
  DlgSpec spec = sheet(initials ? "Type Initials" : "Type Signature", initials ? "Add Initials" : "Add Signature");
  spec.fields.push_back(note_field("sig_type_hint",
                                   initials ? u"Type your initials, then choose the hand they are written in. Only "
                                              u"fonts installed on this computer are listed."
                                            : u"Type your name, then choose the hand it is written in. Only fonts "
                                              u"installed on this computer are listed.",
                                   false));
  std::string text = ::trim_ascii_space(initial_text);
  // Initials stay empty when no text is given, since a full display name would be wrong for them.
  if (!initials && text.empty()) text = user_display_name();
  const std::u16string placeholder = initials ? u"Your initials" : u"Your name";
  spec.fields.push_back(text_field("sig_type_text", nullptr, &placeholder, u16(text)));
  const auto& faces = installed_script_faces();
  // Each face adds a radio and a preview that share its index, so two faces give sig_type_face_0,
  // sig_type_ink_0, sig_type_face_1 and sig_type_ink_1. The index is a position in
  // installed_script_faces(), which the read step and the render callback look up again. The first
  // radio starts checked so that a face is chosen from the beginning.
  for (std::size_t i = 0; i < faces.size(); ++i) {
    DlgField radio = field_of(velowin::kDlgRadio, kFacePrefix + std::to_string(i));
    radio.label = u16(faces[i].label);
    radio.group = "sig_type_faces";
    radio.checked = i == 0;
    spec.fields.push_back(std::move(radio));
    DlgField preview = preview_field(kInkPrefix + std::to_string(i), 300, 44);
    preview.same_row = true;
    spec.fields.push_back(std::move(preview));
  }
  return spec;
}

// A missing field and a field left blank both come back as an empty string, so callers can't tell
// them apart.
std::string field_text_utf8(const std::vector<DlgField>& fields, const std::string& id) {
  const DlgField* f = first_field(fields, id);
  return f ? velo::utf16_to_utf8(f->text) : std::string();
}

std::int32_t type_field_index(const std::string& id) {
  std::size_t digits_at = 0;
  for (const char* prefix : {kFacePrefix, kInkPrefix})
    if (id.rfind(prefix, 0) == 0) digits_at = std::char_traits<char>::length(prefix);
  // Rejects an id without either prefix, one with nothing after it, and one with more than nine
  // digits. Nine digits reach at most 999999999, which fits in 32 bits, so the multiplication
  // below can't overflow. For "sig_type_face_12" the digits start at 14 and v goes from 1 to 12.
  if (digits_at == 0 || digits_at == id.size() || id.size() - digits_at > 9) return -1;
  std::int32_t v = 0;
  for (std::size_t i = digits_at; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return -1;
    v = v * 10 + (id[i] - '0');
  }
  return v;
}

void refresh_camera_fields(std::vector<DlgField>& fields, SigCameraSheetState* state, bool* primary_enabled) {
  if (state && !state->cameras.empty()) {
    const DlgField* device = first_field(fields, "sig_cam_device");
    const int index = device ? device->index : 0;
    // An index outside the list leaves the earlier selection in place, so state->selected isn't
    // overwritten with a value that addresses no camera.
    if (index >= 0 && std::size_t(index) < state->cameras.size()) state->selected = index;
  }
  // has_frame is read here but not set: the caller must store the current frame status before this
  // call.
  if (primary_enabled) *primary_enabled = state && !state->cameras.empty() && state->has_frame;
}

void refresh_draw_fields(std::vector<DlgField>& fields, const SigDrawSheetState* state, bool* primary_enabled) {
  const bool inked = state && (!state->strokes.empty() || !state->current.empty());
  for (DlgField& f : fields)
    if (f.id == "sig_draw_clear") f.enabled = inked;
  if (primary_enabled) *primary_enabled = inked;
}

void read_profile_fields(std::vector<DlgField>& fields, SignerProfile* profile, bool* primary_enabled) {
  // The profile is overwritten on every call, not merged: a field missing from the list turns its
  // member empty, or false for the date.
  if (profile) {
    profile->name = field_text_utf8(fields, "sig_prof_name");
    profile->title = field_text_utf8(fields, "sig_prof_title");
    profile->company = field_text_utf8(fields, "sig_prof_company");
    const DlgField* date = first_field(fields, "sig_prof_date");
    profile->includeDate = date && date->checked;
  }
  if (primary_enabled) *primary_enabled = profile && !profile_is_empty(*profile);
}

void read_type_fields(std::vector<DlgField>& fields, SigTypeSheetState* state, bool* primary_enabled) {
  const std::string text = ::trim_ascii_space(field_text_utf8(fields, "sig_type_text"));
  std::int32_t face = state ? state->face : 0;
  // Starts from the face already stored, so the choice survives when no radio is checked. The test
  // on kind is needed because type_field_index accepts preview ids as well. If several radios were
  // checked, the last one would win.
  for (const DlgField& f : fields)
    if (f.kind == velowin::kDlgRadio && f.checked && type_field_index(f.id) >= 0) face = type_field_index(f.id);
  const std::size_t count = installed_script_faces().size();
  // Falls back to the first face when the index doesn't fit the installed list. With no faces at
  // all it is still 0, and the primary button is then kept disabled by the count.
  if (face < 0 || std::size_t(face) >= count) face = 0;
  if (state) {
    state->text = text;
    state->face = face;
  }
  if (primary_enabled) *primary_enabled = !text.empty() && count > 0;
}

void refresh_photo_fields(SigPhotoSheetState* state, std::vector<DlgField>& fields, bool* primary_enabled) {
  if (state) {
    const DlgField* pickup = first_field(fields, "sig_photo_pickup");
    // The time is stamped on a real change alone, so it marks the last slider move and not the
    // last refresh. The tick of the photo sheet passes the current time to extraction_due to
    // decide when to extract again; until then the ledger below describes the previous extraction.
    if (pickup && pickup->index > 0 && pickup->index != state->pickup) {
      state->pickup = pickup->index;
      state->pickup_changed_at = steady_milliseconds();
    }
  }
  for (DlgField& f : fields) {
    if (f.id != "sig_photo_ledger") continue;
    const bool ink = state && state->has_ink;
    f.label = ink ? u16(state->ledger) : veloui::tr16(kNoInkSentence);
    f.alert = !ink;
  }
  if (primary_enabled) *primary_enabled = state && state->has_ink;
}

// Unpacks the event for the overload that takes single values. The result matters to the draw
// sheet, which asks for a repaint when it is true.
bool handle_draw_pointer(SigDrawSheetState* state, const velowin::DlgPointerEvent& event) {
  return handle_draw_pointer(state, event.action, event.x, event.y, event.width, event.height, event.pressure);
}

}  // namespace veloui
