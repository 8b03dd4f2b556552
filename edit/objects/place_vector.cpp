/*
 * Opens the placed file as a second qpdf document, reads its first page into a PlacedContent with
 * resource and group handles, and builds a form XObject from them. The form exists twice: copies
 * made with copyForeignObject serve the open document, and objects minted from a CopyPlan serve
 * the saved one. Both take content, filter and box from the same values, so a change on one side
 * needs its match on the other. Object numbers are fixed by the plan, so minting has to follow its
 * order.
 */
#include "edit/objects/place_vector.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "edit/objects/authoring.h"
#include "edit/objects/placement.h"
#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "pdf/model/capped_sink.h"
#include "pdf/model/deep_copy.h"
#include "pdf/model/format_number.h"
#include "pdf/model/object_text.h"
#include "pdf/model/page_boxes.h"

namespace pdfw {
namespace {

WbResult vector_unsupported(const std::string& detail) {
  return WbResult::refused(Refusal::vector_unsupported, detail);
}

const char* const kContentTooLarge = "placed page 1 content is larger than the decoding budget";

// The placed page's content: the bytes the form stores, encoded under `filter_text` (and
// `parms_text`) or plain, and the decoded text that is parsed.
struct PlacedContent {
  std::string stored;
  // Stays false for a content array, and for a filter that cannot be carried over; `stored` is
  // then the decoded text.
  bool encoded = false;
  std::string filter_text;
  std::string parms_text;
  std::string decoded;
};

// Running out of budget is kept apart from a broken stream because the two give the user different
// refusals.
enum class Decoded { ok, over_budget, failed };

// Decodes a content stream into `out` (appended) with at most `cap` bytes of output.
Decoded decode_capped(QPDFObjectHandle stream, size_t cap, std::string* out) {
  // Output is collected here first, so a failed decode adds nothing to `out`.
  std::string data;
  pdfm::CappedSink sink(&data, cap);
  bool ok = false, filtered = false;
  try {
    // The generalized level undoes general-purpose filters such as Flate and LZW but not image
    // codecs such as DCT. `filtered` reports whether qpdf decoded the data or passed it on raw.
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  // Tested before `ok`, so that a decode cut off by the cap is reported as over budget whatever
  // the pipe returned.
  if (sink.overflow()) return Decoded::over_budget;
  // Raw output is acceptable only when the stream has no /Filter; otherwise the bytes are still
  // encoded and would be parsed as operators.
  if (!ok || (!filtered && !stream.getDict().getKey("/Filter").isNull())) return Decoded::failed;
  out->append(data);
  return Decoded::ok;
}

// Fills `decoded` in every successful case, and the stored fields only for a single stream whose
// encoding can be kept. An empty array succeeds with empty text, which the caller refuses because
// it finds no operators.
bool read_content(QPDFObjectHandle contents, size_t cap, PlacedContent* out, WbResult* refusal) {
  auto decode = [&](QPDFObjectHandle s) {
    // Each stream gets what is left of one shared budget: with a cap of 1000 and 400 bytes
    // decoded, the next may produce 600. The min keeps the unsigned subtraction from wrapping.
    const Decoded d = decode_capped(s, cap - std::min(cap, out->decoded.size()), &out->decoded);
    if (d == Decoded::over_budget) *refusal = vector_unsupported(kContentTooLarge);
    if (d == Decoded::failed) *refusal = vector_unsupported("placed PDF is unreadable: its content does not decode");
    return d == Decoded::ok;
  };
  if (contents.isStream()) {
    if (!decode(contents)) return false;
    QPDFObjectHandle filter = contents.getDict().getKey("/Filter");
    QPDFObjectHandle parms = contents.getDict().getKey("/DecodeParms");
    // Kept encoded when its filter can be written without references into the placed file.
    if (!filter.isNull() && !contains_indirect(filter) && !contains_indirect(parms)) {
      // The raw bytes keep their original compression. The filter and its parameters are kept as
      // text because they are needed twice, parsed for the session form and written into the saved
      // dictionary.
      std::shared_ptr<Buffer> raw = contents.getRawStreamData();
      if (raw && raw->getSize()) out->stored.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      out->encoded = true;
      out->filter_text = filter.unparse();
      if (!parms.isNull()) out->parms_text = parms.unparse();
    }
    return true;
  }
  if (contents.isArray()) {
    const int n = contents.getArrayNItems();
    // All items are checked before the first is decoded, so a bad array is refused without
    // decoding work.
    for (int i = 0; i < n; ++i) {
      if (!contents.getArrayItem(i).isStream()) {
        *refusal = vector_unsupported("placed /Contents array holds a non-stream");
        return false;
      }
    }
    for (int i = 0; i < n; ++i) {
      // A newline keeps tokens of neighbouring streams apart: a part ending in 1 followed by a
      // part starting with 0 would otherwise read as 10. Nothing is added while the text is still
      // empty.
      if (!out->decoded.empty()) {
        // The separator counts against the budget too, so there must be room for it.
        if (out->decoded.size() >= cap) {
          *refusal = vector_unsupported(kContentTooLarge);
          return false;
        }
        out->decoded.push_back('\n');
      }
      if (!decode(contents.getArrayItem(i))) return false;
    }
    return true;
  }
  *refusal = vector_unsupported("placed page 1 has no /Contents");
  return false;
}

// Tests the value itself before going into it, so a reference is reported without being followed.
bool contains_indirect_at(QPDFObjectHandle v, int depth) {
  if (v.isIndirect()) return true;
  // Too deep to look further: a container is assumed to hold a reference, while a scalar cannot.
  // This also bounds the recursion.
  if (depth > pdfm::kMaxWrittenDepth) return v.isDictionary() || v.isArray();
  if (v.isDictionary()) {
    for (const std::string& key : v.getKeys())
      if (contains_indirect_at(v.getKey(key), depth + 1)) return true;
  } else if (v.isArray()) {
    const int n = v.getArrayNItems();
    for (int i = 0; i < n; ++i)
      if (contains_indirect_at(v.getArrayItem(i), depth + 1)) return true;
  }
  return false;
}

// The cap message spells out its number, so it has to be changed together with kMaxPlacedObjects.
WbResult plan_refusal(const pdfm::CopyPlan& plan) {
  switch (plan.failure) {
    case pdfm::CopyFailure::cap:
      return vector_unsupported("placed resource tree exceeds the declared 4096-object copy cap");
    case pdfm::CopyFailure::walk:
      return vector_unsupported("placed PDF is unreadable: " + plan.cause);
    case pdfm::CopyFailure::outside:
      return vector_unsupported("copied tree references an object outside itself");
    default:
      return vector_unsupported("copied object is unreadable: " + plan.cause);
  }
}

// Used for the session form and the saved text alike, so both carry the same /BBox.
std::string box_text(const pdfc::Box& b) {
  return "[ " + pdfc::format_number(b[0]) + " " + pdfc::format_number(b[1]) + " " + pdfc::format_number(b[2]) + " " +
         pdfc::format_number(b[3]) + " ]";
}

}  // namespace

bool contains_indirect(QPDFObjectHandle value) { return contains_indirect_at(value, 0); }

WbResult insert_vector_object(pdfm::Doc& doc, int page, const InsertVectorSpec& spec) {
  Prepared prep;
  WbResult refusal;
  if (!prepare_page(doc, page, prep, refusal)) return refusal;
  if (!destination_ok(spec.x, spec.y, spec.w, spec.h, &refusal)) return refusal;
  if (spec.bytes.empty()) return vector_unsupported("no PDF bytes");

  // The placed file lives for this call only: objects copied out of it take their data along.
  std::unique_ptr<QPDF> source;
  try {
    source = pdfm::new_reader_qpdf();
    // qpdf reads from this buffer without copying it, so `spec.bytes` must outlive `source`; it
    // does, as the caller owns it for the whole call.
    source->processMemoryFile("pdfw::insert_vector_object", spec.bytes.data(), spec.bytes.size(), nullptr);
  } catch (const std::exception& e) {
    return vector_unsupported(std::string("placed PDF does not open: ") + e.what());
  }
  // A file encrypted with an empty user password opens without error, so it needs its own test.
  if (source->isEncrypted()) return vector_unsupported("placed PDF is encrypted");
  // Without this, qpdf may leave copied stream data to be fetched from the source later, after
  // `source` has been destroyed.
  source->setImmediateCopyFrom(true);

  pdfc::Box shown{};
  int rotation = 0;
  PlacedContent content;
  QPDFObjectHandle resources, group;
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*source).getAllPages();
    if (pages.empty()) return vector_unsupported("placed PDF has no pages");
    QPDFPageObjectHelper& first = pages.front();
    QPDFObjectHandle media = first.getAttribute("/MediaBox", false);
    if (!media.isArray() || media.getArrayNItems() != 4)
      return vector_unsupported("placed PDF page 1 has no usable /MediaBox");
    double v[4];
    for (int i = 0; i < 4; ++i) {
      QPDFObjectHandle item = media.getArrayItem(i);
      if (!item.isNumber()) return vector_unsupported("placed /MediaBox is not numeric");
      v[i] = item.getNumericValue();
    }
    // Corners may come in either order: [612 792 0 0] passes, because 0 is less than 612 and 0
    // less than 792. Equal coordinates on either axis are refused, which keeps a zero-sized media
    // box out of the scaling.
    if (!(std::min(v[0], v[2]) < std::max(v[0], v[2]) && std::min(v[1], v[3]) < std::max(v[1], v[3])))
      return vector_unsupported("empty placed /MediaBox");
    // What the page shows: its crop box within the media box, turned by its /Rotate.
    pdfm::PageRec boxes;
    pdfm::apply_page_boxes(first.getAttribute("/Rotate", false), media, first.getAttribute("/CropBox", false), boxes,
                           nullptr, 0);
    shown = boxes.has_crop_box ? boxes.crop_box : boxes.media_box;
    rotation = boxes.rotation;

