/*
 * Reads the AcroForm into a Forms value through a Reader built for one read. The full read takes
 * the form's facts first, then walks the field tree, where visit turns each terminal node into a
 * Field with its widgets, then scans the pages' annotations for widgets the walk did not reach,
 * and last finds button actions and judges the fields. The order matters: the scan relies on the
 * seen objects and the name index that the walk leaves behind. A second route starts from one
 * widget, checks its parent chain against /Kids and /Fields, and reads just that field. Object
 * access goes through resolve_override, so edits held by the document model show. Malformed parts
 * are mostly swallowed by local try blocks, leaving defaults in place of the failed piece.
 */
#include "edit/forms/form_read.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "edit/forms/da_font.h"
#include "edit/forms/field_walk.h"
#include "foundation/utf.h"
#include "pdf/model/doc.h"
#include "pdf/text/stream_bytes.h"

namespace pdfform {

namespace {

constexpr int kMaxListEntries = 8192;  // of /Annots, /Opt, /I and an array /V
constexpr int kMaxChain = 32;          // /Parent links of a page-only widget
constexpr size_t kMaxWidgetsPerField = 4096;
constexpr int kMaxWidgetsAlone = 16;  // a field read for one of its widgets
// A stream /V is decoded up to this size; beyond it the field reads as having no value.
constexpr size_t kMaxStreamValue = size_t{16} << 20;

// An object that is not a string, or one that fails to convert, gives the same "" as an empty
// string. Callers therefore treat "" as having no usable text.
std::string text_of(QPDFObjectHandle h) {
  try {
    if (h.isString()) return velo::pdf_text_string_to_utf8(h.getStringValue());
  } catch (const std::exception&) {
  }
  return {};
}

// Direct objects share the id 0 0, so sets and maps keyed by QPDFObjGen would take them all for
// one object. Test with this before using an id as a key.
bool indirect(QPDFObjectHandle h) { return h.isInitialized() && h.isIndirect(); }

// The two numbers differ once pages are moved or deleted: with page order 2, 0, 1 and record 0 a
// tombstone, record 2 is page number 1 and record 1 is page number 2.
struct PagePlace {
  int32_t number = 0;  // among the live pages, from 1
  int32_t record = -1;
};

// Orphan description of a widget that only a page lists.
struct Orphan {
  std::string ft;
  std::string da;
  std::string full_name;
  int64_t ff = 0;
  // -1 marks "not given on the chain", which make_field replaces with the form's /Q.
  int32_t q = -1;
  int32_t max_len = -1;
  QPDFObjectHandle v = QPDFObjectHandle::newNull();
  // The named dictionary nearest the widget, which stands for the field; options and /AA are read
  // from it.
  QPDFObjectHandle field_dict = QPDFObjectHandle::newNull();
  QPDFObjGen field_object;
  bool merged = false;
  bool valid = false;
};

// Good for a single read: the seen objects, the indexes and the stopped flag are not cleared
// between runs.
class Reader {
 public:
  // The one flag `pages` turns on both the page scan and the judging, so a read without pages also
  // leaves every field unjudged.
  Reader(pdfm::Doc& doc, bool pages, std::function<bool()> safe_point = {})
      : doc_(doc), pages_read_(pages), judged_(pages), safe_point_(std::move(safe_point)) {}

  bool stopped() const { return stopped_; }

  Forms run() {
    Forms forms;
    if (doc_.bytes.empty() && doc_.model.pages.empty()) return forms;
    QPDFObjectHandle acro;
    try {
      // An unreadable or non-dictionary /AcroForm ends the read with an empty Forms before the
      // pages are scanned, so stray widgets are not collected in that case.
      acro = acro_form_of(doc_);
      if (!acro.isDictionary()) return forms;
    } catch (const std::exception&) {
      return forms;
    }
    read_form_facts(acro, forms);
    // Without the pages, widgets keep no page and those only pages list are not read: every page
    // dictionary and annotation list of a long document would be parsed for them.
    annots_built_ = !pages_read_;
    build_page_index();
    std::function<bool()> between;
    if (safe_point_) between = [this] { return go_on(); };
    pdfd::detail::walk_fields_stepping(
        acro, [&](const pdfd::detail::FieldNode& n) { visit(n, forms); }, between,
        [&](QPDFObjectHandle h) { return resolve_override(doc_, h); });
    // emplace keeps the first index for a repeated name, so widgets found later on the pages join
    // the first field of that name. The index must be filled after the walk and before the scan.
    for (size_t i = 0; i < forms.fields.size(); ++i) names_.emplace(forms.fields[i].name, i);
    if (pages_read_ && go_on()) scan_pages(forms);
    // A stopped read returns what it has so far; read_stepping sees stopped() and drops it.
    if (!judged_ || !go_on()) return forms;
    find_actions(forms);
    for (Field& f : forms.fields)
      if (go_on()) judge_field(doc_, acro, forms, f);
    return forms;
  }

