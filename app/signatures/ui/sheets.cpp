// The creation sheets that stay open: draw, type, signer profile, photo and take photo. Each
// keeps its working record in shared ownership by its callbacks, shows its layout through the
// dialog framework and hands one record to its completion.
#include <algorithm>
#include <memory>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/theming.h"
#include "app/signatures/camera.h"
#include "app/signatures/glyph_text.h"
#include "app/signatures/photo_ink.h"
#include "app/signatures/sheet_states.h"
#include "app/signatures/strokes.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "app/signatures/ui/creation.h"
#include "app/signatures/ui/sheet_drawing.h"
#include "app/signatures/ui/sheet_layouts.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

using velowin::DlgButton;
using velowin::DlgField;
using velowin::DlgSpec;
using velowin::DlgValues;

// The theme's primary text colour, in which typed and profile previews are shown.
std::uint32_t preview_ink() { return velowin::dark_mode_enabled() ? 0xffe8e8e8u : 0xff1a1a1au; }

// The single way the sheets report cancel or failure: false with an empty record. A missing
// completion is tolerated here, so callers that haven't tested it can still use this.
void not_created(const CreationDone& done) {
  if (done) done(false, CreatedSignature{});
}

// Fills the members that every kind of signature shares. The typed and profile sheets add their
// own members to the returned record before handing it on.
CreatedSignature png_record(std::string png, std::string name, SignatureAssetKind kind, SignatureSource source) {
  CreatedSignature r;
  r.bytes = std::move(png);
  r.name = std::move(name);
  r.kind = kind;
  r.source = source;
  return r;
}

// A picture tinted in the preview colour over the whole field.
bool render_tinted(const PhotoImage& image, int width, int height, std::vector<std::uint32_t>& pixels) {
  return render_canvas_pixels(width, height, &pixels, [&](gfx::Canvas& c, int w, int h) {
    draw_tinted_image(c, image, gfx::Rect{0, 0, double(w), double(h)}, preview_ink());
  });
}

// -- Draw sheet

void draw_pad(gfx::Canvas& c, int w, int h, const std::vector<Stroke>& strokes) {
  if (w <= 0 || h <= 0) return;
  // Pixels per pad unit. Strokes are kept in pad units, so the same drawing fits whatever width
  // the field is rendered at; the guide line and the mark scale with the same factor.
  const double d = w / kPadWidth;
  // The pad stays white in the dark theme too, because the strokes are drawn in black. Only the
  // border follows the theme.
  c.draw_rect(gfx::Rect{0, 0, double(w), double(h)}, gfx::Paint::fill(sig_colour(0xffffffff)));
  gfx::Paint dash = gfx::Paint::stroked(sig_colour(0xffc7c7c7), 1);
  dash.antialias = false;
  const double line_y = 0.72 * h;
  // Dashes of 4 units start every 7, with a margin of 14 at both sides. At d = 1 and w = 520 the
  // first starts at 14 and the last at 504; that one would end at 508, so std::min cuts it at 506,
  // the edge of the margin.
  for (double x = 14 * d; x < w - 14 * d; x += 7 * d) {
    gfx::Path p;
    p.move_to(x, line_y);
    p.line_to(std::min(x + 4 * d, w - 14 * d), line_y);
    c.draw_path(p, dash);
  }
  if (const gfx::TypefacePtr face = ui_typeface(400)) {
    const PlainRun mark = plain_run(*face, 12 * d, "\u00D7");
    draw_plain_run(c, face, 12 * d, mark, 16 * d, line_y - 6 * d, 0xffb3b3b3);
  }
  {
    // The block limits the scale to the strokes. Without the restore at its end the border would
    // be scaled as well, in both its position and its thickness.
    gfx::AutoRestore keep(c);
    c.scale(d, d);
    draw_strokes(&c, strokes, 0xff000000);
  }
  gfx::Paint border = gfx::Paint::stroked(sig_colour(velowin::dark_mode_enabled() ? 0xff505050 : 0xffc4c4c4), 1);
  border.antialias = false;
  gfx::Path frame;
  // Insetting by half a pixel centres the one-pixel line on the outermost row of pixels, so it
  // isn't cut in half by the edge of the canvas.
  frame.add_rect(gfx::Rect{0.5, 0.5, w - 0.5, h - 0.5});
  c.draw_path(frame, border);
}

