// The write-back observer: shadows, ledgers and the drift check, planning of scene gestures,
// applying plans as one journal step or none, and showing the PDF again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "edit/objects/arrange.h"
#include "edit/objects/layers.h"
#include "edit/objects/prepare.h"
#include "edit/objects/text_insert.h"
#include "edit/objects/transform.h"
#include "pdf/model/content.h"
#include "projection/proxy.h"
#include "writeback/writeback.h"
#include "projection/projection_test_util.h"
#include "scene/model/parser.h"

namespace {

// Three paths, the last two under a clip: p0/1 red, p0/3 blue, p0/7 green, p0/8 a stroked line.
const char* const kContent =
    "1 0 0 rg 10 10 50 50 re f\n0 0 1 rg 100 100 50 50 re f\n"
    "q 10 10 200 200 re W n 0 1 0 rg 200 200 50 50 re f 20 20 m 80 80 l S Q\n";

// Ties a PDF document, the scene parsed from its projection and the write-back between them, and
// records what the write-back reports. Member order matters: members are destroyed in reverse, so
// wb goes before the scene whose observer list it has to leave. The callbacks capture this, so a
// Harness has to stay where it was built; the mutex member already rules out copying and moving
// it.
struct Harness {
  std::unique_ptr<pdfm::Doc> doc;
  std::mutex mutex;
  std::unique_ptr<svgscene::Scene> scene;
  std::unique_ptr<pdfp::ProxyWriteBack> wb;
  std::vector<std::tuple<std::string, bool, std::string>> changed;
  std::vector<std::vector<std::string>> selections;

  explicit Harness(const std::string& bytes) : doc(projtest::open_bytes(bytes)) {
    std::string svg;
    // Tests that compare the scene with a fresh projection pass these same arguments again. They
    // compare serialized text, so a change made here has to be made there too.
    pdfp::project_document(&svg, *doc, 1, nullptr, 0, 6);
    scene = std::make_unique<svgscene::Scene>(svgscene::parse(svg));
    wb = std::make_unique<pdfp::ProxyWriteBack>(doc.get(), scene.get(), 1, &mutex);
    // The label, refusal flag and message of each report are stored in that order, which
    // last_refused and last_message rely on through std::get<1> and std::get<2>.
    wb->on_changed = [this](const std::string& label, bool refused, const std::string& message) {
      changed.emplace_back(label, refused, message);
    };
    wb->on_selection = [this](const std::vector<std::string>& refs) { selections.push_back(refs); };
    // The pages are parsed up front because content() and several tests read doc->page(n).content
    // directly.
    for (int p = 0; p < static_cast<int>(doc->model.pages.size()); ++p) doc->parse_page(p, nullptr);
  }