    if (!read_content(first.getObjectHandle().getKey("/Contents"), doc.content_budget, &content, &refusal))
      return refusal;
    // Content made only of white space or comments has bytes but no operators, so the parse
    // decides and not the length.
    if (pdfc::parse_content(content.decoded).ops.empty())
      return vector_unsupported("placed page 1 has EMPTY content — nothing to place");
    // Must come after the parse, which needs `decoded`. Encoded content already has its bytes in
    // `stored`.
    if (!content.encoded) content.stored = std::move(content.decoded);
    std::string().swap(content.decoded);

    resources = first.getAttribute("/Resources", false);
    if (!resources.isDictionary()) resources = QPDFObjectHandle::newDictionary();
    // copyForeignObject accepts only indirect objects, and the saved form refers to its resources
    // by number, so a direct dictionary is first made an object of the source file.
    if (!resources.isIndirect()) resources = source->makeIndirectObject(resources);
    QPDFObjectHandle g = first.getObjectHandle().getKey("/Group");
    if (g.isDictionary()) group = g.isIndirect() ? g : source->makeIndirectObject(g);
  } catch (const std::exception& e) {
    return vector_unsupported(std::string("placed PDF is unreadable: ") + e.what());
  }

  // One walk lists, caps and writes every object the form reaches, before anything is copied.
  std::vector<QPDFObjectHandle> roots = {resources};
  // The position in `roots` matters: slot 0 is the resources and slot 1, if present, the group,
  // and root_slots is read back by those positions.
  if (group.isInitialized()) roots.push_back(group);
  pdfm::CopyPlan plan = pdfm::plan_deep_copy(doc, roots, {}, kMaxPlacedObjects);
  if (!plan.ok) return plan_refusal(plan);
  // Counts the form's content and all copied stream data against a single budget, so many small
  // streams are limited like one large one.
  size_t stored_bytes = content.stored.size();
  for (const pdfm::PlannedObject& p : plan.planned) stored_bytes += p.stream_bytes.size();
  if (stored_bytes > doc.content_budget)
    return vector_unsupported("placed resource tree is larger than the decoding budget");

