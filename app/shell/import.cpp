// File kinds and conversions for opening and placing, over the document host's converters.
#include "app/shell/import.h"

#include <algorithm>

#include "app/shell/recent.h"
#include "convert/images_to_pdf.h"
#include "foundation/translations.h"

namespace veloshell {

namespace {

// Decides what a file is from its content, falling back on its extension, and turns it into
// something the shell can open or place. classify_import_file joins the signature check and the
// extension into one kind number, and the opening, batch and placing functions branch on that
// number. Conversions go through the document host, except that a batch of images goes straight to
// images_to_pdf. Failures come back as translated or fixed texts inside the result structs, whose
// default kind or status already means refused. The functions keep no state between calls; the one
// lasting flag, for the Word notice, belongs to the caller.
const char* kOpenQuote = "\xE2\x80\x9C";
const char* kCloseQuote = "\xE2\x80\x9D";

// The length is passed explicitly because some signatures hold a zero byte, which would cut a
// plain C string short: the TIFF marks need all 4 bytes compared.
bool starts_with(const std::string& b, const char* sig, std::size_t n) {
  return b.size() >= n && b.compare(0, n, sig, n) == 0;
}

// The whole needle must lie inside the first 1024 bytes; one that straddles the boundary is not
// found.
bool within_first_kb(const std::string& b, const char* needle) {
  return b.substr(0, 1024).find(needle) != std::string::npos;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Gives the lower-case text after the last dot: "Scan.PDF" gives "pdf" and "a.tar.gz" gives "gz".
// A name with no dot, or ending in one, gives an empty string. A leading dot counts here, so
// ".pdf" gives "pdf", while name_without_extension leaves that name whole.
std::string extension_of(const std::string& path) {
  const std::string name = file_name_part(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return {};
  return lower_ascii(name.substr(dot + 1));
}

}  // namespace

// Returns a short type name, or an empty string when nothing matches. Fixed signatures at the
// start are tried before the looser searches, so a PNG that happens to carry PDF text near its
// start is still "png".
std::string sniff_file_type(const std::string& b) {
  if (starts_with(b, "\x89PNG\r\n\x1A\n", 8)) return "png";
  if (starts_with(b, "\xFF\xD8\xFF", 3)) return "jpg";
  if (starts_with(b, "GIF87a", 6) || starts_with(b, "GIF89a", 6)) return "gif";
  if (starts_with(b, "BM", 2)) return "bmp";
  if (starts_with(b, "8BPS", 4)) return "psd";
  if (starts_with(b, "PK\x03\x04", 4)) return "zip";
  if (starts_with(b, "{\\rtf", 5)) return "rtf";
  if (starts_with(b, "II*\0", 4) || starts_with(b, "MM\0*", 4)) return "tif";
  // Here the mark sits at bytes 4 to 7 and the brand at bytes 8 to 11, hence the 12-byte minimum.
  // A brand outside the list falls through to the searches below.
  if (b.size() >= 12 && b.compare(4, 4, "ftyp") == 0) {
    const std::string brand = b.substr(8, 4);
    for (const char* h : {"heic", "heix", "hevc", "hevx", "heif", "mif1", "msf1"})
      if (brand == h) return "heic";
  }
  // PDF and SVG are searched for rather than matched at byte 0, so leading bytes such as an XML
  // declaration before the svg tag do not hide them.
  if (within_first_kb(b, "%PDF-")) return "pdf";
  if (within_first_kb(b, "<svg")) return "svg";
  return {};
}

// Maps spellings of one type to a single name so that two names can be compared; unknown names
// come back unchanged. It expects lower case, and it is for comparison: "ai" becomes "pdf" here
// although file_kind_of keeps them apart.
std::string normalize_type_name(const std::string& n) {
  static const std::pair<const char*, const char*> kSame[] = {{"jpeg", "jpg"}, {"tiff", "tif"}, {"heif", "heic"},
                                                               {"psb", "psd"},  {"ai", "pdf"},   {"docx", "zip"},
                                                               {"rtfd", "rtf"}, {"ps", "eps"}};
  for (const auto& [from, to] : kSame)
    if (n == from) return to;
  return n;
}

// "zip" is not listed and would give 8, which is why classify_import_file settles that type
// itself.
std::int32_t file_kind_of(const std::string& t) {
  if (t == "pdf") return 0;
  if (t == "ai") return 1;
  for (const char* r : {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp", "heic", "heif"})
    if (t == r) return 2;
  if (t == "psd" || t == "psb") return 3;
  if (t == "docx") return 4;
  if (t == "svg") return 5;
  if (t == "eps" || t == "ps") return 6;
  if (t == "rtf" || t == "rtfd") return 7;
  return 8;
}

// Content wins over the extension: JPEG bytes named "photo.png" become kind 2 with type "jpg" and
// extension_differs set, while "photo.jpeg" does not differ because both names normalize to "jpg".
ImportKind classify_import_file(const std::string& path, const std::string& head) {
  ImportKind k;
  k.extension = extension_of(path);
  k.sniffed_type = sniff_file_type(head);
  if (!k.sniffed_type.empty()) {
    k.sniffed = true;
    k.extension_differs = !k.extension.empty() && normalize_type_name(k.extension) != normalize_type_name(k.sniffed_type);
    if (k.sniffed_type == "zip") {
      k.type_name = "docx";
      // A Word package is told from other archives by the entry name, which a zip stores
      // uncompressed. The search covers just the bytes passed in, so a shortened head can turn a
      // Word file into kind 8.
      k.kind = head.size() > 16 && head.find("word/document.xml") != std::string::npos ? 4 : 8;
    } else if (k.sniffed_type == "pdf") {
      k.type_name = "pdf";
      // Both files hold PDF content, so the extension alone separates kind 1 from kind 0.
      k.kind = k.extension == "ai" ? 1 : 0;
    } else {
      k.kind = file_kind_of(k.sniffed_type);
      k.type_name = k.sniffed_type;
    }
  } else {
    // With no known signature the extension decides. PostScript has no signature in the list
    // above, so an EPS file is recognised this way.
    k.kind = file_kind_of(k.extension);
    k.type_name = k.extension;
  }
  return k;
}

std::string format_open_error(const std::string& path, const std::string& reason) {
  return kOpenQuote + file_name_part(path) + kCloseQuote + " " + reason;
}

// "a.b.pdf" gives "a.b"; ".profile" stays whole, because cutting at position 0 would leave an
// empty name.
std::string name_without_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The result starts as failed (status 2), so the failing branches fill in just the text and
// return. The title is set up front and is therefore present on success too; callers should go by
// status.
ImportResult import_file_as_pdf(veloui::DocumentHost& host, const std::string& path, const std::string& bytes,
                                bool* word_notice_given) {
  using veloui::tr;
  ImportResult r;
  r.error_title = tr("Could not open this file");
  if (bytes.empty()) {
    r.error_text = format_open_error(path, tr("The file could not be read."));
    return r;
  }
  const ImportKind k = classify_import_file(path, bytes);
  r.kind = k.kind;
  const std::string untouched = tr(" The file on disk was left untouched.");
  switch (k.kind) {
    case 0:
    case 1:
      // Status 0 leaves pdf_bytes empty: the input is already a PDF and the caller holds its
      // bytes.
      r.status = 0;
      return r;
    case 4: {
      const veloui::DocumentHost::ImportOutcome w = host.import_docx(bytes);
      if (!w.ok || w.pdf.empty()) {
        r.error_text = format_open_error(path, (w.error.empty() ? std::string("The document could not be read.") : w.error) + untouched);
        return r;
      }
      r.status = 1;
      r.pdf_bytes = w.pdf;
      r.display_name = name_without_extension(file_name_part(path));
      r.approximations = w.approximations;
      // The notice appears once per flag: the first import sets the caller's flag and later ones
      // stay quiet. A null pointer means there is nothing to remember with, so the notice is shown
      // each time.
      if (!word_notice_given || !*word_notice_given) {
        if (word_notice_given) *word_notice_given = true;
        r.show_notice = true;
        r.notice_title = tr("Imported with the built-in converter");
        r.notice_text = tr("Layout may differ from Word: complex tables, embedded objects and some fonts are approximated by "
                           "the built-in converter.");
        if (!w.approximations.empty()) {
          std::string joined;
          // Two entries read "A and B"; three read "A and B and C".
          for (std::size_t i = 0; i < w.approximations.size(); ++i)
            joined += (i ? std::string(tr(" and ")) : std::string()) + w.approximations[i];
          r.notice_text += std::string(tr("\n\nThis document contains ")) + joined + ".";
        }
      }
      return r;
    }
    // Reworded: the Windows build named Windows as the platform that lacks these converters.
    case 6:
      r.error_text = format_open_error(path, "is a PostScript drawing (EPS/PS). Converting PostScript is not available in this "
                                             "version. The file on disk was left untouched.");
      return r;
    case 7:
      r.error_text = format_open_error(path, "is a rich-text document (RTF/RTFD). Rich text is not available in this version; "
                                             "Word documents (.docx) are. The file on disk was left untouched.");
      return r;
    case 2:
    case 3:
    case 5: {
      const veloui::ConvertResult c = host.convert_to_pdf(bytes, k.type_name);
      if (!c.ok || c.pdf.empty()) {
        r.error_text = c.error.empty()
                           ? format_open_error(path, tr("It could not be converted to a PDF document. The file on disk was left "
                                                        "untouched."))
                           : format_open_error(path, c.error + (c.error.find("left untouched") == std::string::npos ? untouched : ""));
        return r;
      }
      r.status = 1;
      r.pdf_bytes = c.pdf;
      r.display_name = name_without_extension(file_name_part(path));
      return r;
    }
    default:
      r.error_text = format_open_error(path, "is not a PDF document, an image, or a Word document, so there is nothing to open. "
                                             "The file on disk was left untouched.");
      return r;
  }
}

// Joins the raster and Photoshop files into one PDF in the order given and lists the rest as
// skipped. Both results can be filled at once: a document made from some files and an error text
// naming the others.
ImportBatch build_import_batch(const std::vector<std::string>& paths, const std::vector<std::string>& contents) {
  using veloui::tr;
  ImportBatch b;
  std::vector<velo::ImportFile> images;
  std::vector<std::string> image_paths;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A path without a matching content entry gets empty bytes and is skipped like an unreadable
    // file.
    const std::string bytes = i < contents.size() ? contents[i] : std::string();
    const ImportKind k = classify_import_file(paths[i], bytes);
    if (bytes.empty() || (k.kind != 2 && k.kind != 3)) {
      b.skipped.push_back(paths[i]);
      continue;
    }
    velo::ImportFile f;
    f.bytes = bytes;
    f.kind = normalize_type_name(k.type_name);
    // The full path serves as the name, because the failed list is matched against paths below.
    f.name = paths[i];
    images.push_back(std::move(f));
    image_paths.push_back(paths[i]);
  }
  if (!images.empty()) {
    std::vector<std::string> failed;
    velo::ConvertInfo info;
    std::string error;
    b.pdf_bytes = velo::images_to_pdf(images, &failed, &info, &error);
    for (const std::string& f : failed) b.skipped.push_back(f);
    if (!b.pdf_bytes.empty()) {
      b.page_count = info.page_count;
      // With three images sent and one failed, this is 2.
      b.image_count = std::int32_t(images.size() - failed.size());
      // The document takes its name from the first image that was converted, not simply the first
      // one sent.
      for (const std::string& p : image_paths)
        if (std::find(failed.begin(), failed.end(), p) == failed.end()) {
          b.name = name_without_extension(file_name_part(p));
          break;
        }
    }
  }
  if (!b.skipped.empty()) {
    if (b.skipped.size() >= 2) {
      b.error_title = tr("Some files could not be opened");
      // The text already ends with the first bullet, so the loop adds a bullet from the second
      // name on.
      b.error_text = tr("These files could not be converted into PDF pages:\n\xE2\x80\xA2 ");
      for (std::size_t i = 0; i < b.skipped.size(); ++i)
        b.error_text += (i ? "\n\xE2\x80\xA2 " : "") + file_name_part(b.skipped[i]);
    } else {
      b.error_title = tr("Could not open this file");
      b.error_text = kOpenQuote + file_name_part(b.skipped.front()) + tr("\xE2\x80\x9D could not be converted into a PDF page.");
    }
  }
  return b;
}

// The numbers differ from ImportKind: here 0 is a raster image and 1 a PDF graphic. Refusals keep
// the default 2 and carry a message.
GraphicSource classify_graphic_source(veloui::DocumentHost& host, const std::string& path, const std::string& bytes) {
  using veloui::tr;
  GraphicSource g;
  const std::string quoted = kOpenQuote + file_name_part(path) + kCloseQuote;
  if (bytes.empty()) {
    g.message = quoted + tr(" could not be read.");
    return g;
  }
  const ImportKind k = classify_import_file(path, bytes);
  switch (k.kind) {
    case 0:
    case 1:
      g.kind = 1;
      g.bytes = bytes;
      g.extension = "pdf";
      return g;
    case 2:
      g.kind = 0;
      g.bytes = bytes;
      g.extension = k.sniffed ? normalize_type_name(k.sniffed_type) : k.extension;
      // The file's own spelling is kept when it names the same type: JPEG content in "photo.jpeg"
      // gives "jpeg", but in "photo.png" it gives "jpg".
      if (!k.extension.empty() && normalize_type_name(k.extension) == g.extension) g.extension = k.extension;
      return g;
    case 3: {
      std::string why;
      // Photoshop content is flattened to PNG first, so it is placed as an ordinary raster image.
      std::string png = host.psd_to_png(bytes, &why);
      if (png.empty()) {
        g.message = quoted + tr(" could not be prepared for placing: ") + (why.empty() ? std::string("it could not be read.") : why);
        return g;
      }
      g.kind = 0;
      g.bytes = std::move(png);
      g.extension = "png";
      return g;
    }
    case 5: {
      const veloui::ConvertResult c = host.convert_to_pdf(bytes, "svg");
      // A page size is required as well as the PDF bytes. Written as a negated test, the check
      // also turns away a size that is not a number.
      if (!c.ok || c.pdf.empty() || !(c.page_width > 0) || !(c.page_height > 0)) {
        g.message = quoted + tr(" could not be converted to PDF for placing") + (c.error.empty() ? std::string(".") : ": " + c.error);
        return g;
      }
      g.kind = 1;
      g.bytes = c.pdf;
      g.extension = "pdf";
      return g;
    }
    default:
      g.message = quoted + tr(" cannot be placed: only images (PNG, JPEG, GIF, BMP, TIFF, HEIC, PSD), SVG drawings and PDF "
                              "pages can.");
      return g;
  }
}

// Null outputs are skipped, and on false none are written. Area 200 by 100 with content 400 by 100
// gives scale 0.5, size 200 by 50, x 0 and y 25. The cap of 1.0 keeps small content at its own
// size.
bool fit_centered(double area_w, double area_h, double w, double h, double* x, double* y, double* out_w,
                  double* out_h) {
  if (!(area_w > 0) || !(area_h > 0) || !(w > 0) || !(h > 0)) return false;
  const double scale = std::min({area_w / w, area_h / h, 1.0});
  const double ow = scale * w, oh = scale * h;
  if (out_w) *out_w = ow;
  if (out_h) *out_h = oh;
  if (x) *x = (area_w - ow) / 2;
  if (y) *y = (area_h - oh) / 2;
  return true;
}

// Suitable as a sort order: two different names never compare as equal, because the last line
// falls back to a plain comparison. Letters compare without ASCII case.
bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // Compare the values: leading zeros dropped, then length, then digits.
      std::size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      // With leading zeros gone, more digits means a larger value, so 2 sorts before 10 without
      // converting to an integer that a long run could overflow. A run of zeros keeps its last
      // one, so "000" equals "0".
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    const char ca = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    const char cb = b[j] >= 'A' && b[j] <= 'Z' ? char(b[j] - 'A' + 'a') : b[j];
    // Compared as unsigned so that the bytes of non-ASCII UTF-8 letters sort after ASCII wherever
    // char is signed.
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    ++i;
    ++j;
  }
  // One name is used up here, so the one with less left comes first: "a1" before "a1b". Names such
  // as "a01" and "a1" tie and are settled by the raw text.
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;
}

}  // namespace veloshell