  // The field holding `widget` read alone: up the widget's /Parent chain to an entry of /Fields,
  // then down it node by node as the walk reaches it. False when the chain does not lead plainly
  // up and back down (a parent that does not list its kid, a loop, a top that /Fields does not
  // list) or the field has many widgets: only the whole form's walk can place the widget then,
  // or reads a large field once for all its widgets.
  bool run_for_widget(QPDFObjectHandle widget, FieldLinks& links, Forms& forms) {
    try {
      if ((doc_.bytes.empty() && doc_.model.pages.empty()) || !indirect(widget)) return false;
      QPDFObjectHandle acro = acro_form_of(doc_);
      if (!acro.isDictionary()) return false;
      std::vector<QPDFObjectHandle> chain;  // the widget first
      std::set<QPDFObjGen> on_chain;
      // Climbs from the widget to the node without a /Parent. The size test allows kMaxFieldDepth
      // + 1 nodes, that is depths 0 to kMaxFieldDepth, and a failed insert means the chain loops.
      // A direct node is refused because it has no id to look up among its parent's entries.
      for (QPDFObjectHandle at = widget;;) {
        if (!indirect(at) || chain.size() > static_cast<size_t>(pdfd::detail::kMaxFieldDepth) ||
            !on_chain.insert(at.getObjGen()).second)
          return false;
        chain.push_back(at);
        QPDFObjectHandle parent = pdfd::dict_get(dict_of(at), "/Parent");
        if (parent.isNull()) break;
        if (!parent.isDictionary()) return false;
        at = parent;
      }
      // Filled at most once per FieldLinks, so a form with a long /Fields is scanned for the first
      // widget and then only looked up.
      if (!links.listed_read) {
        links.listed = entries(pdfd::dict_get(acro, "/Fields"));
        links.listed_read = true;
      }
      if (!links.listed.count(chain.back().getObjGen())) return false;
      // Checks every link from the parent's side. For a chain of widget, field, group, the field's
      // /Kids must list the widget and the group's /Kids must list the field; /Fields listing the
      // group was checked above.
      for (size_t i = 1; i < chain.size(); ++i) {
        auto kids = links.kids.find(chain[i].getObjGen());
        if (kids == links.kids.end())
          kids = links.kids.emplace(chain[i].getObjGen(), entries(pdfd::dict_get(dict_of(chain[i]), "/Kids"))).first;
        if (!kids->second.count(chain[i - 1].getObjGen())) return false;
      }
      if (!links.facts) {
        Forms facts;
        read_form_facts(acro, facts);
        links.facts = std::move(facts);
      }
      // Starts from the cached facts, which hold no fields, so the size test below counts only
      // what visit adds here.
      forms = *links.facts;
      annots_built_ = true;  // widgets keep no page, as in the field list
      const pdfd::detail::FieldResolver resolver = [&](QPDFObjectHandle h) { return resolve_override(doc_, h); };
      pdfd::detail::FieldNode above;  // as above /Fields
      // Goes down from the top: with three nodes, k runs 2, 1, 0 and the depth passed is 0, 1, 2.
      for (size_t k = chain.size(); k-- > 0;) {
        pdfd::detail::FieldNode n;
        if (!pdfd::detail::read_field_node(chain[k], above, static_cast<int>(chain.size() - 1 - k), resolver, &n))
          return false;
        // The same test visit uses to accept a terminal field. The kid count is checked before
        // visit so that a large field is turned down before its widgets are read.
        const bool field = n.named && !n.has_named_kid;
        if (field && n.kids.isArray() && n.kids.getArrayNItems() > kMaxWidgetsAlone) return false;
        visit(n, forms);
        // Nodes further down the chain are widgets or unnamed kids of this field, and visit has
        // already gathered them through /Kids.
        if (field) break;
        // The next node inherits its attributes from this one, so it must be carried down before
        // the next step.
        above = std::move(n);
      }
      if (forms.fields.size() != 1) return false;
      // Finding the field is not enough: the widget itself must be among those collected, or the
      // caller would get a field that does not hold it.
      for (const Widget& w : forms.fields[0].widgets)
        if (w.object == widget.getObjGen()) return true;
    } catch (const std::exception&) {
    }
    return false;
  }