  // Finds the scene node for an object id such as "p0/3", or 0 when no element carries it, as
  // after a deletion or for a hidden object. Look ids up again after each gesture or reconcile:
  // replacing a page group gives its nodes new ids.
  uint64_t node(const std::string& oid) const {
    std::vector<const svgscene::Node*> groups, objects;
    pdfp::collect_page_groups(scene->root, groups);
    for (const svgscene::Node* g : groups) pdfp::collect_object_nodes(*g, objects);
    for (const svgscene::Node* o : objects)
      if (svgscene::attr_value(*o, "data-pdf-oid") == oid) return o->id;
    return 0;
  }
  // The k-th object element of the scene in document order.
  uint64_t nth_object(size_t k) const {
    // k counts elements, while box() counts content objects. The two differ once a page has hidden
    // objects, which are segmented but have no element.
    std::vector<const svgscene::Node*> groups, objects;
    pdfp::collect_page_groups(scene->root, groups);
    for (const svgscene::Node* g : groups) pdfp::collect_object_nodes(*g, objects);
    return k < objects.size() ? objects[k]->id : 0;
  }
  // The (last) clip group's node; 0 when there is none.
  uint64_t clip_group() const {
    // Reads the write-back's shadows rather than the scene tree. Each match overwrites the one
    // before, so the last in the shadows' iteration order is returned.
    uint64_t clip = 0;
    for (const auto& [id, s] : wb->shadows)
      if (s.attrs.count("class") && s.attrs.at("class") == "lumo-pdf-clip") clip = id;
    return clip;
  }
  // Matches data-pdf-page against "p" plus the page number, so page 1 is looked up as "p1".
  // Returns 0 when the scene has no such group. A changed id for the same page tells a test that
  // the group was replaced.
  uint64_t page_group(int page) const {
    std::vector<const svgscene::Node*> groups;
    pdfp::collect_page_groups(scene->root, groups);
    std::string key = "p";
    key += std::to_string(page);
    for (const svgscene::Node* g : groups)
      if (svgscene::attr_value(*g, "data-pdf-page") == key) return g->id;
    return 0;
  }
  // The page's content streams joined into one text. Tests compare it before and after to show
  // that a refusal or an undo left the operators exactly as they were.
  std::string content(int page = 0) const { return pdfc::concat_streams(doc->page(page).content); }
  pdfm::Journal& journal() { return doc->journal(); }
  // Box of the selectable object at `ordinal` (content order) of page 0.
  pdfc::Box box(size_t ordinal) {
    // The page is segmented anew on each call, so the box reflects the PDF as it is now and not
    // what the scene shows.
    const pdfc::Segmentation segs = pdfw::segment_page(*doc, 0);
    size_t k = 0;
    // The && keeps k from advancing on segments that are not selectable. In kContent, ordinal 0 is
    // p0/1, 1 is p0/3, 2 is p0/7 and 3 is p0/8.
    for (const pdfc::Segment& s : segs.segments)
      if (pdfw::is_content_object_kind(s.kind) && k++ == ordinal) return s.bbox;
    // An ASSERT macro needs a function returning void, so the failure is only recorded here and
    // the caller goes on with an empty box.
    ADD_FAILURE() << "no object " << ordinal;
    return {};
  }
  size_t object_count() {
    const pdfc::Segmentation segs = pdfw::segment_page(*doc, 0);
    size_t k = 0;
    // The bool adds 0 or 1. Hidden objects count too, since this walks the content and not the
    // scene.
    for (const pdfc::Segment& s : segs.segments) k += pdfw::is_content_object_kind(s.kind);
    return k;
  }
  // Runs one user gesture: open a transaction, let record fill it, commit it. The commit notifies
  // the write-back, which has applied or refused the plan by the time this returns, so callers
  // check the journal straight away. The caller must not hold the mutex; commits made with it held
  // go through commit_scene_unlocked.
  template <class F>
  void gesture(const std::string& label, F&& record) {
    svgscene::SceneTransaction tx = scene->begin_change(label);
    record(tx);
    scene->commit_change(tx);
  }
  // False also while nothing has been reported yet, so tests pair it with a check of the journal,
  // the content or the objects.
  bool last_refused() const { return !changed.empty() && std::get<1>(changed.back()); }
  std::string last_message() const { return changed.empty() ? std::string() : std::get<2>(changed.back()); }
};

std::string one_page(const std::string& content) { return testpdf::one_page_pdf("<< >>", content); }

// -- Shadows, page matrices, object ids

TEST(WriteBackShadows, DataUrlsAreDigestedAndPageMatricesRead) {
  const std::string url34 = "data:image/png;base64,AAAAAAAAAAAA";
  // The prefix up to the comma has 22 characters and the payload 12. The length is part of the
  // digest checked below, so it is pinned first.
  ASSERT_EQ(url34.size(), 34u);
  // Four page groups with different matrix attributes: p0 and p3 hold six numbers parted by
  // spaces, p1 has only five and p2 uses commas. Ids are given only to elements that have an href,
  // because the loop below reads href with at(), which throws when the key is absent.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
      "<g class='lumo-pdf-page' data-pdf-page='p0' data-pdf-pagem='1 0 0 -1 0 792'>"
      "<image id='a' href='" + url34 + "'/><image id='b' href='data:'/><use id='c' href='#a'/>"
      "<image id='d' href='pdfobj://1/p0/3' xlink:href='#later'/></g>"
      "<g class='lumo-pdf-page' data-pdf-page='p1' data-pdf-pagem='1 0 0 -1 0'/>"
      "<g class='lumo-pdf-page' data-pdf-page='p2' data-pdf-pagem='1,0,0,-1,0,792'/>"
      "<g class='lumo-pdf-page' data-pdf-page='p3' data-pdf-pagem='2 0 0 2 5 6'/></svg>";
  svgscene::Scene scene(svgscene::parse(svg));
  // With no document and no mutex the write-back can still take its shadows and read page
  // matrices, since both come from the scene alone.
  pdfp::ProxyWriteBack wb(nullptr, &scene, 1, nullptr);
  std::map<std::string, std::string> href_by_id;
  for (const auto& [id, s] : wb.shadows)
    if (s.attrs.count("id")) href_by_id[s.attrs.at("id")] = s.attrs.at("href");
  // Recomputes the 64-bit FNV-1a hash independently: xor in a byte, then multiply, with unsigned
  // wrap-around. The cast to unsigned char matters where char is signed, as a byte above 127 would
  // otherwise be sign-extended and spoil the upper bits.
  uint64_t h = 14695981039346656037ull;
  for (char c : url34) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  EXPECT_EQ(href_by_id["a"], "data:#34:" + std::to_string(h));
  // A bare "data:" is digested as well, with its length of 5. Only the prefix is compared, so the
  // hash of this one is left open.
  EXPECT_EQ(href_by_id["b"].rfind("data:#5:", 0), 0u);
  EXPECT_EQ(href_by_id["c"], "#a");
  EXPECT_EQ(href_by_id["d"], "#later");  // the later of href and xlink:href
  // Only p0 and p3 are kept. The entries stay keyed by page number, so the second one is found
  // under 3 and not under 1.
  ASSERT_EQ(wb.page_matrices.size(), 2u);
  EXPECT_EQ(wb.page_matrices.at(0), (svgscene::Mat3{1, 0, 0, -1, 0, 792}));
  EXPECT_EQ(wb.page_matrices.at(3), (svgscene::Mat3{2, 0, 0, 2, 5, 6}));
}

TEST(WriteBackShadows, ObjectIds) {
  // An id is accepted only as "p", digits, "/", digits and nothing more. Signs, spaces, trailing
  // letters, a third part and a number too large for an int are refused. The zeros in the refused
  // rows are fillers, as page and index are compared only when ok is true.
  struct Case {
    const char* oid;
    bool ok;
    int page, index;
  } cases[] = {{"p3/12", true, 3, 12}, {"p0/0", true, 0, 0}, {"p0/", false, 0, 0}, {"p/12", false, 0, 0},
               {"p0/1/2", false, 0, 0}, {"q0/1", false, 0, 0}, {"p0", false, 0, 0}, {"p-1/2", false, 0, 0},
               {"p0/1a", false, 0, 0}, {"p0/ 1", false, 0, 0}, {"p99999999999/1", false, 0, 0}};
  for (const Case& k : cases) {
    int page = -1, index = -1;
    EXPECT_EQ(pdfp::parse_object_id(k.oid, &page, &index), k.ok) << k.oid;
    if (k.ok) {
      EXPECT_EQ(page, k.page) << k.oid;
      EXPECT_EQ(index, k.index) << k.oid;
    }
  }
}

TEST(WriteBackShadows, ObserversRegisterAndLeave) {
  svgscene::Scene scene(svgscene::parse("<svg/>"));
  auto first = std::make_unique<pdfp::ProxyWriteBack>(nullptr, &scene, 1, nullptr);
  auto second = std::make_unique<pdfp::ProxyWriteBack>(nullptr, &scene, 1, nullptr);
  // The observer registered first leaves first, which shows that a write-back takes out its own
  // entry and not simply the last one.
  first.reset();
  ASSERT_EQ(scene.observers.size(), 1u);
  EXPECT_EQ(scene.observers[0], second.get());
  pdfp::ProxyWriteBack detached(nullptr, nullptr, 1, nullptr);  // destroyed without a scene
}

// -- Ledgers

TEST(WriteBackLedger, TokensFollowSelectableObjectsAndDriftIsCaught) {
  // Four segments, of which the second only sets a clip and is not selectable. It gets no token,
  // which makes token numbers and segment indices drift apart on this page.
  Harness h(one_page("0 0 10 10 re f\n0 0 100 100 re W n\n5 5 m 6 6 l S\n1 1 5 5 re f\n"));
  std::string error;
  ASSERT_TRUE(h.wb->ensure_page_ledger(0, &error)) << error;
  const pdfp::PageLedger& ledger = h.wb->ledgers.at(0);
  ASSERT_EQ(ledger.entries.size(), 3u);
  std::vector<std::pair<int32_t, int32_t>> by_segment(ledger.tokens_by_segment.begin(), ledger.tokens_by_segment.end());
  // Maps segment index to token. Tokens count selectable objects from 1: segment 0 has token 1,
  // the clip at segment 1 is skipped, segment 2 has token 2 and segment 3 has token 3.
  EXPECT_EQ(by_segment, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(ledger.entries[1].bytes, "5 5 m 6 6 l S");
  // A token resolves to the object's current id, whose number is the segment index. An unknown
  // token or a page without a ledger gives an empty string and sets the error.
  EXPECT_EQ(h.wb->resolve_token(0, 3, &error), "p0/3");
  EXPECT_EQ(h.wb->resolve_token(0, 9, &error), "");
  EXPECT_EQ(error, "internal: token not in ledger");
  EXPECT_EQ(h.wb->resolve_token(1, 1, &error), "");
  EXPECT_EQ(error, "internal: no ledger for p1");
  EXPECT_FALSE(h.wb->ensure_page_ledger(5, &error));
  EXPECT_EQ(error, "page p5 could not be segmented");

  // One object removed behind the write-back's back.
  ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/2").ok);
  // Token 1 names an object that was not touched, yet it no longer resolves. The number of objects
  // is compared first, and a mismatch of 3 against 2 makes each position on the page doubtful.
  EXPECT_EQ(h.wb->resolve_token(0, 1, &error), "");
  EXPECT_EQ(error, "ledger drift: 3 tracked vs 2 segmented objects");
}

// A blank page (an empty or white-space stream) reads as a page without objects: its ledger is
// empty, so that an object can be placed on it; a page that does not exist is still refused.
TEST(WriteBackLedger, ABlankPageHasAnEmptyLedger) {
  // One stream is empty and the other holds only white space; both have to give the same empty
  // ledger.
  for (const char* content : {"", " \n\r\t"}) {
    SCOPED_TRACE(std::string("content '") + content + "'");
    Harness h(one_page(content));
    std::string error;
    ASSERT_TRUE(h.wb->ensure_page_ledger(0, &error)) << error;
    EXPECT_TRUE(h.wb->ledgers.at(0).entries.empty());
    EXPECT_FALSE(h.wb->ensure_page_ledger(1, &error));
    EXPECT_EQ(error, "page p1 could not be segmented");
  }
}

TEST(WriteBackLedger, IdenticalObjectsAreToldApartByPosition) {
  // The bytes of the two rectangles are equal, so a search by bytes alone could not say which is
  // meant. Tokens 1 and 2 must still lead to p0/0 and p0/1.
  Harness h(one_page("0 0 10 10 re f\n0 0 10 10 re f\n"));
  std::string error;
  ASSERT_TRUE(h.wb->ensure_page_ledger(0, &error));
  EXPECT_EQ(h.wb->resolve_token(0, 1, &error), "p0/0");
  EXPECT_EQ(h.wb->resolve_token(0, 2, &error), "p0/1");
}

// A gesture's ledger records the bytes of the objects its plan names, the only ones it resolves:
// a named object whose operators changed is caught, the others are followed by position.
TEST(WriteBackLedger, NamedObjectsKeepTheirBytesChecked) {
  Harness h(one_page("0 0 10 10 re f\n5 5 m 6 6 l S\n1 1 5 5 re f\n"));
  std::string error;
  // Asks for the bytes of p0/2 only. This page has no clip or colour segments, so segment indices
  // and positions in the ledger are the same numbers here.
  const std::set<int32_t> named{2};
  ASSERT_TRUE(h.wb->ensure_page_ledger(0, &error, &named)) << error;
  const pdfp::PageLedger& ledger = h.wb->ledgers.at(0);
  ASSERT_EQ(ledger.entries.size(), 3u);
  EXPECT_FALSE(ledger.entries[0].recorded);
  EXPECT_TRUE(ledger.entries[2].recorded);
  EXPECT_EQ(ledger.entries[2].bytes, "1 1 5 5 re f");
  // Both rectangles change size behind the write-back's back; the objects stay where they were.
  for (pdfc::Op& op : h.doc->page(0).content.edit().ops) {
    // The operators are edited in place, so the number and order of objects stay the same. That
    // gets past the count check and leaves only the byte check to notice the change.
    if (op.text.find("0 0 10 10 re") != std::string::npos) op.text.replace(op.text.find("10 10"), 5, "20 20");
    if (op.text.find("1 1 5 5 re") != std::string::npos) op.text.replace(op.text.find("5 5 re"), 3, "6 6");
  }
  // The first rectangle changed as well, but its entry recorded no bytes, so its position alone
  // decides. Token 3 leads to the recorded entry at position 2 and is caught.
  EXPECT_EQ(h.wb->resolve_token(0, 1, &error), "p0/0") << error;
  EXPECT_EQ(h.wb->resolve_token(0, 3, &error), "");
  EXPECT_EQ(error, "ledger drift: bytes at position 2 no longer match");
}

// -- Planning (no PDF needed: the plan is read off the scene)

class Planning : public ::testing::Test {
 protected:
  // Builds a fresh scene and write-back. Tests also call it between cases, because the edits of an
  // earlier case stay in the scene.
  void SetUp() override {
    wb.reset();  // before its scene: it leaves the scene's observers
    // The page's children are a locked rect without an object id, path a (p0/2), path b (p0/7), a
    // clip group holding c (p0/9), and f, whose three-part id marks an object inside a form. Only
    // a carries a transform and paint attributes. The definitions come first under the svg
    // element, so the page group is its child 1.
    scene = std::make_unique<svgscene::Scene>(svgscene::parse(
        "<svg xmlns='http://www.w3.org/2000/svg'><defs id='lumo_pdf_defs'/>"
        "<g class='lumo-pdf-page' data-pdf-page='p0' data-pdf-pagem='1 0 0 -1 0 792'>"
        "<rect data-lumo-locked='true'/>"
        "<path id='a' data-pdf-oid='p0/2' d='M 0 0 L 1 1' transform='matrix(1 0 0 1 10 20)' fill='#000000' "
        "data-pdf-paint='x' fill-cs='DeviceRGB' stroke='none' fill-opacity='1' stroke-width='1'/>"
        "<path id='b' data-pdf-oid='p0/7' d='M 0 0 L 1 1'/>"
        "<g id='clip' class='lumo-pdf-clip'><path id='c' data-pdf-oid='p0/9'/></g>"
        "<path id='f' data-pdf-oid='p0/3/1'/></g></svg>"));
    // The write-back takes its shadows on construction. They are the old values that plan_edits
    // compares with the edited scene, so this has to come before any edit.
    wb = std::make_unique<pdfp::ProxyWriteBack>(nullptr, scene.get(), 1, nullptr);
    // Planning only: the observer must not see the edits below.
    scene->observers.clear();
  }
  // Walks the tree with an explicit stack, last child first. The order does not matter because the
  // ids in this scene are unique. Returns 0 when nothing matches.
  uint64_t id_of(const std::string& id) {
    std::vector<const svgscene::Node*> work{&scene->root};
    while (!work.empty()) {
      const svgscene::Node* n = work.back();
      work.pop_back();
      if (n->is_element() && svgscene::attr_value(*n, "id") == id) return n->id;
      for (const svgscene::Node& c : n->children) work.push_back(&c);
    }
    return 0;
  }
  // Sets one attribute (or removes it with a null value) and plans the change.
  pdfp::EditPlan plan_set(const std::string& id, const std::string& name, const char* value) {
    const uint64_t n = id_of(id);
    // The transaction is not committed. Its edits show in the scene at once, which is all
    // plan_edits needs, and they remain after this function returns.
    auto tx = scene->begin_change("t");
    tx.set_attr(n, name, value ? std::optional<std::string>(value) : std::nullopt);
    return wb->plan_edits({n});
  }
  std::unique_ptr<svgscene::Scene> scene;
  std::unique_ptr<pdfp::ProxyWriteBack> wb;
};

TEST_F(Planning, TransformDeltasAreInPdfUserSpace) {
  // The shadow holds matrix(1 0 0 1 10 20). Going to 15 in x is a shift of 5, and x runs the same
  // way in the scene and the PDF, so the planned matrix moves by (5, 0).
  pdfp::EditPlan plan = plan_set("a", "transform", "matrix(1 0 0 1 15 20)");
  ASSERT_TRUE(plan.ok) << plan.reason;
  ASSERT_EQ(plan.edits.size(), 1u);
  EXPECT_EQ(plan.edits[0].kind, pdfp::EditKind::Transform);
  EXPECT_EQ(plan.edits[0].matrix, (svgscene::Mat3{1, 0, 0, 1, 5, 0}));
  SetUp();
  plan = plan_set("a", "transform", "matrix(1 0 0 1 10 25)");
  ASSERT_EQ(plan.edits.size(), 1u);
  // The page matrix 1 0 0 -1 0 792 flips y. Going from 20 to 25 moves the path down in the scene,
  // which is -5 in PDF user space.
  EXPECT_EQ(plan.edits[0].matrix, (svgscene::Mat3{1, 0, 0, 1, 0, -5}));
  SetUp();
  // This is the old transform in another notation, off by 1e-10. A difference that small plans no
  // edit, so rewriting an attribute does not create an empty move.
  plan = plan_set("a", "transform", "translate(10 20.0000000001)");
  ASSERT_TRUE(plan.ok);
  EXPECT_TRUE(plan.edits.empty());
}

TEST_F(Planning, AttributeChangesAndTheirRefusals) {
  // Each row changes one attribute of one node in a fresh scene and gives the exact refusal, or
  // null when the change is accepted. A removed attribute is judged as an empty value, as the
  // stroke row shows.
  struct Case {
    const char* id;
    const char* name;
    const char* value;  // null removes
    const char* refusal;  // null: accepted
  } cases[] = {
      {"a", "fill", "#ABC", nullptr},
      {"a", "fill", "none", "removing the fill paint changes the painting operator — not family 3"},
      {"a", "fill", "url(#g)", "gradient-apply on existing objects is refused by name (plan v1)"},
      {"a", "fill", "red", "fill 'red' is not a picker colour — no PDF write-back"},
      {"a", "fill-cs", "DeviceCMYK", "truth attribute 'fill-cs' is projection output — not writable"},
      {"a", "data-pdf-paint", "y", "truth attribute 'data-pdf-paint' is projection output — not writable"},
      {"a", "opacity", "0.5", "'opacity' (group alpha / css style) has no PDF write-back — not family 3"},
      {"a", "style", "fill:red", "'style' (group alpha / css style) has no PDF write-back — not family 3"},
      {"a", "fill-opacity", "1.5", "fill-opacity '1.5' is not an alpha in 0..1"},
      {"a", "fill-opacity", "50%", "fill-opacity '50%' is not an alpha in 0..1"},
      {"a", "stroke-width", "-1", "stroke-width '-1' is not a plain number"},
      {"a", "stroke-width", "2px", "stroke-width '2px' is not a plain number"},
      {"a", "d", "m 0 0 l 1 1", "path data on 'p0/2' uses commands outside the projection dialect (M/L/C/Z absolute)"},
      {"a", "class", "x", "attribute 'class' has no PDF write-back"},
      {"a", "stroke", nullptr, "stroke '' is not a picker colour — no PDF write-back"},
      {"a", "transform", "skew(3)", "unparseable transform on 'p0/2'"},
      {"a", "transform", "scale(0)", nullptr},
      {"clip", "opacity", "0.5", "a non-object node changed (lumo-pdf-clip) — no PDF write-back"},
      {"f", "transform", "translate(1)", "object 'p0/3/1' lives inside an inlined form — not independently editable"},
  };
  for (const Case& k : cases) {
    // Without a new scene, a refused value from the row before would still be there and could
    // decide this row's reason.
    SetUp();
    const pdfp::EditPlan plan = plan_set(k.id, k.name, k.value);
    if (k.refusal) {
      EXPECT_FALSE(plan.ok) << k.name << "=" << (k.value ? k.value : "(removed)");
      EXPECT_EQ(plan.reason, k.refusal);
    } else {
      EXPECT_TRUE(plan.ok) << k.name << ": " << plan.reason;
    }
  }
  // A transform whose old value is singular.
  SetUp();
  plan_set("a", "transform", "scale(0)");
  // Takes the singular scale(0) as the old value. The delta is the new transform combined with the
  // inverse of the old one, and scale(0) has no inverse. Going to scale(0) is planned, as the
  // table shows; coming back from it cannot be.
  wb->rebuild_shadows();
  EXPECT_EQ(plan_set("a", "transform", "scale(1)").reason,
            "old transform on 'p0/2' is singular — cannot derive the delta");
}

TEST_F(Planning, PlacedImagesAndMoves) {
  // An image placed at (100, 100) 200 x 50 in page space.
  svgscene::Node image;
  // The node is built by hand, as a new image from outside the projection would be: no object id
  // and no transform. Its href has line breaks inside the base64 payload, which the planner must
  // accept.
  image.name = "image";
  image.tag = svgscene::TagCode::image;
  for (auto [n, v] : std::vector<std::pair<const char*, const char*>>{
           {"x", "100"}, {"y", "100"}, {"width", "200"}, {"height", "50"}, {"href", "data:image/png;base64,\niVBO\nRw0K"}}) {
    svgscene::Attr a;
    a.qname = n;
    a.has_value = true;
    a.value = v;
    a.space = " ";
    image.attrs.push_back(a);
  }
  {
    auto tx = scene->begin_change("Place");
    const uint64_t id = tx.insert_node(id_of("a") - 1 > 0 ? scene->root.children[0].children[1].id : 0, 99, image);
    const pdfp::EditPlan plan = wb->plan_edits({id});
    ASSERT_TRUE(plan.ok) << plan.reason;
    ASSERT_EQ(plan.edits.size(), 1u);
    EXPECT_EQ(plan.edits[0].kind, pdfp::EditKind::PlaceImage);
    // The image covers y from 100 to 150 in the scene. With y flipped about 792 its lower edge is
    // 792 - 150 = 642, and PDF rectangles start at the lower left, hence {100, 642, 200, 50}.
    EXPECT_EQ(std::vector<double>(plan.edits[0].rect, plan.edits[0].rect + 4), (std::vector<double>{100, 642, 200, 50}));
  }
  // Each row spoils one attribute of an otherwise acceptable image; a null value removes it. The
  // media type has to match exactly, so an extra charset parameter is refused too.
  struct Bad {
    const char* name;
    const char* value;
    const char* refusal;
  } bad[] = {{"width", "0", "placed image rect is not a finite positive x/y/width/height"},
             {"height", "-5", "placed image rect is not a finite positive x/y/width/height"},
             {"x", "10px", "placed image rect is not a finite positive x/y/width/height"},
             {"y", nullptr, "placed image rect is not a finite positive x/y/width/height"},
             {"transform", "scale(2)", "a placed image node must carry no transform (the rect IS the geometry)"},
             {"href", "data:image/png,AAAA", "placed image href is not a base64 data: URI"},
             {"href", "data:image/gif;base64,AAAA", "placed data: mime 'image/gif' is not image/png, image/jpeg or application/pdf"},
             {"href", "data:image/png;charset=x;base64,AAAA",
              "placed data: mime 'image/png;charset=x' is not image/png, image/jpeg or application/pdf"}};
  for (const Bad& k : bad) {
    SetUp();
    auto tx = scene->begin_change("Place");
    // The parent is the page group. Index 99 is past the last child and puts the image on top.
    const uint64_t id = tx.insert_node(scene->root.children[0].children[1].id, 99, image);
    tx.set_attr(id, k.name, k.value ? std::optional<std::string>(k.value) : std::nullopt);
    EXPECT_EQ(wb->plan_edits({id}).reason, k.refusal) << k.name;
  }
  // A placed image inside a clip group, and a created node that is not an image.
  SetUp();
  {
    auto tx = scene->begin_change("Place");
    const uint64_t id = tx.insert_node(id_of("clip"), 0, image);
    EXPECT_EQ(wb->plan_edits({id}).reason, "a placed image must be a direct child of a page group");
    svgscene::Node rect = image;
    rect.name = "rect";
    const uint64_t r = tx.insert_node(id_of("clip"), 0, rect);
    // This node sits in the clip group as the image before it does, yet it is refused for what it
    // is and not for its parent: whether a new node can be placed at all is decided first.
    EXPECT_EQ(wb->plan_edits({r}).reason, "a new node was created that is not a placeable data: image — no PDF write-back");
  }

  // Moves among the page's objects (a, b, c in paint order).
  SetUp();
  {
    auto tx = scene->begin_change("Move");
    const uint64_t page = scene->root.children[0].children[1].id;
    // The index counts the children once a has been taken out: the locked rect, b, then a at 2.
    // The nearest object below a is then b, so the edit says above p0/7.
    tx.move_node(id_of("a"), page, 2);  // a now right above b
    // Both the moved node and its parent are passed, and the move still plans a single edit.
    const pdfp::EditPlan plan = wb->plan_edits({id_of("a"), page});
    ASSERT_TRUE(plan.ok) << plan.reason;
    ASSERT_EQ(plan.edits.size(), 1u);
    EXPECT_EQ(plan.edits[0].kind, pdfp::EditKind::Reorder);
    EXPECT_EQ(plan.edits[0].oid, "p0/2");
    EXPECT_EQ(plan.edits[0].anchor_oid, "p0/7");
    EXPECT_TRUE(plan.edits[0].above);
  }
  SetUp();
  {
    auto tx = scene->begin_change("Move");
    const uint64_t page = scene->root.children[0].children[1].id;
    // Nothing selectable lies below index 0, so the edit is anchored from the other side, below a.
    // The locked rect has no object id and cannot serve as an anchor.
    tx.move_node(id_of("b"), page, 0);  // b to the bottom
    const pdfp::EditPlan plan = wb->plan_edits({id_of("b"), page});
    ASSERT_EQ(plan.edits.size(), 1u);
    EXPECT_EQ(plan.edits[0].anchor_oid, "p0/2");
    EXPECT_FALSE(plan.edits[0].above);
    // Leaving the clip group would change what clips the object and not just its place in the
    // paint order, so it is refused rather than planned as a reorder.
    tx.move_node(id_of("c"), page, 0);  // out of its clip group
    EXPECT_EQ(wb->plan_edits({id_of("c")}).reason, "object 'p0/9' changed container — group/reparent has no PDF write-back");
  }
}

TEST_F(Planning, EditsRunFromTheHighestObjectDown) {
  auto tx = scene->begin_change("Many");
  // b has no transform attribute, so its old value counts as the identity and the new one is the
  // whole delta.
  tx.set_attr(id_of("b"), "transform", "translate(1)");
  tx.set_attr(id_of("a"), "transform", "matrix(1 0 0 1 11 20)");
  tx.remove_node(id_of("c"));
  const pdfp::EditPlan plan = wb->plan_edits({id_of("a"), id_of("b"), wb->shadows.rbegin()->first});
  ASSERT_TRUE(plan.ok) << plan.reason;
  std::vector<std::string> order;
  for (const auto& e : plan.edits) order.push_back(e.oid);
  // The numbers in object ids are segment indices, and an edit can shift the indices of what
  // follows it. Working from the highest down keeps the ids of the edits still to come valid.
  EXPECT_EQ(order, (std::vector<std::string>{"p0/7", "p0/2"}));
}

// -- Gestures written back

TEST(WriteBackGesture, ADragOfThreeObjectsIsOneStepAndOneUndo) {
  Harness h(one_page(kContent));
  const std::string before = h.content();
  const pdfc::Box red = h.box(0), blue = h.box(1), green = h.box(2);
  h.gesture("Drag", [&](svgscene::SceneTransaction& tx) {
    // The projected elements carry matrix(1 0 0 -1 0 792), which turns PDF coordinates into scene
    // ones. Putting translate(10,0) in front leaves a delta of 10 to the right.
    for (const char* oid : {"p0/1", "p0/3", "p0/7"})
      tx.set_attr(h.node(oid), "transform", std::string("translate(10,0) matrix(1 0 0 -1 0 792)"));
  });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  EXPECT_EQ(h.journal().steps.size(), 1u);
  EXPECT_EQ(h.journal().steps[0].label, "Drag");
  EXPECT_EQ(h.wb->changes_applied, 1);
  // Index 0 of a box is its left edge and 1 its bottom. The green square is drawn under a clip,
  // and it must move by the same 10 as the others.
  for (auto [now, was] : {std::pair{h.box(0), red}, std::pair{h.box(1), blue}, std::pair{h.box(2), green}}) {
    EXPECT_DOUBLE_EQ(now[0], was[0] + 10);
    EXPECT_DOUBLE_EQ(now[1], was[1]);
  }
  // The scene shows the PDF again and can be dragged again.
  EXPECT_TRUE(h.scene->history.entries.empty());
  EXPECT_NE(h.node("p0/1"), 0u);
  // A single undo has to bring back all three objects, with the content equal to what it was and
  // not merely drawn the same.
  ASSERT_TRUE(h.journal().undo(*h.doc, nullptr));
  EXPECT_EQ(h.content(), before);
}

// Four kinds of edit on four objects in one transaction: fill colour, opacity, stroke width and
// outline. They must end up in one step carrying the gesture's label.
TEST(WriteBackGesture, PaintOpacityWidthAndOutlineInOneStep) {
  Harness h(one_page(kContent));
  h.gesture("Restyle", [&](svgscene::SceneTransaction& tx) {
    tx.set_attr(h.node("p0/3"), "fill", std::string("#ff0000"));
    tx.set_attr(h.node("p0/1"), "fill-opacity", std::string("0.5"));
    tx.set_attr(h.node("p0/8"), "stroke-width", std::string("3"));
    // The d attribute is in the element's own space, before its flipping transform. Its numbers
    // are therefore PDF coordinates and come back unchanged in the box checked below.
    tx.set_attr(h.node("p0/7"), "d", std::string("M 200 200 L 260 200 L 260 260 Z"));
  });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  ASSERT_EQ(h.journal().steps.size(), 1u);
  EXPECT_EQ(h.journal().steps[0].label, "Restyle");
  // These pointers reach into segs, so segs has to be a named variable that lives as long as they
  // are used.
  std::vector<const pdfc::Segment*> objects;
  const pdfc::Segmentation segs = pdfw::segment_page(*h.doc, 0);
  for (const pdfc::Segment& seg : segs.segments)
    if (pdfw::is_content_object_kind(seg.kind)) objects.push_back(&seg);
  ASSERT_EQ(objects.size(), 4u);
  // Ordinals 0 to 3 are p0/1, p0/3, p0/7 and p0/8, so each line checks one of the four edits. The
  // colour #ff0000 becomes the components 1, 0, 0.
  EXPECT_EQ(objects[0]->state.fill_alpha, 0.5);
  EXPECT_EQ(objects[1]->state.fill.comps, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(objects[2]->bbox, (pdfc::Box{200, 200, 260, 260}));
  EXPECT_EQ(objects[3]->state.line_width, 3);
  EXPECT_EQ(objects[1]->bbox, (pdfc::Box{100, 100, 150, 150}));  // untouched geometry
}

TEST(WriteBackGesture, DeletionsAndARefusalAtTheThirdEdit) {
  Harness h(one_page(kContent));
  // Two objects go in one gesture, one of them under the clip. The blue square and the stroked
  // line remain, hence a count of 2 after one step.
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) {
    tx.remove_node(h.node("p0/7"));
    tx.remove_node(h.node("p0/1"));
  });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  EXPECT_EQ(h.journal().steps.size(), 1u);
  EXPECT_EQ(h.object_count(), 2u);

}

// Edits run from the highest object down, so the clip-setting object at ordinal 0 comes last. When
// it is refused the two edits before it have been worked out already, and nothing of them may
// remain in the content or the journal.
TEST(WriteBackGesture, ARefusalAtTheThirdEditLeavesTheJournalAsItWas) {
  // The first object arms a clip that later content inherits: it cannot be moved, and it is
  // moved last. The objects dragged lie side by side, or far apart (first tried as one candidate).
  std::string apart = "1 1 500 500 re W f\n";
  // Ten squares at x = 10, 50, up to 370 follow the clip-setting rectangle, which makes eleven
  // objects. Ordinals 0, 5 and 10 are the first, a middle one and the last.
  for (int i = 0; i < 10; ++i) apart += std::to_string(10 + i * 40) + " 10 20 20 re f\n";
  const struct {
    const char* name;
    std::string content;
    std::vector<size_t> dragged;  // ordinals among the page's objects
  } cases[] = {{"side by side", "1 1 500 500 re W f\n10 10 50 50 re f\n100 100 50 50 re f\n", {0, 1, 2}},
               {"far apart", apart, {0, 5, 10}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h(one_page(k.content));
    const size_t objects = h.object_count();
    ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/2").ok);
    ASSERT_TRUE(h.journal().undo(*h.doc, nullptr));  // a step to redo
    // The direct deletion and its undo went past the scene. Reconciling brings the two back in
    // step, so that the gesture is refused for its clip and not because the PDF changed.
    h.wb->reconcile_pages();
    const std::string before = h.content();
    h.gesture("Drag", [&](svgscene::SceneTransaction& tx) {
      for (size_t o : k.dragged)
        tx.set_attr(h.nth_object(o), "transform", std::string("translate(5,0) matrix(1 0 0 -1 0 792)"));
    });
    ASSERT_TRUE(h.last_refused());
    EXPECT_EQ(h.last_message().rfind("clip-installer: ", 0), 0u) << h.last_message();
    EXPECT_EQ(h.wb->last_refusal, h.last_message());
    EXPECT_EQ(h.content(), before);
    // One step with the cursor at 0 is the undone deletion, still waiting to be redone. A refused
    // gesture must not add a step, nor cost the user what could be redone.
    EXPECT_EQ(h.journal().steps.size(), 1u);
    EXPECT_EQ(h.journal().cursor, 0);
    ASSERT_TRUE(h.journal().redo(*h.doc, nullptr));  // the redo step survived
    EXPECT_EQ(h.object_count(), objects - 1);
  }
}

// These plans are refused when their ids are checked, before any edit is made. An undone deletion
// is left in the journal first, so that the checks can also see that the redo step stays.
TEST(WriteBackGesture, RefusalsBeforeAnyCommitLeaveTheJournalAlone) {
  Harness h(one_page(kContent));
  ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/1").ok);
  ASSERT_TRUE(h.journal().undo(*h.doc, nullptr));
  h.wb->reconcile_pages();
  struct Case {
    const char* oid;
    const char* anchor;
    pdfp::EditKind kind;
    const char* message;
  } cases[] = {{"p0/0", "", pdfp::EditKind::Delete, "object 'p0/0' is not a selectable CObj"},
               {"p0/3", "p1/1", pdfp::EditKind::Reorder, "z-order anchor 'p1/1' is not on the same page"},
               {"p0/3", "p0/2", pdfp::EditKind::Reorder, "z-order anchor 'p0/2' is not a selectable CObj"}};
  for (const Case& k : cases) {
    // The plan is built by hand and given to apply_plan directly, with no scene gesture behind it.
    // It can then name ids that no scene element carries, such as p0/0.
    pdfp::EditPlan plan;
    plan.ok = true;
    pdfp::PlannedEdit e;
    e.kind = k.kind;
    e.page = 0;
    e.oid = k.oid;
    e.anchor_oid = k.anchor;
    plan.edits.push_back(e);
    std::string error;
    EXPECT_FALSE(h.wb->apply_plan(plan, "x", &error));
    EXPECT_EQ(error, k.message);
    // Checked inside the loop, so a step added by one case is reported with that case's id.
    EXPECT_EQ(h.journal().steps.size(), 1u) << k.oid;
    EXPECT_EQ(h.journal().cursor, 0);
  }
}

TEST(WriteBackGesture, RefusedGesturesShowThePdfAndKeepTheSelection) {
  Harness h(one_page(kContent));
  // The text of the whole scene before the gesture. After the refusal the scene must serialize to
  // the same text, which means the rejected opacity is gone again.
  const std::string svg_before = svgscene::to_text(h.scene->root);
  h.scene->selection = {h.node("p0/3")};
  h.gesture("Fade", [&](svgscene::SceneTransaction& tx) { tx.set_attr(h.node("p0/3"), "opacity", std::string("0.5")); });
  ASSERT_TRUE(h.last_refused());
  EXPECT_EQ(std::get<0>(h.changed.back()), "Fade");
  EXPECT_EQ(h.last_message(), "'opacity' (group alpha / css style) has no PDF write-back — not family 3");
  EXPECT_EQ(svgscene::to_text(h.scene->root), svg_before);
  ASSERT_EQ(h.scene->selection.size(), 1u);
  // The node is looked up anew, because showing the PDF again may give it another id. The
  // selection has to follow the object, and on_selection reports it as "pdf:" plus the object id.
  EXPECT_EQ(h.scene->selection[0], h.node("p0/3"));
  EXPECT_EQ(h.selections.back(), (std::vector<std::string>{"pdf:p0/3"}));
  EXPECT_EQ(h.journal().steps.size(), 0u);
}

// -- Faults of the first design

TEST(WriteBackFaults, ACopyDroppedOnAnotherPageIsRefused) {
  // Both pages have the same content, so the id p0/3 kept by the copy is all that ties it to page
  // 0.
  Harness h(testpdf::pages_pdf({"<< >>", "<< >>"}, {kContent, kContent}));
  const std::string before = h.content(0);
  h.gesture("Copy", [&](svgscene::SceneTransaction& tx) {
    const svgscene::Node* source = svgscene::find_node(h.scene->root, h.node("p0/3"));
    svgscene::Node copy = *source;
    // The copy needs node ids of its own before it goes into the scene, or it would share them
    // with its source. Its data-pdf-oid stays and tells the planner which object to duplicate.
    svgscene::reset_ids(copy);
    tx.insert_node(h.page_group(1), 99, copy);
  });
  ASSERT_TRUE(h.last_refused());
  EXPECT_NE(h.last_message().find("outside its page"), std::string::npos) << h.last_message();
  EXPECT_EQ(h.content(0), before);
  EXPECT_EQ(h.journal().steps.size(), 0u);

  // The same copy on its own page, moved: one duplicate and its move, one step.
  h.gesture("Copy", [&](svgscene::SceneTransaction& tx) {
    // Looked up again because the refusal before it showed the PDF anew, and pointers or ids taken
    // earlier may no longer be good.
    const svgscene::Node* source = svgscene::find_node(h.scene->root, h.node("p0/3"));
    svgscene::Node copy = *source;
    svgscene::reset_ids(copy);
    for (svgscene::Attr& a : copy.attrs)
      if (a.qname == "transform") a.value = "translate(0,-10) matrix(1 0 0 -1 0 792)", a.dirty = true;
    // An object id that now occurs twice on its own page is planned as a duplicate. The changed
    // transform adds the move, and both belong to the same step.
    tx.insert_node(h.page_group(0), 99, copy);
  });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  ASSERT_EQ(h.journal().steps.size(), 1u);
  EXPECT_EQ(h.object_count(), 5u);
  // The copy follows its original in the content, so they are ordinals 2 and 1. A translate of -10
  // is upward in the scene and becomes +10 in PDF space, taking the bottom edge from 100 to 110.
  EXPECT_DOUBLE_EQ(h.box(2)[1], h.box(1)[1] + 10);  // the copy, 10 up in PDF space
}

// The clip group has no object id of its own. Removing it must be read as deleting the objects
// inside, p0/7 and p0/8, which leaves two of the four.
TEST(WriteBackFaults, RemovingAClipGroupDeletesItsObjects) {
  Harness h(one_page(kContent));
  const uint64_t clip = h.clip_group();
  ASSERT_NE(clip, 0u);
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) { tx.remove_node(clip); });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  EXPECT_EQ(h.object_count(), 2u);
  EXPECT_EQ(h.node("p0/7"), 0u);
  EXPECT_EQ(h.journal().steps.size(), 1u);
}

