/*
 * Turns a PNG or JPEG file into a page object: one intake fills a StoredImage, the matrix is
 * worked out, and the result is minted and committed. take_jpeg and take_png both leave 8-bit
 * data, so the later steps need not know the file type. Each stream is then built twice from the
 * same StoredImage, as dictionary text for the saved object and as a qpdf stream for the open
 * document, and the two must agree. Anchor and clip are checked before anything is minted.
 */
#include "edit/objects/place_image.h"

#include <exception>
#include <vector>

#include <qpdf/QPDF.hh>

#include "edit/objects/authoring.h"
#include "edit/objects/image_intake.h"
#include "edit/objects/placement.h"
#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "foundation/image_codec.h"

namespace pdfw {
namespace {

// The image as it will be stored: encoded samples, their filter and colour space, and the
// compressed alpha plane when some pixel is not opaque.
struct StoredImage {
  std::string data;
  std::string filter;
  std::string colour_space;
  int32_t width = 0;
  int32_t height = 0;
  std::string alpha;  // empty: no soft mask
};

WbResult image_unsupported(const std::string& detail) { return WbResult::refused(Refusal::image_unsupported, detail); }

// Sets an image-unsupported refusal; false.
bool refuse_image(WbResult* refusal, const std::string& detail) {
  *refusal = image_unsupported(detail);
  return false;
}

// Passes the file through undecoded, so the stored size and colour space must come from its frame
// header. A refusal can leave `out` partly filled, since the colour space is set before the size
// is tested; the caller drops it then.
bool take_jpeg(const std::string& bytes, StoredImage* out, WbResult* refusal) {
  JpegFrame frame;
  std::string error;
  if (!read_jpeg_frame(bytes, &frame, &error)) return refuse_image(refusal, error);
  // Both dictionary writers state 8 bits per component as a constant, so no other precision may
  // get past this point.
  if (frame.precision != 8)
    return refuse_image(refusal,
                        "JPEG precision " + std::to_string(frame.precision) + " (only 8-bit rides DCTDecode here)");
  if (frame.components == 1) {
    out->colour_space = "/DeviceGray";
  } else if (frame.components == 3) {
    out->colour_space = "/DeviceRGB";
  } else if (frame.components == 4) {
    return refuse_image(
        refusal,
        "4-component (CMYK/YCCK) JPEG is refused — the APP14 Adobe-transform semantics belong to the colour "
        "lane (a wrong guess inverts the image)");
  } else {
    return refuse_image(
        refusal, "JPEG with " + std::to_string(frame.components) + " components has no device colour space here");
  }
  if (frame.width < 1 || frame.height < 1) return refuse_image(refusal, "degenerate JPEG size");
  out->data = bytes;
  out->filter = "/DCTDecode";
  out->width = frame.width;
  out->height = frame.height;
  return true;
}

// Stores colour samples and alpha as two separately deflated planes. An empty result from
// deflate_bytes counts as failure, which also keeps an empty `alpha` free to mean that there is no
// soft mask.
bool take_png(const std::string& bytes, StoredImage* out, WbResult* refusal) {
  DecodedPng png;
  std::string error;
  if (!decode_png(bytes, &png, &error)) return refuse_image(refusal, error);
  out->data = deflate_bytes(png.samples);
  if (out->data.empty()) return refuse_image(refusal, "deflate of samples failed");
  // Gives the raw samples' memory back before the alpha plane is compressed; clear() could keep
  // the capacity.
  std::string().swap(png.samples);
  if (png.has_alpha) {
    out->alpha = deflate_bytes(png.alpha);
    if (out->alpha.empty()) return refuse_image(refusal, "deflate of the alpha channel failed");
  }
  out->filter = "/FlateDecode";
  out->colour_space = png.channels == 3 ? "/DeviceRGB" : "/DeviceGray";
  out->width = png.width;
  out->height = png.height;
  return true;
}

// `length` must be the byte count of the data minted with this text. A `mask_number` of 0 leaves
// /SMask out, which is how the mask's own dictionary is written, with the size of the image it
// belongs to.
std::string image_dict(const StoredImage& img, const std::string& colour_space, const std::string& filter,
                       int32_t mask_number, size_t length) {
  std::string t = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(img.width) + " /Height " +
                  std::to_string(img.height) + " /ColorSpace " + colour_space + " /BitsPerComponent 8 /Filter " + filter;
  if (mask_number > 0) t += " /SMask " + std::to_string(mask_number) + " 0 R";
  t += " /Length " + std::to_string(length) + " >>";
  return t;
}

}  // namespace

// replaceStreamData fills in /Filter and /Length, so only the image keys are added here. `filter`
// and `colour_space` are names with their leading slash.
QPDFObjectHandle make_image_xobject(pdfm::Doc& doc, const std::string& data, const std::string& filter, int32_t width,
                                    int32_t height, const std::string& colour_space) {
  QPDF& target = doc.import_target();
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&target);
  stream.replaceStreamData(data, QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return stream;
}

WbResult insert_image_object(pdfm::Doc& doc, int page, const InsertImageSpec& spec) {
  Prepared prep;
  WbResult refusal;
  if (!prepare_page(doc, page, prep, refusal)) return refusal;
  if (!destination_ok(spec.x, spec.y, spec.w, spec.h, &refusal)) return refusal;
  if (spec.bytes.empty()) return image_unsupported("no image bytes");

  StoredImage img;
  // The casts matter where char is signed: a 0xFF byte would otherwise compare as -1. Anything
  // that does not start with FF D8 goes to the PNG decoder, whose error becomes the refusal.
  const bool jpeg = spec.bytes.size() >= 2 && static_cast<unsigned char>(spec.bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(spec.bytes[1]) == 0xD8;
  if (!(jpeg ? take_jpeg(spec.bytes, &img, &refusal) : take_png(spec.bytes, &img, &refusal))) return refusal;

  InsertionPoint point;
  if (!resolve_insertion_anchor(prep, spec.after_oid, false, &point, &refusal)) return refusal;
  const pdfc::Box rect = {spec.x, spec.y, spec.x + spec.w, spec.y + spec.h};
  if (!clip_allows(prep, point, rect, &refusal)) return refusal;
  // The unit square shown upright: the page's turn and the file's own orientation undone. The
  // bytes stay as they are; only the matrix turns them.
  const svgscene::Mat3 placement = upright_placement({0, 0, 1, 1}, exif_turn(image_orientation(spec.bytes)), spec.x,
                                                     spec.y, spec.w, spec.h, prep.page->rotation);
  // The inverse cancels the matrix already in force at the insertion point. If that matrix doubles
  // sizes, a 200-wide destination gives a 100-wide `m`, which is drawn 200 wide.
  const svgscene::Mat3 m = point.inverse * placement;

  std::vector<pdfm::JournalEntry> entries;
  int32_t mask_number = 0;
  // The mask is minted first because the image's dictionary text has to name its object number.
  if (!img.alpha.empty()) {
    const std::string text = image_dict(img, "/DeviceGray", "/FlateDecode", 0, img.alpha.size());
    const int32_t index = doc.mint_object(text, img.alpha, true);
    mask_number = doc.model.minted[static_cast<size_t>(index)].number;
    entries.push_back(minted_live_entry(index));
  }
  const int32_t image_index =
      doc.mint_object(image_dict(img, img.colour_space, img.filter, mask_number, img.data.size()), img.data, true);
  entries.push_back(minted_live_entry(image_index));

  pdfm::ResourceRef binding;
  try {
    binding.handle = make_image_xobject(doc, img.data, img.filter, img.width, img.height, img.colour_space);
    if (!img.alpha.empty()) {
      QPDFObjectHandle mask = make_image_xobject(doc, img.alpha, "/FlateDecode", img.width, img.height, "/DeviceGray");
      // In the open document the mask is attached by handle, while the saved text refers to the
      // minted number.
      binding.handle.getDict().replaceKey("/SMask", mask);
    }
    binding.ref = binding.handle.getObjGen();
  } catch (const std::exception& e) {
    return WbResult::refused(Refusal::verify_failed, std::string("session image stream failed: ") + e.what());
  }
  const std::string name = free_resource_name(prep.page->resources().xobject, kImageNamePrefix);
  entries.push_back(resource_entry(*prep.page, page, pdfm::kResXObject, name, binding, image_index));

  // False leaves colour, line and text state alone: an image with its own colour space does not
  // use them, so only alpha, blend mode and soft mask need a reset.
  return commit_placement(doc, prep, point, m, name, false, std::move(entries), "Place Image",
                          [&](int32_t at, int32_t count, int32_t census, std::string* new_oid) {
                            return verify_image_insert(at, count, census, name, rect, new_oid);
                          });
}

}  // namespace pdfw