// -- Photo sheet

void extract(SigPhotoSheetState& s) {
  PhotoInkResult result;
  s.has_ink = extract_photo_ink(s.photo, s.pickup_factor(), true, &result);
  if (s.has_ink) {
    s.ink = std::move(result.image);
    s.ledger = photo_ink_ledger(result);
  } else {
    // Drops the picture and the ledger of an earlier successful setting, so that a failed one
    // doesn't go on showing them.
    s.ink = PhotoImage{};
    s.ledger.clear();
  }
  // Recorded after a failure too: it is the setting last tried, not the last one that found ink.
  s.applied_pickup = s.pickup;
}

// -- Take-photo sheet

struct CameraSheet {
  // state.cameras is filled from devices in the same order, so an index chosen in the combo
  // addresses both lists. They have to be filled together.
  SigCameraSheetState state;
  CameraPreview preview;
  // -1 until a capture has started.
  std::int32_t active_camera = -1;
  std::vector<CameraDevice> devices;

  // Made to be called on every update: the camera already running returns at once, and so does an
  // index outside the list, which covers a computer without cameras. A start that fails leaves
  // active_camera as it was, so the next update tries again.
  void switch_to(std::int32_t i) {
    if (i < 0 || std::size_t(i) >= devices.size() || i == active_camera) return;
    if (start_camera_capture(preview, devices[std::size_t(i)])) active_camera = i;
  }
};

}  // namespace

void signature_draw_dialog_async(WindowId, SignatureAssetKind kind, CreationDone done) {
  auto s = std::make_shared<SigDrawSheetState>();
  s->kind = kind;
  DlgSpec spec = draw_sheet_spec(*s);
  spec.update = [s](std::vector<DlgField>& fields, bool* primary) { refresh_draw_fields(fields, s.get(), primary); };
  spec.on_change = [s](const std::string& id, std::vector<DlgField>&) {
    // Other fields report changes here as well. Clearing also ends a stroke in progress, so
    // drawing doesn't stay set with no points behind it.
    if (id != "sig_draw_clear") return;
    s->strokes.clear();
    s->current.clear();
    s->drawing = false;
  };
  spec.on_pointer = [s](const std::string& id, const velowin::DlgPointerEvent& event) {
    if (id == "sig_draw_canvas" && handle_draw_pointer(s.get(), event)) velowin::dialog_refresh();
  };
  spec.render = [s](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    if (id != "sig_draw_canvas") return false;
    // Paints from a copy with the current stroke added at the end, so a half-drawn stroke is
    // visible while the state still keeps it apart from the finished ones.
    std::vector<Stroke> shown = s->strokes;
    if (!s->current.empty()) shown.push_back(s->current);
    return render_canvas_pixels(width, height, &pixels, [&](gfx::Canvas& c, int w, int h) { draw_pad(c, w, h, shown); });
  };
  velowin::dialog_show_spec_async(spec, [s, done = std::move(done)](DlgButton button, const DlgValues&) {
    if (!done) return;
    std::string png;
    // The order of the tests matters: the PNG is rendered only after the primary button was
    // pressed and there are strokes. A failed rendering is reported like a cancel.
    if (button != DlgButton::primary || s->strokes.empty() || !render_strokes_png(s->strokes, 3, &png))
      return not_created(done);
    const bool initials = s->kind == SignatureAssetKind::initials;
    done(true, png_record(std::move(png), initials ? "Drawn Initials" : "Drawn Signature", s->kind, SignatureSource::drawn));
  });
}

