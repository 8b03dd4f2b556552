// Edits that move an existing object's operators rather than author new ones: delete,
// duplicate (the copy paints right above its source) and reorder (directly below or above
// another object of the page). Each commits one journal step or refuses and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/objects/wb_result.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"

namespace pdfw {

// Where reorder_object puts the object: Below, its operators directly before the anchor's first;
// Above (and any other value), directly after the anchor's last.
enum class ZPlace : int32_t { Below = 0, Above = 1 };

// "Delete Object". Text state the object's range leaves in force (Tc Tw Tz TL Ts Tr) is written
// in its place, so later text keeps its spacing.
WbResult delete_object(pdfm::Doc& doc, int page, const std::string& oid);
// "Duplicate Object"; new_oid is the copy's id (the source's index plus one).
WbResult duplicate_object(pdfm::Doc& doc, int page, const std::string& oid);
// "Reorder Object".
WbResult reorder_object(pdfm::Doc& doc, int page, const std::string& oid, const std::string& anchor_oid, ZPlace place);

// The marked-content spans (their indices in segs.mc_spans, in order) that contain the gap before
// operator `position`: opened before it and closed at or after it (or never closed).
std::vector<int32_t> marked_content_path(const pdfc::Segmentation& segs, int32_t position);

}  // namespace pdfw
