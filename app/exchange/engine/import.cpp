/*
 * Turns files a user opens or places into PDF bytes or image bytes, and supplies the small tables
 * and sums of the open, save and wheel handling. Opening and placing both begin with
 * classify_import_file, which trusts the leading bytes before the extension, then switch on the
 * kind it found and either pass the bytes on, hand them to a converter or compose a message naming
 * the file. Failures are reported through the returned structures, not thrown from here. Apart
 * from function-local constant lists, the code keeps no state; the caller owns the flag that
 * limits the Word notice to one showing.
 */
#include "app/exchange/engine/import.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/exchange/engine/text_format.h"
#include "host/document_host.h"
#include "host/velo_document_host.h"
#include "convert/images_to_pdf.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Matched against the end of a converter's error so that import_file_as_pdf does not add the same
// sentence twice.
const char* const kLeftUntouched = "The file on disk was left untouched.";

// The length is passed separately because the TIFF signatures contain a zero byte, at which a C
// string comparison would stop.
bool starts_with_bytes(const std::string& bytes, const char* magic, std::size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file name: a backslash is a letter of a Linux file name, not a separator.
std::string name_of(const std::string& path) { return file_name_of(path); }

}  // namespace

// Both results start with a failure title, so a path that fills in only the message already forms
// a complete error. The batch swaps its title when two or more files fail.
ImportResult::ImportResult() : title(tr("Could not open this file")) {}
ImportBatch::ImportBatch() : title(tr("Could not open this file")) {}