void signature_type_dialog_async(WindowId owner, SignatureAssetKind kind, const std::string& initial_text,
                                 CreationDone done) {
  const auto& faces = installed_script_faces();
  // Without a face the sheet would have nothing to choose from. done is called right after the
  // alert is requested, not from the alert's own completion, so the caller must not take the call
  // as a sign that the user has closed the message.
  if (faces.empty()) {
    velowin::dialog_alert_async(
        owner, std::string(tr("No handwriting fonts are installed")),
        fill_format(tr("Typing a signature needs one of the script faces Windows and Office install (Edwardian Script "
                       "ITC, Palace Script MT, Kunstler Script, Vladimir Script, Monotype Corsiva, Gabriola, Brush Script "
                       "MT, Lucida Handwriting, Freestyle Script, Mistral, Segoe Script, Segoe Print, Ink Free) or one "
                       "of Dancing Script, Kaushan Script, Kristi and Z003 (the packages %s). None of them resolved on "
                       "this computer. Draw a signature or import one instead."),
                    {script_face_packages()}),
        {});
    return not_created(done);
  }
  auto s = std::make_shared<SigTypeSheetState>();
  s->kind = kind;
  DlgSpec spec = type_sheet_spec(kind, initial_text);
  spec.update = [s](std::vector<DlgField>& fields, bool* primary) { read_type_fields(fields, s.get(), primary); };
  spec.render = [s](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    const std::int32_t n = type_field_index(id);
    const auto& installed = installed_script_faces();
    // type_field_index also accepts the radio ids, so the prefix is tested separately. n < 0 has
    // to come before the cast, which would turn -1 into a huge index.
    if (id.rfind("sig_type_ink_", 0) != 0 || n < 0 || s->text.empty() || std::size_t(n) >= installed.size())
      return false;
    PhotoImage preview;
    // The type size follows the field height: 30 at the laid-out height of 44, and 60 when the
    // field is rendered 88 pixels high.
    if (!render_typed_pixels(s->text, installed[std::size_t(n)].family, height / 44.0 * 30, &preview)) return false;
    return render_tinted(preview, width, height, pixels);
  };
  velowin::dialog_show_spec_async(spec, [s, done = std::move(done)](DlgButton button, const DlgValues&) {
    if (!done) return;
    const auto& installed = installed_script_faces();
    std::string png;
    // s->text and s->face are what read_type_fields stored last, so the text is already trimmed.
    // The face is checked against the list again before it is used as an index.
    if (button != DlgButton::primary || s->text.empty() || s->face < 0 || std::size_t(s->face) >= installed.size() ||
        !render_typed_png(s->text, installed[std::size_t(s->face)].family, 96, 2, &png))
      return not_created(done);
    // The typed text doubles as the name of the signature. Text and font family are kept beside
    // the picture in the record.
    CreatedSignature r = png_record(std::move(png), s->text, s->kind, SignatureSource::typed);
    r.typedText = s->text;
    r.typedFace = installed[std::size_t(s->face)].family;
    done(true, std::move(r));
  });
}

void signature_new_profile_dialog_async(WindowId, CreationDone done) {
  auto s = std::make_shared<SigProfileSheetState>(SigProfileSheetState::starting());
  DlgSpec spec = profile_sheet_spec(s->profile);
  spec.update = [s](std::vector<DlgField>& fields, bool* primary) { read_profile_fields(fields, &s->profile, primary); };
  spec.render = [s](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    std::string png;
    PhotoImage card;
    // The preview takes the same path as the final picture, through render_profile_png, and is
    // then decoded so that it can be tinted. The tests run left to right, so an empty profile
    // costs no rendering.
    if (id != "sig_prof_preview" || profile_is_empty(s->profile) ||
        !render_profile_png(s->profile, today_long_date(), 2, &png) || !decode_rgba(png, &card))
      return false;
    return render_tinted(card, width, height, pixels);
  };
  velowin::dialog_show_spec_async(spec, [s, done = std::move(done)](DlgButton button, const DlgValues&) {
    if (!done) return;
    std::string png;
    // Renders afresh instead of reusing the preview, so the date is the one at the moment the
    // sheet is confirmed.
    if (button != DlgButton::primary || profile_is_empty(s->profile) ||
        !render_profile_png(s->profile, today_long_date(), 2, &png))
      return not_created(done);
    CreatedSignature r =
        png_record(std::move(png), profile_display_name(s->profile), SignatureAssetKind::profile, SignatureSource::typed);
    r.hasProfile = true;
    r.profile = s->profile;
    done(true, std::move(r));
  });
}

