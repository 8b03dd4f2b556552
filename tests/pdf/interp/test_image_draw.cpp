// Image XObjects and inline images drawn by the interpreter: decoder selection, masks, caches,
// the placeholder, and hostile images that fail alone (counted) while the page goes on.
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>

#include "common/corpus.h"
#include "common/deflate.h"
#include "pdf/interp/image_draw.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/interp_fixture.h"
#include "pdf/interp/ccitt_decode.h"
#include "pdf/interp/jbig2_encoder.h"
#include "pdf/interp/referee.h"
#include "platform/gfx/surface.h"

namespace {

using interp_test::PdfSpec;
using interp_test::stream_object;

using testzlib::deflate;

using referee::fixture;

// A 20 x 20 page drawn on a raster surface; objects from 5 on.
struct Raster {
  std::unique_ptr<pdfm::Doc> doc;
  std::unique_ptr<gfx::RasterSurface> surface;
  std::unique_ptr<pdfi::Interp> in;
  pdfi::Resources scope;

  explicit Raster(std::vector<std::string> objects, std::string resources = "<< >>") {
    PdfSpec spec;
    spec.media_box = "[0 0 20 20]";
    spec.objects = std::move(objects);
    spec.resources = std::move(resources);
    doc = interp_test::open_pdf(interp_test::make_pdf(spec));
    if (!doc) return;
    surface = gfx::RasterSurface::make(20, 20);
    in = std::make_unique<pdfi::Interp>(*doc, &surface->canvas(), pdfi::RenderOptions{});
    if (!in->begin_page(0)) {
      in.reset();
      return;
    }
    scope.assign_page(doc->page(0));
    set_ctm(20);
  }
  // The current matrix: the page's, then a scale of the unit square.
  void set_ctm(double scale) { in->gstate.ctm = in->page_matrix * gfx::Matrix{scale, 0, 0, scale, 0, 0}; }
  ~Raster() {
    if (in) pdfi::release_image_caches(in.get());
  }
  QPDFObjectHandle obj(int n) { return doc->qpdf->getObjectByID(n, 0); }
  void draw(int n) { pdfi::draw_image_xobject(*in, obj(n), scope); }
  // RGBA of device pixel (x, y), y down.
  std::array<int, 4> px(int x, int y) {
    const auto rgba = surface->read_rgba();
    const std::size_t i = static_cast<std::size_t>((y * 20 + x) * 4);
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

TEST(ImageDraw, GreyImageFillsTheUnitSquareTopRowFirst) {
  // 2 x 2: top row black, white; bottom row mid grey, dark.
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                          std::string("\x00\xFF\x80\x40", 4))});
  ASSERT_TRUE(r.in);
  r.draw(5);
  EXPECT_EQ(r.in->stats.images_drawn, 1);
  EXPECT_EQ(r.px(2, 2)[0], 0);
  EXPECT_EQ(r.px(17, 2)[0], 255);
  EXPECT_NEAR(r.px(2, 17)[0], 128, 2);
  EXPECT_NEAR(r.px(17, 17)[0], 64, 2);
}

TEST(ImageDraw, ImagesDrawnFarBelowTheirSizeAverageTheirPixels) {
  // A checkerboard of 2 x 2 squares, 200 x 200 pixels on 20 x 20 device pixels: every device
  // pixel covers as much black as white. Sampling four neighbours only shows black and white.
  std::string board;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) board.push_back((x / 2 + y / 2) % 2 ? '\xFF' : '\x00');
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8",
                          board)});
  ASSERT_TRUE(r.in);
  r.draw(5);
  for (int y = 1; y < 19; ++y)
    for (int x = 1; x < 19; ++x) ASSERT_NEAR(r.px(x, y)[0], 128, 24) << x << "," << y;
}

TEST(ImageDraw, TruncatedFlateKeepsDecodedRows) {
  std::string raw(20 * 20, '\xFF');
  std::string z = deflate(raw);
  // Random-looking data so the truncation lands inside the rows, not in a tiny stream.
  std::string noisy;
  for (int i = 0; i < 20 * 20 * 3; ++i) noisy.push_back(static_cast<char>((i * 7919) % 251));
  std::string zn = deflate(noisy);
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                          zn.substr(0, zn.size() / 2))});
  ASSERT_TRUE(r.in);
  r.draw(5);
  EXPECT_EQ(r.in->stats.images_drawn, 1);
  EXPECT_EQ(r.in->stats.images_failed, 0);
  // The first row came through; the last row was never inflated and reads as black.
  const auto top = r.px(5, 0);
  EXPECT_EQ(top[0], static_cast<std::uint8_t>(noisy[5 * 3]));
  EXPECT_EQ(r.px(5, 19)[0], 0);
}