// Works on the file name alone, so a dot in a folder name is not taken for an extension.
// "Scan.PDF" gives "pdf", ".pdf" gives "pdf", and "scan" or "scan." gives an empty string. Only A
// to Z are lowered, which keeps the result independent of the locale.
std::string file_name_extension_lower(const std::string& path) {
  const std::string name = name_of(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// Expects lower case without a dot, as file_name_extension_lower and sniff_file_kind deliver it.
// "zip" is not listed and would come out unsupported, so classify_import_file settles that case
// itself.
ImportKind import_kind_of(const std::string& t) {
  if (t == "pdf") return kImportPdf;
  if (t == "ai") return kImportIllustrator;
  if (t == "png" || t == "jpg" || t == "jpeg" || t == "tif" || t == "tiff" || t == "gif" || t == "bmp" ||
      t == "heic" || t == "heif")
    return kImportRaster;
  if (t == "psd" || t == "psb") return kImportPhotoshop;
  if (t == "docx") return kImportWord;
  if (t == "svg") return kImportSvg;
  if (t == "eps" || t == "ps") return kImportPostScript;
  if (t == "rtf" || t == "rtfd") return kImportRichText;
  return kImportUnsupported;
}

// The whole text must lie inside the first 1024 bytes: "%PDF-" is found at offset 1019 but not at
// 1020. The view avoids copying the head.
bool head_contains(const std::string& bytes, const std::string& text) {
  const std::string_view head(bytes.data(), std::min<std::size_t>(bytes.size(), 1024));
  return head.find(text) != std::string_view::npos;
}

// Signatures at a fixed place are tried before the two searches through the head, so a bitmap that
// happens to contain "<svg" in its first bytes keeps its own type. An empty answer means that the
// extension has to decide.
std::string sniff_file_kind(const std::string& b) {
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF", 3)) return "jpg";
  if (starts_with_bytes(b, "GIF87a", 6) || starts_with_bytes(b, "GIF89a", 6)) return "gif";
  if (starts_with_bytes(b, "BM", 2)) return "bmp";
  if (starts_with_bytes(b, "8BPS", 4)) return "psd";
  if (starts_with_bytes(b, "PK\x03\x04", 4)) return "zip";
  if (starts_with_bytes(b, "{\\rtf", 5)) return "rtf";
  if (starts_with_bytes(b, "II\x2A\x00", 4) || starts_with_bytes(b, "MM\x00\x2A", 4)) return "tif";
  // In this container the first four bytes are the box size, "ftyp" follows at offset 4 and the
  // major brand at offset 8, hence the minimum of 12 bytes. Brands outside the list fall through
  // to the searches below.
  if (b.size() >= 12 && b.compare(4, 4, "ftyp") == 0) {
    const std::string brand = b.substr(8, 4);
    for (const char* heic : {"heic", "heix", "hevc", "hevx", "heif", "mif1", "msf1"})
      if (brand == heic) return "heic";
  }
  if (head_contains(b, "%PDF-")) return "pdf";
  if (head_contains(b, "<svg")) return "svg";
  return {};
}

// Contents outrank the name: PNG bytes in "photo.pdf" are classified as a raster image with
// kind_text "png". The extension counts only when the bytes say nothing, as with an EPS file
// starting "%!PS", or to tell an Illustrator file from another PDF.
ImportProbe classify_import_file(const std::string& path, const std::string& bytes) {
  ImportProbe probe;
  probe.extension = file_name_extension_lower(path);
  probe.sniffed = sniff_file_kind(bytes);
  if (probe.sniffed == "zip") {
    // A ZIP archive stores its entry names uncompressed, so a plain byte search finds the main
    // part of a Word document without unpacking. 17 is the length of that name. Other archives are
    // unsupported.
    probe.kind = bytes.size() >= 17 && bytes.find("word/document.xml") != std::string::npos ? kImportWord
                                                                                            : kImportUnsupported;
    probe.kind_text = "docx";
  } else if (probe.sniffed == "pdf") {
    probe.kind = probe.extension == "ai" ? kImportIllustrator : kImportPdf;
    probe.kind_text = "pdf";
  } else if (!probe.sniffed.empty()) {
    probe.kind = import_kind_of(probe.sniffed);
    probe.kind_text = probe.sniffed;
  } else {
    probe.kind = import_kind_of(probe.extension);
    probe.kind_text = probe.extension;
  }
  return probe;
}

// The file name always fills the first blank of the format and the entries of `more` fill the
// following ones, so a translated format must keep that order.
std::string file_message(const std::string& path, const std::string& format, const std::vector<std::string>& more) {
  std::vector<std::string> blanks{name_of(path)};
  blanks.insert(blanks.end(), more.begin(), more.end());
  return fill_format(format, blanks);
}

std::string quoted_file_message(const std::string& path, const std::string& text) {
  return file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D: %s"), {text});
}

// Status 0 means the caller's own bytes are already a PDF, and neither pdf_bytes nor name is
// filled in. Status 1 means a converted document is in pdf_bytes with a suggested name. On every
// other path the status keeps its initial value and the message says why.
ImportResult import_file_as_pdf(DocumentHost& host, const std::string& path, const std::string& bytes,
                                bool* notice_shown) {
  ImportResult r;
  if (bytes.empty()) {
    r.message = file_message(path, tr("The file \xE2\x80\x9C%s\xE2\x80\x9D could not be read."));
    return r;
  }
  const ImportProbe probe = classify_import_file(path, bytes);
  switch (probe.kind) {
    case kImportPdf:
    case kImportIllustrator: r.status = 0; return r;
    case kImportWord: {
      DocumentHost::ImportOutcome outcome = host.import_docx(bytes);
      // Success needs both the flag and some bytes; an empty PDF reported as ok is handled as a
      // failure, with the general sentence when no error text came along.
      if (outcome.ok && !outcome.pdf.empty()) {
        r.status = 1;
        r.pdf_bytes = std::move(outcome.pdf);
        r.name = strip_extension(name_of(path));
        r.approximations = outcome.approximations;
        // With a flag, only the first successful Word import shows the notice, and the flag is set
        // here for the following ones. With a null pointer each import shows it.
        if (!notice_shown || !*notice_shown) {
          if (notice_shown) *notice_shown = true;
          r.show_notice = true;
          r.notice_title = tr("Imported with the built-in converter");
          r.notice_message = tr("Layout may differ from Word: complex tables, embedded objects and some fonts are "
                                "approximated by the built-in converter.");
          if (!r.approximations.empty()) {
            std::string joined;
            // Two approximations "a" and "b" end up as "This document contains a and b."; with
            // three, " and " stands between each pair.
            for (std::size_t i = 0; i < r.approximations.size(); ++i)
              joined += (i ? std::string(tr(" and ")) : std::string()) + r.approximations[i];
            r.notice_message += std::string(tr("\n\nThis document contains ")) + joined + ".";
          }
        }
      } else {
        const std::string text = outcome.error.empty() ? std::string(tr("The document could not be read.")) : outcome.error;
        r.message = quoted_file_message(path, text + tr(" The file on disk was left untouched."));
      }
      return r;
    }
    case kImportPostScript:
      r.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D is a PostScript drawing (EPS/PS). Converting "
                                        "PostScript is not available in this version. The file on disk was left "
                                        "untouched."));
      return r;
    case kImportRichText:
      r.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D is a rich-text document (RTF/RTFD). Rich text "
                                        "is not available in this version; Word documents (.docx) are. The file on "
                                        "disk was left untouched."));
      return r;
    case kImportRaster:
    case kImportPhotoshop:
    case kImportSvg: {
      // kind_text is the sniffed type where there is one, else the extension. An SVG whose tag
      // starts beyond the searched head therefore still arrives here as "svg" through its name.
      ConvertResult outcome = host.convert_to_pdf(bytes, probe.kind_text);
      if (outcome.ok && !outcome.pdf.empty()) {
        r.status = 1;
        r.pdf_bytes = std::move(outcome.pdf);
        r.name = strip_extension(name_of(path));
      } else if (!outcome.error.empty()) {
        r.message = quoted_file_message(path, ends_with(outcome.error, kLeftUntouched)
                                                  ? outcome.error
                                                  : outcome.error + tr(" The file on disk was left untouched."));
      } else {
        r.message = quoted_file_message(
            path, tr("It could not be converted to a PDF document. The file on disk was left untouched."));
      }
      return r;
    }
    default:
      r.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D is not a PDF document, an image, or a Word "
                                        "document, so there is nothing to open. The file on disk was left "
                                        "untouched."));
      return r;
  }
}

