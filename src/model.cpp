#include "model.h"

namespace kresto {

std::optional<std::string_view> find_attr(const Attrs& attrs, std::string_view key) {
    for (const auto& [k, v] : attrs)
        if (k == key) return std::string_view(v);
    return std::nullopt;
}

RankDir rankdir_from_text(std::string_view text) {
    if (text == "BT") return RankDir::BT;
    if (text == "LR") return RankDir::LR;
    if (text == "RL") return RankDir::RL;
    return RankDir::TB;
}

NodeShape shape_from_text(std::string_view text) {
    if (text == "box" || text == "rect" || text == "rectangle") return NodeShape::Box;
    if (text == "doublecircle") return NodeShape::DoubleCircle;
    return NodeShape::Other;
}

}  // namespace kresto