 private:
  QPDFObjectHandle dict_of(QPDFObjectHandle h) {
    // Falls back to the handle itself when the override is no dictionary, so the result still
    // needs checking before use as one.
    QPDFObjectHandle d = resolve_override(doc_, h);
    return d.isDictionary() ? d : h;
  }

  // The objects `array` lists among the entries the walk reads.
  static std::set<QPDFObjGen> entries(QPDFObjectHandle array) {
    std::set<QPDFObjGen> out;
    if (!array.isArray()) return out;
    // Uses the walk's own limit. An entry past it counts as not listed, which sends the caller to
    // the whole-form read instead of giving a field the walk would not have reached.
    const int n = std::min(array.getArrayNItems(), pdfd::detail::kMaxFieldEntries);
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = array.getArrayItem(i);
      if (indirect(item)) out.insert(item.getObjGen());
    }
    return out;
  }

  void read_form_facts(QPDFObjectHandle acro, Forms& forms) {
    QPDFObjectHandle fields = pdfd::dict_get(acro, "/Fields");
    // An empty /Fields leaves this false; scan_pages sets it later if the pages turn out to carry
    // widgets of their own.
    forms.acro_form = fields.isArray() && fields.getArrayNItems() > 0;
    QPDFObjectHandle na = pdfd::dict_get(acro, "/NeedAppearances");
    forms.need_appearances = na.isBool() && na.getBoolValue();
    forms.xfa = !pdfd::dict_get(acro, "/XFA").isNull();
    QPDFObjectHandle co = pdfd::dict_get(acro, "/CO");
    forms.calc_order = co.isArray() && co.getArrayNItems() > 0;
    forms.has_dr = pdfd::dict_get(acro, "/DR").isDictionary();
    QPDFObjectHandle da = pdfd::dict_get(acro, "/DA");
    if (da.isString()) forms.da = da.getStringValue();
    QPDFObjectHandle q = pdfd::dict_get(acro, "/Q");
    if (q.isInteger()) forms.q = q.getIntValueAsInt();
    QPDFObjectHandle sf = pdfd::dict_get(acro, "/SigFlags");
    if (sf.isInteger()) forms.sig_flags = sf.getIntValueAsInt();
    if (forms.xfa) {
      forms.notes.push_back(
          "the document carries an /XFA form: the AcroForm fields below are the PDF half only, and XFA is out of "
          "scope");
    }
    if (forms.need_appearances) {
      forms.notes.push_back(
          "/NeedAppearances is true: the reader is expected to build the field appearances. We build our own and "
          "leave the flag exactly as it is");
    }
    if (forms.calc_order) {
      forms.notes.push_back(
          "/CO names a calculation order: those JavaScript calculations are NOT run (by design) and no field value "
          "is derived from another");
    }
  }

  // Live pages whose page object is one of the opened file: a page inserted from another file
  // holds objects numbered in another document, and its widgets belong to no field here.
  template <class Fn>
  void for_live_pages(Fn fn) {
    int32_t number = 0;
    for (int32_t index : doc_.model.page_order) {
      if (index < 0 || static_cast<size_t>(index) >= doc_.model.pages.size()) continue;
      const pdfm::PageRec& rec = doc_.model.pages[static_cast<size_t>(index)];
      if (rec.tombstone) continue;
      // Counted before the ownership test, so inserted pages still take a number: with an own
      // page, an inserted one and an own one, the last is page 3.
      ++number;
      // The try sits inside the loop, so a page that fails to read is skipped and the rest are
      // still visited.
      try {
        QPDFObjectHandle page = rec.handle;
        if (!indirect(page) || page.getOwningQPDF() != doc_.qpdf.get()) continue;
        fn(page, PagePlace{number, index});
      } catch (const std::exception&) {
      }
    }
  }

  void build_page_index() {
    for_live_pages([&](QPDFObjectHandle page, PagePlace place) { pages_.emplace(page.getObjGen(), place); });
  }

  void build_annotation_index() {
    annots_built_ = true;
    for_live_pages([&](QPDFObjectHandle page, PagePlace place) {
      // Stopped, the index is short, and the whole read is thrown away.
      if (!go_on()) return;
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) return;
      const int n = std::min(annots.getArrayNItems(), kMaxListEntries);
      for (int i = 0; i < n; ++i) {
        // Asks at entries 63, 127, 191 and so on, since the call at the top of the page covers the
        // first stretch.
        if (i % kEntriesBetweenSafePoints == kEntriesBetweenSafePoints - 1 && !go_on()) return;
        QPDFObjectHandle a = annots.getArrayItem(i);
        // A widget listed by two pages keeps the first one in page order, because emplace does not
        // replace.
        if (indirect(a)) annots_.emplace(a.getObjGen(), place);
      }
    });
  }

