// The open PDF document: file bytes, the QPDF object over them, the page model that mirrors
// and, as the user edits, departs from the file, and the undo journal.
//
// Rules the engine relies on: page records and minted objects are never removed (deleting
// tombstones a record, undoing a creation kills a minted object); the model changes only by
// applying journal entries; the model records what changed since opening and the save writes
// the file bytes together with those changes. Nothing here is thread-safe: the caller
// serialises access.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "foundation/file_bytes.h"
#include "pdf/model/content.h"
#include "pdf/model/held_content.h"
#include "pdf/model/journal.h"
#include "pdf/model/limits.h"
#include "pdf/model/outline.h"
#include "pdf/model/rare_list.h"
#include "pdf/model/res_scope.h"
#include "pdf/model/walk_reader.h"
#include "pdf/model/xref_table.h"

namespace pdfm {

// A page's named resources with those it inherits, the nearest definition of a name winning. A
// page of the opened file reads them from its /Resources and /Parent chain as opened when they
// are first asked for: opening a long document builds no maps for the pages nobody looks at.
// Edits never change the file's objects in QPDF (they are overrides), so a late reading finds
// what an early one would have.
//
// Threads: the program reaches a document's records only with its document mutex held, and
// that lock is exclusive, so two first readings of one record never meet there. The record does
// not rely on it all the same: the scope is published once through an atomic pointer (an acquire
// load is all a reading costs afterwards), and first readings, of any record, take one lock
// among themselves, so that the QPDF reading behind them never runs twice at once. Changing the
// maps (the journal does) and defer, copies and moves need the record to themselves, as
// everything else in a page record does.
class PageResources {
 public:
  PageResources() = default;
  ~PageResources();
  PageResources(const PageResources& other);
  PageResources& operator=(const PageResources& other);
  PageResources(PageResources&& other) noexcept;
  PageResources& operator=(PageResources&& other) noexcept;

  // To be read on first use from the page's own /Resources value (null for none) and its
  // /Parent (null for none); whatever was read before is dropped.
  void defer(QPDFObjectHandle own, QPDFObjectHandle parent);
  // The same from the ancestors' /Resources values, nearest first, which pages of one parent share.
  void defer(QPDFObjectHandle own, std::shared_ptr<const std::vector<QPDFObjectHandle>> ancestors);
  // The same, the page's own /Resources read from `page` (its dictionary, which may be left
  // unresolved) when first asked for: a short page's own dictionary costs a first reading
  // little, while made for every page on opening it would be kept by every record.
  void defer_to_page(QPDFObjectHandle page, QPDFObjectHandle parent);
  void defer_to_page(QPDFObjectHandle page, std::shared_ptr<const std::vector<QPDFObjectHandle>> ancestors);
  // The maps are built (the first get builds them; a record never deferred builds empty ones).
  bool read() const { return scope_.load(std::memory_order_acquire) != nullptr; }
  // Not yet built, and holding a QPDF object of the page's own /Resources value (a dictionary
  // made for it, the object it names, or null) rather than the page's dictionary that holds it:
  // what a record keeps beyond its own size until its first reading.
  bool holds_own_value() const;
  pdfi::ResScope& get() { return scope(); }
  const pdfi::ResScope& get() const { return scope(); }
  // The maps as get() reads them, for a walk over every page that reads each page's once: the
  // record's own when built, else read into `scratch` and not kept (a long document's every
  // page would keep its maps after a walk that needed them for a moment).
  const pdfi::ResScope& peek(pdfi::ResScope& scratch) const;
  // The maps as get() would read them with `own` (the page's /Resources value as another reader
  // of the file read it) in place of the record's own value, into `scratch`: the ancestors'
  // values are the record's, read with the page tree when the document was opened, so that the
  // other reader resolves no node of the tree (each holds its kids, all the pages of a flat
  // tree). False, and nothing read, when built or never deferred.
  bool peek_with_own(QPDFObjectHandle own, pdfi::ResScope& scratch) const;

 private:
  pdfi::ResScope& scope() const {
    pdfi::ResScope* built = scope_.load(std::memory_order_acquire);
    return built ? *built : read_now();
  }
  pdfi::ResScope& read_now() const;
  // The page's own /Resources value to read the maps from.
  QPDFObjectHandle own() const;
  void collect(QPDFObjectHandle own, pdfi::ResScope& scope) const;

