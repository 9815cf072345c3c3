/*
 * Packs string attributes into one allocated block of 32-bit words and reads them back as views,
 * and sorts two kinds of layout text into enums. Builder gathers texts and their end offsets, and
 * take() lays them out in a block; the braced-list constructor and emplace_back both go through
 * it. Indexing and find_attr read the offsets in place, so the views they return last only as long
 * as the block they point into.
 */
#include "model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kresto {

namespace {

constexpr std::size_t kWord = sizeof(std::uint32_t);

// The texts of a block with `count` attributes.
const char* texts_of(const std::uint32_t* block, std::size_t count) {
    // Skips the count word and two end offsets per attribute.
    return reinterpret_cast<const char*>(block + 1 + 2 * count);
}

}  // namespace

void Attrs::Builder::add(std::string_view name, std::string_view value) {
    // Offsets are 32-bit, so the total is checked before either text is appended; a throw here
    // leaves the builder unchanged.
    if (name.size() + value.size() > std::numeric_limits<std::uint32_t>::max() - text_.size())
        throw std::length_error("attribute texts beyond 4 GiB");
    text_.append(name);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_.append(value);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

Attrs Attrs::Builder::take() {
    Attrs out;
    if (!ends_.empty()) {
        // Text bytes round up to whole words: shape=box has ends 5 and 8, so 1 + 2 + 2 = 5 words.
        const std::size_t words = 1 + ends_.size() + (text_.size() + kWord - 1) / kWord;
        out.block_ = std::make_unique_for_overwrite<std::uint32_t[]>(words);
        out.block_[0] = static_cast<std::uint32_t>(ends_.size() / 2);
        std::copy(ends_.begin(), ends_.end(), out.block_.get() + 1);
        std::memcpy(out.block_.get() + 1 + ends_.size(), text_.data(), text_.size());
    }
    text_.clear();
    ends_.clear();
    return out;
}

Attrs::Attrs(std::initializer_list<value_type> items) {
    Builder b;
    for (const auto& [name, value] : items) b.add(name, value);
    *this = b.take();
}

Attrs::Attrs(const Attrs& other) {
    if (!other.block_) return;
    const std::size_t count = other.size();
    // The last value's end, at index 2 * count, is also the length of all the texts.
    const std::size_t text = count ? other.block_[2 * count] : 0;
    const std::size_t words = 1 + 2 * count + (text + kWord - 1) / kWord;
    block_ = std::make_unique_for_overwrite<std::uint32_t[]>(words);
    std::memcpy(block_.get(), other.block_.get(), (1 + 2 * count) * kWord + text);
}

Attrs& Attrs::operator=(const Attrs& other) {
    if (this != &other) *this = Attrs(other);
    return *this;
}

Attrs::value_type Attrs::operator[](std::size_t i) const {
    const std::size_t count = size();
    const char* texts = texts_of(block_.get(), count);
    // A name starts where the previous value ends; for i == 0 that slot holds the count, hence the
    // special case.
    const std::uint32_t name_begin = i == 0 ? 0 : block_[2 * i];
    const std::uint32_t name_end = block_[1 + 2 * i];
    const std::uint32_t value_end = block_[2 + 2 * i];
    return {std::string_view(texts + name_begin, name_end - name_begin),
            std::string_view(texts + name_end, value_end - name_end)};
}

void Attrs::emplace_back(std::string_view name, std::string_view value) {
    Builder b;
    // Everything is copied into the builder before the old block is replaced, so name and value
    // may be views into this same object.
    for (const auto& [n, v] : *this) b.add(n, v);
    b.add(name, value);
    *this = b.take();
}

bool operator==(const Attrs& a, const Attrs& b) {
    if (a.size() != b.size()) return false;
    // Order matters: the same attributes in a different sequence compare unequal.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::optional<std::string_view> find_attr(const Attrs& attrs, std::string_view key) {
    // Straight over the block: name lengths first, texts only where they match.
    const std::uint32_t* block = attrs.block_.get();
    const std::size_t count = attrs.size();
    if (count == 0) return std::nullopt;
    const char* texts = texts_of(block, count);
    std::uint32_t name_begin = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t name_end = block[1 + 2 * i], value_end = block[2 + 2 * i];
        // An empty key skips memcmp, since its data pointer may be null.
        if (name_end - name_begin == key.size() &&
            (key.empty() || std::memcmp(texts + name_begin, key.data(), key.size()) == 0))
            return std::string_view(texts + name_end, value_end - name_end);
        name_begin = value_end;
    }
    return std::nullopt;
}

RankDir rankdir_from_text(std::string_view text) {
    if (text == "BT") return RankDir::BT;
    if (text == "LR") return RankDir::LR;
    if (text == "RL") return RankDir::RL;
    // Matching is exact and case-sensitive; other text, empty included, gives TB.
    return RankDir::TB;
}

NodeShape shape_from_text(std::string_view text) {
    if (text == "box" || text == "rect" || text == "rectangle") return NodeShape::Box;
    if (text == "doublecircle") return NodeShape::DoubleCircle;
    return NodeShape::Other;
}

}  // namespace kresto
