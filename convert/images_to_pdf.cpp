/*
 * Builds PDF bytes from pictures by way of one SVG text. append_image_pages adds an image element
 * to the body and a matching rectangle to the page list for each page, and wrap_pages_as_pdf then
 * parses the finished body and exports those rectangles. The two lists must stay in step, so a
 * caller that goes on after a failed file has to cut both back. A single SVG file skips this
 * layout and goes straight to the exporter.
 */
#include "convert/images_to_pdf.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "convert/psd.h"
#include "foundation/image_codec.h"
#include "scene/model/parser.h"

namespace velo {

namespace {

constexpr double kPageGap = 16;

void set_convert_error(std::string* err, const std::string& text) {
  if (err) *err = text;
}

// Formats the drawing's image elements draw as they are; any other picture is re-encoded.
bool drawn_as_is(const std::string& format) {
  return format == "png" || format == "jpg" || format == "gif" || format == "webp" || format == "bmp";
}

bool looks_like_svg(const std::string& bytes) {
  // Skips a UTF-8 byte order mark, which would otherwise hide the opening "<".
  std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  if (i >= bytes.size() || bytes[i] != '<') return false;
  // Only the first 4096 bytes from the "<" are searched, which leaves room for an XML declaration
  // or comments before the root. ":svg" catches a root with a namespace prefix.
  const std::string head = bytes.substr(i, 4096);
  return head.find("<svg") != std::string::npos || head.find(":svg") != std::string::npos;
}

}  // namespace

std::string svg_number(double value) {
  char buf[64];
  std::to_chars_result r;
  // 480 gives "480" and 480.5 gives "480.5000". The bound keeps the cast to long long in range.
  if (std::floor(value) == value && std::fabs(value) < 1e9)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
  else
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  // A value too long for the buffer, such as 1e100, ends up here.
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string svg_image_element(const std::string& href, double x, double y, double width, double height) {
  std::string out;
  out.reserve(href.size() + 120);
  out += " <image x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" + svg_number(width) +
         "\" height=\"" + svg_number(height) + "\" preserveAspectRatio=\"none\" xlink:href=\"";
  // The href goes in unescaped, so it must already be fit for a double-quoted attribute; a base64
  // data: URI is.
  out += href;
  out += "\"/>\n";
  return out;
}

std::string import_kind(const std::string& bytes, const std::string& file_name) {
  // Content wins over the name: PNG bytes in a file called "photo.jpg" give "png".
  std::string kind = image_format_extension(bytes);
  if (!kind.empty()) return kind;
  // The two bytes after the signature are a big-endian version, where 2 marks the large document
  // format.
  if (bytes.size() >= 6 && bytes.compare(0, 4, "8BPS") == 0) return bytes[4] == 0 && bytes[5] == 2 ? "psb" : "psd";
  if (looks_like_svg(bytes)) return "svg";
  const std::size_t slash = file_name.find_last_of('/');
  const std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  // A leading dot alone is no extension: ".png" gives nothing, while "a/b.TIF" gives "tif".
  if (dot == std::string::npos || dot == 0) return {};
  kind = base.substr(dot + 1);
  for (char& c : kind)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return kind;
}

bool append_image_pages(const std::string& file_bytes, const std::string& file_kind, double top, std::string& body,
                        std::vector<svgexport::ExportPage>& pages, double* bottom,
                        std::vector<ImageFrameInfo>* frames, std::string* err) {
  std::string converted;
  // The signature is tested as well as the kind, so a Photoshop file under another extension is
  // still converted first.
  const bool photoshop = file_kind == "psd" || file_kind == "psb" ||
                         (file_bytes.size() >= 4 && file_bytes.compare(0, 4, "8BPS") == 0);
  if (photoshop) {
    converted = psd_to_png(file_bytes, err);
    if (converted.empty()) return false;
  }
  // From here on the converted PNG stands in for the file, and its kind changes with it; the
  // original bytes are not used again.
  const std::string& bytes = photoshop ? converted : file_bytes;
  const std::string kind = photoshop ? "png" : file_kind;

  const std::vector<ImageFrameInfo> listed = probe_image_frames(bytes, err);
  if (listed.empty()) return false;
  // Only TIFF files give a page per frame; any other kind with several frames, such as an animated
  // GIF, gives its first frame alone.
  const bool multi = (kind == "tif" || kind == "tiff") && listed.size() >= 2;
  const std::size_t count = multi ? listed.size() : 1;
  const std::string format = image_format_extension(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    ImageFrameInfo frame = listed[multi ? i : 0];
    // A frame turned a quarter by its EXIF orientation is drawn upright: its page turns too.
    if (image_orientation(bytes, unsigned(multi ? i : 0)) >= 5) {
      std::swap(frame.width, frame.height);
      std::swap(frame.dpi_x, frame.dpi_y);
    }
    // Pixels to points: 3000 by 2000 at 300 dpi, turned a quarter, becomes 2000 by 3000 and a page
    // of 480 by 720. The probe returns only positive resolutions, so this never divides by zero.
    const double width = frame.width * 72.0 / frame.dpi_x;
    const double height = frame.height * 72.0 / frame.dpi_y;
    // Written as a negated comparison so that NaN is refused too.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
      set_convert_error(err, "One of the images in this file has no usable size.");
      return false;
    }
    std::string picture, picture_kind;
    if (multi) {
      std::string why;
      picture = frame_to_png(bytes, unsigned(i), &why);
      if (picture.empty()) {
        set_convert_error(err, why.empty() ? "One of the images in this file could not be read." : why);
        return false;
      }
      picture_kind = "png";
    } else if (is_wic_image_extension(kind) || !drawn_as_is(format)) {
      // A separate string collects the codec's reason, so a general sentence can replace it when
      // it stays empty.
      std::string why;
      if (!reencode_image_file(bytes, &picture, &picture_kind, &why) || picture.empty()) {
        set_convert_error(err, why.empty() ? "This image could not be re-encoded." : why);
        return false;
      }
    } else {
      picture = bytes;
      picture_kind = kind;
    }
    body += svg_image_element(image_data_uri(picture, picture_kind), 0, top, width, height);
    pages.push_back(svgexport::ExportPage{0, top, width, height});
    // With heights 720 and 100 from top 0, the pages start at 0 and 736, and the bottom is 836.
    top += height + kPageGap;
  }
  // The loop runs at least once, so there is always one trailing gap to take off.
  if (bottom) *bottom = top - kPageGap;
  // This is the list as probed: sizes are not turned by orientation, unlike those in pages.
  if (frames) *frames = listed;
  return true;
}

std::string wrap_pages_as_pdf(const std::string& body, const std::vector<svgexport::ExportPage>& pages,
                              std::string* err) {
  // Starting at 1 keeps the drawing's size above zero even with no pages.
  double width = 1, height = 1;
  for (const svgexport::ExportPage& p : pages) {
    width = std::max(width, p.x + p.width);
    height = std::max(height, p.y + p.height);
  }
  std::string text;
  text.reserve(body.size() + 200);
  text += "<svg width=\"" + svg_number(width) + "\" height=\"" + svg_number(height) +
          "\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n";
  text += body;
  text += "</svg>\n";
  const svgscene::ParseResult drawing = svgscene::parse(text);
  // The embedded pictures make this text large, so its memory is given back before the export,
  // which works from the parsed drawing. clear alone would keep the capacity.
  text.clear();
  text.shrink_to_fit();
  std::string pdf, why;
  if (!svgexport::pages_to_pdf(drawing, pages, std::string(), pdf, nullptr, 0, &why)) {
    set_convert_error(err, why.empty() ? "The image could not be turned into a PDF document." : why);
    return {};
  }
  return pdf;
}

std::string convert_to_pdf(const std::string& bytes, const std::string& kind, ConvertInfo* info, std::string* err,
                           const std::string& base_folder) {
  if (err) err->clear();
  if (bytes.empty()) {
    set_convert_error(err, "The file could not be read.");
    return {};
  }
  if (kind == "svg") {
    std::string pdf, why;
    double w = 0, h = 0;
    if (!svgexport::svg_to_pdf(bytes, base_folder, false, false, pdf, nullptr, &w, &h, nullptr, &why) || pdf.empty()) {
      set_convert_error(err, why.empty() ? "The drawing could not be turned into a PDF document." : why);
      return {};
    }
    if (info) *info = ConvertInfo{1, 0, 0, 72, 72, w, h};
    return pdf;
  }
  std::string body;
  std::vector<svgexport::ExportPage> pages;
  std::vector<ImageFrameInfo> frames;
  double bottom = 0;
  // Success means at least one page and one frame, which the [0] accesses below rely on.
  if (!append_image_pages(bytes, kind, 0, body, pages, &bottom, &frames, err)) return {};
  std::string pdf = wrap_pages_as_pdf(body, pages, err);
  if (pdf.empty()) return {};
  if (info) {
    *info = ConvertInfo{static_cast<std::int32_t>(pages.size()), frames[0].width, frames[0].height, frames[0].dpi_x,
                        frames[0].dpi_y, pages[0].width, pages[0].height};
  }
  return pdf;
}

std::string images_to_pdf(const std::vector<ImportFile>& files, std::vector<std::string>* skipped, ConvertInfo* info,
                          std::string* err) {
  if (err) err->clear();
  if (skipped) skipped->clear();
  if (files.empty()) {
    set_convert_error(err, "There is nothing to open.");
    return {};
  }
  std::string body;
  std::vector<svgexport::ExportPage> pages;
  std::vector<ImageFrameInfo> first_frames;
  std::vector<std::string> converted;
  double top = 0;
  for (const ImportFile& file : files) {
    if (file.bytes.empty()) {
      if (skipped) skipped->push_back(file.name);
      // A skipped file leaves its sentence in err even when the others succeed, so a caller must
      // judge success by the returned bytes.
      set_convert_error(err, "The file could not be read.");
      continue;
    }
    // Remembers both lengths so a file that fails halfway, say on its third TIFF frame, can be cut
    // away whole.
    const std::size_t body_size = body.size(), page_count = pages.size();
    std::string why;
    std::vector<ImageFrameInfo> frames;
    double bottom = 0;
    if (append_image_pages(file.bytes, file.kind, top, body, pages, &bottom, &frames, &why)) {
      // Only the first file that succeeds supplies the frame data for info, to match pages[0].
      if (first_frames.empty()) first_frames = std::move(frames);
      // A failed file does not move top, so the next one takes its place with no hole in the
      // layout.
      top = bottom + kPageGap;
      converted.push_back(file.name);
    } else {
      body.resize(body_size);
      pages.resize(page_count);
      if (skipped) skipped->push_back(file.name);
      set_convert_error(err, why);
    }
  }
  if (pages.empty()) return {};
  std::string why;
  std::string pdf = wrap_pages_as_pdf(body, pages, &why);
  if (pdf.empty()) {
    // Without a PDF no file was converted, so the names that had succeeded join the list, after
    // those skipped earlier and not in input order.
    if (skipped) skipped->insert(skipped->end(), converted.begin(), converted.end());
    set_convert_error(err, why.empty() ? "The images could not be turned into a PDF document." : why);
    return {};
  }
  if (info) {
    ConvertInfo out;
    out.page_count = static_cast<std::int32_t>(pages.size());
    if (!first_frames.empty()) {
      out.pixel_width = first_frames[0].width;
      out.pixel_height = first_frames[0].height;
      out.dpi_x = first_frames[0].dpi_x;
      out.dpi_y = first_frames[0].dpi_y;
    }
    out.page_width = pages[0].width;
    out.page_height = pages[0].height;
    *info = out;
  }
  return pdf;
}

}  // namespace velo