  // Owned; null until built. What it is built from is dropped once it is.
  mutable std::atomic<pdfi::ResScope*> scope_{nullptr};
  // The page's /Resources value, or (`own_is_page_`) the page dictionary that holds it.
  mutable QPDFObjectHandle own_, parent_;
  mutable std::shared_ptr<const std::vector<QPDFObjectHandle>> ancestors_;
  mutable bool own_is_page_ = false;
};

struct PageRec {
  QPDFObjGen object;        // 0 0 for a page added since opening without an object
  QPDFObjectHandle handle;  // the page dictionary; null for a blank added page
  // The dictionary's /Parent as opened (null when it has none): read without parsing the page,
  // which a scanned page's handle leaves for its first use.
  QPDFObjectHandle parent;
  double width = 0;         // media box size, exchanged when rotated by 90 or 270
  double height = 0;
  int32_t rotation = 0;           // 0, 90, 180 or 270
  int32_t declared_rotation = 0;  // the file's /Rotate in 0-359; -1 when not a multiple of 90
  Box media_box{};  // normalised
  Box crop_box{};  // inside the media box
  int32_t duplicate_of = -1;
  int32_t import_index = -1;
  // Counts the times its parsed content was let go: a draw of this page walking that content
  // ends when it moved, while a trim of other pages leaves it be.
  uint32_t unloads = 0;
  // The flags together: a long document holds a record for every page.
  bool rotation_edited = false;
  bool has_crop_box = false;
  // The file's box was unusable (missing, not numbers, empty or inverted) and the model shows
  // another: a saved page carries the model's.
  bool media_box_replaced = false;
  bool crop_box_replaced = false;
  bool crop_edited = false;
  bool tombstone = false;
  bool added_since_open = false;
  bool parsed = false;
  // QPDF holds the dictionary already, or it was found short: never read aside again.
  bool dictionary_read = false;
  bool content_edited = false;
  // Parsed on first use, and out of line: most pages of a long document are never parsed.
  HeldContent content;
  uint64_t last_used = 0;
  // Read through resources(): see PageResources.
  PageResources resource_scope;
  pdfi::ResScope& resources() { return resource_scope.get(); }
  const pdfi::ResScope& resources() const { return resource_scope.get(); }
  const pdfi::ResScope& resources_unkept(pdfi::ResScope& scratch) const { return resource_scope.peek(scratch); }
  // Edits alone fill these: a long document holds a record for every page, few of them edited.
  RareList<AddedResource> added_resources;
  RareList<int32_t> added_annotations;      // indices into DocModel::minted
  RareList<QPDFObjGen> removed_annotations;  // file annotations taken off the page
  // Drawn afresh, unique in the process, for every record made and whenever a journal entry
  // may have changed what the page shows (its content, resources, boxes, annotations or the
  // objects they name): what per-page caches compare.
  uint64_t change_stamp = next_page_stamp();