// Needs at least one path, since the plural heading already carries the first bullet.
// import_images_as_pdf calls it only when something failed.
std::string unconverted_files_report(const std::vector<std::string>& paths) {
  std::string text;
  if (paths.size() == 1) {
    text = "“" + name_of(paths[0]) + "”" + tr(" could not be converted into a PDF page.");
  } else {
    text = tr("These files could not be converted into PDF pages:\n• ");
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? "\n• " : "") + name_of(paths[i]);
  }
  return text + tr("\n\nThe files on disk were left untouched.");
}

// Builds one PDF from many images and can succeed in part: pdf_bytes and message may both be
// filled, so a message alone does not mean that nothing was converted. `contents` runs parallel to
// `paths`; a missing or empty entry counts as a failed file. PDF, SVG and Word files are refused
// here as well.
ImportBatch import_images_as_pdf(const std::vector<std::string>& paths, const std::vector<std::string>& contents) {
  ImportBatch batch;
  std::vector<velo::ImportFile> items;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The conditional produces a temporary string, a copy of the contents, and the const reference
    // keeps it alive until the end of this round.
    const std::string& bytes = i < contents.size() ? contents[i] : std::string();
    if (bytes.empty()) {
      batch.failed.push_back(paths[i]);
      continue;
    }
    const ImportProbe probe = classify_import_file(paths[i], bytes);
    if (probe.kind == kImportRaster || probe.kind == kImportPhotoshop) {
      // The full path serves as the item's name, because rejected items are matched by that name
      // below and reported by path.
      items.push_back(velo::ImportFile{bytes, probe.kind_text, paths[i]});
    } else {
      batch.failed.push_back(paths[i]);
    }
  }
  if (!items.empty()) {
    std::vector<std::string> rejected;
    velo::ConvertInfo info;
    std::string error;
    batch.pdf_bytes = velo::images_to_pdf(items, &rejected, &info, &error);
    // Files refused by the converter come after those refused in the loop above, so the report
    // does not keep the input order.
    for (const std::string& p : rejected) batch.failed.push_back(p);
    if (!batch.pdf_bytes.empty()) {
      batch.page_count = info.page_count;
      // The document is named after the first image that got in: if a.png is rejected and b.png
      // and c.png are accepted, the name is "b".
      for (const velo::ImportFile& item : items)
        if (std::find(rejected.begin(), rejected.end(), item.name) == rejected.end()) {
          batch.name = strip_extension(name_of(item.name));
          break;
        }
    }
  }
  if (!batch.failed.empty()) {
    batch.title = batch.failed.size() >= 2 ? tr("Some files could not be opened") : tr("Could not open this file");
    batch.message = unconverted_files_report(batch.failed);
  }
  return batch;
}

