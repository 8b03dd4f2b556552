// Segmentation contexts over real resources: the editing operations' page context and the
// projection's context over a chain of resource scopes (page, then each form XObject entered).
#pragma once

#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/gstate.h"
#include "pdf/model/res_scope.h"

namespace pdfm {
class Doc;
}

namespace pdfc {

// Family and component count of a colour-space value (a device or /Pattern name, or a family
// array); family Unknown with 0 components when the value is not a usable colour space.
void colour_space_family(QPDFObjectHandle cs, CsSpace* kind, int32_t* components);

// The lookups' readings of resource objects, shared by both kinds of context. Each writes only
// what the object gives and never throws.
void read_ext_gstate(QPDFObjectHandle gs, double* fill_alpha, double* stroke_alpha, std::string* blend_mode);
void read_soft_mask(QPDFObjectHandle gs, bool* soft_mask);
// /LW, /LC, /LJ, /ML and /D into the state's line style.
void read_line_style(QPDFObjectHandle gs, GStateSnapshot* state);
XObjInfo read_xobject(QPDFObjectHandle xobject);

}  // namespace pdfc

namespace pdfp {

// The projection's resource scope: the seven resource maps of one content (a page's, with
// inherited resources merged, or a form XObject's) and the scope of the content that drew it.
struct ResScope {
  pdfi::ResMap xobjects;
  pdfi::ResMap fonts;
  pdfi::ResMap ext_gstates;
  pdfi::ResMap color_spaces;
  pdfi::ResMap shadings;
  pdfi::ResMap patterns;
  pdfi::ResMap properties;
  const ResScope* parent = nullptr;  // null for a page
};

// A page's scope: a copy of the page record's seven maps, without parent.
ResScope page_scope(const pdfi::ResScope& resources);

// A context with all four lookups bound to `scope` (searched outwards through `parent`; the
// innermost scope holding a name decides) and to `doc` for object overrides. `start` gives the
// initial state (default when null). The scope chain and the document must outlive the context.
pdfc::SegmentContext make_ctx(const pdfm::Doc& doc, const std::string& key, const ResScope* scope,
                              const pdfc::GStateSnapshot* start = nullptr);

}  // namespace pdfp

namespace pdfw {

// The editing operations' context for a page record: key "p<index>", the default initial
// state, and colour-space, ExtGState and XObject lookups over the page's resources as they are
// when a lookup runs; no soft-mask lookup. An index naming no record gives no lookups.
pdfc::SegmentContext make_segment_context(pdfm::Doc& doc, int page);

}  // namespace pdfw