  static uint64_t next_page_stamp();
  // Width and height from the media box and rotation; returns the rotation.
  int update_size();
};

struct MintedObject {
  int32_t number = 0;  // object number in the saved file
  std::string text;    // PDF text; for a stream, its dictionary
  std::string stream;
  bool is_stream = false;
  bool alive = false;  // changed only by journal entries
  // Made by Insert Pages. Later insertions may share such objects: only undoing the insertion
  // kills them, and that first undoes every later step.
  bool imported = false;
  // Alive when the document was last saved to its file: the object is in that file now.
  bool in_saved_file = false;
};

struct DocModel {
  std::vector<PageRec> pages;
  std::vector<int32_t> page_order;
  std::vector<MintedObject> minted;
  Outline outline;
  SecuritySettings security;
  std::map<std::pair<int32_t, int32_t>, ObjectOverride> overrides;
  ListedObjects listed;  // what each page shows of the file's objects through its annotations
  bool redaction_applied = false;
  bool source_encrypted = false;
  bool needs_password = false;
  bool damaged = false;
  bool encryption_damaged = false;
  bool tree_recovered = false;
  // What opening had to repair, in words ("the cross-reference table was reconstructed", ...);
  // empty for a sound file. A repaired file is no base for an incremental update.
  std::vector<std::string> repairs;
  // The same repairs, one flag each, for a reader who words them itself.
  struct RepairKinds {
    bool xref = false, page_tree = false, objects = false, encrypt_entry = false;
  } repair_kinds;
  // `Doc::bytes` are a rewrite of the opened file, not the file's own bytes.
  bool bytes_rewritten = false;
  // QPDF reads `Doc::unpacked_bytes`: the file followed by its large object streams' objects
  // written plainly.
  bool streams_unpacked = false;
  std::vector<std::string> qpdf_warnings;
  // The pages root as opening read it from its text, for a save to take in its place: a long
  // document's root lists thousands of kids. `kids` 0 where opening parsed the root instead.
  struct OpenedRoot {
    QPDFObjGen object;
    size_t kids = 0;
    std::vector<std::pair<std::string, std::string>> entries;  // all but /Kids, keys with their "/"
  } opened_root;
  bool repaired() const { return !repairs.empty(); }
  std::vector<std::string> notes;
  // The records that may hold parsed content, so that counting and trimming them reads those
  // alone, not every page of a long document: a record's index goes in when Doc parses it, and
  // records appended since the last look (blank, copied or inserted pages) are looked at once.
  // Kept by Doc (parsed_page_count, trim_parsed_pages); a record others mark unparsed leaves at
  // the next look.
  mutable std::vector<int32_t> parsed_records;
  mutable size_t parsed_records_seen = 0;
};

struct OpenResult {
  bool ok = false;
  std::string message;  // empty on success
};

// A page's joined content text and where each stream's bytes lie in it.
struct PageText {
  std::string joined;
  std::vector<pdfc::StreamPart> parts;
  uint64_t fallback_parts = 0;  // streams whose bytes are suspect (damaged or salvaged)
  uint64_t fallback_bytes = 0;
};

struct TrimResult {
  uint64_t unloaded = 0;
  uint64_t kept = 0;
  uint64_t freed_bytes = 0;
  uint64_t pinned = 0;
};

class Doc {
 public:
  // The file as opened (mapped or owned), or the rewrite that replaced it.
  velo::FileBytes bytes;
  // What QPDF reads instead of `bytes` when its large object streams were unpacked: `bytes`
  // followed by their objects written plainly. Empty otherwise. Saving, sizes and signatures
  // keep to `bytes`, the file's own.
  std::string unpacked_bytes;
  // The bytes QPDF reads, which its cross-reference offsets point into.
  std::string_view read_bytes() const {
    return unpacked_bytes.empty() ? bytes.view() : std::string_view(unpacked_bytes);
  }
  std::string password;
  std::unique_ptr<QPDF> qpdf;  // present exactly while the document is open
  // Pages inserted from other files, as they are shown until the document is saved. Never
  // `qpdf`: its new objects would take the numbers that minted objects are saved under.
  std::unique_ptr<QPDF> import_qpdf;
  // What the steps that read every page read page dictionaries with (walk_reader.h).
  mutable WalkReader walk_reader;
  // A step over every page has ended: the walk reader's QPDF goes, once the walk reads in force
  // (on any thread) that read it have ended.
  void end_walk_reads() const;
  DocModel model;
  int32_t base_object_count = 0;  // minted objects are numbered above it
  std::unique_ptr<Journal> journal_;
  uint64_t parse_clock = 0;
  // Decoded content allowed per page; lowered by tests, never raised past reason.
  size_t content_budget = kPageContentBudget;
  // Page dictionaries at least this long in the file are read from the bytes on opening, not
  // parsed (SIZE_MAX: none); lowered by tests to read every page so.
  size_t scanned_page_bytes = kScannedPageBytes;
  // Page dictionaries at least this long are read in parts before a page is drawn
  // (page_dict_aside.h; SIZE_MAX: none); changed by tests.
  size_t aside_dictionary_bytes = kAsideDictionaryBytes;
  // Object streams of at least this many objects are unpacked on opening into plain objects
  // that QPDF reads after the file's bytes (SIZE_MAX: none), so that each object is parsed when
  // first read, not all of the stream's at once.
  size_t unpack_stream_objects = SIZE_MAX;
  // Where plain object `og` of the file starts in `read_bytes()`, for a file opened without
  // repairs; false otherwise. Edits never change the file's objects in QPDF (they are
  // overrides), so until one is made an object may be read from there as QPDF would read it.
  bool plain_object_offset(QPDFObjGen og, size_t* offset) const;
  std::vector<std::pair<QPDFObjGen, size_t>> plain_offsets;  // sorted by object
  // Unique in the process: drawn at construction and again by every open, so a cache keyed on
  // it never mistakes another document (or this object reopened) for the one it saw.
  uint64_t serial = 0;

