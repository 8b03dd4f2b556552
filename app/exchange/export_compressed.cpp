// "Export with Compression": the measuring dialog and the write of exactly the measured bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/theming.h"
#include "app/exchange/engine/text_format.h"
#include "app/exchange/exchange.h"
#include "app/frame/frame.h"
#include "convert/export_settings.h"
#include "convert/page_images.h"
#include "foundation/translations.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/image.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

// The result points into the given vector, so it is valid only until that vector changes. Null
// means there is no such field, and each caller handles that.
const velowin::DlgField* field_of(const std::vector<velowin::DlgField>& fields, const char* id) {
  for (const velowin::DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

velowin::DlgField make_field(int kind, const char* id, const std::string& label) {
  velowin::DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = widen(label);
  return f;
}

// Both texts are kept untranslated and go through the translation call where they are shown.
const char* const kCannotExport = "This document cannot be exported with these settings.";
const char* const kCompressedTitle = "Export with Compression";

// flatten is left out because the dialog's settings hold it at false, both at the start and when
// read back from the fields.
bool same_settings(const DocumentHost::ExportSettings& a, const DocumentHost::ExportSettings& b) {
  return a.preset == b.preset && a.downsample_images == b.downsample_images && a.target_dpi == b.target_dpi &&
         a.jpeg_quality == b.jpeg_quality;
}

}  // namespace

CompressedExportLive::CompressedExportLive() {
  settings.preset = 2;
  settings.downsample_images = true;
  settings.target_dpi = 150;
  settings.jpeg_quality = 0.75;
  settings.flatten = false;
}

std::string export_compressed_title(const std::string& default_name) {
  return veloui::fill_format(veloui::tr("Export with Compression \xE2\x80\x94 %s"), {default_name});
}

// Builds the dialog's starting state from the live record. The field ids are the link to the rest:
// reading the settings, refreshing the fields and painting the previews all find their field by
// id, so a renamed id must change there too.
velowin::DlgSpec export_compressed_spec(const std::string& default_name, const CompressedExportLive& live) {
  velowin::DlgSpec spec;
  spec.title = widen(export_compressed_title(default_name));
  spec.ok_label = tr16("Export…");
  spec.cancel_label = tr16("Close");
  velowin::DlgField preset = make_field(velowin::kDlgCombo, "export_preset", tr("Preset:"));
  for (int i = 0; i <= 4; ++i) preset.options.push_back(widen(tr_string(velo::compression_preset_name(i))));
  // The clamp keeps the index within the five options, and the description below is looked up with
  // the clamped value.
  preset.index = std::max(0, std::min(live.settings.preset, 4));
  velowin::DlgField claim = make_field(velowin::kDlgNote, "export_claim", tr_string(velo::compression_preset_description(preset.index)));
  velowin::DlgField images = make_field(velowin::kDlgCheck, "export_images", tr("Re-encode images"));
  images.checked = live.settings.downsample_images;
  velowin::DlgField dpi = make_field(velowin::kDlgCombo, "export_dpi", tr("Downsample above:"));
  for (double d : export_dpi_choices()) dpi.options.push_back(widen(fill_format(tr("%.0f dpi"), {fixed_text(d, 0)})));
  dpi.index = index_of_value(export_dpi_choices(), live.settings.target_dpi, 2);
  velowin::DlgField quality = make_field(velowin::kDlgCombo, "export_quality", tr("JPEG quality:"));
  for (double q : export_quality_choices()) quality.options.push_back(widen(fixed_text(q * 100, 0) + "%"));
  quality.index = index_of_value(export_quality_choices(), live.settings.jpeg_quality, 3);
  quality.same_row = true;
  velowin::DlgField flatten = make_field(velowin::kDlgCheck, "export_flatten", tr("Flatten placed signatures into the page"));
  // Shown ticked and locked for information only. Nothing reads this box back; the exported
  // settings set flatten to false on their own.
  flatten.checked = true;
  flatten.enabled = false;
  velowin::DlgField flatten_note = make_field(
      velowin::kDlgNote, "export_flatten_note",
      tr("Signatures, initials and signer profiles are written into the page's own content stream when you place them, "
      "so every export already carries them as artwork — there is nothing for a viewer that mishandles annotations "
      "to miss. Exporting never changes the document you have open."));
  velowin::DlgField page = make_field(velowin::kDlgNumber, "export_page", tr("Preview page:"));
  // The record holds a zero-based page index, while the field shows and accepts numbers from 1.
  page.text = widen(int_text(live.page_index + 1));
  page.min = 1;
  page.max = live.page_count;
  page.suffix = widen(fill_format(tr("of %d"), {int_text(live.page_count)}));
  velowin::DlgField size = make_field(velowin::kDlgNote, "export_size", tr("Measuring…"));
  velowin::DlgField ledger = make_field(velowin::kDlgNote, "export_ledger", "");
  velowin::DlgField loss = make_field(velowin::kDlgNote, "export_loss", "");
  velowin::DlgField status = make_field(velowin::kDlgNote, "export_status", "");
  velowin::DlgField before = make_field(velowin::kDlgPreview, "export_before", tr("Before"));
  before.width = 164;
  before.height = 150;
  velowin::DlgField after = make_field(velowin::kDlgPreview, "export_after", tr("After"));
  after.width = 164;
  after.height = 150;
  after.same_row = true;
  // The order matters for fields marked same_row: quality has to follow the resolution, and the
  // After picture has to follow Before.
  spec.fields = {preset, claim, images, dpi, quality, flatten, flatten_note, page, size, ledger, loss, status, before, after};
  return spec;
}

// Copes with missing or odd fields: no preset field gives preset 0, an index outside 0..4 gives 2,
// and no images box means no re-encoding. Resolution and quality indices are clamped to their
// lists, so -1 picks the first entry; both lists must hold at least one value.
DocumentHost::ExportSettings export_settings_from_fields(const std::vector<velowin::DlgField>& fields) {
  DocumentHost::ExportSettings s;
  const velowin::DlgField* preset = field_of(fields, "export_preset");
  s.preset = !preset ? 0 : (preset->index < 0 || preset->index > 4 ? 2 : preset->index);
  const velowin::DlgField* images = field_of(fields, "export_images");
  s.downsample_images = images && images->checked;
  const auto& dpis = export_dpi_choices();
  const auto& qualities = export_quality_choices();
  const velowin::DlgField* dpi = field_of(fields, "export_dpi");
  const velowin::DlgField* quality = field_of(fields, "export_quality");
  s.target_dpi = dpis[std::size_t(std::max(0, std::min(dpi ? dpi->index : 0, int(dpis.size()) - 1)))];
  s.jpeg_quality = qualities[std::size_t(std::max(0, std::min(quality ? quality->index : 0, int(qualities.size()) - 1)))];
  s.flatten = false;
  return s;
}

// Returns a page number from 1 up to the page count. In a 12-page document empty text or "abc"
// gives 1 and "99" gives 12; a page count of 0 is treated as 1.
int preview_page_from_fields(const std::vector<velowin::DlgField>& fields, int page_count) {
  const velowin::DlgField* page = field_of(fields, "export_page");
  const std::string text = page ? narrow(page->text) : std::string();
  const int value = text.empty() ? 1 : std::atoi(text.c_str());
  return std::max(1, std::min(value, std::max(page_count, 1)));
}

// Brings the dialog in line with the chosen preset and the state of the measurement. It changes
// the fields in place but only reads the live record, so it can be run again after each change.
void refresh_export_compressed_fields(std::vector<velowin::DlgField>& fields, bool* primary_enabled,
                                      const CompressedExportLive& live) {
  const velowin::DlgField* preset = field_of(fields, "export_preset");
  const velowin::DlgField* images = field_of(fields, "export_images");
  const int c = preset ? preset->index : 0;
  const bool r = images && images->checked;
  const bool custom = c == 4;
  // Resolution and quality can be edited only under preset 4 and only while images are re-encoded.
  // The box is read before the loop, which may itself change it.
  const bool tunable = custom && r;
  velo::CompressionSettings v{true, 150, 0.75};
  const bool known = velo::compression_preset(c, &v);
  // The -1 passed as the fallback marks a preset value that is not among the choices; the combo
  // then keeps its current index.
  const int d = known ? index_of_value(export_dpi_choices(), v.dpi, -1) : -1;
  const int q = known ? index_of_value(export_quality_choices(), v.quality, -1) : -1;
  // A failure is a finished attempt with an error text. No result and no error means that nothing
  // has been tried yet, which is still shown as "Measuring…".
  const bool failed = !live.measuring && !live.measured && !live.error_text.empty();
  for (velowin::DlgField& f : fields) {
    if (f.id == "export_claim") {
      f.label = widen(tr_string(velo::compression_preset_description(c)));
    } else if (f.id == "export_images") {
      f.enabled = custom;
      if (known) f.checked = v.recompress_images;
    } else if (f.id == "export_dpi") {
      f.enabled = tunable;
      if (known && d >= 0) f.index = d;
    } else if (f.id == "export_quality") {
      f.enabled = tunable;
      if (known && q >= 0) f.index = q;
    } else if (f.id == "export_status") {
      f.label = live.measuring ? tr16("Assembling the file…") : u"";
    } else if (f.id == "export_size") {
      if (live.measuring) f.label = tr16("Measuring…");
      else if (live.measured) f.label = widen(format_size_change(live.current_size, live.exact_size));
      else if (!live.error_text.empty()) f.label = tr16(kCannotExport);
      else f.label = tr16("Measuring…");
      f.alert = failed;
    } else if (f.id == "export_ledger") {
      f.label = live.measured ? widen(live.ledger_text) : u"";
    } else if (f.id == "export_loss") {
      // One note serves two purposes: the quality loss after a successful measurement, otherwise
      // the error. It is blank during a measurement because both texts are cleared at its start.
      f.label = widen(live.measured ? live.loss_text : live.error_text);
    }
  }
  // This has to come after the loop, since the fields compared are the ones the preset has just
  // overwritten. The button is enabled only when the measured bytes belong to the settings on
  // screen.
  if (primary_enabled)
    *primary_enabled = measurement_matches_settings(live.measured, live.measured_settings, export_settings_from_fields(fields));
}

// Empty or undecodable data gives null, and the preview then shows just its backdrop and frame.
gfx::ImagePtr decode_preview_image(const std::string& png) {
  velo::RgbaImage decoded;
  if (png.empty() || !velo::decode_image_rgba(png, false, decoded)) return nullptr;
  return gfx::Image::adopt_rgba(decoded.width, decoded.height, std::move(decoded.pixels));
}

// Fills pixels with one 32-bit value per pixel, row after row without gaps. The buffer is touched
// only at the end, so on false it is as the caller left it.
bool paint_export_preview(int width, int height, const std::string& png, std::vector<std::uint32_t>& pixels) {
  if (width <= 0 || height <= 0) return false;
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(width, height);
  if (!surface) return false;
  gfx::Canvas& canvas = surface->canvas();
  const bool dark = velowin::dark_mode_enabled();
  const auto colour = [](std::uint32_t argb) {
    return gfx::Color4f{float((argb >> 16) & 255) / 255.f, float((argb >> 8) & 255) / 255.f, float(argb & 255) / 255.f,
                        1.f};
  };
  gfx::Paint backdrop = gfx::Paint::fill(colour(dark ? 0xff2b2b2b : 0xffececec));
  // Src replaces what is in the surface instead of blending with it, so the starting contents do
  // not matter.
  backdrop.blend = gfx::BlendMode::Src;
  canvas.draw_paint(backdrop);
  if (gfx::ImagePtr image = decode_preview_image(png); image && image->width() > 0 && image->height() > 0) {
    // The smaller ratio makes the whole page fit, and the rest is split evenly. A 612 by 792 image
    // in a 164 by 150 box is scaled by about 0.189 to 116 by 150, with about 24 free on each side.
    const double scale = std::min(double(width) / image->width(), double(height) / image->height());
    const double left = (width - image->width() * scale) / 2, top = (height - image->height() * scale) / 2;
    const gfx::Rect box{left, top, left + image->width() * scale, top + image->height() * scale};
    // White paper goes under the picture so that transparent parts do not show the backdrop.
    canvas.draw_rect(box, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
    canvas.draw_image_rect(image, box, gfx::Sampling::Linear);
  }
  gfx::Paint frame = gfx::Paint::stroked(colour(dark ? 0xff505050 : 0xffc4c4c4), 1);
  frame.antialias = false;
  // A line of width 1 centred half a pixel inside the edge covers exactly the outermost row or
  // column of pixels.
  canvas.draw_rect(gfx::Rect{0.5, 0.5, width - 0.5, height - 0.5}, frame);
  const std::uint8_t* data = surface->pixels();
  if (!data) return false;
  pixels.assign(std::size_t(width) * std::size_t(height), 0);
  // Copied row by row because the surface's stride may be larger than width * 4 bytes.
  for (int y = 0; y < height; ++y)
    std::memcpy(pixels.data() + std::size_t(y) * std::size_t(width), data + std::size_t(y) * std::size_t(surface->stride()),
                std::size_t(width) * 4);
  return true;
}

// Receives the host's result. The record is held weakly, so a result that arrives after the dialog
// has released it is dropped.
void complete_export_measurement(const std::weak_ptr<CompressedExportLive>& weak, const DocumentHost::ExportMeasurement& m) {
  std::shared_ptr<CompressedExportLive> record = weak.lock();
  if (!record) return;
  record->measuring = false;
  if (m.ok) {
    record->measured = true;
    record->measured_settings = m.settings_text;
    // The assembled file itself is kept, because the export later writes these very bytes. That is
    // what makes the size shown exact.
    record->measured_bytes = m.bytes;
    record->exact_size = std::int64_t(m.bytes.size());
    record->ledger_text = exact_size_text(m.image_stats);
    record->loss_text = visual_check_text(m);
    record->before_png = m.before_png;
    record->after_png = m.after_png;
  } else {
    // measured needs no reset here: start_measurement cleared it before the attempt began.
    record->error_text = m.error;
    record->before_png.clear();
    record->after_png.clear();
  }
  velowin::dialog_refresh();
}

namespace {

// Stops the running measurement and begins one for the record's current settings and page. All
// earlier results are cleared first; otherwise bytes made with other settings could still be taken
// for the current ones.
void start_measurement(const std::shared_ptr<CompressedExportLive>& live) {
  DocumentHost* host = document_host();
  host->cancel_export_measure();
  live->started = true;
  live->measuring = true;
  live->measured = false;
  live->error_text.clear();
  live->ledger_text.clear();
  live->loss_text.clear();
  live->measured_bytes.clear();
  live->before_png.clear();
  live->after_png.clear();
  // The callback holds only a weak pointer, so a pending measurement does not keep the record
  // alive once the dialog is gone.
  std::weak_ptr<CompressedExportLive> weak = live;
  // The state is reset before this call, so even a result delivered during it would not be wiped.
  const bool started = host->export_measure(live->settings, live->page_index, [weak](const DocumentHost::ExportMeasurement& m) {
    complete_export_measurement(weak, m);
  });
  if (!started) {
    live->measuring = false;
    live->error_text = tr(kCannotExport);
    velowin::dialog_refresh();
  }
}

}  // namespace

// Opens the dialog and returns. Its update callback measures whenever the settings or the page
// change, and the primary button writes the bytes of the last measurement. The callbacks share one
// live record, and done learns the outcome.
void run_export_compressed_async(WindowId owner, int current_page, std::function<void(bool)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false);
    return;
  }
  DocumentHost* host = document_host();
  if (const std::string refusal = export_pages_precondition(*host); !refusal.empty()) {
    velowin::dialog_alert_async(owner, tr(kCompressedTitle), refusal);
    if (done) done(false);
    return;
  }
  auto live = std::make_shared<CompressedExportLive>();
  live->page_count = std::max(1, host->page_count());
  live->page_index = std::max(0, std::min(current_page, live->page_count - 1));
  live->current_size = host->export_measure_status();
  // Remembered so that edits made while the dialog is open can be noticed before anything is
  // written.
  live->generation = host->model_generation();
  velowin::DlgSpec spec = export_compressed_spec(default_export_name(*host), *live);
  spec.update = [live](std::vector<velowin::DlgField>& fields, bool* primary) {
    const DocumentHost::ExportSettings s = export_settings_from_fields(fields);
    const int page = preview_page_from_fields(fields, live->page_count);
    // The field's page counts from 1 and the record's from 0, hence the - 1. A new page also needs
    // a new measurement, because the two pictures come with its result.
    const bool changed = !same_settings(s, live->settings) || page - 1 != live->page_index;
    live->settings = s;
    live->page_index = page - 1;
    refresh_export_compressed_fields(fields, primary, *live);
    // started is false on the first update, which launches the initial measurement although
    // nothing has changed. The second refresh then shows the new state: measuring, or the error if
    // it could not start.
    if (changed || !live->started) {
      start_measurement(live);
      refresh_export_compressed_fields(fields, primary, *live);
    }
  };
  spec.render = [live](const std::string& id, int width, int height, std::vector<std::uint32_t>& pixels) {
    return paint_export_preview(width, height, id == "export_before" ? live->before_png : live->after_png, pixels);
  };
  spec.on_closed = [](velowin::DlgButton) { document_host()->cancel_export_measure(); };
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  const bool shown = velowin::dialog_show_spec_async(spec, [owner, live, finish](velowin::DlgButton button,
                                                                                 const velowin::DlgValues& values) {
    const auto report = [&finish](bool ok) {
      if (*finish) (*finish)(ok);
    };
    if (button != velowin::DlgButton::primary) return report(false);
    const DocumentHost::ExportSettings s = export_settings_from_fields(values.fields);
    // Checked again at the moment of the click, against the final field values, so bytes measured
    // with other settings are not written even if the button was still enabled.
    if (!measurement_matches_settings(live->measured, live->measured_settings, s)) {
      velowinui::message_beep(velowinui::MB_ICONINFORMATION);
      return report(false);
    }
    DocumentHost* host = document_host();
    // The measured bytes describe the document as it was when the dialog opened. After an edit
    // they would lack that change, so the export stops here.
    if (host->model_generation() != live->generation) {
      velowin::dialog_alert_async(owner, tr("The document changed while this preview was open."),
                                  tr("The measurement you are looking at was taken before those edits, so exporting it "
                                  "now would drop them. Nothing was written. This window will close — open File ▸ "
                                  "Export with Compression… again to measure the document as it is now."));
      return report(false);
    }
    if (live->measured_bytes.empty()) {
      velowin::dialog_alert_async(owner, tr(kCompressedTitle), tr("The document could not be assembled, so nothing was written."));
      return report(false);
    }
    std::string path;
    bool created = false;
    if (!choose_export_file(owner, tr("Export a compressed copy of this PDF"), default_export_name(*host) + ".pdf", "pdf",
                            tr("PDF Document"), nullptr, &path, &created)) {
      if (!created) velowin::dialog_alert_async(owner, tr(kCompressedTitle), no_file_dialog_text());
      return report(false);
    }
    std::string error;
    // Writes the stored bytes and does not assemble the document again, so the file has the size
    // and contents that were measured.
    if (!host->write_measured(path, live->measured_bytes, &error)) {
      velowin::dialog_alert_async(owner, tr(kCompressedTitle),
                                  error.empty() ? tr("The document could not be assembled, so nothing was written.") : error);
      return report(false);
    }
    report(true);
  });
  // If the dialog could not be shown there is no button press to wait for, so the failure is
  // reported here.
  if (!shown && *finish) (*finish)(false);
}

}  // namespace veloui