// The scene names objects by ids taken when it was projected. Once the PDF has been edited
// elsewhere such an id may mean another object, so the gesture is refused instead of hitting the
// wrong one.
TEST(WriteBackFaults, APdfEditBetweenProjectionAndGestureIsRefused) {
  Harness h(one_page(kContent));
  // Behind the scene's back: p0/1 goes, so p0/3 now names another object.
  ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/1").ok);
  const std::string after_direct = h.content();
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) { tx.remove_node(h.node("p0/3")); });
  ASSERT_TRUE(h.last_refused());
  EXPECT_NE(h.last_message().find("PDF changed"), std::string::npos) << h.last_message();
  EXPECT_EQ(h.content(), after_direct);
  // The one step is the direct deletion; the refused gesture added none.
  EXPECT_EQ(h.journal().steps.size(), 1u);
  // Re-projected: the next gesture is planned against the PDF as it is.
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) { tx.remove_node(h.nth_object(0)); });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  EXPECT_EQ(h.object_count(), 2u);
}

// The write-back was given the same mutex and needs it while it commits. A std::mutex is not
// recursive, so a caller that kept it locked would wait for itself.
TEST(WriteBackFaults, ACallerHoldingTheDocumentMutexCommitsWithoutDeadlock) {
  // Scene commands run as the facade runs them: the document mutex held, released for the commit.
  using Command = std::function<void(Harness&, uint64_t, std::unique_lock<std::mutex>&)>;
  // Three squares with left edges 10, 100 and 200. Moving the first to the top gives 100, 200, 10;
  // sending the last to the back gives 200, 10, 100; moving the first up by one gives 100, 10,
  // 200.
  const struct {
    const char* oid;
    const char* label;
    std::vector<double> left_edges;  // of the squares in paint order afterwards
    Command command;
  } cases[] = {
      {"p0/0", "Move to top", {100, 200, 10},
       [](Harness& h, uint64_t id, std::unique_lock<std::mutex>& held) {
         svgscene::SceneTransaction tx = h.scene->begin_change("Move to top");
         tx.move_node(id, h.page_group(0), 99);
         pdfp::commit_scene_unlocked(*h.scene, tx, held);
       }},
      {"p0/2", "Send to Back", {200, 10, 100},
       [](Harness& h, uint64_t id, std::unique_lock<std::mutex>& held) {
         EXPECT_TRUE(pdfw::layers_send_to_back(*h.scene, {id}, &held));
       }},
      {"p0/0", "Move Up", {100, 10, 200},
       [](Harness& h, uint64_t id, std::unique_lock<std::mutex>& held) {
         EXPECT_TRUE(pdfw::layers_move_up(*h.scene, {id}, &held));
       }},
  };
  for (const auto& k : cases) {
    Harness h(one_page("10 10 50 50 re f\n100 100 50 50 re f\n200 200 50 50 re f\n"));
    auto run = std::async(std::launch::async, [&] {
      // The lock is taken on the worker thread, since a std::mutex has to be unlocked by the
      // thread that locked it. The command hands the lock on so that the commit can release it and
      // take it again.
      std::unique_lock<std::mutex> held(h.mutex);
      k.command(h, h.node(k.oid), held);
      return held.owns_lock();
    });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the commit deadlocked: " << k.label;
      // The destructor of a future from std::async waits for its task, so returning normally would
      // hang as well. _Exit ends the process without running destructors.
      std::_Exit(1);
    }
    EXPECT_TRUE(run.get()) << k.label;  // the caller has the mutex again
    ASSERT_FALSE(h.last_refused()) << k.label << ": " << h.last_message();
    ASSERT_EQ(h.journal().steps.size(), 1u) << k.label;
    EXPECT_EQ(h.journal().steps[0].label, k.label);
    std::vector<double> left;
    for (size_t i = 0; i < 3; ++i) left.push_back(h.box(i)[0]);
    EXPECT_EQ(left, k.left_edges) << k.label;
  }
}