  Doc();
  ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  OpenResult* open(OpenResult* out, velo::FileBytes bytes, const std::string& password);
  // A model of the first page alone, for drawing it while open() reads the whole tree over
  // other bytes of the same file: page 1 found by following /Kids[0] down from the root, with
  // no password, no repair and no warning. False (the document left empty) for a root counting
  // fewer than `min_pages` pages, and wherever the quick walk cannot be sure of the tree: a
  // loop, a node deeper than a page tree goes, a /Parent not the node above, a missing /Type.
  bool open_first_page(velo::FileBytes bytes, long long min_pages);
  // The pages the root counts (its /Count), as open_first_page read it; 0 otherwise.
  long long first_page_tree_count = 0;
  // The objects QPDF's table held for open_first_page when it read page 1's alone (0 when it
  // read the file's whole table): what page 1 needs, however long the document.
  std::size_t first_page_objects_read = 0;

  bool parse_page(int page, std::string* error);
  // A page's content streams decoded and joined, as parse_page reads them, without parsing or
  // keeping anything (a drawing that is not kept can parse it a stretch at a time).
  bool page_text(int page, PageText* out, std::string* error);
  // The same text, the streams' bytes copied out with the document held and decoded inside
  // `let_go` (which runs its work with the document let go, and returns false when the
  // document changed meanwhile: false then, with nothing noted). Streams whose decoding reads
  // more of the file (a parameter that is a stream) are decoded held, as page_text does.
  bool page_text(int page, PageText* out, std::string* error,
                 const std::function<bool(const std::function<void()>&)>& let_go);
  // Puts in place a page's content parse_page_text made from this page's page_text, when the
  // page is unparsed and nothing changed it since (its caller knows). The page's use is stamped
  // by the parse_page that reads it next, as ever.
  void install_parsed_page(int page, pdfc::ContentList content);
  // Both read the records that hold parsed content (DocModel::parsed_records), not every record.
  size_t parsed_page_count() const;
  TrimResult* trim_parsed_pages(TrimResult* out, size_t budget_bytes, size_t keep_recent);
  // Counts the trims that unloaded a page's parsed content: a draw that let the document go for a
  // while may hold on to content such a trim freed, and must end rather than read it.
  uint64_t trim_generation = 0;

  size_t live_page_count() const;
  PageRec& page(int index);
  const PageRec& page(int index) const;

  int mint_object(std::string text, std::string stream, bool is_stream);

  // `import_qpdf`, made (an empty document) on first use.
  QPDF& import_target();

  Journal& journal();
  // Changes with every journal commit, undo, redo and merge; with `serial`, a key under which
  // anything derived from the document's current state may be cached.
  uint64_t edit_generation() const { return journal_ ? journal_->generation : 0; }
  bool undo_empty() const;
  bool is_modified() const;
  void mark_saved();

  void apply_entry(const JournalEntry& entry);
  void revert_entry(const JournalEntry& entry);

  // The override's parsed object when `h` is an overridden indirect object, else `h` (also
  // when the override holds the null object).
  QPDFObjectHandle mapped_object(QPDFObjectHandle h) const;

  // -- Annotations of a page (annotations.cpp). Index space: the entries of the page's
  // /Annots array still on the page (those taken off in this session are left out), in array
  // order, then the page's live minted annotations in the order of its list. Page indices
  // outside the records give 0 / -1.
  int file_annotation_count(int page) const;
  int annotation_count(int page) const;
  // Position in the page's /Annots array of file annotation `index`; -1 when there is none.
  int file_annotation_position(int page, int index) const;
  // The page's live minted annotations in list order (bad and dead indices skipped).
  std::vector<const MintedObject*> minted_annotation_records(int page) const;
  // The first live minted record numbered `number`; null when none.
  const MintedObject* live_minted(int number) const;

