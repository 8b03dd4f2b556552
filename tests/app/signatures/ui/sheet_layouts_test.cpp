// The creation sheets' layouts and update steps, as the dialog framework would run them.
#include <gtest/gtest.h>

#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "app/signatures/ui/sheet_layouts.h"
#include "foundation/utf.h"

namespace {

using velowin::DlgField;
using velowin::DlgSpec;

// The reference points into spec.fields, so it holds only until that spec is assigned again or its
// field list grows. An unknown id is recorded as a non-fatal failure and answered with a shared
// default field, so the test runs on and reports its later checks too.
const DlgField& field(const DlgSpec& spec, const std::string& id) {
  for (const DlgField& f : spec.fields)
    if (f.id == id) return f;
  static const DlgField none;
  ADD_FAILURE() << "no field " << id;
  return none;
}

std::string utf8(const std::u16string& s) { return velo::utf16_to_utf8(s); }

// Builds the sheet from a state struct, then plays the framework's part by editing spec.fields by
// hand and calling refresh_camera_fields, which carries the choice into the state and sets the
// primary button's flag.
TEST(SignatureSheetLayouts, TakePhotoSheet) {
  veloui::SigCameraSheetState one;
  one.cameras = {"Integrated Camera"};
  DlgSpec spec = veloui::camera_sheet_spec(one);
  EXPECT_EQ(utf8(spec.title), "Take Photo");
  EXPECT_EQ(utf8(spec.ok_label), "Take Photo");
  EXPECT_EQ(utf8(spec.cancel_label), "Cancel");
  ASSERT_EQ(spec.fields.size(), 3u);
  EXPECT_EQ(spec.fields[1].kind, velowin::kDlgPreview);
  EXPECT_EQ(spec.fields[1].width, 520);
  EXPECT_EQ(spec.fields[1].height, 240);
  // This refers into the first spec's fields and must not be read once spec is assigned again for
  // the three-camera state below.
  const DlgField& device = field(spec, "sig_cam_device");
  EXPECT_EQ(device.options.size(), 1u);
  EXPECT_EQ(device.index, 0);
  EXPECT_FALSE(device.enabled);
  EXPECT_EQ(utf8(device.label), "Camera:");
  EXPECT_FALSE(field(spec, "sig_cam_hint").alert);
  veloui::SigCameraSheetState three;
  three.cameras = {"A", "B", "C"};
  // A selection past the end is brought back to the last camera: 5 with three cameras gives index
  // 2.
  three.selected = 5;
  spec = veloui::camera_sheet_spec(three);
  EXPECT_EQ(field(spec, "sig_cam_device").index, 2);
  EXPECT_TRUE(field(spec, "sig_cam_device").enabled);
  // Choosing the second camera selects it; the primary button waits for a frame.
  spec.fields[2].index = 1;
  // Starts as true so that the false expected after the refresh can only have been written by the
  // refresh itself.
  bool primary = true;
  veloui::refresh_camera_fields(spec.fields, &three, &primary);
  EXPECT_EQ(three.selected, 1);
  EXPECT_FALSE(primary);
  three.has_frame = true;
  spec.fields[2].index = -1;
  veloui::refresh_camera_fields(spec.fields, &three, &primary);
  EXPECT_EQ(three.selected, 1) << "a negative index changes nothing";
  EXPECT_TRUE(primary);
  // No camera.
  veloui::SigCameraSheetState none;
  spec = veloui::camera_sheet_spec(none);
  EXPECT_TRUE(field(spec, "sig_cam_hint").alert);
  EXPECT_NE(utf8(field(spec, "sig_cam_hint").label).find("no camera"), std::string::npos);
  EXPECT_EQ(utf8(field(spec, "sig_cam_device").options.at(0)), "No camera available");
  EXPECT_FALSE(field(spec, "sig_cam_device").enabled);
  // A frame alone does not enable the button: with an empty camera list it stays off even though
  // has_frame is set.
  none.has_frame = true;
  veloui::refresh_camera_fields(spec.fields, &none, &primary);
  EXPECT_FALSE(primary);
  veloui::refresh_camera_fields(spec.fields, nullptr, &primary);
  EXPECT_FALSE(primary);
}

// Covers two sheets that share a pattern: the spec is built from the state, the state then
// changes, and a refresh step brings the fields and the primary flag into line with it.
TEST(SignatureSheetLayouts, DrawAndPhotoSheets) {
  veloui::SigDrawSheetState draw;
  draw.kind = veloui::SignatureAssetKind::initials;
  DlgSpec spec = veloui::draw_sheet_spec(draw);
  EXPECT_EQ(utf8(spec.title), "Draw Initials");
  EXPECT_EQ(utf8(spec.ok_label), "Add Initials");
  EXPECT_EQ(field(spec, "sig_draw_canvas").kind, velowin::kDlgCanvas);
  EXPECT_EQ(field(spec, "sig_draw_canvas").width, 520);
  EXPECT_EQ(field(spec, "sig_draw_canvas").height, 220);
  EXPECT_FALSE(field(spec, "sig_draw_clear").enabled);
  bool primary = true;
  velowin::DlgPointerEvent press;
  press.x = 10;
  press.y = 10;
  press.width = 520;
  press.height = 220;
  // The press lands in draw.current, the stroke still under way, and that single point already
  // counts as something to clear or to add.
  EXPECT_TRUE(veloui::handle_draw_pointer(&draw, press));
  veloui::refresh_draw_fields(spec.fields, &draw, &primary);
  EXPECT_TRUE(field(spec, "sig_draw_clear").enabled) << "a point in progress is enough";
  EXPECT_TRUE(primary);
  // With the stroke under way removed and no finished one behind it, the sheet is empty again and
  // the primary flag has to go back to false.
  draw.current.clear();
  veloui::refresh_draw_fields(spec.fields, &draw, &primary);
  EXPECT_FALSE(primary);
  EXPECT_EQ(utf8(veloui::draw_sheet_spec(veloui::SigDrawSheetState{}).title), "Draw Signature");

  veloui::SigPhotoSheetState photo;
  photo.pickup = 120;
  spec = veloui::photo_sheet_spec(photo);
  EXPECT_EQ(utf8(spec.title), "Signature from Photo");
  // Another name for spec.fields[2], the field that the update step below edits by position.
  const DlgField& slider = field(spec, "sig_photo_pickup");
  EXPECT_EQ(slider.index, 120);
  EXPECT_EQ(slider.min, 50);
  EXPECT_EQ(slider.max, 150);
  EXPECT_TRUE(field(spec, "sig_photo_ledger").alert);
  EXPECT_EQ(utf8(field(spec, "sig_photo_ledger").label), "No ink could be separated from the paper at this setting.");
  EXPECT_EQ(utf8(field(spec, "sig_photo_keep").label), "Keep Photo As-Is");
  // The update step: the slider's move is stamped, the ledger shown once there is ink.
  spec.fields[2].index = 90;
  photo.has_ink = true;
  photo.ledger = "Ink kept: 2.0% of the photo.";
  // Read before the refresh, so the stamp can be compared without assuming how long the call
  // takes; an equal value is fine when both fall in the same millisecond.
  const std::uint64_t before = veloui::steady_milliseconds();
  veloui::refresh_photo_fields(&photo, spec.fields, &primary);
  EXPECT_EQ(photo.pickup, 90);
  EXPECT_GE(photo.pickup_changed_at, before);
  EXPECT_TRUE(primary);
  EXPECT_FALSE(field(spec, "sig_photo_ledger").alert);
  EXPECT_EQ(utf8(field(spec, "sig_photo_ledger").label), photo.ledger);
  const std::uint64_t stamped = photo.pickup_changed_at;
  // 0 lies below the slider's minimum of 50. Neither the pickup nor the stamp may move, since a
  // new stamp would count as another slider change.
  spec.fields[2].index = 0;
  veloui::refresh_photo_fields(&photo, spec.fields, &primary);
  EXPECT_EQ(photo.pickup, 90) << "a slider value of 0 is not taken";
  EXPECT_EQ(photo.pickup_changed_at, stamped);
  // A null state is accepted: the button goes off and the ledger field returns to its alert form,
  // although the fields still held the ledger of a photo with ink.
  veloui::refresh_photo_fields(nullptr, spec.fields, &primary);
  EXPECT_FALSE(primary);
  EXPECT_TRUE(field(spec, "sig_photo_ledger").alert);
}

TEST(SignatureSheetLayouts, ProfileSheet) {
  // Name, a second line, company and the date flag, in that order; the first four fields of the
  // sheet follow the same order, which is what the edits by position below rely on.
  veloui::SignerProfile profile{"Jane", "Director", "", true};
  DlgSpec spec = veloui::profile_sheet_spec(profile);
  EXPECT_EQ(utf8(spec.title), "New Signer Profile");
  EXPECT_EQ(utf8(spec.ok_label), "OK");
  ASSERT_EQ(spec.fields.size(), 6u);
  EXPECT_EQ(utf8(field(spec, "sig_prof_name").text), "Jane");
  EXPECT_EQ(utf8(field(spec, "sig_prof_name").label), "Name");
  EXPECT_TRUE(field(spec, "sig_prof_date").checked);
  EXPECT_EQ(field(spec, "sig_prof_preview").width, 260);
  EXPECT_EQ(field(spec, "sig_prof_preview").height, 110);
  // The profile is now a name of two spaces, an empty second line, the company left empty from the
  // start and the date switched on. None of these counts as content, so the button must go off.
  spec.fields[0].text = u"  ";
  spec.fields[1].text = u"";
  spec.fields[3].checked = true;
  bool primary = true;
  veloui::SignerProfile read;
  veloui::read_profile_fields(spec.fields, &read, &primary);
  EXPECT_FALSE(primary) << "blanks and the date line alone make no profile";
  EXPECT_EQ(read.name, "  ") << "texts are taken as typed";
  // One text that is not blank is enough: the company alone enables the button while the name is
  // still two spaces and the date is off.
  spec.fields[2].text = u"Acme";
  spec.fields[3].checked = false;
  veloui::read_profile_fields(spec.fields, &read, &primary);
  EXPECT_TRUE(primary);
  EXPECT_EQ(read.company, "Acme");
  EXPECT_FALSE(read.includeDate);
  veloui::read_profile_fields(spec.fields, nullptr, &primary);
  EXPECT_FALSE(primary);
}

// Goes by the script faces installed on the machine, so the expected field count and labels are
// worked out from that list instead of being fixed.
TEST(SignatureSheetLayouts, TypeSheetAndFaceIds) {
  // At least one face is needed further down too: faces is unsigned, and faces - 1 would wrap
  // round to a huge number if the list were empty.
  const std::size_t faces = veloui::installed_script_faces().size();
  ASSERT_GE(faces, 1u);
  // A starting text of nothing but white space counts as none, and a signature then takes the
  // user's display name.
  DlgSpec spec = veloui::type_sheet_spec(veloui::SignatureAssetKind::signature, " \t");
  EXPECT_EQ(utf8(spec.title), "Type Signature");
  EXPECT_EQ(spec.fields.size(), 2 + 2 * faces);
  EXPECT_EQ(utf8(field(spec, "sig_type_text").text), veloui::user_display_name());
  EXPECT_NE(utf8(field(spec, "sig_type_hint").label).find("this computer"), std::string::npos);
  // After the hint and the text field come two fields for each face, a radio button and its
  // preview on the same row: face 0 sits at positions 2 and 3, face 1 at 4 and 5.
  for (std::size_t i = 0; i < faces; ++i) {
    const DlgField& radio = spec.fields[2 + 2 * i];
    const DlgField& preview = spec.fields[3 + 2 * i];
    EXPECT_EQ(radio.id, "sig_type_face_" + std::to_string(i));
    EXPECT_EQ(radio.kind, velowin::kDlgRadio);
    EXPECT_EQ(radio.group, "sig_type_faces");
    EXPECT_EQ(radio.checked, i == 0);
    EXPECT_EQ(utf8(radio.label), veloui::installed_script_faces()[i].label);
    EXPECT_EQ(preview.id, "sig_type_ink_" + std::to_string(i));
    EXPECT_EQ(preview.width, 300);
    EXPECT_EQ(preview.height, 44);
    EXPECT_TRUE(preview.same_row);
  }
  // Initials do not fall back to the user's name as a signature does; the field stays empty and
  // its placeholder says what to type.
  spec = veloui::type_sheet_spec(veloui::SignatureAssetKind::initials, "");
  EXPECT_EQ(utf8(spec.title), "Type Initials");
  EXPECT_EQ(utf8(field(spec, "sig_type_text").text), "");
  EXPECT_EQ(utf8(field(spec, "sig_type_text").placeholder), "Your initials");
  spec = veloui::type_sheet_spec(veloui::SignatureAssetKind::initials, "  DS\r\n");
  EXPECT_EQ(utf8(field(spec, "sig_type_text").text), "DS");

  // The number must be the whole rest of the id after a face or ink prefix. A trailing letter, no
  // digits, a minus sign, a number too large for an int, another field's id and an empty id give
  // -1.
  const struct {
    const char* id;
    int index;
  } ids[] = {{"sig_type_face_12x", -1}, {"sig_type_face_", -1}, {"sig_type_ink_3", 3}, {"sig_type_face_0", 0},
             {"sig_type_face_-1", -1},   {"sig_type_text", -1}, {"sig_type_face_99999999999", -1}, {"", -1}};
  for (const auto& c : ids) EXPECT_EQ(veloui::type_field_index(c.id), c.index) << c.id;

  // The update: the last checked face wins; one out of range falls back to 0.
  veloui::SigTypeSheetState state;
  // Starting from the last face, and not from 0, shows that the state's face is kept wherever more
  // than one face is installed.
  state.face = faces - 1;
  bool primary = false;
  spec.fields[1].text = u" J ";
  for (DlgField& f : spec.fields) f.checked = false;
  veloui::read_type_fields(spec.fields, &state, &primary);
  EXPECT_EQ(state.text, "J");
  EXPECT_EQ(state.face, std::int32_t(faces - 1)) << "nothing checked keeps the state's face";
  EXPECT_TRUE(primary);
  // Face 0 and the stray face 40 are now both checked. The stray one comes later in the list and
  // wins, but 40 is past the installed faces, so the result is 0. This needs a machine with no
  // more than 40 script faces.
  spec.fields[2].checked = true;
  DlgField stray;
  stray.kind = velowin::kDlgRadio;
  stray.id = "sig_type_face_40";
  stray.checked = true;
  spec.fields.push_back(stray);
  veloui::read_type_fields(spec.fields, &state, &primary);
  EXPECT_EQ(state.face, 0);
  // Blanks are trimmed away before the text is judged, so three spaces leave nothing to sign with
  // and the button goes off.
  spec.fields[1].text = u"   ";
  veloui::read_type_fields(spec.fields, &state, &primary);
  EXPECT_FALSE(primary);
  // A lookup of an unknown id gives an empty string, so a caller cannot tell a missing field from
  // an empty one.
  EXPECT_EQ(veloui::field_text_utf8(spec.fields, "nope"), "");
}

}  // namespace
