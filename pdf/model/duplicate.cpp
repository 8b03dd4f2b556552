// Copies of page records. A page copied from a page of the opened file is written by the save
// from its source's dictionary; a page with nothing in the file behind it is made of minted
// objects, and its copy needs minted objects of its own.
#include <map>
#include <stdexcept>

#include "pdf/model/doc.h"
#include "pdf/model/object_text.h"

namespace pdfm {
namespace {

// References to the copied objects are written as references to their copies; every other
// reference stays as it was.
class Renumberer : public ObjectTextWriter {
 public:
  explicit Renumberer(const std::map<int32_t, int32_t>& numbers) : numbers_(numbers) {}

 protected:
  bool reference(QPDFObjectHandle ref, std::string* out) override {
    const QPDFObjGen og = ref.getObjGen();
    auto it = og.getGen() == 0 ? numbers_.find(og.getObj()) : numbers_.end();
    const int32_t number = it != numbers_.end() ? it->second : og.getObj();
    *out = std::to_string(number) + " " + std::to_string(og.getGen()) + " R";
    return true;
  }

 private:
  const std::map<int32_t, int32_t>& numbers_;
};

// The minted index that object `number` was minted under, or -1.
int32_t minted_index_of(const Doc& doc, const QPDFObjectHandle& ref) {
  if (!ref.isIndirect() || ref.getGeneration() != 0) return -1;
  const int64_t index = int64_t{ref.getObjectID()} - doc.base_object_count - 1;
  if (index < 0 || index >= static_cast<int64_t>(doc.model.minted.size())) return -1;
  return static_cast<int32_t>(index);
}

struct PlannedCopy {
  int32_t source = -1;  // minted index copied
  std::string text;
};

}  // namespace

int Doc::duplicate_page_record(int source, int32_t* duplicate_of, std::vector<int32_t>* minted) {
  PageRec copy = page(source);
  copy.tombstone = true;
  copy.duplicate_of = copy.added_since_open ? copy.duplicate_of : source;
  copy.added_since_open = true;

  std::vector<PlannedCopy> planned;  // the page dictionary first when there is one
  if (copy.duplicate_of < 0) {
    const int32_t page_dict = copy.import_index;
    if (page_dict >= static_cast<int32_t>(model.minted.size()))
      throw std::out_of_range("pdfm::Doc::duplicate_page_record: page dictionary");
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    QPDFObjectHandle dict;
    std::vector<int32_t> annots;  // minted annotations to copy, in page order
    auto add_annot = [&](int32_t index) {
      if (index < 0 || static_cast<size_t>(index) >= model.minted.size() || index == page_dict) return;
      if (!model.minted[index].alive) return;
      for (int32_t a : annots)
        if (a == index) return;
      annots.push_back(index);
    };
    if (page_dict >= 0) {
      dict = parse_keeping_refs(scratch, model.minted[page_dict].text, "pdfm::duplicate");
      if (!dict.isDictionary()) throw std::runtime_error("pdfm::duplicate: an inserted page is not a dictionary");
      // /Annots held in an array object of its own is written inline, so the copy's list is its own.
      QPDFObjectHandle list = dict.getKey("/Annots");
      const int32_t list_index = minted_index_of(*this, list);
      if (list_index >= 0) {
        list = parse_keeping_refs(scratch, model.minted[list_index].text, "pdfm::duplicate");
        dict.replaceKey("/Annots", list);
      }
      if (list.isArray()) {
        for (int i = 0; i < list.getArrayNItems(); ++i) add_annot(minted_index_of(*this, list.getArrayItem(i)));
      }
    }
    for (int32_t a : copy.added_annotations) add_annot(a);

    // New numbers in minting order: the page dictionary, then the annotations.
    std::map<int32_t, int32_t> numbers;
    int64_t next = base_object_count + static_cast<int64_t>(model.minted.size()) + 1;
    if (page_dict >= 0) numbers[model.minted[page_dict].number] = static_cast<int32_t>(next++);
    for (int32_t a : annots) numbers[model.minted[a].number] = static_cast<int32_t>(next++);

    Renumberer writer(numbers);
    if (page_dict >= 0) planned.push_back({page_dict, writer.object(dict)});
    for (int32_t a : annots) {
      planned.push_back({a, writer.object(parse_keeping_refs(scratch, model.minted[a].text, "pdfm::duplicate"))});
    }
    if (!writer.ok) throw std::runtime_error("pdfm::duplicate: " + writer.error);
    if (!planned.empty() && !minted) {
      throw std::invalid_argument("pdfm::Doc::duplicate_page_record: the copy needs minted objects");
    }
  }

  std::map<int32_t, int32_t> copied;  // source minted index -> its copy's index
  for (PlannedCopy& p : planned) {
    const MintedObject& from = model.minted[p.source];
    const int index = mint_object(std::move(p.text), from.stream, from.is_stream);
    copied[p.source] = index;
    minted->push_back(index);
  }
  if (!planned.empty()) {
    if (copy.import_index >= 0) copy.import_index = copied[copy.import_index];
    for (int32_t& a : copy.added_annotations) {
      auto it = copied.find(a);
      if (it != copied.end()) a = it->second;
    }
  }
  if (duplicate_of) *duplicate_of = copy.duplicate_of;
  copy.change_stamp = PageRec::next_page_stamp();
  model.pages.push_back(std::move(copy));
  return static_cast<int>(model.pages.size() - 1);
}

}  // namespace pdfm
