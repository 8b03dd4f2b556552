// Stacking order of selected scene elements among their siblings: one layer up or down, to the
// back or to the top. Each command records its node moves in one scene transaction; the commit
// notifies the scene's observers, among them the PDF write-back.
//
// The write-back observer takes the document mutex itself, so a caller holding that mutex passes
// its lock: it is released while the transaction is committed and taken again before returning.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "scene/model/scene.h"

namespace pdfw {

// True when at least one node moved. Ids not in the scene are ignored; nodes never change parent.
bool layers_move_up(svgscene::Scene& scene, const std::vector<uint64_t>& ids,
                    std::unique_lock<std::mutex>* held = nullptr);
bool layers_move_down(svgscene::Scene& scene, const std::vector<uint64_t>& ids,
                      std::unique_lock<std::mutex>* held = nullptr);
// The first id of the list ends lowest, after the parent's leading title, defs and non-elements.
bool layers_send_to_back(svgscene::Scene& scene, const std::vector<uint64_t>& ids,
                         std::unique_lock<std::mutex>* held = nullptr);
// The first id of the list ends topmost.
bool layers_move_to_top(svgscene::Scene& scene, const std::vector<uint64_t>& ids,
                        std::unique_lock<std::mutex>* held = nullptr);

// The shared body of move up and move down.
bool layers_step(svgscene::Scene& scene, const std::vector<uint64_t>& ids, bool up,
                 std::unique_lock<std::mutex>* held = nullptr);
// Records the one-step moves in `tx`; true when any was recorded.
bool layers_shift(svgscene::Scene& scene, svgscene::SceneTransaction& tx, const std::vector<uint64_t>& ids, bool up);
// The listed ids that are in the scene, in document (pre-)order.
std::vector<uint64_t> layers_document_order(const svgscene::Scene& scene, const std::vector<uint64_t>& ids);
// Numbers `node` and its subtree in pre-order from `counter` on.
void layers_number_nodes(const svgscene::Node& node, std::unordered_map<uint64_t, uint64_t>& numbers,
                         uint64_t& counter);
// The node whose children hold `id`, with its index among them; null when none.
svgscene::Node* layers_find_parent(svgscene::Node& root, uint64_t id, size_t* index);
// Not an element, or a title or defs element: never a layer.
bool layers_is_skippable(const svgscene::Node& node);

}  // namespace pdfw