// -- Reconciliation

TEST(WriteBackReconcile, OnlyTheTouchedPageIsReplaced) {
  Harness h(testpdf::pages_pdf({"<< >>", "<< >>"}, {kContent, kContent}));
  // With no change in the PDF, or with an empty set of pages, the result is false and no page
  // group is replaced.
  EXPECT_FALSE(h.wb->reconcile_pages());  // nothing changed
  EXPECT_FALSE(h.wb->reconcile_page_set({}));
  const uint64_t p0 = h.page_group(0), p1 = h.page_group(1), blue1 = h.node("p1/3");
  ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/8").ok);
  h.scene->selection = {h.node("p0/1")};
  // Only page 0 is named, so its group gets a new node id while page 1 keeps its group and the
  // nodes within it.
  EXPECT_TRUE(h.wb->reconcile_page_set({0}));
  EXPECT_NE(h.page_group(0), p0);
  EXPECT_EQ(h.page_group(1), p1);
  EXPECT_EQ(h.node("p1/3"), blue1);
  EXPECT_EQ(h.node("p0/8"), 0u);
  // The selected node was in the group that has been replaced, and this call does not carry the
  // selection over. A gesture that is written back does restore it by object id.
  EXPECT_TRUE(h.scene->selection.empty());
  EXPECT_TRUE(h.scene->history.entries.empty());
  // The scene equals a fresh projection of the PDF.
  std::string fresh;
  pdfp::project_document(&fresh, *h.doc, 1, nullptr, 0, 6);
  svgscene::ParseResult parsed = svgscene::parse(fresh);
  EXPECT_EQ(svgscene::to_text(*pdfp::find_svg_root(h.scene->root)), svgscene::to_text(*pdfp::find_svg_root(parsed.root)));
  // A missing page group comes back at the end.
  {
    // While suppress is set, the removal is not taken for a user's gesture. Otherwise the
    // write-back would try to plan it as an edit of the PDF.
    h.wb->suppress = true;  // not a gesture
    auto tx = h.scene->begin_change("x");
    tx.remove_node(h.page_group(1));
    h.scene->commit_untracked(tx);
    h.wb->suppress = false;
  }
  // Page 7 does not exist in this document of two pages. It must be passed over without keeping
  // page 1 from coming back.
  EXPECT_TRUE(h.wb->reconcile_page_set({1, 7}));
  EXPECT_NE(h.page_group(1), 0u);
}