  // The in-memory copies the page's resources point at while the document is open.
  pdfm::ResourceRef binding;
  // The session copy is made before minting, so a copy that throws returns with nothing minted.
  try {
    QPDF& target = doc.import_target();
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&target);
    if (content.encoded) {
      form.replaceStreamData(content.stored, QPDFObjectHandle::parse(content.filter_text, "pdfw::insert_vector_object"),
                             content.parms_text.empty()
                                 ? QPDFObjectHandle::newNull()
                                 : QPDFObjectHandle::parse(content.parms_text, "pdfw::insert_vector_object"));
    } else {
      form.replaceStreamData(content.stored, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::parse(box_text(shown), "pdfw::insert_vector_object"));
    dict.replaceKey("/Resources", target.copyForeignObject(resources));
    if (group.isInitialized()) dict.replaceKey("/Group", target.copyForeignObject(group));
    binding.handle = form;
    binding.ref = form.getObjGen();
  } catch (const std::exception& e) {
    return vector_unsupported(std::string("resource tree copy failed: ") + e.what());
  }

  // The saved copies: the planned objects, then the form, numbered as planned.
  std::vector<pdfm::JournalEntry> entries;
  // The form takes the number after the planned objects: with a first number of 50 and 7 planned
  // objects it must become 57.
  const int32_t form_number = plan.first_number + static_cast<int32_t>(plan.planned.size());
  const int32_t resources_number = plan.planned[static_cast<size_t>(plan.root_slots[0])].number;
  const int32_t group_number =
      group.isInitialized() ? plan.planned[static_cast<size_t>(plan.root_slots[1])].number : 0;
  // Planned objects already refer to each other by number in their text, so a different numbering
  // would leave those references pointing at the wrong objects.
  if (pdfm::mint_plan(doc, plan, entries) < 0)
    return WbResult::refused(Refusal::verify_failed, "minted numbering drifted from the plan");
  // Repeats the session form's dictionary as text. /Length is taken here, while `stored` still
  // holds its bytes; the mint below moves them away.
  std::string form_text = "<< /BBox " + box_text(shown);
  if (content.encoded && !content.parms_text.empty()) form_text += " /DecodeParms " + content.parms_text;
  if (content.encoded) form_text += " /Filter " + content.filter_text;
  if (group_number > 0) form_text += " /Group " + std::to_string(group_number) + " 0 R";
  form_text += " /Resources " + std::to_string(resources_number) + " 0 R /Subtype /Form /Type /XObject /Length " +
               std::to_string(content.stored.size()) + " >>";
  const int32_t form_index = doc.mint_object(std::move(form_text), std::move(content.stored), true);
  if (doc.model.minted[static_cast<size_t>(form_index)].number != form_number)
    return WbResult::refused(Refusal::verify_failed, "minted numbering drifted from the plan");
  entries.push_back(minted_live_entry(form_index));
  const std::string name = free_resource_name(prep.page->resources().xobject, kFormNamePrefix);
  entries.push_back(resource_entry(*prep.page, page, pdfm::kResXObject, name, binding, form_index));

  InsertionPoint point;
  if (!resolve_insertion_anchor(prep, spec.after_oid, spec.at_start, &point, &refusal)) return refusal;
  if (!clip_allows(prep, point, {spec.x, spec.y, spec.x + spec.w, spec.y + spec.h}, &refusal)) return refusal;
  // Read from the right: the shown box is turned and scaled into the rectangle in page space, then
  // the matrix in force at the insertion point is cancelled.
  const svgscene::Mat3 m = point.inverse * upright_placement(shown, page_turn(rotation), spec.x, spec.y, spec.w,
                                                             spec.h, prep.page->rotation);
  // True asks for the full state reset: a form inherits colours, line settings and text state from
  // where it is drawn, unlike an image with its own colour space.
  return commit_placement(doc, prep, point, m, name, true, std::move(entries), "Place Graphic",
                          [&](int32_t at, int32_t count, int32_t census, std::string* new_oid) {
                            return verify_form_insert(at, count, census, name, new_oid);
                          });
}

}  // namespace pdfw
