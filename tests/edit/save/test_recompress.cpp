/*
 * Checks image recompression from its parts up to a whole document: the JPEG codec, box
 * downsampling, colour space description, stream decoding, the scan that finds the resolution at
 * which pages draw an image, and last the pass that replaces streams in a QPDF copy of the
 * document. Inputs come from a repeatable noise pattern and from small PDFs whose object numbers
 * follow the order of a list. What a step cannot handle is often reported as a reason text, and
 * these are compared word for word, so rewording one breaks a test here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>

#include "common/deflate.h"
#include "common/pdf_builder.h"
#include "edit/save/recompress.h"
#include "pdf/interp/dct_decode.h"
#include "pdf/model/doc.h"

namespace {

// Noisy colour gradient: Flate cannot shrink it much, JPEG can.
std::string photo(int w, int h, int channels, uint32_t seed = 1) {
  std::string s(static_cast<size_t>(w) * h * channels, '\0');
  uint32_t x = seed;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w; ++i)
      for (int c = 0; c < channels; ++c) {
        x = x * 1664525u + 1013904223u;
        // The gradient is taken modulo 256, and the top three bits of x add noise from -4 to 3.
        // Without the clamp, 255 + 3 = 258 would turn into 2 when stored in a byte.
        const int v = (i * 255 / w + y * 128 / h + c * 40) % 256 + static_cast<int>(x >> 29) - 4;
        s[(static_cast<size_t>(y) * w + i) * channels + c] = static_cast<char>(std::clamp(v, 0, 255));
      }
  return s;
}

std::string encode(const std::string& samples, int w, int h, int channels, double q = 0.9) {
  std::string jpeg, reason;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
  // function that returns a string. After a failed encode the test goes on with whatever jpeg
  // holds.
  EXPECT_TRUE(pdfm::jpeg_encode(samples, w, h, channels, q, &jpeg, &reason)) << reason;
  return jpeg;
}

// The JPEG with its Adobe APP14 segment cut out.
std::string without_adobe(const std::string& jpeg) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
    // A segment length is big-endian and counts its own two bytes but not the two of the marker,
    // so the next segment starts at pos + 2 + len. An Adobe segment of length 14 thus means 16
    // bytes cut.
    const size_t len = static_cast<unsigned char>(jpeg[pos + 2]) << 8 | static_cast<unsigned char>(jpeg[pos + 3]);
    if (marker == 0xEE) return jpeg.substr(0, pos) + jpeg.substr(pos + 2 + len);
    // Entropy-coded data follows the start of scan and cannot be walked as segments. A JPEG
    // without APP14 comes back unchanged.
    if (marker == 0xDA) break;
    pos += 2 + len;
  }
  return jpeg;
}

// Sampling factors of the first frame's components, "HxV" each.
std::string sampling(const std::string& jpeg) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
    const size_t len = static_cast<unsigned char>(jpeg[pos + 2]) << 8 | static_cast<unsigned char>(jpeg[pos + 3]);
    // Baseline frame header. A progressive frame has marker 0xC2 and is not matched.
    if (marker == 0xC0) {
      std::string out;
      // Marker 2, length 2, precision 1, height 2 and width 2 bytes put the component count at
      // offset 9. Components follow from offset 10 with three bytes each, the sampling factors in
      // the middle one, hence 11 + 3 * c.
      const int n = static_cast<unsigned char>(jpeg[pos + 9]);
      for (int c = 0; c < n; ++c) {
        const auto f = static_cast<unsigned char>(jpeg[pos + 11 + 3 * c]);
        out += (c ? " " : "") + std::to_string(f >> 4) + "x" + std::to_string(f & 15);
      }
      return out;
    }
    pos += 2 + len;
  }
  return "";
}

TEST(Jpeg, EncodingFollowsLibjpegDefaultsPerColourSpace) {
  const std::string rgb = encode(photo(64, 48, 3), 64, 48, 3);
  EXPECT_EQ(sampling(rgb), "2x2 1x1 1x1");  // YCbCr, chroma halved both ways
  const std::string grey = encode(photo(64, 48, 1), 64, 48, 1);
  EXPECT_EQ(sampling(grey), "1x1");
  EXPECT_NE(grey.find("JFIF"), std::string::npos);
  const std::string cmyk_samples = photo(32, 16, 4);
  const std::string cmyk = encode(cmyk_samples, 32, 16, 4, 1.0);
  EXPECT_NE(cmyk.find("Adobe"), std::string::npos);

  int w = 0, h = 0;
  bool adobe = false;
  std::string samples, reason;
  ASSERT_TRUE(pdfm::jpeg_decode(reinterpret_cast<const unsigned char*>(cmyk.data()), cmyk.size(), 4, &w, &h,
                                &samples, &adobe, &reason));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  EXPECT_TRUE(adobe);
  // CMYK samples are stored as they are: no inversion on the way through.
  long diff = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    diff += std::abs(static_cast<unsigned char>(samples[i]) - static_cast<unsigned char>(cmyk_samples[i]));
  // An inverted sample v would come back as 255 - v, 235 for 20, and push the mean far above 8.
  // Encoding at quality 1.0 keeps the coding loss well below that.
  EXPECT_LT(diff / static_cast<long>(samples.size()), 8);
}

TEST(Jpeg, DecodeReasons) {
  const std::string rgb = encode(photo(16, 16, 3), 16, 16, 3);
  struct Case {
    std::string data;
    int expected;
    const char* reason;
  };
  // The cut at 20 bytes leaves a start that looks like a JPEG but has no image. The valid RGB file
  // is refused both when fewer and when more than its 3 components are expected, rather than
  // converted.
  const Case cases[] = {
      {"", 3, "JPEG empty"},
      {"not a jpeg at all", 3, "JPEG not decodable"},
      {rgb.substr(0, 20), 3, "JPEG not decodable"},
      {rgb, 1, "JPEG component count mismatch"},
      {rgb, 4, "JPEG component count mismatch"},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    bool adobe = false;
    std::string samples, reason;
    EXPECT_FALSE(pdfm::jpeg_decode(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(), c.expected,
                                   &w, &h, &samples, &adobe, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(BoxDownsample, RoundedMeanOfEachBox) {
  // 3 x 1 grey to 2 x 1: boxes [0,1) and [1,3).
  std::string out;
  pdfm::box_downsample(std::string("\x0a\x14\x1f", 3), 3, 1, 1, 2, 1, &out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 10);
  // 20 and 31 average 25.5; adding half the box size before the division rounds that up to 26.
  EXPECT_EQ(out[1], (20 + 31 + 1) / 2);
  // 2 x 2 RGB to 1 x 1.
  const std::string px = {1, 2, 3, 3, 4, 5, 5, 6, 7, 8, 9, 10};
  pdfm::box_downsample(px, 2, 2, 3, 1, 1, &out);
  // The first channel sums 1 + 3 + 5 + 8 = 17, and (17 + 2) / 4 = 4 in integers. Channels are
  // averaged separately.
  EXPECT_EQ(out, std::string({4, 5, 6}));  // (17+2)/4, (21+2)/4, (25+2)/4
}

// A QPDF object over objects given as text; object 1 is a catalog.
struct Objects {
  QPDF q;
  // QPDF reads objects from this buffer when they are first asked for and does not copy it, so it
  // has to stay in place while q is used.
  std::string bytes;
  explicit Objects(const std::vector<std::string>& objects) : bytes(testpdf::make_pdf(objects)) {
    q.setSuppressWarnings(true);
    q.processMemoryFile("test", bytes.data(), bytes.size());
  }
  QPDFObjectHandle get(int n) { return q.getObject(n, 0); }
};

TEST(DescribeColorspace, ComponentsAndReasons) {
  // Object 2 is a usable profile, 3 has an N that is refused, 4 is a six-byte palette stream, and
  // 5 is an Indexed array to be reached through a reference.
  Objects o({"<< /Type /Catalog >>", testpdf::stream_obj("/N 3", "icc"), testpdf::stream_obj("/N 2", "icc"),
             testpdf::stream_obj("", "\x01\x02\x03\x04\x05\x06"), "[ /Indexed /DeviceRGB 0 <010203> ]"});
  struct Case {
    std::string cs;
    // components is the number of samples stored per pixel, channels the number after palette
    // lookup: Indexed over RGB has 1 and 3.
    int components, channels;
    const char* reason;
  };
  // A palette needs (hival + 1) * channels bytes: hival 1 over RGB takes 6, so the same six bytes
  // fail for hival 2, which takes 9. Hival 256 exceeds the 255 that an 8-bit index allows. A
  // palette over another palette or over /Pattern is refused, and the reason then names the base.
  const Case cases[] = {
      {"/DeviceRGB", 3, 3, ""},
      {"/CalGray", 1, 1, ""},
      {"/DeviceCMYK", 4, 4, ""},
      {"/Pattern", 0, 0, "colorspace /Pattern"},
      {"[ /ICCBased 2 0 R ]", 3, 3, ""},
      {"[ /ICCBased 3 0 R ]", 0, 0, "ICCBased N=2"},
      {"[ /ICCBased 1 0 R ]", 0, 0, "ICCBased N=0"},
      {"[ /Indexed /DeviceRGB 1 <010203040506> ]", 1, 3, ""},
      {"[ /Indexed /DeviceRGB 1 4 0 R ]", 1, 3, ""},
      {"[ /Indexed /DeviceRGB 2 <010203040506> ]", 0, 0, "Indexed lookup unreadable"},
      {"[ /Indexed /DeviceRGB 256 <01> ]", 0, 0, "Indexed lookup unreadable"},
      {"[ /Indexed 7 0 <01> ]", 0, 0, "Indexed base: colorspace shape unsupported"},
      {"[ /Indexed 5 0 R 0 <01> ]", 0, 0, "Indexed base: colorspace /Indexed"},
      {"[ /Indexed [ /Indexed /DeviceGray 0 <00> ] 0 <01> ]", 0, 0, "Indexed base: colorspace /Indexed"},
      {"[ /Indexed /Pattern 0 <01> ]", 0, 0, "Indexed base: colorspace /Pattern"},
      {"[ /Separation /Spot /DeviceCMYK 1 0 R ]", 0, 0, "colorspace /Separation"},
      {"[ /ICCBased ]", 0, 0, "colorspace /ICCBased"},
      {"[ 1 2 ]", 0, 0, "colorspace shape unsupported"},
      {"42", 0, 0, "colorspace shape unsupported"},
  };
  for (const Case& c : cases) {
    pdfm::ImageColorInfo info;
    std::string reason;
    // Parsing with &o.q gives references such as 2 0 R a file to resolve in. The decoder is passed
    // in for palettes stored as streams.
    const bool ok = pdfm::describe_image_colorspace(QPDFObjectHandle::parse(&o.q, c.cs), pdfm::decode_stream_fully,
                                                    &info, &reason);
    SCOPED_TRACE(c.cs);
    EXPECT_EQ(ok, c.reason[0] == 0);
    EXPECT_EQ(reason, c.reason);
    if (ok) {
      EXPECT_EQ(info.components, c.components);
      EXPECT_EQ(info.channels, c.channels);
    }
  }
}

std::string image_obj(const std::string& entries, const std::string& data) { return testpdf::stream_obj(entries, data); }

TEST(RecompressImage, SkipReasons) {
  const std::string cmyk_jpeg = encode(photo(8, 8, 4), 8, 8, 4);
  // 8 * 8 * 3 = 192 bytes when whole. The first 40 compressed bytes decode to less, which is
  // reported as a size mismatch and not as a decoding failure.
  const std::string flate_rgb = testzlib::deflate(photo(8, 8, 3));
  const std::string base = "/Type /XObject /Subtype /Image /Width 8 /Height 8 ";
  // Several images have no data at all. Their reasons come from the dictionary, so those checks
  // must run before the size of the decoded data is compared: the 9000 x 9000 image would
  // otherwise fall short of its 243,000,000 bytes and report a mismatch.
  Objects o({"<< /Type /Catalog >>",
             image_obj("/Type /XObject /Subtype /Image /Width 0 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray", ""),
             image_obj(base + "/BitsPerComponent 1 /ColorSpace /DeviceGray", ""),
             image_obj(base + "/BitsPerComponent 8 /ImageMask true", ""),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /DeviceGray /Mask [ 0 1 ]", ""),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [ 1 0 ]", ""),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /DeviceCMYK /Filter /FlateDecode",
                       testzlib::deflate(photo(8, 8, 4))),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /DeviceCMYK /Filter /DCTDecode", without_adobe(cmyk_jpeg)),
             image_obj("/Type /XObject /Subtype /Image /Width 9000 /Height 9000 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                       ""),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode", flate_rgb.substr(0, 40)),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /JBIG2Decode", "x"),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace [ /Indexed /DeviceRGB 0 <000000> ] /Filter /DCTDecode",
                       encode(photo(8, 8, 1), 8, 8, 1)),
             image_obj("/Type /XObject /Subtype /Image /Width 9 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                       "/Filter /DCTDecode",
                       encode(photo(8, 8, 3), 8, 8, 3)),
             image_obj(base + "/BitsPerComponent 8 /ColorSpace /Pattern", "")});
  // Same order as the list above: reasons[i] belongs to object i + 2, as object 1 is the catalog.
  // A new case has to go into both lists at the same place.
  const char* reasons[] = {"degenerate size",
                           "bpc != 8",
                           "/ImageMask",
                           "color-key /Mask",
                           "/Decode array",
                           "CMYK samples not from a JPEG (Adobe inversion unknown)",
                           "CMYK JPEG without Adobe APP14 marker",
                           "image too large",
                           "decoded size mismatch",
                           "stream not decodable",
                           "Indexed /DCTDecode",
                           "JPEG size mismatch",
                           "colorspace /Pattern"};
  for (int i = 0; i < static_cast<int>(std::size(reasons)); ++i) {
    pdfm::RecompressedImage out;
    std::string reason;
    EXPECT_FALSE(pdfm::recompress_image(o.get(i + 2), 1.0, 0.75, pdfm::decode_stream_fully, &out, &reason));
    EXPECT_EQ(reason, reasons[i]) << "object " << i + 2;
  }
}

TEST(RecompressImage, SourcesScalesAndPalettes) {
  const std::string base = "/Type /XObject /Subtype /Image /BitsPerComponent 8 ";
  // Indexed over RGB: index 3 is above hival 1 and takes entry 1.
  const std::string indices = std::string("\x00\x01\x03\x01", 4);
  Objects o({"<< /Type /Catalog >>",
             image_obj(base + "/Width 2 /Height 2 /ColorSpace [ /Indexed /DeviceRGB 1 <FF000000FF00> ]", indices),
             image_obj(base + "/Width 1 /Height 1 /ColorSpace /DeviceGray", "\x80"),
             image_obj(base + "/Width 40 /Height 30 /ColorSpace /DeviceRGB /Filter [ /FlateDecode /DCTDecode ]",
                       testzlib::deflate(encode(photo(40, 30, 3), 40, 30, 3))),
             image_obj(base + "/Width 40 /Height 30 /ColorSpace /DeviceCMYK /Filter /DCTDecode",
                       encode(photo(40, 30, 4), 40, 30, 4))});
  pdfm::RecompressedImage out;
  std::string reason;
  ASSERT_TRUE(pdfm::recompress_image(o.get(2), 1.0, 1.0, pdfm::decode_stream_fully, &out, &reason)) << reason;
  // The JPEG holds expanded RGB samples instead of indices, so the Indexed colour space has to
  // give way to its base.
  EXPECT_TRUE(out.replace_colorspace);
  EXPECT_EQ(out.base.getName(), "/DeviceRGB");
  pdfi::DecodedImage px;
  ASSERT_TRUE(pdfi::decode_jpeg_rgba(reinterpret_cast<const uint8_t*>(out.jpeg.data()), out.jpeg.size(), &px));
  ASSERT_EQ(px.width, 2);
  // Red, green, green, green (chroma subsampling blurs a 2 x 2 image: compare loosely).
  EXPECT_GT(px.px[4 * 3 + 1], px.px[4 * 3 + 0]);

  // A 1 x 1 image scaled by 0.1 stays 1 x 1.
  ASSERT_TRUE(pdfm::recompress_image(o.get(3), 0.1, 0.75, pdfm::decode_stream_fully, &out, &reason)) << reason;
  // 0.1 of a pixel would round to 0, and an image needs at least one.
  EXPECT_EQ(out.width, 1);
  EXPECT_EQ(out.height, 1);

  // Flate over DCT is not a JPEG source: it is decoded through the chain, then downsampled.
  ASSERT_TRUE(pdfm::recompress_image(o.get(4), 0.5, 0.75, pdfm::decode_stream_fully, &out, &reason)) << reason;
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 15);
  EXPECT_FALSE(out.replace_colorspace);

  // A CMYK JPEG with its Adobe marker is re-encoded as CMYK with the marker.
  ASSERT_TRUE(pdfm::recompress_image(o.get(5), 0.5, 0.75, pdfm::decode_stream_fully, &out, &reason)) << reason;
  pdfi::JpegFrame frame;
  ASSERT_TRUE(pdfi::scan_jpeg_frame(reinterpret_cast<const uint8_t*>(out.jpeg.data()), out.jpeg.size(), &frame));
  EXPECT_EQ(frame.components, 4);
  EXPECT_NE(out.jpeg.find("Adobe"), std::string::npos);
}

TEST(DecodeStream, WantCutsAFlateBombAndCodecsOtherThanJpegFail) {
  const std::string zeros(64 << 20, '\0');
  Objects o({"<< /Type /Catalog >>", testpdf::stream_obj("/Filter /FlateDecode", testzlib::deflate(zeros, 9)),
             testpdf::stream_obj("/Filter [ /FlateDecode /JPXDecode ]", "x"),
             testpdf::stream_obj("/Filter /Unknown", "x"), "<< >>"});
  std::string out;
  // The third argument caps the output, and reaching it is a success: 1000 bytes come back out of
  // 64 MiB of zeros.
  EXPECT_EQ(pdfm::decode_stream_fully(o.get(2), &out, 1000), pdfm::Decoded::ok);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(pdfm::decode_stream_fully(o.get(3), &out), pdfm::Decoded::failed);
  EXPECT_EQ(pdfm::decode_stream_fully(o.get(4), &out), pdfm::Decoded::failed);
  EXPECT_EQ(pdfm::decode_stream_fully(o.get(5), &out), pdfm::Decoded::failed);
}

TEST(PageContentText, StreamsJoinedAndBadPartsFail) {
  Objects o({"<< /Type /Catalog >>", testpdf::stream_obj("", "q"), testpdf::stream_obj("/Filter /FlateDecode", testzlib::deflate("Q")),
             "<< /Contents [ 2 0 R 3 0 R ] >>", "<< /Contents [ 2 0 R 42 ] >>", "<< /Contents [ ] >>",
             "<< /Contents 3 0 R >>", "<< /Contents 7 >>"});
  std::string text;
  EXPECT_TRUE(pdfm::page_content_text(o.get(4), &text));
  // The newline keeps the last token of one stream apart from the first of the next: joined
  // directly, this would read qQ.
  EXPECT_EQ(text, "q\nQ");
  EXPECT_FALSE(pdfm::page_content_text(o.get(5), &text));
  EXPECT_TRUE(pdfm::page_content_text(o.get(6), &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(pdfm::page_content_text(o.get(7), &text));
  EXPECT_EQ(text, "Q");
  EXPECT_FALSE(pdfm::page_content_text(o.get(8), &text));
}

TEST(ScanImageUses, LowestResolutionThroughFormsWithBounds) {
  // Image 2 is 300 x 300 pixels. Form 3 draws it at 1 inch and itself; form 4 draws form 3
  // scaled by 2 (150 dpi); forms 5.. nest nine deep.
  std::vector<std::string> objs = {"<< /Type /Catalog >>",
                                   image_obj("/Subtype /Image /Width 300 /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceGray", ""),
                                   testpdf::stream_obj("/Subtype /Form /Resources << /XObject << /Im 2 0 R /Me 3 0 R >> >>",
                                                       "q 72 0 0 72 0 0 cm /Im Do Q /Me Do"),
                                   testpdf::stream_obj("/Subtype /Form /Matrix [ 2 0 0 2 0 0 ]", "/F3 Do")};
  Objects o(objs);
  // Form 4 has no /Resources of its own, so the /F3 in it is looked up among these outer names.
  pdfm::XObjectNames names = {{"/Im", o.get(2)}, {"/F3", o.get(3)}, {"/F4", o.get(4)}};
  pdfm::ImageUseScan scan;
  std::set<QPDFObjGen> active;
  // The second draw of the image has an all-zero matrix and covers no area, so no resolution
  // follows from it and the 300 must stand.
  pdfm::scan_image_uses(pdfc::parse_content("/F3 Do q 0 0 0 0 0 0 cm /Im Do Q BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI"),
                        names, {1, 0, 0, 1, 0, 0}, scan, active, 0);
  ASSERT_EQ(scan.images.size(), 1u);
  // 300 pixels over 72 units, which is 1 inch. The form also draws itself, and the set of active
  // forms is what ends that recursion.
  EXPECT_DOUBLE_EQ(scan.images.begin()->second, 300);
  EXPECT_EQ(scan.inline_images, 1);
  pdfm::scan_image_uses(pdfc::parse_content("/F4 Do"), names, {1, 0, 0, 1, 0, 0}, scan, active, 0);
  // The same scan goes on and keeps the lowest value: 300 pixels over 2 * 72 units give 150, below
  // the earlier 300.
  EXPECT_DOUBLE_EQ(scan.images.begin()->second, 150);
  EXPECT_TRUE(active.empty());
  // Entered at depth 8, a form is not scanned.
  pdfm::ImageUseScan deep;
  pdfm::scan_image_uses(pdfc::parse_content("/F3 Do"), names, {1, 0, 0, 1, 0, 0}, deep, active, 8);
  EXPECT_TRUE(deep.images.empty());
  // The work budget ends a scan that forms would multiply.
  pdfm::ImageUseScan budget;
  // The content has five operators, more than the budget of three, so the scan is cut and the
  // content counted as unscannable.
  budget.work_left = 3;
  pdfm::scan_image_uses(pdfc::parse_content("q Q q Q /F3 Do"), names, {1, 0, 0, 1, 0, 0}, budget, active, 0);
  EXPECT_TRUE(budget.cut);
  EXPECT_EQ(budget.content_unscannable, 1);
}

// A document whose pages draw the given images through /Im0, /Im1, ... with `content`.
std::string image_page_pdf(const std::string& content, const std::vector<std::string>& images) {
  std::string xobjects;
  // Image i is object 5 + i, which relies on one_page_pdf numbering the extra objects from 5.
  for (size_t i = 0; i < images.size(); ++i) xobjects += " /Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
  return testpdf::one_page_pdf("<< /XObject <<" + xobjects + " >> >>", content, images);
}

TEST(RunImageRecompression, DownsamplesReplacesWhatShrinksAndNotes) {
  // Im0: 600 x 600 noisy RGB at 1 inch (600 dpi), Flate. Im1: flat grey that Flate keeps tiny.
  // Im2: CMYK samples through Flate.
  const std::string content = "q 72 0 0 72 0 0 cm /Im0 Do Q q 72 0 0 72 100 0 cm /Im1 Do Q q 10 0 0 10 0 0 cm /Im2 Do Q "
                              "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI";
  const std::string base = "/Type /XObject /Subtype /Image /BitsPerComponent 8 /Filter /FlateDecode ";
  const std::string big = testzlib::deflate(photo(600, 600, 3));
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r,
           image_page_pdf(content, {image_obj(base + "/Width 600 /Height 600 /ColorSpace /DeviceRGB", big),
                                    image_obj(base + "/Width 64 /Height 64 /ColorSpace /DeviceGray",
                                              testzlib::deflate(std::string(64 * 64, '\x40'))),
                                    image_obj(base + "/Width 4 /Height 4 /ColorSpace /DeviceCMYK",
                                              testzlib::deflate(std::string(64, '\x10')))}),
           "");
  ASSERT_TRUE(r.ok) << r.message;
  QPDF copy;
  // The replacements go into this second QPDF. It reads from doc.bytes without copying them, so
  // doc has to outlive it.
  copy.processMemoryFile("copy", doc.bytes.data(), doc.bytes.size());
  pdfm::SaveOptions options;
  options.recompress_images = true;
  // Im0 has 600 pixels on 1 inch, so the scale is 150 / 600 and the new size 150 x 150.
  options.image_target_dpi = 150;
  pdfm::SaveStats stats;
  pdfm::run_image_recompression(copy, doc, options, stats);
  // The inline image is not among the three; it gets a note of its own.
  EXPECT_EQ(stats.images_seen, 3);
  EXPECT_EQ(stats.images_recompressed, 1);
  EXPECT_EQ(stats.images_skipped, 2);
  // Bytes are added up for the replaced image alone; the two skipped ones do not count.
  EXPECT_EQ(stats.image_bytes_in, static_cast<int64_t>(big.size()));
  EXPECT_LT(stats.image_bytes_out, stats.image_bytes_in);
  ASSERT_EQ(stats.notes.size(), 2u);
  EXPECT_EQ(stats.notes[0], "inline images not recompressed: 1");
  EXPECT_EQ(stats.notes[1],
            "images skipped: CMYK samples not from a JPEG (Adobe inversion unknown)=1 replacement not smaller=1");
  QPDFObjectHandle im0 = copy.getObject(5, 0);
  EXPECT_EQ(im0.getDict().getKey("/Filter").getName(), "/DCTDecode");
  EXPECT_EQ(im0.getDict().getKey("/Width").getIntValue(), 150);
  EXPECT_EQ(im0.getDict().getKey("/Height").getIntValue(), 150);
  EXPECT_FALSE(im0.getDict().hasKey("/DecodeParms"));
  // Im1 is left as it was: its 4096 equal bytes deflate to no more than the JPEG made from them.
  EXPECT_EQ(copy.getObject(6, 0).getDict().getKey("/Filter").getName(), "/FlateDecode");
}

TEST(RunImageRecompression, UnreadablePageContentCountsAndNeverThrows) {
  pdfm::Doc doc;
  pdfm::OpenResult r;
  const std::string img = image_obj("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "abcd");
  doc.open(&r,
           testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Resources << /XObject << /I 5 0 R >> >> "
                              "/Contents [ 4 0 R 99 ] >>",
                              testpdf::stream_obj("", "/I Do"), img}),
           "");
  ASSERT_TRUE(r.ok);
  QPDF copy;
  copy.processMemoryFile("copy", doc.bytes.data(), doc.bytes.size());
  pdfm::SaveOptions options;
  pdfm::SaveStats stats;
  pdfm::run_image_recompression(copy, doc, options, stats);
  // 99 is no stream, so the page's content fails as a whole and the /I Do in object 4 is not
  // scanned either. The image is then not seen at all, and the page shows up in a note instead of
  // an exception.
  EXPECT_EQ(stats.images_seen, 0);
  ASSERT_EQ(stats.notes.size(), 1u);
  EXPECT_EQ(stats.notes[0], "content/form streams not scannable: 1");
}

}  // namespace