TEST(WriteBackReconcile, AnEditOrUndoByTheFacadeReprojectsItsPageOnly) {
  Harness h(testpdf::pages_pdf({"<< >>", "<< >>"}, {kContent, kContent}));
  const uint64_t p0 = h.page_group(0), p1 = h.page_group(1);
  // Projects the document from scratch and compares the text of the two svg elements. It shows
  // that replacing a single page gives the same result as projecting them all.
  auto same_as_pdf = [&] {
    std::string fresh;
    pdfp::project_document(&fresh, *h.doc, 1, nullptr, 0, 6);
    svgscene::ParseResult parsed = svgscene::parse(fresh);
    return svgscene::to_text(*pdfp::find_svg_root(h.scene->root)) == svgscene::to_text(*pdfp::find_svg_root(parsed.root));
  };
  // An object command on page 2, as the facade runs it.
  ASSERT_TRUE(pdfw::transform_object(*h.doc, 1, "p1/3", svgscene::Mat3{1, 0, 0, 1, 7, 0}).ok);
  EXPECT_TRUE(h.wb->reconcile_step(h.journal().steps.back()));
  EXPECT_EQ(h.page_group(0), p0);
  EXPECT_NE(h.page_group(1), p1);
  EXPECT_TRUE(same_as_pdf());
  // Its undo, likewise.
  const uint64_t p1_after = h.page_group(1);
  ASSERT_TRUE(h.journal().undo(*h.doc, nullptr));
  // After an undo the cursor stands at the step just undone, so steps[cursor] names the pages to
  // show again. With one step in the journal that is steps[0].
  EXPECT_TRUE(h.wb->reconcile_step(h.journal().steps[static_cast<size_t>(h.journal().cursor)]));
  EXPECT_EQ(h.page_group(0), p0);
  EXPECT_NE(h.page_group(1), p1_after);
  EXPECT_TRUE(same_as_pdf());
  // The scene is in step with the PDF again: a gesture is written back.
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) { tx.remove_node(h.node("p1/3")); });
  EXPECT_FALSE(h.last_refused()) << h.last_message();
  // A line of text inserted on page 2 in a standard face minted for it.
  const uint64_t p0_now = h.page_group(0), p1_now = h.page_group(1);
  pdfw::InsertTextSpec text;
  text.text = "Inserted";
  text.color.family = colr::SpecFamily::Gray;
  text.color.comps = {0};
  text.origin = {300, 500};
  const pdfw::WbResult inserted = pdfw::insert_text_object(*h.doc, 1, text);
  ASSERT_TRUE(inserted.ok) << inserted.message;
  EXPECT_TRUE(h.wb->reconcile_step(h.journal().steps.back()));
  // The insertion brings a font as well as content, and even so only the page it was made on may
  // be replaced.
  EXPECT_EQ(h.page_group(0), p0_now);
  EXPECT_NE(h.page_group(1), p1_now);
  EXPECT_TRUE(same_as_pdf());

  // A page rotation changes the layout and not just one page's content. pages_of_step returns
  // false for it, so the caller cannot settle it by replacing single pages.
  pdfm::JournalStep layout;
  layout.entries.emplace_back();
  layout.entries.back().kind = pdfm::JournalEntry::PageRotate;
  std::set<int32_t> pages;
  EXPECT_FALSE(pdfp::pages_of_step(layout, &pages));
}