// The status differs in meaning from that of ImportResult: here 1 says that `bytes` holds a PDF
// and 0 that it holds an image. When neither can be produced, the status stays at its initial
// value and only the message is set.
PlaceSource prepare_graphic_for_placing(DocumentHost& host, const std::string& path, const std::string& bytes) {
  PlaceSource out;
  if (bytes.empty()) {
    out.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D could not be read."));
    return out;
  }
  const ImportProbe probe = classify_import_file(path, bytes);
  switch (probe.kind) {
    case kImportPdf:
    case kImportIllustrator:
      out.status = 1;
      out.bytes = bytes;
      out.kind_text = "pdf";
      return out;
    case kImportRaster:
      out.status = 0;
      out.bytes = bytes;
      out.kind_text = probe.kind_text;
      return out;
    case kImportPhotoshop: {
      std::string reason;
      // Photoshop files are placed as a PNG made by the host, so kind_text has to change along
      // with the bytes.
      std::string png = host.psd_to_png(bytes, &reason);
      if (!png.empty()) {
        out.status = 0;
        out.bytes = std::move(png);
        out.kind_text = "png";
      } else {
        out.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D could not be prepared for placing: %s"),
                                   {reason.empty() ? std::string(tr("the composite could not be read.")) : reason});
      }
      return out;
    }
    case kImportSvg: {
      ConvertResult converted = host.convert_to_pdf(bytes, "svg");
      // A converted drawing must also report a positive page size; without one it is refused even
      // though the conversion said ok.
      if (converted.ok && !converted.pdf.empty() && converted.page_width > 0 && converted.page_height > 0) {
        out.status = 1;
        out.bytes = std::move(converted.pdf);
        out.kind_text = "pdf";
      } else if (!converted.error.empty()) {
        out.message =
            file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D could not be converted to PDF for placing: %s"),
                         {converted.error});
      } else {
        out.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D could not be converted to PDF for placing."));
      }
      return out;
    }
    case kImportPostScript:
      out.message = file_message(path, tr("\xE2\x80\x9C%s\xE2\x80\x9D is a PostScript drawing (EPS/PS), and "
                                          "converting PostScript is not available in this version, so it cannot be "
                                          "placed. The document was left unchanged."));
      return out;
    default:
      out.message = std::string(tr("A PDF document can place PNG, JPEG, TIFF and raster images, SVG, PDF and "
                                   "Illustrator files")) +
                    "; “" + name_of(path) + "”" + tr(" is none of those.");
      return out;
  }
}

