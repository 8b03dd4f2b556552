// Image recompression on save: finds the image XObjects the pages draw, the lowest resolution
// each is shown at, and re-encodes eligible images as baseline JPEG, downsampled to a target
// resolution, where that makes them smaller. Works on the full rebuild's QPDF copy only; images
// it cannot handle are left alone and counted under a short reason, and nothing here refuses
// the save.
//
// Every decode stays inside the renderer's budgets: stream data goes through its bounded
// filter chain, JPEG through libjpeg-turbo with the shared error trap, and an image past the
// pixel budget is skipped as "image too large".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/save/save_types.h"
#include "pdf/model/content.h"

namespace pdfm {

class Doc;

using Matrix = std::array<double, 6>;  // a b c d e f

struct ImageUseScan {
  std::map<QPDFObjGen, double> images;  // lowest effective resolution (dpi) of each image drawn
  int32_t content_unscannable = 0;      // page contents and forms that could not be read
  int32_t inline_images = 0;            // met, never recompressed
  // Operators the scan may still visit: forms drawn many times over many levels would
  // otherwise multiply the work. Once spent, the rest is unscannable and nothing is downsampled
  // (a lower resolution may have gone unseen).
  int64_t work_left = int64_t{1} << 25;
  bool cut = false;
};

struct ImageColorInfo {
  int32_t components = 0;  // samples per pixel in the stream (1 for an indexed image)
  int32_t channels = 0;    // samples per pixel after the palette is expanded
  bool indexed = false;
  QPDFObjectHandle base;  // an indexed image's base colour space
  std::string lookup;     // an indexed image's palette
  int64_t hival = -1;
};

enum class Decoded { ok, failed, too_large };

// Decodes a stream through all its filters within the budgets: with `want` > 0 the output is
// cut at `want` bytes (image samples need no more); otherwise data past the filter budget is
// `too_large`. A JPEG at the end of the chain is decoded to its samples; any other image codec,
// an unknown filter or unreadable data fails.
using StreamDecoder = Decoded (*)(QPDFObjectHandle stream, std::string* out, size_t want);
Decoded decode_stream_fully(QPDFObjectHandle stream, std::string* out, size_t want = 0);

// A page's content: its stream, or its array's streams joined by "\n". False when any part is
// not a stream or does not decode, or /Contents is of another kind.
bool page_content_text(QPDFObjectHandle page, std::string* out);

using XObjectNames = std::map<std::string, QPDFObjectHandle>;  // resource name with its slash

// Records the images `content` draws (through forms up to 8 deep) at `ctm`.
void scan_image_uses(const pdfc::ContentList& content, const XObjectNames& names, const Matrix& ctm,
                     ImageUseScan& scan, std::set<QPDFObjGen>& active_forms, int depth);

struct RecompressedImage {
  std::string jpeg;
  int32_t width = 0;
  int32_t height = 0;
  QPDFObjectHandle base;           // the colour space to write when `replace_colorspace`
  bool replace_colorspace = false;  // an indexed image became its base colour space
};

// Decodes one image, scales it by `scale` and encodes it at `quality` (0 to 1). False with the
// skip reason when the image is not eligible or does not decode.
bool recompress_image(QPDFObjectHandle image, double scale, double quality, StreamDecoder decode,
                      RecompressedImage* out, std::string* reason);

bool describe_image_colorspace(QPDFObjectHandle cs, StreamDecoder decode, ImageColorInfo* out, std::string* reason);

// Samples of a JPEG in grey (1), RGB (3) or CMYK (4) as the header must declare; `adobe` tells
// whether the file carries an Adobe APP14 marker.
bool jpeg_decode(const unsigned char* data, size_t length, int expected_components, int* width, int* height,
                 std::string* samples, bool* adobe, std::string* reason);

// Baseline JPEG of packed samples with 1 (grey), 3 (RGB, stored as YCbCr 4:2:0) or 4 (CMYK
// with an Adobe marker, samples unchanged) channels.
bool jpeg_encode(const std::string& samples, int width, int height, int channels, double quality,
                 std::string* out, std::string* reason);

// Box filter: each output sample is the rounded mean of the source box it covers.
void box_downsample(const std::string& in, int width, int height, int channels, int new_width, int new_height,
                    std::string* out);

// The pass over the rebuild's copy: scan, re-encode, replace what got smaller, count and note.
void run_image_recompression(QPDF& copy, const Doc& doc, const SaveOptions& options, SaveStats& stats);

}  // namespace pdfm