  // Reads as much as it can: if a step throws, the widget comes back with what was set before it.
  // The order of steps thus decides what survives.
  Widget read_widget(QPDFObjectHandle handle, int32_t merged) {
    Widget w;
    w.merged = merged;
    try {
      if (indirect(handle)) {
        w.object = handle.getObjGen();
        // Recorded before anything can fail further on, so neither a later field nor the page scan
        // reads this widget a second time.
        seen_.insert(w.object);
      }
      QPDFObjectHandle d = resolve_override(doc_, handle);
      if (!d.isDictionary()) d = handle;
      w.has_rect = widget_rect(d, &w.rect);
      QPDFObjectHandle f = pdfd::dict_get(d, "/F");
      // Either bit hides the widget: /F 36 has bit 32 set and counts as hidden, /F 4 has neither
      // and does not.
      if (f.isInteger()) w.hidden = (f.getIntValue() & (2 | 32)) != 0;
      QPDFObjectHandle r = pdfd::dict_get(pdfd::dict_get(d, "/MK"), "/R");
      if (r.isInteger()) {
        // The C++ remainder keeps the sign, hence the correction: -90 stays -90 and becomes 270,
        // while 450 becomes 90.
        int64_t deg = r.getIntValue() % 360;
        if (deg < 0) deg += 360;
        w.rotation = static_cast<int32_t>(deg);
      }
      w.as_state = pdfd::name_or_empty(pdfd::dict_get(d, "/AS"));
      // Resolving /AP /N parses a stream's dictionary per widget: drawing reads it for buttons only.
      if (judged_ || reading_button_) read_ap_states(d, w);
      // A widget is on the page whose /Annots lists it, whatever its /P says: one that no
      // page lists is drawn nowhere. Only a direct widget, which no page can list by
      // reference, is placed by its /P.
      if (indirect(handle)) {
        // Built on the first indirect widget that needs it. When pages are not read the flag is
        // already true, so the lookup runs on an empty map and the widget keeps no page.
        if (!annots_built_) build_annotation_index();
        auto a = annots_.find(handle.getObjGen());
        if (a != annots_.end()) {
          w.page_number = a->second.number;
          w.page_index = a->second.record;
        }
      } else {
        QPDFObjectHandle p = pdfd::dict_get(d, "/P");
        auto page = indirect(p) ? pages_.find(p.getObjGen()) : pages_.end();
        if (page != pages_.end()) {
          w.page_number = page->second.number;
          w.page_index = page->second.record;
        }
      }
    } catch (const std::exception&) {
    }
    return w;
  }

  // Called for each node, parents before their kids. Grouping nodes are only marked as seen; a
  // named node without named kids becomes a field.
  void visit(const pdfd::detail::FieldNode& n, Forms& forms) {
    QPDFObjectHandle node = n.node, kids = n.kids;
    if (listed_without_parent(n)) {
      // Read with the widgets only pages list, which reach their field through /Parent.
      if (indirect(node)) lifted_.insert(node.getObjGen());
      return;
    }
    if (indirect(node)) seen_.insert(node.getObjGen());
    if (!n.named || n.has_named_kid) return;
    Field f = make_field(n, indirect(node) ? node.getObjGen() : QPDFObjGen(), forms);
    // Must be set before any widget is read: in a read without judging, read_widget consults it to
    // decide whether to parse the /AP states.
    reading_button_ = f.ft == "/Btn";
    try {
      if (kids.isArray() && kids.getArrayNItems() > 0) {
        std::set<QPDFObjGen> below;
        collect_widgets(kids, 0, below, f);
      } else {
        // Without kids the field is its own widget. A node that is no dictionary itself is read
        // through the dictionary the walk resolved for it.
        f.widgets.push_back(read_widget(node.isDictionary() ? node : n.dict, 1));
      }
    } catch (const std::exception&) {
    }
    // Stands outside the try, so a field whose widgets fail to read is still listed.
    forms.fields.push_back(std::move(f));
  }

  // An entry of /Fields that is a widget of a field /Fields does not list: no name of its own,
  // a /Parent, and no kids.
  static bool listed_without_parent(const pdfd::detail::FieldNode& n) {
    QPDFObjectHandle kids = n.kids;
    if (n.depth != 0 || kids.isArray() || !pdfd::dict_get(n.dict, "/Parent").isDictionary()) return false;
    return text_of(pdfd::dict_get(n.dict, "/T")).empty() && n.is_widget;
  }

