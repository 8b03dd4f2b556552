// The compressed-export dialog's live record: a finished measurement is stored and the open
// dialog refreshed.
#include "app/dialogs/export_live.h"

#include <cstdio>

#include "app/dialogs/dialog_model.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"

namespace veloui {

// Turns a finished export measurement into the texts and pictures of a Live record and refreshes
// the open dialog. complete_export_measurement drives this, calling export_ledger_text and
// export_comparison_text for the two sentences. Both translate a pattern first and fill in the
// values afterwards.
std::string export_ledger_text(const DocumentHost::ImageStats& stats) {
  if (!stats.present) return {};
  return fill_format(tr_plural("%d of %d image re-encoded (%s \xE2\x86\x92 %s); %d left untouched.",
                               "%d of %d images re-encoded (%s \xE2\x86\x92 %s); %d left untouched.", stats.images_seen),
                     {std::to_string(stats.images_recompressed), std::to_string(stats.images_seen),
                      format_byte_size(stats.image_bytes_before), format_byte_size(stats.image_bytes_after),
                      std::to_string(stats.images_skipped)});
}

std::string export_comparison_text(const DocumentHost::ExportMeasurement& result) {
  const std::string page = std::to_string(result.page + 1);
  if (!result.compared) {
    std::string text = tr("No comparison for page %d: %s");
    const std::size_t d = text.find("%d");
    // A translation may lack the token; passing npos to replace would throw. The page goes in
    // before the note, so a "%d" inside the note is not mistaken for it.
    if (d != std::string::npos) text.replace(d, 2, page);
    const std::size_t s = text.find("%s");
    if (s != std::string::npos) text.replace(s, 2, result.note.empty() ? result.error : result.note);
    return text;
  }
  std::string text = tr(
      "Page %d, before and after: MAD %.3f, %.2f%% of pixels visibly changed. MAD 0.000 is pixel-identical \xE2\x80\x94 "
      "compare presets on this page.");
  auto put = [&text](const char* token, const std::string& value) {
    const std::size_t at = text.find(token);
    if (at != std::string::npos) text.replace(at, std::char_traits<char>::length(token), value);
  };
  put("%d", page);
  put("%.3f", velo::fixed_text(result.mean_difference, 3));
  // The token is searched for literally, so both percent signs are replaced and the value brings
  // its own: a share of 0.0123 gives "1.23%".
  put("%.2f%%", velo::fixed_text(result.changed_share * 100.0, 2) + "%");
  return text;
}

void complete_export_measurement(const std::weak_ptr<Live>& weak, const DocumentHost::ExportMeasurement& result) {
  // The measurement does not keep the record alive; if its owner has released it, the result is
  // dropped. The lock holds it until the end of this function.
  const std::shared_ptr<Live> live = weak.lock();
  if (!live) return;
  live->measuring = false;
  if (result.ok) {
    live->has_result = true;
    live->size_text = result.settings_text;
    live->size = std::int64_t(result.bytes.size());
    live->ledger_text = export_ledger_text(result.image_stats);
    live->comparison_text = export_comparison_text(result);
    live->note_text = result.note;
    // A new string is made for each result, so a holder of the earlier pointer keeps its picture
    // unchanged.
    live->before_picture = std::make_shared<const std::string>(result.before_png);
    live->after_picture = std::make_shared<const std::string>(result.after_png);
  } else {
    live->error_text = result.error;
    live->before_picture.reset();
    live->after_picture.reset();
  }
  // Comes last, so that the dialog's update sees the complete record.
  velowin::dialog_refresh();
}

}  // namespace veloui
