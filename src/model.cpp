#include "model.h"

namespace kresto {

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