  // The widgets of a field's kids: a kid without kids of its own is a widget; one with kids
  // and no name belongs to the field, and so do its widgets.
  void collect_widgets(QPDFObjectHandle kids, int depth, std::set<QPDFObjGen>& below, Field& f) {
    const int count = std::min(kids.getArrayNItems(), pdfd::detail::kMaxFieldEntries);
    for (int i = 0; i < count; ++i) {
      QPDFObjectHandle kid = kids.getArrayItem(i);
      // A kid that an earlier field already holds stays there.
      if (!kid.isDictionary() || (indirect(kid) && (seen_.count(kid.getObjGen()) || !below.insert(kid.getObjGen()).second)))
        continue;
      QPDFObjectHandle d = resolve_override(doc_, kid);
      if (!d.isDictionary()) d = kid;
      QPDFObjectHandle grandkids = pdfd::dict_get(d, "/Kids");
      const bool widget = pdfd::name_or_empty(pdfd::dict_get(d, "/Subtype")) == "/Widget";
      // /Subtype decides first: a kid marked /Widget is read as a widget even if it has a /Kids
      // array.
      if (!widget && grandkids.isArray() && grandkids.getArrayNItems() > 0) {
        if (depth < pdfd::detail::kMaxFieldDepth && f.widgets.size() < kMaxWidgetsPerField) {
          if (indirect(kid)) seen_.insert(kid.getObjGen());
          collect_widgets(grandkids, depth + 1, below, f);
        }
      } else if (f.widgets.size() < kMaxWidgetsPerField) {
        f.widgets.push_back(read_widget(kid, 0));
      }
    }
  }

  // A field from a node's attributes, the form's defaults where it has none, with its kind,
  // value and options.
  static Field make_field(const pdfd::detail::FieldNode& n, QPDFObjGen object, const Forms& forms) {
    Field f;
    f.name = n.full_name;
    f.ft = n.ft;
    f.ff = n.ff;
    // The form's defaults apply only when neither the node nor its ancestors gave a value, so
    // read_form_facts has to run first.
    f.da = n.da.empty() ? forms.da : n.da;
    f.q = n.q >= 0 ? n.q : forms.q;
    f.max_len = n.max_len;
    f.has_aa = pdfd::dict_get(n.dict, "/AA").isDictionary();
    f.object = object;
    classify(f);
    f.value = value_text(n.v, &f.has_value);
    if (f.ft == "/Ch") read_options(f, n.dict, n.v);
    return f;
  }

  // Rebuilds by climbing /Parent what the walk would have inherited going down. `handles` and
  // `dicts` run in step, index 0 being the widget. A loop or kMaxChain ends the climb but keeps
  // what was gathered.
  Orphan resolve_orphan(QPDFObjectHandle widget) {
    Orphan o;
    std::vector<QPDFObjectHandle> handles, dicts;
    std::set<QPDFObjGen> chain;
    QPDFObjectHandle cur = widget;
    for (int i = 0; i < kMaxChain; ++i) {
      if (!cur.isDictionary()) break;
      if (indirect(cur) && !chain.insert(cur.getObjGen()).second) break;
      QPDFObjectHandle d = resolve_override(doc_, cur);
      if (!d.isDictionary()) d = cur;
      handles.push_back(cur);
      dicts.push_back(d);
      cur = pdfd::dict_get(d, "/Parent");
    }
    // Each attribute takes the first usable value from the widget up.
    bool has_v = false, has_da = false, has_ff = false, has_q = false, has_ml = false;
    // A value that is not an integer does not count as found, so the search goes on to the parent.
    auto first_int = [](QPDFObjectHandle d, const char* key, bool& has, auto& out) {
      QPDFObjectHandle x = pdfd::dict_get(d, key);
      if (has || !x.isInteger()) return;
      out = static_cast<std::remove_reference_t<decltype(out)>>(x.getIntValue());
      has = true;
    };
    for (QPDFObjectHandle d : dicts) {
      if (o.ft.empty()) o.ft = pdfd::name_or_empty(pdfd::dict_get(d, "/FT"));
      QPDFObjectHandle v = pdfd::dict_get(d, "/V");
      if (!has_v && !v.isNull()) {
        o.v = v;
        has_v = true;
      }
      QPDFObjectHandle da = pdfd::dict_get(d, "/DA");
      if (!has_da && da.isString()) {
        o.da = da.getStringValue();
        has_da = true;
      }
      first_int(d, "/Ff", has_ff, o.ff);
      first_int(d, "/Q", has_q, o.q);
      first_int(d, "/MaxLen", has_ml, o.max_len);
    }
    int position = -1;
    // Joins names from the top down. With /T of "address" on the top node, "city" below it and
    // none on the widget, the name is "address.city" and `position` ends at 1, the named node
    // nearest the widget. Position 0 would mean that field and widget are one dictionary.
    for (int i = static_cast<int>(dicts.size()) - 1; i >= 0; --i) {
      const std::string t = text_of(pdfd::dict_get(dicts[static_cast<size_t>(i)], "/T"));
      if (t.empty()) continue;
      o.full_name = o.full_name.empty() ? t : o.full_name + "." + t;
      position = i;
    }
    // Needs a type, a name and an indirect field object; anything less is left out of the form.
    if (!o.ft.empty() && !o.full_name.empty() && position >= 0 && indirect(handles[static_cast<size_t>(position)])) {
      o.valid = true;
      o.field_dict = dicts[static_cast<size_t>(position)];
      o.field_object = handles[static_cast<size_t>(position)].getObjGen();
      o.merged = position == 0;
    }
    return o;
  }

