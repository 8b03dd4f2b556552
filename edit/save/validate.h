// Checks around assembly: the page order before anything is written, and the assembled bytes,
// reopened on their own and compared with the model, before they are handed back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/doc.h"

namespace pdfm {

struct ValidateResult {
  bool ok = false;
  std::string message;  // empty on success; else "pdf validate: " and the reason
};

inline constexpr int kMaxPageTreeDepth = 64;
inline constexpr int kMaxOutlineDepth = 64;
inline constexpr size_t kMaxOutlineItems = 200000;
inline constexpr double kPageSizeTolerance = 0.01;

ValidateResult validate_ok();
ValidateResult validate_failure(const std::string& text);

// The page order names live pages of positive size, each once.
ValidateResult check_page_order(const Doc& doc);

// What a check of assembled bytes compares them with, read from the document beforehand, so that
// the check itself needs no document: a worker runs it while the document goes on being edited.
struct CheckBasis {
  // By page order.
  struct Page {
    int32_t record = -1;
    QPDFObjGen object;
    QPDFObjGen parent;  // when parent_indirect
    bool parent_indirect = false;
    bool as_opened = false;  // the record holds the page just as opening read it
    bool media_box_replaced = false;
    double width = 0;
    double height = 0;
    int annotations = -1;  // the count the file must show; -1 for a page as opened: the file's own
    bool check_content = false;
    std::string content;  // with check_content: the edited content the file must show
  };
  std::vector<Page> pages;
  bool outline_edited = false;
  std::vector<std::string> outline_titles;  // live items in pre-order, when edited
  std::string password;
  bool plain_expected = true;  // the file is to be written without encryption
  bool repaired = false;
  bool bytes_rewritten = false;
  bool streams_unpacked = false;
  bool source_qpdf_encrypted = false;
  // The assembled bytes begin with the opened file's bytes, this many (0: they do not).
  size_t prefix = 0;
  // When they do not: the opened file's bytes, kept by the caller while the check runs, from
  // which the pages as opened take their annotation counts (empty: none known).
  std::string_view opened;
};

// Reads the basis for checking `bytes` from the document: a few fields of every page, the
// counts and content of edited pages only.
CheckBasis check_basis(const std::string& bytes, const Doc& doc);
// The same for bytes known to begin with the opened file's first `prefix` bytes (0: they do not).
CheckBasis check_basis(const Doc& doc, size_t prefix);

// Reopens `bytes` (recovery off: damage anywhere in the cross-reference chain fails) and checks
// page tree, page count and sizes, each page's annotation count, the decoded content of pages
// whose content was edited, the outline when it was edited, and the file's encryption; a reopen
// that needed repair (a warning, an object the cross-reference data misplaces) fails too.
// `repair_expected`: an update kept on a damaged file on purpose, which reopens as the file
// did. Reads only what it checks; never changes the document.
ValidateResult validate(const std::string& bytes, const Doc& doc, bool repair_expected = false);
// The same against a basis read before. `model`, when given (its lock held), lends its parse of
// untouched objects and checks encryption in full; without it the check reads no document and
// expects a plain file.
ValidateResult validate(const std::string& bytes, const CheckBasis& basis, bool repair_expected,
                        const Doc* model = nullptr);

// The password the assembled file opens with: the pending user password when security is set
// to encrypt, none when it is set to remove encryption, else the one the document was opened
// with.
std::string validation_password(const Doc& doc);

// Encryption of the reopened file (opened from `bytes`) against what the save was asked for.
ValidateResult check_reopened_security(QPDF& reopened, const std::string& bytes, const Doc& doc);

// Helpers, visible for tests.
bool check_page_tree(QPDFObjectHandle node, int depth, long long* leaves, std::string* error);
bool assembled_page_size(QPDFObjectHandle page, double* width, double* height);
// Titles of the live items below `item`, in pre-order, at most kMaxOutlineDepth deep.
void outline_collect_titles(const Outline& outline, int item, int depth, std::vector<std::string>& titles);
bool walk_assembled_outline(QPDFObjectHandle item, QPDFObjectHandle parent, int depth,
                            std::vector<std::string>& titles, std::string* error);
// Stored annotations not taken off the page plus live added ones; for a page whose dictionary
// was minted on import, the minted dictionary's /Annots stand for the stored ones.
int model_annotation_count(const Doc& doc, int page_record);

}  // namespace pdfm