// A step is of annotations alone when it only lists, unlists, makes or changes objects of its
// own; the pages it lists or unlists on are named. Anything reaching a page's content,
// resources or layout is not.
TEST(WriteBackReconcile, AStepOfAnnotationsAloneIsToldApart) {
  using Kind = pdfm::JournalEntry::Kind;
  // A step without entries does not count as one of annotations alone. One entry that touches
  // content, resources, layout or the outline is enough to rule a step out, whatever stands beside
  // it.
  struct Case {
    const char* name;
    std::vector<std::pair<Kind, int32_t>> entries;  // kind, page for the list entries
    bool alone;
    std::set<int32_t> listed;
  };
  const std::vector<Case> cases = {
      {"an add", {{Kind::MintedLive, -1}, {Kind::AnnotListAdd, 3}}, true, {3}},
      {"a delete", {{Kind::AnnotListRemove, 2}, {Kind::AnnotListRemove, 2}}, true, {2}},
      {"a move", {{Kind::MintedDict, -1}}, true, {}},
      {"a restyle", {{Kind::MintedDict, -1}, {Kind::MintedDictStream, -1}}, true, {}},
      {"a watermark taken off", {{Kind::MintedDead, -1}, {Kind::AnnotListRemove, 0}, {Kind::AnnotListAdd, 4}},
       true, {0, 4}},
      {"nothing", {}, false, {}},
      {"a splice beside an add", {{Kind::AnnotListAdd, 1}, {Kind::ContentSplice, 1}}, false, {}},
      {"a page resource", {{Kind::MintedLive, -1}, {Kind::PageResource, 0}}, false, {}},
      {"a turn", {{Kind::PageRotate, 0}}, false, {}},
      {"an outline", {{Kind::OutlineReplace, -1}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdfm::JournalStep step;
    for (const auto& [kind, page] : c.entries) {
      pdfm::JournalEntry e;
      e.kind = kind;
      // Listing and unlisting name their page in separate fields, and the other field stays at -1.
      // For the remaining kinds both are -1, so the page written in those rows has no effect on
      // the entry.
      e.annot_page = kind == Kind::AnnotListAdd ? page : -1;
      e.unlist_page = kind == Kind::AnnotListRemove ? page : -1;
      step.entries.push_back(std::move(e));
    }
    std::set<int32_t> listed;
    EXPECT_EQ(pdfp::annotations_only(step, &listed), c.alone);
    // The set of pages is compared only when the step is of annotations alone. Two removals on
    // page 2 give the set {2}.
    if (c.alone) {
      EXPECT_EQ(listed, c.listed);
    }
  }
}

// A reader of what lies beside the pages (a page's copy for drawing) keeps what it found while
// the scene's revision moves by bumps that left the svg element's children what they were in
// kind; any other change is told by the revision alone.
TEST(WriteBackReconcile, ChangesThatKeepTheSvgChildrenInKindAreCounted) {
  // Writes one letter for each child of the svg element: t for text, p for a page group, e for
  // another element, o for the rest. Page groups are elements too, so they have to be tested
  // before is_element.
  const auto kinds = [](const svgscene::Scene& scene) {
    std::string out;
    for (const svgscene::Node& c : pdfp::find_svg_root(scene.root)->children)
      out += c.kind == svgscene::NodeKind::text ? 't' : svgscene::is_page_group(c) ? 'p' : c.is_element() ? 'e' : 'o';
    return out;
  };
  // A change that keeps the children in kind raises both counters by the same amount, and the
  // difference stands still. If revision goes up by 2 and svg_kinds_kept by 2 a reader may keep
  // its data; if only revision moves, the difference grows.
  const auto changes = [](const svgscene::Scene& scene) { return scene.revision - scene.svg_kinds_kept; };
  struct Case {
    const char* name;
    std::function<void(Harness&)> change;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"an object deleted on one page, its page reprojected",
       [](Harness& h) {
         ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/8").ok);
         EXPECT_TRUE(h.wb->reconcile_page_set({0}));
       },
       true},
      {"a page's clip deleted, the definitions spliced",
       [](Harness& h) {
         // The higher object goes first. Deleting p0/7 before it would renumber what follows, and
         // p0/8 would no longer name the line.
         ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/8").ok);
         ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/7").ok);
         EXPECT_TRUE(h.wb->reconcile_page_set({0}));
       },
       true},
      {"a page's group removed",
       [](Harness& h) {
         h.wb->suppress = true;
         auto tx = h.scene->begin_change("x");
         tx.remove_node(h.page_group(1));
         h.scene->commit_untracked(tx);
         h.wb->suppress = false;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(testpdf::pages_pdf({"<< >>", "<< >>"}, {kContent, kContent}));
    const std::string kinds_before = kinds(*h.scene);
    const std::uint64_t revision_before = h.scene->revision, changes_before = changes(*h.scene);
    c.change(h);
    // The revision has to move in each case. Otherwise an unchanged difference would prove
    // nothing.
    EXPECT_GT(h.scene->revision, revision_before);
    EXPECT_EQ(changes(*h.scene) == changes_before, c.kept);
    // Checked one way only: when the count says the children were kept, they must be the same in
    // kind. A count that moved makes no promise about them.
    if (changes(*h.scene) == changes_before) {
      EXPECT_EQ(kinds(*h.scene), kinds_before);
    }
  }
}

// The clip definitions of all pages share one element. When page 0 loses both objects under its
// clip, its definition goes, and replacing it must not take page 1's along.
TEST(WriteBackReconcile, ClipDefinitionsOfOtherPagesAreKept) {
  Harness h(testpdf::pages_pdf({"<< >>", "<< >>"}, {kContent, kContent}));
  // Page 0 loses its clip: its definitions change, page 1 keeps its own.
  ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/8").ok);
  ASSERT_TRUE(pdfw::delete_object(*h.doc, 0, "p0/7").ok);
  EXPECT_TRUE(h.wb->reconcile_page_set({0}));
  std::string fresh;
  pdfp::project_document(&fresh, *h.doc, 1, nullptr, 0, 6);
  svgscene::ParseResult parsed = svgscene::parse(fresh);
  EXPECT_EQ(svgscene::to_text(*pdfp::find_svg_root(h.scene->root)), svgscene::to_text(*pdfp::find_svg_root(parsed.root)));
}

}  // namespace

// -- Optional content

// Objects that the document's default configuration hides have no element, and the gestures
// on the objects around them (deleting, moving, restacking, deleting a clip group that also
// holds a hidden object) leave their operators where they were, inside their sections.
TEST(WriteBackHidden, EditsAroundHiddenContentLeaveItInPlace) {
  // Kept as exact strings because the checks look for them whole in the content. A marked section
  // that lost, gained or reordered an operator would no longer be found.
  const std::string hidden_fill = "/OC /Off BDC 0 0 1 rg 100 100 50 50 re f EMC";
  const std::string hidden_stroke = "/OC /Off BDC 0 0 0 rg 20 20 m 80 80 l S EMC";
  const std::string content = "1 0 0 rg 10 10 50 50 re f\n" + hidden_fill + "\n0 1 0 rg 200 200 50 50 re f\n" +
                              "q 10 10 300 300 re W n " + hidden_stroke + " 1 1 0 rg 220 20 40 40 re f Q\n";
  // Object 5 is the layer. The document's default configuration lists it under /OFF, and the
  // page's resources give it the name /Off that the BDC operators use.
  Harness h(testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Properties << /Off 5 0 R >> >> "
      "/Contents 4 0 R >>",
      testpdf::stream_obj("", content),
      "<< /Type /OCG /Name (Off) >>",
  }));
  const std::string before = h.content();
  // Objects in content order: red, hidden blue, green, hidden line, yellow.
  std::vector<std::string> oids;
  for (const pdfc::Segment& s : pdfw::segment_page(*h.doc, 0).segments)
    if (pdfw::is_content_object_kind(s.kind)) oids.push_back(s.oid);
  ASSERT_EQ(oids.size(), 5u);
  // The hidden objects are segmented and have ids, so five are counted, but the scene has elements
  // for the other three only.
  EXPECT_EQ(h.node(oids[1]), 0u);
  EXPECT_EQ(h.node(oids[3]), 0u);
  for (size_t k : {0u, 2u, 4u}) EXPECT_NE(h.node(oids[k]), 0u) << oids[k];
  // Run after each gesture. The hidden line is searched for together with the clip in front of it,
  // so that its section must stay and also remain under the same clip.
  auto hidden_kept = [&](const char* after, size_t objects) {
    SCOPED_TRACE(after);
    const std::string now = h.content();
    EXPECT_NE(now.find(hidden_fill), std::string::npos) << now;
    EXPECT_NE(now.find("q 10 10 300 300 re W n " + hidden_stroke), std::string::npos) << now;
    EXPECT_EQ(h.object_count(), objects);
  };

  h.gesture("Move", [&](svgscene::SceneTransaction& tx) {
    tx.set_attr(h.node(oids[2]), "transform", std::string("translate(10,0) matrix(1 0 0 -1 0 792)"));
  });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  hidden_kept("moving the object after the hidden one", 5);
  // Index 0 of the page group is the bottom of the paint order, below the red square.
  h.gesture("Restack", [&](svgscene::SceneTransaction& tx) { tx.move_node(h.node(oids[2]), h.page_group(0), 0); });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  hidden_kept("restacking it below the first", 5);
  // Content order now: green, red, hidden blue, hidden line, yellow.
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) { tx.remove_node(h.nth_object(1)); });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  hidden_kept("deleting the object before the hidden one", 4);
  const uint64_t clip = h.clip_group();
  ASSERT_NE(clip, 0u);
  // The group in the scene holds only the yellow square. The deletion must take that and leave the
  // clip with its hidden line in the content; green and the two hidden objects make the count 3.
  h.gesture("Delete", [&](svgscene::SceneTransaction& tx) { tx.remove_node(clip); });
  ASSERT_FALSE(h.last_refused()) << h.last_message();
  hidden_kept("deleting the clip group", 3);
  ASSERT_EQ(h.journal().steps.size(), 4u);
  while (h.journal().cursor > 0) ASSERT_TRUE(h.journal().undo(*h.doc, nullptr));
  // Undoing all four steps restores the original bytes, hidden sections included.
  EXPECT_EQ(h.content(), before);
}