  void scan_pages(Forms& forms) {
    int count = 0;
    for_live_pages([&](QPDFObjectHandle page, PagePlace place) {
      if (!go_on()) return;
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) return;
      const int n = std::min(annots.getArrayNItems(), kMaxListEntries);
      for (int i = 0; i < n; ++i) {
        if (i % kEntriesBetweenSafePoints == kEntriesBetweenSafePoints - 1 && !go_on()) return;
        try {
          QPDFObjectHandle entry = annots.getArrayItem(i);
          // The set also grows during this scan through read_widget, so a widget listed on two
          // pages is added once.
          if (!indirect(entry) || seen_.count(entry.getObjGen())) continue;
          QPDFObjectHandle d = resolve_override(doc_, entry);
          if (!d.isDictionary()) d = entry;
          if (!d.isDictionary() || pdfd::name_or_empty(d.getKey("/Subtype")) != "/Widget") continue;
          const Orphan o = resolve_orphan(entry);
          if (!o.valid) continue;
          Widget w = read_widget(entry, o.merged ? 1 : 0);
          if (w.page_number == 0) {
            w.page_number = place.number;
            w.page_index = place.record;
          }
          if (!lifted_.count(entry.getObjGen())) ++count;
          auto named = names_.find(o.full_name);
          // Name and type must both agree; a widget of the same name but another type gets a field
          // of its own.
          if (named != names_.end() && forms.fields[named->second].ft == o.ft) {
            Field& f = forms.fields[named->second];
            f.widgets.push_back(std::move(w));
            f.from_pages = true;
            continue;
          }
          // Wrapped as a walk node so that make_field applies the same defaults, flags and options
          // as for listed fields.
          pdfd::detail::FieldNode n;
          n.dict = o.field_dict;
          n.v = o.v;
          n.full_name = o.full_name;
          n.ft = o.ft;
          n.da = o.da;
          n.ff = o.ff;
          n.q = o.q;
          n.max_len = o.max_len;
          Field f = make_field(n, o.field_object, forms);
          f.from_pages = true;
          f.widgets.push_back(std::move(w));
          // Comes before the push_back: the current size is the index the new field is about to
          // get, and f.name is still intact before the move.
          names_.emplace(f.name, forms.fields.size());
          forms.fields.push_back(std::move(f));
        } catch (const std::exception&) {
        }
      }
    });
    if (count > 0) {
      forms.acro_form = true;
      forms.notes.push_back(std::to_string(count) +
                            " widget annotation(s) are not reachable from /AcroForm /Fields: they were read from the "
                            "pages that carry them, the way the readers do. The file is malformed; we read it anyway");
    }
  }

  void find_actions(Forms& forms) {
    for (Field& f : forms.fields) {
      if (f.kind != FieldKind::Pushbutton || !go_on()) continue;
      for (const Widget& w : f.widgets) {
        try {
          // A direct widget has object number 0 and cannot be fetched again by id, so its action
          // is not looked up.
          if (w.object.getObj() <= 0) continue;
          QPDFObjectHandle d = resolve_override(doc_, doc_.qpdf->getObject(w.object));
          const std::string s = pdfd::name_or_empty(pdfd::dict_get(pdfd::dict_get(d, "/A"), "/S"));
          if (!s.empty()) {
            f.action = s;
            break;
          }
        } catch (const std::exception&) {
        }
      }
    }
  }

  // Asks the safe point, if any: false from the first time it answers false on.
  bool go_on() {
    // Once stopped, the callback is not asked again, and loops that test this unwind quickly.
    if (!stopped_ && safe_point_ && !safe_point_()) stopped_ = true;
    return !stopped_;
  }

  // A page of tens of thousands of links is read in parts of this many entries.
  static constexpr int kEntriesBetweenSafePoints = 64;

  pdfm::Doc& doc_;
  std::set<QPDFObjGen> seen_;
  std::map<QPDFObjGen, PagePlace> pages_;
  std::map<QPDFObjGen, PagePlace> annots_;
  const bool pages_read_;
  const bool judged_;  // judged for filling, every widget's states read
  bool reading_button_ = false;
  bool annots_built_ = false;
  std::map<std::string, size_t> names_;
  std::set<QPDFObjGen> lifted_;  // entries of /Fields left to the page scan
  const std::function<bool()> safe_point_;
  bool stopped_ = false;
};

}  // namespace