void run_photo_sheet_async(PhotoImage photo, const std::string& name, CreationDone done) {
  auto s = std::make_shared<SigPhotoSheetState>();
  s->photo = std::move(photo);
  s->name = name;
  // Has to precede photo_sheet_spec, which reads has_ink and ledger for its note.
  extract(*s);
  DlgSpec spec = photo_sheet_spec(*s);
  spec.tick_ms = 100;
  spec.update = [s](std::vector<DlgField>& fields, bool* primary) { refresh_photo_fields(s.get(), fields, primary); };
  spec.on_tick = [s](std::vector<DlgField>&) {
    // Extraction runs from the tick and not from the update step, so dragging the slider doesn't
    // extract at each position it passes.
    if (s->extraction_due(steady_milliseconds())) extract(*s);
  };
  spec.on_change = [s](const std::string& id, std::vector<DlgField>&) {
    if (id != "sig_photo_keep") return;
    s->keep_as_is = true;
    // Closing is posted to the main-thread queue, so the dialog isn't dismissed from inside its
    // own change callback. The flag is set first because the completion reads it.
    post_to_main_thread([] { velowin::dialog_dismiss(); });
  };
  spec.render = [s](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    if (id != "sig_photo_preview") return false;
    static const std::string message = "No signature found in this photo.\nTry a higher ink pickup.";
    return render_canvas_pixels(width, height, &pixels, [&](gfx::Canvas& c, int w, int h) {
      draw_photo_preview(c, w, h, &s->ink, s->has_ink, &message);
    });
  };
  velowin::dialog_show_spec_async(spec, [s, done = std::move(done)](DlgButton button, const DlgValues&) {
    if (!done) return;
    // Keeping the photo closes the sheet without the primary button, so the flag has to be
    // consulted before the button counts as a cancel.
    if (button != DlgButton::primary && !s->keep_as_is) return not_created(done);
    std::string png;
    // Keep As-Is encodes the untouched photo and needs no ink. Otherwise there must be ink, and
    // the extracted picture is encoded. A failed encoding ends as not created in both cases.
    if (s->keep_as_is ? !photo_image_to_png(s->photo, &png) : (!s->has_ink || !photo_image_to_png(s->ink, &png)))
      return not_created(done);
    done(true, png_record(std::move(png), s->name, SignatureAssetKind::signature, SignatureSource::photo));
  });
}

void signature_take_photo_dialog_async(WindowId, CreationDone done) {
  auto s = std::make_shared<CameraSheet>();
  s->devices = list_cameras();
  for (const CameraDevice& d : s->devices) s->state.cameras.push_back(d.name);
  // The callback captures nothing. Capturing s would make the preview, which s owns, keep s alive
  // in turn.
  s->preview.on_frame = coalesced_main_thread_refresh([] { velowin::dialog_refresh(); });
  // Starts the first camera before the sheet is shown. Without cameras the call does nothing.
  s->switch_to(0);
  DlgSpec spec = camera_sheet_spec(s->state);
  spec.update = [s](std::vector<DlgField>& fields, bool* primary) {
    PhotoImage frame;
    // The order of these steps counts: the frame status must be stored before the refresh decides
    // on the button, and the refresh must store the selection before switch_to reads it.
    s->state.has_frame = s->preview.copy_frame(&frame);
    refresh_camera_fields(fields, &s->state, primary);
    s->switch_to(s->state.selected);
  };
  spec.render = [s](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    if (id != "sig_cam_view") return false;
    PhotoImage frame;
    const bool live = s->preview.copy_frame(&frame);
    const std::string message = velo::utf16_to_utf8(s->state.cameras.empty() ? no_camera_text() : camera_hint_text());
    return render_canvas_pixels(width, height, &pixels, [&](gfx::Canvas& c, int w, int h) {
      draw_photo_preview(c, w, h, &frame, live, &message);
    });
  };
  spec.on_closed = [s](DlgButton) { s->preview.stop(); };
  velowin::dialog_show_spec_async(spec, [s, done = std::move(done)](DlgButton button, const DlgValues&) mutable {
    PhotoImage frame;
    // The frame is copied before the preview is stopped, so the picture is held independently of
    // the camera.
    const bool usable = s->preview.copy_frame(&frame);
    s->preview.stop();
    if (button == DlgButton::primary && usable) {
      // The photo sheet is opened from the queue, after this completion has returned. done moves
      // on with it and is called by that sheet, so this branch must return without calling it.
      post_to_main_thread([frame = std::move(frame), done = std::move(done)]() mutable {
        run_photo_sheet_async(std::move(frame), tr("Signature"), std::move(done));
      });
      return;
    }
    not_created(done);
  });
}

}  // namespace veloui