  // -- Minted objects materialized into a scratch QPDF (annotations.cpp). Nothing is written
  // to the document's own QPDF.
  // Gives `scratch` an empty-dictionary placeholder for every live minted number, so parsed
  // references to minted objects are references to existing objects.
  void reserve_minted_numbers(QPDF& scratch) const;
  // Minted object `number` materialized in `scratch` with the minted objects it refers to
  // (bounded by `depth`, cycles ended by `cache`); the null object when there is none.
  QPDFObjectHandle resolve_minted(int number, QPDF& scratch, std::map<int, QPDFObjectHandle>& cache,
                                  int depth) const;
  // Replaces in place every reference to a live minted object inside a dictionary or array by
  // its materialized object.
  void resolve_minted_refs(QPDFObjectHandle o, QPDF& scratch, std::map<int, QPDFObjectHandle>& cache,
                           int depth) const;

  // Appends a tombstoned blank page record (media box 0 0 width height, parsed and empty);
  // returns its index in `pages`. A kind-1 journal entry then puts it into the document.
  int add_blank_page_record(double width, double height);
  // Appends a tombstoned copy of pages[source]; `duplicate_of` receives the copy's
  // duplicate_of. Returns the new index. A copy with no page of the opened file behind it
  // (duplicate_of -1: of a blank or an inserted page) shares no minted object with its source:
  // the copy of an inserted page gets its own page dictionary (`import_index`), and every such
  // copy its own copies of its annotations, with references among them and to the page
  // renumbered. Those inert minted indices go to `minted`, for the step that makes the copy
  // live; a copy that needs them without `minted` throws std::invalid_argument. A copy of a
  // page of the opened file keeps its source's annotation lists: the save writes its
  // annotations as copies naming it. Throws std::out_of_range for a bad source and
  // std::runtime_error for minted text that does not parse; nothing is appended then.
  int duplicate_page_record(int source, int32_t* duplicate_of = nullptr, std::vector<int32_t>* minted = nullptr);

 private:
  // DocModel::parsed_records made exactly the parsed records, in index order, each once.
  void refresh_parsed_records() const;
};

// A page's text parsed as parse_page parses it. It reads nothing of the document, so that a
// page may be parsed with the document let go (its bytes read first, the parse put in place after).
pdfc::ContentList parse_page_text(PageText text);

// A document serial never handed out before in this process (the first is 1).
uint64_t next_document_serial();

// A QPDF object with the reader settings of Doc::open, so that other files are read alike.
std::unique_ptr<QPDF> new_reader_qpdf();

// The page dictionary's /Annots when it is an array, else the null object.
QPDFObjectHandle page_annots_array(const PageRec& page);
// Whether an /Annots entry is a file annotation taken off the page in this session (the
// file's array keeps it until the document is saved).
bool annotation_removed(const PageRec& page, QPDFObjectHandle entry);

// Helpers of opening and page-tree recovery, visible for tests.
struct ObjectHeader {
  int64_t number = 0;
  int32_t generation = 0;
  size_t after_obj = 0;  // position just after the "obj" keyword
};

std::vector<ObjectHeader> scan_object_headers(std::string_view bytes);
bool is_page_object(std::string_view bytes, size_t start, size_t end);
// The file's bytes followed by a page tree, catalog and trailer naming every page object found
// by the scan (in object-number order), or "" when nothing can be recovered.
std::string rebuild_page_tree(std::string_view bytes, size_t* page_count);
// Replaces `working` (which may be empty) by a QPDF object whose page tree lists the page
// objects of doc.bytes; doc.bytes become the repaired file. False when nothing was recovered.
bool recover_page_tree(Doc& doc, std::unique_ptr<QPDF>& working, const std::string& password,
                       bool password_is_hex_key = false);

// Objects (at most `limit`) that the cross-reference data places in the file, outside object
// streams, where no "number generation obj" for them begins: a reader that meets one of them
// rebuilds the table, unless it already holds the object (a cross-reference stream it parsed).
std::vector<QPDFObjGen> misplaced_objects(const XrefTable& table, std::string_view bytes,
                                          size_t limit);
// A QPDF warning about the cross-reference data (its reconstruction, or what led to it).
bool is_xref_warning(const std::string& text);

// Flate helpers of page loading. `limit` bounds the output examined or kept.
bool flate_data_damaged(QPDFObjectHandle stream);
void salvage_flate(QPDFObjectHandle stream, std::string* out, size_t limit = SIZE_MAX);

}  // namespace pdfm