Forms read(pdfm::Doc& doc) { return Reader(doc, true).run(); }

std::optional<Forms> read_stepping(pdfm::Doc& doc, const std::function<bool()>& safe_point) {
  // The Reader must outlive run() here, because only it knows whether the form it returned is
  // complete.
  Reader reader(doc, true, safe_point);
  Forms forms = reader.run();
  if (reader.stopped()) return std::nullopt;
  return forms;
}

Forms read_fields(pdfm::Doc& doc) { return Reader(doc, false).run(); }

// A fresh Reader serves each call; only `links` carries over, so the caller must discard it when
// the document changes.
std::optional<Forms> read_widget_field(pdfm::Doc& doc, QPDFObjectHandle widget, FieldLinks& links) {
  Forms forms;
  if (!Reader(doc, false).run_for_widget(widget, links, forms)) return std::nullopt;
  return forms;
}

QPDFObjectHandle acro_form_of(pdfm::Doc& doc) {
  if (!doc.qpdf) throw std::runtime_error("no document");
  // The catalog can itself be overridden, so it is resolved before its /AcroForm is looked up, and
  // that entry is resolved in turn.
  QPDFObjectHandle root = resolve_override(doc, doc.qpdf->getRoot());
  return resolve_override(doc, root.getKey("/AcroForm"));
}

QPDFObjectHandle resolve_override(const pdfm::Doc& doc, QPDFObjectHandle h) {
  try {
    return doc.mapped_object(h);
  } catch (const std::exception&) {
    // A failed lookup falls back to the object as given, so callers need no handling of their own.
    return h;
  }
}

void classify(Field& f) {
  f.read_only = (f.ff & kFfReadOnly) != 0;
  f.required = (f.ff & kFfRequired) != 0;
  f.no_export = (f.ff & kFfNoExport) != 0;
  f.multiline = (f.ff & kFfMultiline) != 0;
  f.password = (f.ff & kFfPassword) != 0;
  f.comb = (f.ff & kFfComb) != 0;
  f.rich_text = (f.ff & kFfRichText) != 0;
  f.file_select = (f.ff & kFfFileSelect) != 0;
  if (f.ft == "/Tx") {
    f.kind = FieldKind::Text;
  } else if (f.ft == "/Btn") {
    // Push button is tested before radio: flags 0x18000 carry both bits and give Pushbutton. With
    // neither bit the button is a checkbox.
    if (f.ff & kFfPushbutton) f.kind = FieldKind::Pushbutton;
    else if (f.ff & kFfRadio) f.kind = FieldKind::Radio;
    else f.kind = FieldKind::Checkbox;
  } else if (f.ft == "/Ch") {
    f.kind = (f.ff & kFfCombo) ? FieldKind::Combo : FieldKind::List;
  } else if (f.ft == "/Sig") {
    f.kind = FieldKind::Signature;
  }
}

// `has_value` tells an empty string, which is a value, from no value at all. Arrays count as none
// here; for choice fields read_options turns them into a selection.
std::string value_text(QPDFObjectHandle v, bool* has_value) {
  *has_value = false;
  try {
    if (!v.isInitialized()) return {};
    if (v.isString()) {
      *has_value = true;
      return velo::pdf_text_string_to_utf8(v.getStringValue());
    }
    if (v.isName()) {
      *has_value = true;
      return v.getName();
    }
    if (v.isStream()) {
      std::string data;
      if (!pdft::read_stream_bounded(v, kMaxStreamValue, &data, qpdf_dl_generalized)) return {};
      *has_value = true;
      return data;
    }
  } catch (const std::exception&) {
  }
  return {};
}