namespace {

// A page group is found where its display position puts it, with or without white space between
// the groups, and anywhere else when it is not there; a page without a group is not found.
TEST(WriteBackPageGroups, AGroupIsFoundByPositionAndElsewhere) {
  auto group = [](int page) { return "<g class=\"lumo-pdf-page\" data-pdf-page=\"p" + std::to_string(page) + "\"><rect/></g>"; };
  // White space between the groups becomes text children of the svg element, so a page's display
  // position and its child index differ by a varying amount.
  for (const char* gap : {"", "\n  "}) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<defs id=\"lumo_pdf_defs\"></defs>";
    // Pages 2 and 3 are swapped: position 2 holds page 3 and position 3 holds page 2.
    for (int page : {0, 1, 3, 2, 4}) text += gap + group(page);
    text += "\n</svg>";
    svgscene::ParseResult parsed = svgscene::parse(text);
    const svgscene::Node* svg = pdfp::find_svg_root(parsed.root);
    ASSERT_NE(svg, nullptr);
    // The position is a hint and not a condition. {2, 3} and {3, 2} are right, {3, 0} points at
    // another page, {4, 99} lies past the end and -1 gives no hint; the group must be found each
    // time.
    const struct {
      int page;
      std::int64_t position;
    } cases[] = {{0, -1}, {1, -1}, {4, -1}, {2, 3}, {3, 2}, {2, -1}, {3, 0}, {4, 99}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.page) + " at " + std::to_string(c.position) + (*gap ? " spaced" : ""));
      const std::size_t at = pdfp::find_page_group(*svg, c.page, c.position);
      ASSERT_NE(at, pdfp::kNoPageGroup);
      // The result is an index into the svg element's children, which include the definitions and
      // any text, and not a count of page groups.
      EXPECT_EQ(svgscene::attr_value(svg->children[at], "data-pdf-page"), "p" + std::to_string(c.page));
    }
    EXPECT_EQ(pdfp::find_page_group(*svg, 5), pdfp::kNoPageGroup);
    EXPECT_EQ(pdfp::find_page_group(*svg, 7, 1), pdfp::kNoPageGroup);
  }
}

}  // namespace