TEST(ImageDraw, StencilMaskPaintsTheFillColour) {
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true /Decode [1 0]",
                          std::string("\x80", 1))});
  ASSERT_TRUE(r.in);
  r.in->gstate.fill.color = gfx::Color4f{1, 0, 0, 1};
  r.draw(5);
  EXPECT_EQ(r.px(3, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(r.px(16, 10)[3], 0);
  // The cached mask serves another colour.
  r.in->gstate.fill.color = gfx::Color4f{0, 0, 1, 1};
  r.draw(5);
  EXPECT_EQ(r.px(3, 10), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pdfi::image_caches(r.in.get()).objects.size(), 1u);
}

TEST(ImageDraw, SoftMaskValuesFollowBitsDecodeAndShortData) {
  const std::string img = "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string mask = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray";
  struct Case {
    const char* what;
    std::string mask_dict, mask_data;
    int left, right;  // opacity of the image's left and right halves
  };
  const Case cases[] = {
      // 4-bit samples 3 and 12, inverted: 1 - 3/15 and 1 - 12/15.
      {"4 bits, inverted", mask + " /BitsPerComponent 4 /Decode [1 0]", std::string("\x3C", 1), 204, 51},
      {"8 bits", mask + " /BitsPerComponent 8", std::string("\x40\xC0", 2), 64, 192},
      {"8 bits, data cut short", mask + " /BitsPerComponent 8", std::string("\x80", 1), 128, 0},
      {"16 bits", mask + " /BitsPerComponent 16", std::string("\xFF\xFF\x80\x00", 4), 255, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raster r({stream_object(img + " /SMask 6 0 R", std::string("\x00\x00\x00\x00", 4)),
              stream_object(c.mask_dict, c.mask_data)});
    ASSERT_TRUE(r.in);
    r.draw(5);
    EXPECT_EQ(r.in->stats.smasks_applied, 1);
    EXPECT_NEAR(r.px(2, 10)[3], c.left, 1);
    EXPECT_NEAR(r.px(17, 10)[3], c.right, 1);
  }
}

// A soft mask's /Matte: colours preblended with it come back to themselves (96 over a mid
// grey matte at half opacity is 64); a matte that does not fit the image is ignored, and
// transparent or opaque pixels are left alone.
TEST(ImageDraw, SoftMaskMattesUndoneOrIgnored) {
  const std::string img = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /SMask 6 0 R";
  const std::string grey = img + " /ColorSpace /DeviceGray";
  const std::string mask = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string half("\x80\x80", 2);
  struct Case {
    const char* what;
    std::string image_dict, mask_dict, mask_data;
    int left, right;  // the grey of each half where the mask is not 0
  };
  const Case cases[] = {
      {"a mid-grey matte", grey, mask + " /Matte [0.5]", half, 64, 64},
      {"no matte", grey, mask, half, 96, 96},
      {"two numbers for one component", grey, mask + " /Matte [0.5 0.5]", half, 96, 96},
      {"a number, not an array", grey, mask + " /Matte 0.5", half, 96, 96},
      {"a name in the array", grey, mask + " /Matte [/G]", half, 96, 96},
      {"an empty array", grey, mask + " /Matte []", half, 96, 96},
      {"a matte beyond white, clamped", grey, mask + " /Matte [100000000000000000000.0]", half, 0, 0},
      {"a mask of another size", grey,
       "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [0.5]",
       std::string("\x80", 1), 96, 96},
      {"transparent and opaque pixels", grey, mask + " /Matte [0.5]", std::string("\x00\xFF", 2), -1, 96},
      {"a palette's indices", img + " /ColorSpace [/Indexed /DeviceGray 255 <" + std::string(510, '6') + ">]",
       mask + " /Matte [0.5]", half, 102, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raster r({stream_object(c.image_dict, std::string("\x60\x60", 2)), stream_object(c.mask_dict, c.mask_data)});
    ASSERT_TRUE(r.in);
    r.draw(5);
    EXPECT_EQ(r.in->stats.smasks_applied, 1);
    EXPECT_EQ(r.in->stats.images_failed, 0);
    const std::array<int, 4> left = r.px(2, 10), right = r.px(17, 10);
    if (c.left < 0) EXPECT_EQ(left[3], 0);
    else EXPECT_NEAR(left[0], c.left, 1);
    EXPECT_NEAR(right[0], c.right, 1);
  }
}

TEST(ImageDraw, MasksSoftExplicitAndColourKey) {
  const std::string img = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  {
    Raster r({stream_object(img + " /SMask 6 0 R /Mask [0 0]", std::string("\x00\x00", 2)),
              stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                            std::string("\x00\xFF", 2))});
    ASSERT_TRUE(r.in);
    r.draw(5);
    EXPECT_EQ(r.in->stats.smasks_applied, 1);
    EXPECT_EQ(r.in->stats.color_key_masks_applied, 0);  // the soft mask wins
    EXPECT_EQ(r.px(3, 10)[3], 0);
    EXPECT_EQ(r.px(16, 10)[3], 255);
  }
  {
    // Explicit stencil mask: paints (keeps) where its sample is 0.
    Raster r({stream_object(img + " /Mask 6 0 R", std::string("\x00\x00", 2)),
              stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1",
                            std::string("\x40", 1))});
    ASSERT_TRUE(r.in);
    r.draw(5);
    EXPECT_EQ(r.in->stats.explicit_masks_applied, 1);
    EXPECT_EQ(r.px(3, 10)[3], 255);
    EXPECT_EQ(r.px(16, 10)[3], 0);
  }
  {
    // Colour key [0 0] on grey: black becomes transparent.
    Raster r({stream_object(img + " /Mask [0 0]", std::string("\x00\xFF", 2))});
    ASSERT_TRUE(r.in);
    r.draw(5);
    EXPECT_EQ(r.in->stats.color_key_masks_applied, 1);
    EXPECT_EQ(r.px(3, 10)[3], 0);
    EXPECT_EQ(r.px(16, 10)[3], 255);
  }
  {
    // Colour key on an Indexed image is not applied.
    Raster r({stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8 /Mask [0 0]",
                            std::string("\x00\x01", 2))});
    ASSERT_TRUE(r.in);
    r.draw(5);
    EXPECT_EQ(r.in->stats.masks_not_applied, 1);
    EXPECT_EQ(r.px(3, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(r.px(16, 10), (std::array<int, 4>{0, 255, 0, 255}));
  }
}

TEST(ImageDraw, CodecImagesThroughTheDecoder) {
  const std::string g4 = fixture("ccitt_g4.bin");
  const std::string jpg = fixture("dct_rgb_baseline.jpg");
  const std::string cmyk = fixture("dct_cmyk.jpg");
  const std::string jpx = fixture("jpx_rgb.jp2");
  using namespace jbig2test;
  Bits bits{16, 8, std::vector<std::uint8_t>(128, 0)};
  for (int i = 0; i < 16; ++i) bits.px[static_cast<std::size_t>(i * 8 % 128)] = 1;
  const std::string globals = segment(0, 48, {}, page_info(16, 8));
  const std::string jb = segment(1, 38, {}, generic_region_data(bits, 0, 0, 0, 0, false, {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}));
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 203 /Height 97 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>", g4),
            stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpg),
            stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode", cmyk),
            stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /Filter /JPXDecode", jpx),
            stream_object("/Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/FlateDecode /JBIG2Decode] /DecodeParms [null << /JBIG2Globals 10 0 R >>]", deflate(jb)),
            stream_object("", globals),
            stream_object("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpg)});
  ASSERT_TRUE(r.in);
  for (int n = 5; n <= 9; ++n) r.draw(n);
  EXPECT_EQ(r.in->stats.images_drawn, 5);
  EXPECT_EQ(r.in->stats.ccitt_images, 1);
  EXPECT_EQ(r.in->stats.cmyk_dct_images, 1);
  EXPECT_EQ(r.in->stats.jpx_images, 1);
  EXPECT_EQ(r.in->stats.jbig2_images, 1);
  // The JBIG2 page: black pixels become sample 0 (black in DeviceGray).
  const pdfi::DecodedImage page = pdfi::decode_image(*r.in, r.obj(9), r.scope, false);
  ASSERT_EQ(page.width, 16);
  EXPECT_EQ(page.px[0], 0);
  EXPECT_EQ(page.px[4], 255);
  // The CMYK JPEG with an inverting /Decode comes out as its source colours (red square).
  const pdfi::DecodedImage c = pdfi::decode_image(*r.in, r.obj(7), r.scope, false);
  const std::size_t red = static_cast<std::size_t>((12 * 64 + 12) * 4);
  EXPECT_GT(c.px[red], 200);
  EXPECT_LT(c.px[red + 1], 60);
  // A three-component JPEG in a one-component space of the same size passes the frame check.
  EXPECT_NO_THROW(pdfi::decode_image(*r.in, r.obj(11), r.scope, false));
}

std::string decode_error(Raster& r, int n) {
  try {
    QPDFObjectHandle im = r.obj(n).getDict().getKey("/ImageMask");
    pdfi::decode_image(*r.in, r.obj(n), r.scope, im.isBool() && im.getBoolValue());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Hostile images fail alone with their reason, fast and within the memory budget; the
// interpreter counts them and draws the placeholder, and the next image still draws.
TEST(ImageDraw, HostileImagesFailAlone) {
  std::string zeros(std::size_t{8} << 20, '\0');
  const std::string bomb = deflate(zeros);
  zeros.clear();
  std::string jpg = fixture("dct_rgb_baseline.jpg");
  const std::size_t sof = jpg.find("\xFF\xC0");
  std::string big_jpg = jpg;
  big_jpg[sof + 5] = '\x7F';
  big_jpg[sof + 7] = '\x7F';
  struct Case {
    std::string dict;
    std::string data;
    const char* error;  // nullptr: decodes (bounded)
  } cases[] = {
      {"/Width 0 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "x", "bad size"},
      {"/Width 4.0 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "x", "bad size"},
      {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 3", "x", "bad bits per component"},
      {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 32", "x", "bad bits per component"},
      {"/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "x", "image too large"},
      {"/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", bomb, nullptr},
      {"/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 100 >>", bomb, nullptr},
      {"/Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", big_jpg, "dct decode failed"},
      {"/Width 6 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", big_jpg, "dct frame contradicts the image dictionary"},
      {"/Width 8192 /Height 8193 /ImageMask true /Filter /JBIG2Decode", "x", "jbig2 decode failed"},
      {"/Width 8192 /Height 8193 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "x", "jbig2 decode failed"},
      {"/Width 20000 /Height 20000 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "x", "image too large"},
      {"/Width 16000 /Height 16000 /ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 >>", std::string(64, '\0'), "ccitt decode failed"},
      {"/Width 30000 /Height 30000 /ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 >>", std::string(64, '\0'), "image too large"},
      {"/Width 64 /Height 48 /Filter /JPXDecode", "\xFF\x4F\xFF\x51 not really", "jpx decode failed"},
      {"/Width 4 /Height 4 /ColorSpace /NoSuchSpace /BitsPerComponent 8", std::string(16, '\0'), "image samples"},
      {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/DCTDecode /FlateDecode]", "x", "image codec is not terminal"},
      {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /ASCII85Decode", "!", "a85"},
  };
  std::vector<std::string> objects;
  for (const Case& c : cases) objects.push_back(stream_object("/Type /XObject /Subtype /Image " + c.dict, c.data));
  objects.push_back(stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"));
  Raster r(objects);
  ASSERT_TRUE(r.in);
  r.set_ctm(2);
  int expected_failures = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const int n = static_cast<int>(5 + i);
    const std::string err = decode_error(r, n);
    if (cases[i].error) {
      EXPECT_EQ(err, cases[i].error) << i;
      ++expected_failures;
    } else {
      EXPECT_EQ(err, "") << i;
    }
    r.draw(n);
  }
  EXPECT_EQ(r.in->stats.images_failed, expected_failures);
  // The page goes on: the last image draws.
  r.set_ctm(20);
  r.draw(static_cast<int>(5 + std::size(cases)));
  EXPECT_NEAR(r.px(10, 10)[0], 128, 2);
  EXPECT_EQ(r.in->stats.dct_frame_mismatches, 2);  // once by decode_error, once by draw
}

TEST(ImageDraw, FailedImagesAreTriedOnceAndShowThePlaceholder) {
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "junk")});
  ASSERT_TRUE(r.in);
  r.set_ctm(4);
  r.draw(5);
  r.draw(5);
  EXPECT_EQ(r.in->stats.images_failed, 2);
  EXPECT_EQ(r.in->stats.jbig2_failures, 1);
  // A small failed image: grey checkerboard over its square (bottom-left of the page).
  const auto a = r.px(0, 16), b = r.px(2, 16);
  EXPECT_EQ(a[3], 255);
  EXPECT_TRUE((a[0] == 0x9E && b[0] == 0xCF) || (a[0] == 0xCF && b[0] == 0x9E)) << a[0] << " " << b[0];
  // Covering the page: left blank and counted.
  r.set_ctm(20);
  r.draw(5);
  EXPECT_EQ(r.in->stats.placeholders_suppressed, 1);
  EXPECT_EQ(r.px(15, 5)[3], 0);
}

const pdfc::Op* find_id(const pdfc::ContentList& list) {
  for (const auto& op : list.ops)
    if (op.code == pdfc::OpCode::ID) return &op;
  return nullptr;
}

TEST(InlineImage, AbbreviationsPayloadAndCache) {
  Raster r({});
  ASSERT_TRUE(r.in);
  const std::string text =
      "BI /W 4 /H 4 /CS /G /BPC 8 /F /AHx ID 00000000 40404040 80808080 FFFFFFFF> EI";
  pdfc::ContentList list = pdfc::parse_content(text);
  const pdfc::Op* id = find_id(list);
  ASSERT_NE(id, nullptr);
  QPDFObjectHandle d = pdfi::inline_image_dict(*id);
  EXPECT_EQ(d.getKey("/Filter").getName(), "/ASCIIHexDecode");
  EXPECT_EQ(d.getKey("/ColorSpace").getName(), "/DeviceGray");
  EXPECT_EQ(d.getKey("/BitsPerComponent").getIntValue(), 8);
  pdfi::draw_inline_image_op(*r.in, *id, r.scope);
  pdfi::draw_inline_image_op(*r.in, *id, r.scope);
  EXPECT_EQ(r.in->stats.inline_images_drawn, 2);
  EXPECT_EQ(pdfi::image_caches(r.in.get()).inline_images.size(), 1u);
  EXPECT_EQ(r.px(10, 1)[0], 0);
  EXPECT_EQ(r.px(10, 18)[0], 255);
}

TEST(InlineImage, PayloadBoundaries) {
  struct Case {
    std::string text;
    std::string payload;
  } cases[] = {
      {"BI /W 1 /H 1 ID\r\nAB EI", "AB"},
      {"BI /W 1 /H 1 ID xy EI", "xy"},
      {"BI /W 1 /H 1 /X (ID here) ID zz EI", "zz"},
  };
  for (const Case& c : cases) {
    pdfc::ContentList list = pdfc::parse_content(c.text);
    const pdfc::Op* id = find_id(list);
    ASSERT_NE(id, nullptr) << c.text;
    std::string payload;
    ASSERT_TRUE(pdfi::inline_image_payload(*id, &payload)) << c.text;
    EXPECT_EQ(payload.substr(0, c.payload.size()), c.payload) << c.text;
  }
  pdfc::Op fake;
  fake.text = "/W 1 % ID in a comment\n/H 1";
  std::string p;
  EXPECT_FALSE(pdfi::inline_image_payload(fake, &p));
  EXPECT_STREQ(pdfi::inline_value_name("/I"), "/Indexed");
  EXPECT_STREQ(pdfi::inline_key_name("/I"), "/Interpolate");
  EXPECT_EQ(pdfi::inline_key_name("/Foo"), nullptr);
}

TEST(InlineImage, FailuresAndIndexedSpaces) {
  Raster r({});
  ASSERT_TRUE(r.in);
  r.set_ctm(4);
  const std::string texts[] = {"BI /W 4.0 /H 4 /CS /G /BPC 8 ID xxxxxxxxxxxxxxxx EI",
                               "BI /W 2 /H 2 /CS /G /BPC 8 /F /A85 ID ! EI",
                               std::string("BI /W 8 /H 8 /IM true /F /CCF ID \0\0 EI", 38)};
  for (const std::string& text : texts) {
    pdfc::ContentList list = pdfc::parse_content(text);
    const pdfc::Op* id = find_id(list);
    ASSERT_NE(id, nullptr) << text;
    pdfi::draw_inline_image_op(*r.in, *id, r.scope);
  }
  EXPECT_EQ(r.in->stats.inline_images_failed, 3);
  pdfc::ContentList list = pdfc::parse_content(std::string("BI /W 2 /H 1 /CS [/I /RGB 1 <FF000000FF00>] /BPC 8 ID \x00\x01 EI", 59));
  const pdfc::Op* id = find_id(list);
  ASSERT_NE(id, nullptr);
  QPDFObjectHandle d = pdfi::inline_image_dict(*id);
  EXPECT_EQ(d.getKey("/ColorSpace").getArrayItem(0).getName(), "/Indexed");
  EXPECT_EQ(d.getKey("/ColorSpace").getArrayItem(1).getName(), "/DeviceRGB");
  r.set_ctm(20);
  pdfi::draw_inline_image_op(*r.in, *id, r.scope);
  EXPECT_EQ(r.px(3, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(r.px(16, 10), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST(ImageCache, LeastRecentlyUsedWithinBudgets) {
  pdfi::ImageLru<int> lru;
  const std::uint8_t px[4] = {1, 2, 3, 255};
  auto one = gfx::Image::from_rgba(1, 1, px, 4);
  for (int i = 0; i < 1000; ++i) lru.put(i, one);
  EXPECT_EQ(lru.size(), pdfi::codec_limits::kImageCacheEntries);
  gfx::ImagePtr got;
  EXPECT_FALSE(lru.find(0, &got));
  EXPECT_TRUE(lru.find(999, &got));
  // A failure is remembered as null.
  lru.put(-1, nullptr);
  EXPECT_TRUE(lru.find(-1, &got));
  EXPECT_EQ(got, nullptr);
}

}  // namespace

namespace {

// Through the page: inline images reach the image family from the operator dispatch.
TEST(ImageDraw, PageWithInlineImageDrawsIt) {
  PdfSpec spec;
  spec.media_box = "[0 0 20 20]";
  spec.content = std::string("q 20 0 0 10 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID \xFF\x00\x00 EI Q");
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  auto surface = gfx::RasterSurface::make(20, 20);
  pdfi::RenderOptions o;
  pdfi::RenderInfo info;
  pdfi::draw_page(*doc, 0, &surface->canvas(), &o, &info);
  EXPECT_EQ(info.inline_images_drawn, 1);
  const auto rgba = surface->read_rgba();
  EXPECT_EQ(rgba[(15 * 20 + 10) * 4 + 0], 255);  // bottom half red
  EXPECT_EQ(rgba[(5 * 20 + 10) * 4 + 3], 0);     // top half untouched
}

}  // namespace

// Palette images whose /Decode reverses the index range (or states it, or is absent), at 1 to
// 8 bits, as XObjects (page 1) and inline (page 2), and palettes over /Lab beside Lab images of
// the same colours (page 3), from fixtures/make_indexed_images.py, drawn one sample a pixel
// beside MuPDF and poppler with the reference renderings' tolerance.
class IndexedDecode : public mupdf_compare::ScriptedPdfTest {};

TEST_F(IndexedDecode, PalettesFollowTheDecodeArrayLikeTheReferees) {
  if (!mupdf_compare::tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixture";
  ASSERT_EQ(write_fixture("velo-indexed", "make_indexed_images.py", "indexed.pdf"), 0);
  open_fixture();
  int compared = 0;
  // Lab reaches RGB differently in each referee: on the Lab page ours may differ from one
  // referee as much as the two differ from each other.
  mupdf_compare::Rgb lab_refs[2];
  for (const std::string tool : {"mutool", "pdftoppm"}) {
    if (!mupdf_compare::tool_exists(tool.c_str())) continue;
    for (int page = 0; page < 3; ++page) {
      mupdf_compare::Rgb& ref = lab_refs[tool == "mutool" ? 0 : 1];
      ref = {};
      if (tool == "mutool") {
        ref = mupdf_compare::mutool_page(pdf_, dir_, page, 72);
      } else {
        ref = mupdf_compare::pdftoppm_centres(pdf_, dir_, page);
      }
      ASSERT_TRUE(ref.ok()) << tool << " page " << page + 1;
      const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc_, page, 72);
      ASSERT_TRUE(ours.ok());
      const mupdf_compare::Diff d = mupdf_compare::compare(ours, ref, 16);
      ++compared;
      if (page == 2) continue;
      EXPECT_LT(d.unexplained, 0.0005) << tool << " page " << page + 1;
      EXPECT_LT(d.mean, 2.5) << tool << " page " << page + 1;
    }
  }
  if (lab_refs[0].ok() && lab_refs[1].ok()) {
    const mupdf_compare::Diff between = mupdf_compare::compare(lab_refs[0], lab_refs[1], 16);
    const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc_, 2, 72);
    double closest = 1;
    for (const mupdf_compare::Rgb& ref : lab_refs) {
      const mupdf_compare::Diff d = mupdf_compare::compare(ours, ref, 16);
      EXPECT_LE(d.mean, between.mean + 2.5) << "Lab page";
      if (d.mean < 2.5) closest = std::min(closest, d.unexplained);
    }
    // And close to one of them (poppler, whose Lab conversion is the one this program shares).
    EXPECT_LT(closest, 0.002) << "Lab page";
  }
  if (compared == 0) GTEST_SKIP() << "neither mutool nor pdftoppm is installed";
}

// Images drawn far below their size may be decoded smaller; the same image drawn afterwards
// at full size on that page is decoded again, so a page drawn with reduction allowed looks as
// it does without wherever an image is drawn at its size. Each kind that reduces: JPEG and a
// CCITT stencil mask.
TEST(ImageDraw, ReducedDecodingNeverShowsInAFullSizeDraw) {
  const struct {
    const char* dict;
    std::string data;
    int w, h;
  } kCases[] = {
      {"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", fixture("dct_rgb_baseline.jpg"), 64, 48},
      {"/ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>", fixture("ccitt_g4.bin"), 203, 97},
  };
  for (const auto& c : kCases) {
    PdfSpec spec;
    spec.media_box = "[0 0 " + std::to_string(2 * c.w) + " " + std::to_string(c.h) + "]";
    spec.resources = "<< /XObject << /Im 5 0 R >> >>";
    // A thumbnail-sized use on the right first, then the image at its size on the left.
    spec.content = "q " + std::to_string(c.w / 8.0) + " 0 0 " + std::to_string(c.h / 8.0) + " " + std::to_string(c.w) +
                   " 0 cm /Im Do Q q " + std::to_string(c.w) + " 0 0 " + std::to_string(c.h) + " 0 0 cm /Im Do Q";
    spec.objects = {stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(c.w) + " /Height " +
                                      std::to_string(c.h) + " " + c.dict,
                                  c.data)};
    auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
    ASSERT_TRUE(doc);
    std::vector<std::uint8_t> drawn[2];
    for (int reduce = 0; reduce < 2; ++reduce) {
      auto surface = gfx::RasterSurface::make_white(2 * c.w, c.h);
      ASSERT_TRUE(surface);
      pdfi::RenderOptions o;
      o.reduce_detail = reduce == 1;
      pdfi::RenderInfo info;
      pdfi::draw_page(*doc, 0, &surface->canvas(), &o, &info);
      EXPECT_EQ(info.images_drawn, 2) << c.dict;
      const std::vector<std::uint8_t> rgba = surface->read_rgba();
      for (int y = 0; y < c.h; ++y) {
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * c.w * 8;
        drawn[reduce].insert(drawn[reduce].end(), row, row + c.w * 4);
      }
    }
    EXPECT_EQ(drawn[0], drawn[1]) << c.dict;
  }
}

// Fax data averaged over blocks is decoded a band of rows at a time; whatever the band, the
// picture is the one decoded whole, for a mask and an image, data that ends early included.
// Objects 5 (a stencil), 6 and 7 (grey) of `r`, 203 x 97, decoded a few rows at a time and
// whole: byte for byte the same picture at each reduction.
void expect_banded_decode_as_whole(Raster& r) {
  for (int n : {5, 6, 7}) {
    const bool stencil = n == 5;
    for (int reduction : {2, 4, 8}) {
      const pdfi::DecodedImage whole = pdfi::decode_image(*r.in, r.obj(n), r.scope, stencil, reduction, 1 << 20);
      ASSERT_EQ(whole.width, (203 + reduction - 1) / reduction);
      ASSERT_EQ(whole.height, (97 + reduction - 1) / reduction);
      for (int band : {1, 5, 16, 96}) {
        const pdfi::DecodedImage banded = pdfi::decode_image(*r.in, r.obj(n), r.scope, stencil, reduction, band);
        EXPECT_EQ(banded.width, whole.width);
        EXPECT_EQ(banded.height, whole.height);
        EXPECT_EQ(banded.alpha_only, whole.alpha_only);
        EXPECT_TRUE(banded.px == whole.px) << "object " << n << " reduction " << reduction << " band " << band;
      }
    }
  }
}

TEST(ImageDraw, BandedFaxDecodingDrawsThePictureOfTheWholeDecode) {
  const std::string g4 = fixture("ccitt_g4.bin");
  const std::string parms = " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>";
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 203 /Height 97 /ImageMask true" + parms, g4),
            stream_object("/Type /XObject /Subtype /Image /Width 203 /Height 97 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 1" + parms, g4),
            stream_object("/Type /XObject /Subtype /Image /Width 203 /Height 97 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 1 /Decode [1 0]" + parms, g4.substr(0, g4.size() / 2))});
  ASSERT_TRUE(r.in);
  expect_banded_decode_as_whole(r);
}

// Bilevel samples averaged over blocks are counted from their packed bits; whatever the block
// (byte-aligned or not, cut by the edges), each block is the rounded mean of its samples' own
// colours (coverage, for a mask), with the padding bits after each row (set here) never counted
// and data that ends early read as zeros.
TEST(ImageDraw, BilevelSamplesAveragedOverBlocksAreTheMeanOfTheirSamples) {
  struct Case {
    int w, h;
  };
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
  for (const Case c : {Case{13, 9}, Case{64, 50}, Case{203, 37}, Case{5, 1}}) {
    const std::size_t stride = static_cast<std::size_t>((c.w + 7) / 8);
    std::string data(stride * static_cast<std::size_t>(c.h), '\0');
    for (char& b : data) b = static_cast<char>(next());
    const auto padding = static_cast<char>(0xFF >> (c.w % 8 == 0 ? 8 : c.w % 8));
    for (std::size_t row = 0; row < static_cast<std::size_t>(c.h); ++row) data[row * stride + stride - 1] |= padding;
    const std::string size = "/Width " + std::to_string(c.w) + " /Height " + std::to_string(c.h);
    const std::string grey = "/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceGray /BitsPerComponent 1";
    const std::string mask = "/Type /XObject /Subtype /Image " + size + " /ImageMask true";
    const std::string early = data.substr(0, data.size() / 2);
    Raster r({stream_object(grey, data), stream_object(grey + " /Decode [1 0]", data), stream_object(mask, data),
              stream_object(mask + " /Decode [1 0]", data), stream_object(grey, early)});
    ASSERT_TRUE(r.in);
    for (int n = 5; n <= 9; ++n) {
      const bool stencil = n == 7 || n == 8, inverted = n == 6 || n == 8;
      const std::string& bits = n == 9 ? early : data;
      auto bit = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8);
        return at < bits.size() && ((static_cast<std::uint8_t>(bits[at]) >> (7 - x % 8)) & 1) != 0;
      };
      for (int u : {2, 3, 4, 5, 8, 16}) {
        const pdfi::DecodedImage img = pdfi::decode_image(*r.in, r.obj(n), r.scope, stencil, u);
        const int bw = (c.w + u - 1) / u, bh = (c.h + u - 1) / u;
        ASSERT_EQ(img.width, bw);
        ASSERT_EQ(img.height, bh);
        ASSERT_EQ(img.alpha_only, stencil);
        ASSERT_EQ(img.px.size(), static_cast<std::size_t>(bw * bh * (stencil ? 1 : 4)));
        for (int by = 0; by < bh; ++by)
          for (int bx = 0; bx < bw; ++bx) {
            int count = 0, ones = 0;
            for (int y = by * u; y < std::min(c.h, by * u + u); ++y)
              for (int x = bx * u; x < std::min(c.w, bx * u + u); ++x) ++count, ones += bit(x, y) != inverted ? 1 : 0;
            // A mask paints its 0 samples; a grey sample of 1 is white.
            const int lit = stencil ? count - ones : ones;
            const int want = (lit * 255 + count / 2) / count;
            const std::size_t at = static_cast<std::size_t>(by * bw + bx) * (stencil ? 1 : 4);
            ASSERT_EQ(img.px[at], want) << c.w << "x" << c.h << " object " << n << " block " << u << " at " << bx << "," << by;
            if (!stencil) {
              ASSERT_EQ(img.px[at + 1], want);
              ASSERT_EQ(img.px[at + 2], want);
              ASSERT_EQ(img.px[at + 3], 255);
            }
          }
      }
    }
  }
}

// JBIG2 pages are held one bit a pixel and turned into the averaged picture a band at a time.
// The page: the fax fixture's picture, coded as a JBIG2 generic region.
TEST(ImageDraw, BandedJbig2DecodingDrawsThePictureOfTheWholeDecode) {
  using namespace jbig2test;
  const std::string g4 = fixture("ccitt_g4.bin");
  std::string rows;
  ASSERT_TRUE(pdfi::ccitt_decode_span(reinterpret_cast<const std::uint8_t*>(g4.data()), g4.size(), 203, 97, -1, false,
                                      true, &rows, nullptr));
  Bits bits{203, 97, std::vector<std::uint8_t>(203 * 97, 0)};
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 203; ++x)
      bits.px[static_cast<std::size_t>(y * 203 + x)] = (static_cast<std::uint8_t>(rows[static_cast<std::size_t>(y * 26 + x / 8)]) >> (7 - x % 8)) & 1;
  const std::string jb = segment(0, 48, {}, page_info(203, 97)) +
                         segment(1, 38, {}, generic_region_data(bits, 0, 0, 0, 0, true, {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}));
  const std::string dict = "/Type /XObject /Subtype /Image /Width 203 /Height 97 /Filter /JBIG2Decode";
  Raster r({stream_object(dict + " /ImageMask true", jb),
            stream_object(dict + " /ColorSpace /DeviceGray /BitsPerComponent 1", jb),
            stream_object(dict + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", jb)});
  ASSERT_TRUE(r.in);
  expect_banded_decode_as_whole(r);
  // The whole decode is the page's own picture: black where the page is black.
  const pdfi::DecodedImage grey = pdfi::decode_image(*r.in, r.obj(6), r.scope, false, 1);
  ASSERT_EQ(grey.px.size(), std::size_t{203} * 97 * 4);
  for (std::size_t i = 0; i < bits.px.size(); ++i) ASSERT_EQ(grey.px[i * 4], bits.px[i] ? 0 : 255) << i;
}

// A JBIG2 page of a 1,100 dpi letter scan, beyond the colour pixel budget and once beyond what
// the decoder held a byte a pixel, is drawn averaged over blocks, not refused.
TEST(ImageDraw, Jbig2ScanBeyondThePixelBudgetDrawsReduced) {
  using namespace jbig2test;
  const int w = 9350, h = 12100;
  Bits top{w, 8, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * 8, 1)};
  const std::string jb = segment(0, 48, {}, page_info(w, h)) +
                         segment(1, 38, {}, generic_region_data(top, 0, 0, 0, 0, true, {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}));
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 9350 /Height 12100 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 1 /Filter /JBIG2Decode", jb)});
  ASSERT_TRUE(r.in);
  const pdfi::DecodedImage img = pdfi::decode_image(*r.in, r.obj(5), r.scope, false, 8);
  ASSERT_EQ(img.width, (w + 7) / 8);
  ASSERT_EQ(img.height, (h + 7) / 8);
  EXPECT_EQ(img.px[0], 0);  // the black rows on top
  EXPECT_EQ(img.px[img.px.size() - 4], 255);
  EXPECT_EQ(r.in->stats.jbig2_images, 1);
}

// A bilevel page beyond the colour pixel budget (7200 x 7200, a page scanned at 900 dpi)
// is drawn averaged over blocks that bring it within the budget, not refused; G4 codes a white
// row under a white one in one bit, and /Decode [1 0] draws them black.
TEST(ImageDraw, BilevelPageBeyondThePixelBudgetDrawsReduced) {
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 7200 /Height 7200 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 1 /Decode [1 0] /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 7200 >>",
                          std::string(900, '\xFF'))});
  ASSERT_TRUE(r.in);
  // Asked for no reduction, it comes out over blocks of 2 x 2; drawn small, over larger ones.
  const pdfi::DecodedImage img = pdfi::decode_image(*r.in, r.obj(5), r.scope, false, 1);
  ASSERT_EQ(img.width, 3600);
  ASSERT_EQ(img.height, 3600);
  ASSERT_EQ(img.px.size(), std::size_t{3600} * 3600 * 4);
  for (std::size_t i : {std::size_t{0}, img.px.size() / 2, img.px.size() - 4}) {
    EXPECT_EQ(img.px[i], 0) << i;
    EXPECT_EQ(img.px[i + 3], 255) << i;
  }
  r.draw(5);
  EXPECT_EQ(r.in->stats.images_drawn, 1);
  EXPECT_EQ(r.px(10, 10), (std::array<int, 4>{0, 0, 0, 255}));
}

// Images that other renderers draw alike and this one once drew otherwise, one a page of
// fixtures/make_image_faults.py (see there), drawn one sample a pixel over a grey ground and
// compared with MuPDF and poppler. Where a referee is left out it draws the page unlike the
// other: poppler's JPEG 2000 decoding garbles the alpha image, its pattern cells start at
// another phase, and MuPDF smooths a stencil drawn at twice its size (its columns before 24).
class ImageFaults : public mupdf_compare::ScriptedPdfTest {};

TEST_F(ImageFaults, PagesDrawAsTheRefereesDrawThem) {
  if (!mupdf_compare::tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixture";
  ASSERT_EQ(write_fixture("velo-image-faults", "make_image_faults.py", "image_faults.pdf"), 0);
  open_fixture();
  const struct {
    int page;  // from 1
    const char* what;
    bool mutool, pdftoppm;
    int mutool_from;  // first column compared with MuPDF
  } kPages[] = {
      {1, "JPEG 2000 opacity in the code stream", true, false, 0},
      {2, "JPEG 2000 palette indices", true, true, 0},
      {3, "explicit masks finer than their image", true, true, 0},
      {4, "JPEG with an inverting /Decode", true, true, 0},
      {5, "stencil filled with a tiling pattern", true, false, 0},
      {6, "inline samples holding EI", true, true, 0},
      {7, "stencils upscaled without /Interpolate", true, true, 24},
      {8, "JPEG 2000 palette of its own under /Indexed over /ICCBased", true, true, 0},
      {9, "inline images under abbreviated and repeated keys", true, true, 0},
  };
  int compared = 0;
  for (const auto& c : kPages) {
    pdfi::RenderInfo info;
    const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc_, c.page - 1, 72, &info);
    ASSERT_TRUE(ours.ok()) << c.what;
    EXPECT_EQ(info.images_failed + info.inline_images_failed, 0) << c.what;
    for (const std::string tool : {"mutool", "pdftoppm"}) {
      if (!(tool == "mutool" ? c.mutool : c.pdftoppm) || !mupdf_compare::tool_exists(tool.c_str())) continue;
      mupdf_compare::Rgb ref = tool == "mutool" ? mupdf_compare::mutool_page(pdf_, dir_, c.page - 1, 72)
                                                : mupdf_compare::pdftoppm_centres(pdf_, dir_, c.page - 1);
      ASSERT_TRUE(ref.ok()) << tool << ": " << c.what;
      mupdf_compare::Rgb mine = ours;
      if (tool == "mutool" && c.mutool_from > 0) {
        ref = mupdf_compare::columns_from(ref, c.mutool_from);
        mine = mupdf_compare::columns_from(ours, c.mutool_from);
      }
      const mupdf_compare::Diff d = mupdf_compare::compare(mine, ref, 16);
      ++compared;
      EXPECT_LT(d.unexplained, 0.01) << tool << ": " << c.what << " (mean " << d.mean << ")";
      EXPECT_LT(d.mean, 4.0) << tool << ": " << c.what;
    }
  }
  if (compared == 0) GTEST_SKIP() << "neither mutool nor pdftoppm is installed";
}

// Small images laid edge to edge at fractional positions (fixtures/make_image_tiles.py): upright,
// turned a quarter and inline, each row is solid black as both referees draw it. Images drawn
// with shaded edges left a pale seam at every join, which broke a bitmap font of tiles apart
// (qpdf's inline-images.pdf). Inside each row, one pixel in from its edges, every pixel stays
// near black: a seam there is a quarter grey.
class ImageTiles : public mupdf_compare::ScriptedPdfTest {};

TEST_F(ImageTiles, TilesLaidEdgeToEdgeJoinWithoutSeams) {
  if (!mupdf_compare::tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixture";
  ASSERT_EQ(write_fixture("velo-image-tiles", "make_image_tiles.py", "tiles.pdf"), 0);
  open_fixture();
  constexpr int kDpi = 100;
  const double k = kDpi / 72.0;
  // The rows in page units, x0 y0 x1 y1 with y up.
  const struct {
    const char* what;
    double x0, y0, x1, y1;
  } kRows[] = {
      {"upright", 20.43, 100.31, 127.83, 109.44},
      {"turned a quarter", 151.64, 10.21, 160.77, 117.61},
      {"inline", 20.43, 40.57, 127.83, 49.7},
  };
  const auto light_pixels = [&](const mupdf_compare::Rgb& img, double x0, double y0, double x1, double y1) {
    const double page_height = 130 * k;
    int light = 0;
    for (int y = int(std::ceil(page_height - y1 * k)) + 1; y < int(std::floor(page_height - y0 * k)) - 1; ++y)
      for (int x = int(std::ceil(x0 * k)) + 1; x < int(std::floor(x1 * k)) - 1; ++x)
        if (img.at(x, y)[0] > 32) ++light;
    return light;
  };
  const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc_, 0, kDpi);
  ASSERT_TRUE(ours.ok());
  std::vector<std::pair<std::string, mupdf_compare::Rgb>> refs;
  if (mupdf_compare::tool_exists("mutool")) refs.emplace_back("mutool", mupdf_compare::mutool_page(pdf_, dir_, 0, kDpi));
  if (mupdf_compare::tool_exists("pdftoppm") &&
      std::system(("pdftoppm -r " + std::to_string(kDpi) + " -singlefile '" + pdf_ + "' '" + dir_ + "/pp' >/dev/null 2>&1")
                      .c_str()) == 0)
    refs.emplace_back("pdftoppm", mupdf_compare::read_ppm(dir_ + "/pp.ppm"));
  for (const auto& row : kRows) {
    EXPECT_EQ(light_pixels(ours, row.x0, row.y0, row.x1, row.y1), 0) << row.what;
    // The referees, so that the rows measured are the ones they draw solid.
    for (const auto& [tool, ref] : refs) {
      ASSERT_TRUE(ref.ok()) << tool;
      EXPECT_EQ(light_pixels(ref, row.x0, row.y0, row.x1, row.y1), 0) << tool << ": " << row.what;
    }
  }
}

// Real files where the image faults showed, page 1 at 72 dpi beside MuPDF: a grey /Mask stream
// without /ImageMask, and stencil masks drawn two and four times their size. (JPEG 2000 opacity
// in jpx_smaskindata.pdf is scored in test_masks.cpp: MuPDF leaves three of its images'
// premultiplied colours as they are.)
TEST(ImageFaultsCorpus, NamedFilesDrawAsMupdfDrawsThem) {
  if (!mupdf_compare::tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string probe = testcorpus::corpus_path("pdfjs/issue6621.pdf");
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "no corpus at " << probe;
  const std::string dir = mupdf_compare::temp_dir("velo-image-corpus");
  ASSERT_FALSE(dir.empty());
  for (const char* name : {"issue6621.pdf", "issue8823.pdf"}) {
    const std::string path = testcorpus::corpus_path(std::string("pdfjs/") + name);
    std::string bytes;
    ASSERT_TRUE(mupdf_compare::read_file(path, &bytes)) << name;
    auto doc = interp_test::open_pdf(bytes);
    ASSERT_TRUE(doc) << name;
    const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc, 0, 72);
    const mupdf_compare::Rgb ref = mupdf_compare::mutool_page(path, dir, 0, 72);
    ASSERT_TRUE(ours.ok() && ref.ok()) << name;
    const mupdf_compare::Diff d = mupdf_compare::compare(ours, ref, 16);
    // Drawn as before these were mended, 0.11 and 0.017 of the pixels were unexplained;
    // now 0.004 at most (the stencils' edges, where MuPDF places samples a pixel apart).
    EXPECT_LT(d.unexplained, 0.008) << name << " (mean " << d.mean << ")";
  }
  mupdf_compare::remove_dir(dir);
}

// A worker's decode of an image turns its samples into colours with the document let go: what
// the conversion reads of the file (tint transforms, nested alternates, lookup tables, profiles)
// is read first. Counted in conversions made while the document is held, against the whole
// image's; the pixels are those of the decode made held.
TEST(ImageDraw, ATintedImagesColoursAreConvertedWithTheDocumentLetGo) {
  constexpr int kSide = 64;
  // Samples of `comps` components of `bits` bits, each component its own ramp.
  const auto samples_of = [](int comps, int bits) {
    std::string out;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int c = 0; c < comps; ++c) {
          const int v = c == 0 ? x * 4 : c == 1 ? y * 4 : (x + y) * 2;
          out += char(v);
          if (bits == 16) out += char((x * 7 + y * 3 + c * 5) & 255);
        }
    return out;
  };
  const std::string calculator = stream_object("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                                               "{ 3 copy add add 0.3 mul }");
  const std::string to_one = stream_object("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1]", "{ add add 3 div }");
  const std::string spot = "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                           "/C1 [0.1 0.7 0.2 0.05] /N 1.5 >>]";
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += {char(i), char(255 - i), char(i * 3)};
  const std::string indexed = "[/Indexed /DeviceRGB 255 7 0 R]";
  const std::string lab = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]";
  struct Case {
    const char* what;
    std::string space;                 // the image's colour space
    int comps = 3;
    int bits = 8;
    std::vector<std::string> objects;  // from 6
    std::string jpeg = {};             // the image's data when not empty, 64 x 48
  };
  const std::string three = "/DeviceN [/A /B /C] ";
  std::vector<Case> cases = {
      {"into RGB by a sampled function", "[" + three + "/DeviceRGB 6 0 R]", 3, 8,
       {stream_object("/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2 2] /BitsPerSample 8",
                      std::string("\xFF\xFF\xFF\x00\x80\xFF\xFF\x00\x80\x40\x40\x40"
                                  "\x20\xC0\x00\x80\x80\x00\x00\xFF\x60\x00\x00\x00", 24))}},
      {"into CMYK by a calculator", "[" + three + "/DeviceCMYK 6 0 R]", 3, 8, {calculator}},
      {"into Lab by a calculator", "[" + three + lab + " 6 0 R]", 3, 8,
       {stream_object("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 100 -100 100 -100 100]",
                      "{ 100 mul 3 1 roll 50 mul exch 50 mul exch }")}},
      {"into a Separation into CMYK", "[" + three + spot + " 6 0 R]", 3, 8, {to_one}},
      {"into an Indexed space", "[" + three + indexed + " 6 0 R]", 3, 8,
       {stream_object("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 255]", "{ add add 85 mul }"),
        stream_object("", palette)}},
      {"of 16 bits into a Separation", "[" + three + spot + " 6 0 R]", 3, 16, {to_one}},
      {"a Separation of 16 bits", spot, 1, 16, {}},
      {"a Separation into an Indexed space", "[/Separation /Spot " + indexed + " 6 0 R]", 1, 8,
       {"<< /FunctionType 2 /Domain [0 1] /C0 [3] /C1 [250] /N 1 >>", stream_object("", palette)}},
      {"Lab", lab, 3, 8, {}},
      {"Lab of 16 bits", lab, 3, 16, {}},
      {"Indexed over a Separation", "[/Indexed " + spot + " 255 6 0 R]", 1, 8, {stream_object("", palette)}},
      {"a JPEG of one ink", spot, 1, 8, {}, fixture("dct_gray.jpg")},
  };
  const std::string profile = testpdf::read_file("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  if (!profile.empty()) {
    cases.push_back({"into an ICC space by a calculator", "[" + three + "[/ICCBased 7 0 R] 6 0 R]", 3, 8,
                     {calculator, stream_object("/N 4", profile)}});
    cases.push_back({"into a DeviceN into an ICC space", "[" + three + "[/DeviceN [/X /Y] [/ICCBased 7 0 R] 8 0 R] 6 0 R]",
                     3, 8,
                     {stream_object("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1]", "{ add 2 div }"),
                      stream_object("/N 4", profile),
                      stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 2 copy add 0.5 mul 0.1 }")}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int height = c.jpeg.empty() ? kSide : 48;
    std::vector<std::string> objects{stream_object("/Type /XObject /Subtype /Image /Width 64 /Height " +
                                                       std::to_string(height) + " /BitsPerComponent " +
                                                       std::to_string(c.bits) + " /ColorSpace " + c.space +
                                                       (c.jpeg.empty() ? "" : " /Filter /DCTDecode"),
                                                   c.jpeg.empty() ? samples_of(c.comps, c.bits) : c.jpeg)};
    objects.insert(objects.end(), c.objects.begin(), c.objects.end());
    Raster r(objects);
    ASSERT_TRUE(r.in);
    const auto conversions = [&r] {
      const pdfi::RenderInfo& s = r.in->stats;
      return std::int64_t{s.tint_type2} + s.tint_other + s.lab_converted + s.cmyk_converted + s.icc_cmyk_converted;
    };
    const pdfi::DecodedImage held = pdfi::decode_image(*r.in, r.obj(5), r.scope, false, 1);
    ASSERT_EQ(held.px.size(), std::size_t{kSide} * std::size_t(height) * 4);
    std::int64_t let_go = 0;
    r.in->options.let_go = [&](const std::function<void()>& work) {
      const std::int64_t before = conversions();
      work();
      let_go += conversions() - before;
      return true;
    };
    const std::int64_t before = conversions();
    const pdfi::DecodedImage aside = pdfi::decode_image(*r.in, r.obj(5), r.scope, false, 1);
    const std::int64_t all = conversions() - before;
    r.in->options.let_go = nullptr;
    EXPECT_GE(all, c.comps == 1 ? 256 : kSide * kSide / 2) << "the image's colours were not converted";
    EXPECT_EQ(all - let_go, 0) << "colours converted with the document held";
    EXPECT_TRUE(aside.px == held.px) << "the colours differ from those converted held";
    EXPECT_EQ(r.in->stats.unresolved_spaces + r.in->stats.tint_fallbacks, 0) << "a space or transform not read";
  }
}

// A large image of plain RGB samples reads nothing of the document once its samples are read: a
// worker's decode makes and fills its pixels with the document let go, to the same pixels.
TEST(ImageDraw, ALargeRGBImagesPixelsAreMadeWithTheDocumentLetGo) {
  constexpr int kWidth = 600, kHeight = 500;
  std::string samples;
  for (int i = 0; i < kWidth * kHeight; ++i)
    for (int c = 0; c < 3; ++c) samples += char((i * 29 + c * 71 + i / kWidth) & 255);
  Raster r({stream_object("/Type /XObject /Subtype /Image /Width 600 /Height 500 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceRGB",
                          samples)});
  ASSERT_TRUE(r.in);
  const pdfi::DecodedImage held = pdfi::decode_image(*r.in, r.obj(5), r.scope, false, 1);
  ASSERT_EQ(held.px.size(), std::size_t{kWidth} * kHeight * 4);
  int let_go = 0;
  r.in->options.let_go = [&](const std::function<void()>& work) {
    ++let_go;
    work();
    return true;
  };
  const pdfi::DecodedImage aside = pdfi::decode_image(*r.in, r.obj(5), r.scope, false, 1);
  r.in->options.let_go = nullptr;
  EXPECT_GT(let_go, 0) << "the pixels were made with the document held";
  EXPECT_TRUE(aside.px == held.px) << "the pixels differ from those made held";
}