// Centres a graphic in a box, shrinking it in proportion when needed but never enlarging it. A 400
// by 100 graphic in a 200 by 100 box gets the scale 0.5, so it becomes 200 by 50 at x 0, y 25.
// Each output pointer may be null, and on false none is written.
bool fit_into_box(double bw, double bh, double w, double h, double* x, double* y, double* fw, double* fh) {
  // Written as negated comparisons so that a value that is not a number is refused too; `bw <= 0`
  // would let it through.
  if (!(bw > 0) || !(bh > 0) || !(w > 0) || !(h > 0)) return false;
  const double s = std::min(1.0, std::min(bw / w, bh / h));
  if (x) *x = (bw - s * w) / 2;
  if (y) *y = (bh - s * h) / 2;
  if (fw) *fw = s * w;
  if (fh) *fh = s * h;
  return true;
}

// -- Filters

const std::vector<std::string>& pdf_extensions() {
  static const std::vector<std::string> list = {"pdf", "ai"};
  return list;
}

const std::vector<std::string>& raster_image_extensions() {
  // Holds the same extensions as the raster branch of import_kind_of; a format added to one needs
  // adding to the other, or the dialog and the classifier disagree.
  static const std::vector<std::string> list = {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp", "heic", "heif"};
  return list;
}

// Joins the lists in the order given, skipping null entries and keeping duplicates. The lists are
// passed by address and must live until the call returns.
std::vector<std::string> concat_extensions(const std::vector<const std::vector<std::string>*>& lists,
                                           const std::vector<const char*>& more) {
  std::vector<std::string> out;
  for (const auto* list : lists)
    if (list) out.insert(out.end(), list->begin(), list->end());
  for (const char* e : more)
    if (e) out.emplace_back(e);
  return out;
}

std::vector<FileDialogFilter> open_dialog_filters() {
  const std::vector<std::string> images = concat_extensions({&raster_image_extensions()}, {"psd", "psb"});
  const std::vector<std::string> word = {"docx"};
  // PostScript and rich text are offered although import_file_as_pdf does not convert them;
  // choosing one leads to its specific explanation.
  const std::vector<std::string> drawings = {"svg", "eps", "ps"};
  const std::vector<std::string> rich = {"rtf", "rtfd"};
  return {
      {tr("All Supported Files"), concat_extensions({&pdf_extensions(), &images, &word, &drawings, &rich}, {})},
      {tr("PDF Documents"), pdf_extensions()},
      {tr("Images"), images},
      {tr("Word Documents"), word},
      {tr("Drawings"), drawings},
      {tr("Rich Text"), rich},
      {tr("All Files"), {}},
  };
}

std::vector<FileDialogFilter> pdf_dialog_filters() { return {{tr("PDF Documents"), {"pdf"}}}; }

std::vector<FileDialogFilter> graphic_dialog_filters() {
  return {
      {tr("Graphics"), concat_extensions({&raster_image_extensions()}, {"svg", "pdf", "ai"})},
      {tr("Images"), raster_image_extensions()},
      {tr("Vector"), {"svg", "pdf", "ai"}},
  };
}

// The document's path wins; the display name is used only when the path yields no file name. An
// empty path with "  Report.docx " gives "Report.pdf", and a display name of blanks gives
// "Untitled.pdf".
std::string suggested_pdf_name(const std::string& document_path, const std::string& display_name) {
  const std::string file = name_of(document_path);
  if (!file.empty()) return strip_extension(file) + ".pdf";
  std::string name = name_of(display_name);
  std::size_t a = 0, b = name.size();
  while (a < b && (name[a] == ' ' || name[a] == '\t')) ++a;
  while (b > a && (name[b - 1] == ' ' || name[b - 1] == '\t')) --b;
  name = strip_extension(name.substr(a, b - a));
  return (name.empty() ? std::string("Untitled") : name) + ".pdf";
}

std::string folder_of(const std::string& path) {
  // A backslash is a letter of a Linux file name, not a separator.
  const auto at = path.rfind('/');
  // "/home/a.pdf" gives "/home". A file directly under the root gives an empty string, the same as
  // a bare file name.
  if (at == std::string::npos || at == 0) return {};
  return path.substr(0, at);
}

namespace {

// The positions match quality_labels, so index 2 is "High" at 0.75. Reordering either list changes
// what a chosen label means. Index 2 is also the fallback of nearest_index, and
// make_compression_choice repeats its values, 0.75 and 150.
const double kQualityValues[] = {0.4, 0.6, 0.75, 0.9};
const double kDpiValues[] = {72, 96, 150, 300, 600};

}  // namespace

std::vector<std::string> compression_mode_labels() {
  return {tr("No recompression"), tr("Reduce file size"), tr("Maximum quality (lossless)")};
}

std::vector<std::string> quality_labels() { return {tr("Low (smallest)"), tr("Medium"), tr("High"), tr("Very high")}; }

std::vector<std::string> dpi_labels() {
  std::vector<std::string> out;
  for (double d : kDpiValues) out.push_back(fill_format(tr("%.0f dpi"), {fixed_text(d, 0)}));
  return out;
}

namespace {

// The first entry nearest the value, starting from index 2 at a distance of 1e9 (so a value that
// is not a number, or is that far from every entry, gives 2).
int nearest_index(const double* values, int count, double value) {
  int best = 2;
  double distance = 1e9;
  for (int i = 0; i < count; ++i)
    if (std::fabs(values[i] - value) < distance) {
      distance = std::fabs(values[i] - value);
      best = i;
    }
  return best;
}

}  // namespace

int nearest_quality_index(double quality) { return nearest_index(kQualityValues, 4, quality); }

// 200 lies 50 from 150 and 100 from 300, so it gives index 2. 84 is equally far from 72 and 96,
// and the strict comparison keeps the earlier one, index 0.
int nearest_dpi_index(double dpi) { return nearest_index(kDpiValues, 5, dpi); }

SaveCompressionChoice make_compression_choice(int mode, int quality_index, int dpi_index) {
  SaveCompressionChoice c;
  c.mode = mode >= 0 && mode <= 2 ? mode : 0;
  // The cast turns a negative index into a very large number, so one comparison rejects both ends
  // of the range.
  c.quality = unsigned(quality_index) <= 3 ? kQualityValues[quality_index] : 0.75;
  c.dpi = unsigned(dpi_index) <= 4 ? kDpiValues[dpi_index] : 150;
  return c;
}

// -- Wheel

std::uint32_t wheel_mode(std::uint32_t key_flags, bool force_zoom) {
  std::uint32_t mode = 0;
  if ((key_flags & kMkControl) || force_zoom) mode |= 1;
  if (key_flags & kMkShift) mode |= 2;
  return mode;
}

// Converts a wheel movement into either a zoom factor or a scroll distance, 120 units of delta
// making one notch. With 3 lines per notch a delta of 120 scrolls 3 * 1 * 16 = 48. Fractions of a
// notch count in proportion, so a delta of 60 scrolls 24.
WheelAction wheel_action(double delta, bool horizontal_wheel, std::uint32_t mode, std::int32_t lines_per_notch) {
  WheelAction action;
  const double notches = delta / 120.0;
  // No movement, or a delta that is not finite, returns the action as constructed, which keeps
  // infinities out of the power and the products below.
  if (notches == 0 || !std::isfinite(notches)) return action;
  if (mode & 1) {
    action.zoom = true;
    // The power makes opposite turns cancel out: one notch up gives 1.1 and one down 1/1.1, whose
    // product is 1.
    action.zoom_factor = std::pow(1.1, notches);
    return action;
  }
  // Zero or a negative setting counts as 3 lines, and the cap of 10 limits one notch to a distance
  // of 160.
  const int lines = std::min(lines_per_notch > 0 ? lines_per_notch : 3, 10);
  const double amount = lines * notches * 16;
  // A horizontal wheel has its sign reversed, while a vertical wheel turned sideways by the mode
  // bit keeps it. The horizontal wheel is tested first, so that bit has no effect on it.
  if (horizontal_wheel) action.dx = -amount;
  else if (mode & 2) action.dx = amount;
  else action.dy = amount;
  return action;
}

}  // namespace veloui