// The page matrices against a map doing the same: sets in and out of page order, replacing, erasing
// and a whole list taken at once (a page given twice keeps the later) find, iterate in page order
// and hold each page once; pages sharing a matrix share one, kept to the bit (-0 apart from 0).
TEST(WriteBackPageMatrices, BehaveAsAMapByPageAndShareTheirMatrices) {
  // negz equals a in a floating-point comparison, since -0.0 == 0.0, but its bytes differ. It is
  // there to show whether matrices are shared by value or by their bits.
  const svgscene::Mat3 a{1, 0, 0, -1, 0, 792}, b{1, 0, 0, -1, 0, 842}, negz{1, -0.0, 0, -1, 0, 792};
  pdfp::PageMatrices m;
  std::map<int32_t, svgscene::Mat3> model;
  // Walks the container and the std::map side by side, which checks order, content and the absence
  // of duplicates together. Both find and at are tried for each page held, and for some that are
  // not.
  auto expect_same = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(m.size(), model.size());
    auto it = m.begin();
    for (const auto& [page, mat] : model) {
      ASSERT_NE(it, m.end());
      EXPECT_EQ(it->first, page);
      // Compared byte for byte, because == would accept 0 in place of -0.
      EXPECT_EQ(std::memcmp(&it->second, &mat, sizeof mat), 0) << page;
      ASSERT_NE(m.find(page), m.end());
      EXPECT_EQ(m.find(page)->second, mat);
      EXPECT_EQ(m.at(page), mat);
      ++it;
    }
    EXPECT_EQ(it, m.end());
    // Pages 7 and 1000 are absent at first but present in the long list further down, so each is
    // skipped whenever the map holds it.
    for (int32_t absent : {-1, 7, 1000, 2147483647})
      if (!model.count(absent)) {
        EXPECT_EQ(m.find(absent), m.end()) << absent;
        EXPECT_THROW(m.at(absent), std::out_of_range);
      }
  };
  for (int32_t page : {0, 1, 2, 5, 9}) m.set(page, a), model[page] = a;
  expect_same("set in order");
  // Pages 4 and 3 fill a gap in descending order and 8 goes in before 9, so these have to be
  // inserted rather than appended.
  for (int32_t page : {4, 3, 8}) m.set(page, b), model[page] = b;
  expect_same("set out of order");
  m.set(2, b), model[2] = b;
  m.set(9, negz), model[9] = negz;
  expect_same("replaced");
  // Pages 0, 1 and 5 still have a, pages 2, 3, 4 and 8 have b, and page 9 has negz, which counts
  // apart from a.
  EXPECT_EQ(m.distinct(), 3u);
  // Takes out the first page, one from the middle, and page 6, which was not set and must be
  // ignored.
  for (int32_t page : {0, 8, 6}) m.erase(page), model.erase(page);
  expect_same("erased");

  std::vector<pdfp::PageMatrices::value_type> items;
  model.clear();
  for (int32_t i = 0; i < 2000; ++i) {
    // 7919 and 1500 have no common factor, so the first 1500 items reach each page from 0 to 1499
    // once and the last 500 repeat some. Item 1 gives page 419, and so does item 1501.
    const int32_t page = (i * 7919) % 1500;  // out of order, some pages twice
    const svgscene::Mat3& mat = i % 3 ? a : b;
    items.emplace_back(page, mat);
    model[page] = mat;
  }
  m.assign(items);
  expect_same("taken whole");
  // assign replaces what was there, so negz is no longer counted and only a and b remain.
  EXPECT_EQ(m.distinct(), 2u);
  // Taken before the clear to show that a copy owns its entries: it must still hold all 1500 pages
  // afterwards.
  const pdfp::PageMatrices copy = m;
  m.clear(), model.clear();
  expect_same("cleared");
  EXPECT_EQ(copy.size(), 1500u);
}