void read_options(Field& f, QPDFObjectHandle dict, QPDFObjectHandle v) {
  try {
    QPDFObjectHandle opt = pdfd::dict_get(dict, "/Opt");
    if (opt.isArray()) {
      const int n = std::min(opt.getArrayNItems(), kMaxListEntries);
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle e = opt.getArrayItem(i);
        std::string label, value;
        if (e.isString()) {
          label = value = text_of(e);
        } else if (e.isArray() && e.getArrayNItems() >= 2) {
          // A pair holds the export value first and the label second: ["CA" "California"] is
          // stored as value "CA" and shown as "California".
          value = text_of(e.getArrayItem(0));
          label = text_of(e.getArrayItem(1));
          if (label.empty()) label = value;
        } else if (e.isArray() && e.getArrayNItems() == 1 && e.getArrayItem(0).isString()) {
          label = value = text_of(e.getArrayItem(0));
        }
        // Pushed even when the entry was unreadable and both texts are empty, so positions stay
        // equal to those in /Opt, which /I and /TI count by.
        f.option_labels.push_back(std::move(label));
        f.option_values.push_back(std::move(value));
      }
    }
    f.multi_select = (f.ff & kFfMultiSelect) != 0;
    QPDFObjectHandle ti = pdfd::dict_get(dict, "/TI");
    // Accepted only inside the option list, so top_index is a valid index or 0; it must follow the
    // reading of /Opt.
    if (ti.isInteger() && ti.getIntValue() > 0 && ti.getIntValue() < static_cast<long long>(f.option_labels.size()))
      f.top_index = ti.getIntValueAsInt();
    QPDFObjectHandle indices = pdfd::dict_get(dict, "/I");
    // An /I array wins even when it is empty: the values of `v` are then not consulted.
    if (indices.isArray()) {
      const int n = std::min(indices.getArrayNItems(), kMaxListEntries);
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle e = indices.getArrayItem(i);
        if (e.isInteger() && e.getIntValue() >= 0 && e.getIntValue() < static_cast<long long>(f.option_values.size()))
          f.selected.push_back(e.getIntValueAsInt());
      }
    } else {
      std::vector<std::string> wanted;
      if (v.isInitialized() && v.isString()) {
        wanted.push_back(text_of(v));
      } else if (v.isInitialized() && v.isArray()) {
        const int n = std::min(v.getArrayNItems(), kMaxListEntries);
        for (int i = 0; i < n; ++i) {
          QPDFObjectHandle e = v.getArrayItem(i);
          if (e.isString()) wanted.push_back(text_of(e));
        }
      }
      for (const std::string& w : wanted) {
        // Unreadable options are stored with an empty value, and an empty text would select the
        // first of them.
        if (w.empty()) continue;
        // Matches export values, not labels, and takes the first option when several share a
        // value.
        auto it = std::find(f.option_values.begin(), f.option_values.end(), w);
        if (it != f.option_values.end()) f.selected.push_back(static_cast<int32_t>(it - f.option_values.begin()));
      }
    }
  } catch (const std::exception&) {
  }
  // Runs after the try, so the order holds even if reading broke off: /I [3 1 3] ends as 1, 3.
  std::sort(f.selected.begin(), f.selected.end());
  f.selected.erase(std::unique(f.selected.begin(), f.selected.end()), f.selected.end());
}

// Writes `rect` only on success. Corners may come in any order: [200 700 100 650] becomes 100,
// 650, 200, 700.
bool widget_rect(QPDFObjectHandle widget, std::array<double, 4>* rect) {
  try {
    QPDFObjectHandle r = pdfd::dict_get(widget, "/Rect");
    if (!r.isArray() || r.getArrayNItems() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      QPDFObjectHandle x = r.getArrayItem(i);
      if (!x.isNumber()) return false;
      v[i] = x.getNumericValue();
      if (!std::isfinite(v[i])) return false;
    }
    *rect = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void read_ap_states(QPDFObjectHandle widget, Widget& out) {
  try {
    QPDFObjectHandle ap = pdfd::dict_get(widget, "/AP");
    if (!ap.isDictionary()) return;
    QPDFObjectHandle n = ap.getKey("/N");
    if (n.isNull()) return;
    out.has_ap = true;
    // A stream here is a single appearance without states, so has_ap stays true and ap_states
    // false.
    if (!n.isDictionary()) return;
    out.ap_states = true;
    int on = 0;
    // getKeys returns a sorted set, which makes the choice repeatable: keys /2, /1 and /Off give
    // on_state "/1", has_off true and many_on true.
    for (const std::string& key : n.getKeys()) {
      if (key == "/Off") {
        out.has_off = true;
        continue;
      }
      if (on++ == 0) out.on_state = key;
    }
    out.many_on = on > 1;
  } catch (const std::exception&) {
  }
}

}  // namespace pdfform
