#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "grid.h"

namespace kresto {
namespace {

CharGrid make(std::uint64_t width, std::uint64_t height) {
    auto grid = CharGrid::create(width, height);
    EXPECT_TRUE(grid.has_value());
    return std::move(*grid);
}

// Writes a text as Solid cells from (row, col) rightwards.
void put(CharGrid& grid, std::uint64_t row, std::uint64_t col, std::u32string_view text) {
    for (char32_t ch : text) grid.set(row, col++, Cell::solid(ch));
}

TEST(Cell, PacksIntoOneWord) {
    EXPECT_EQ(sizeof(Cell), 4u);
    const Cell cells[] = {Cell::solid(U'\U0010FFFF'), Cell::arrow(U'>'), Cell::overlay(U'x'),
                          Cell::line(Up | Right)};
    const CellKind kinds[] = {CellKind::Solid, CellKind::Arrow, CellKind::Overlay, CellKind::Line};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].kind(), kinds[i]);
        EXPECT_EQ(cells[i].rank(), static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(cells[0].ch(), U'\U0010FFFF');
    EXPECT_EQ(cells[3].flags(), Up | Right);
    EXPECT_EQ(Cell().kind(), CellKind::Empty);
    EXPECT_EQ(Cell::empty().rank(), 4);
}

TEST(Junction, AllSixteenFlagSets) {
    const std::u32string expected = U" │││─┘┐┤─└┌├─┴┬┼";
    ASSERT_EQ(expected.size(), 16u);
    for (std::uint8_t flags = 0; flags < 16; ++flags) {
        SCOPED_TRACE(static_cast<int>(flags));
        EXPECT_EQ(junction(flags), expected[flags]);
        // Rendered through the grid as well.
        CharGrid grid = make(2, 1);
        grid.set(0, 0, Cell::line(flags));
        grid.set(0, 1, Cell::solid(U'|'));
        std::string want;
        append_utf8(want, expected[flags]);
        EXPECT_EQ(grid.render(), want + "|\n");
    }
}

// The rank rule: every kind written over every kind.
TEST(CharGrid, RankTable) {
    const Cell kinds[] = {Cell::solid(U'S'), Cell::arrow(U'A'), Cell::overlay(U'O'),
                          Cell::line(Up), Cell::empty()};
    for (std::size_t old_k = 0; old_k < 5; ++old_k) {
        for (std::size_t new_k = 0; new_k < 5; ++new_k) {
            SCOPED_TRACE(::testing::Message() << "old " << old_k << " new " << new_k);
            CharGrid grid = make(1, 1);
            grid.set(0, 0, kinds[old_k]);
            // A different payload of the new kind, so "replaced" is visible.
            Cell written = new_k == 0   ? Cell::solid(U's')
                           : new_k == 1 ? Cell::arrow(U'a')
                           : new_k == 2 ? Cell::overlay(U'o')
                           : new_k == 3 ? Cell::line(Left)
                                        : Cell::empty();
            grid.set(0, 0, written);
            Cell want = new_k <= old_k ? written : kinds[old_k];
            if (old_k == 3 && new_k == 3) want = Cell::line(Up | Left);
            if (new_k == 4) want = kinds[old_k];
            EXPECT_EQ(grid.get(0, 0), want);
        }
    }
}

TEST(CharGrid, LinesMergeIntoJunctions) {
    struct Case {
        std::uint8_t first, second;
        const char* text;
    };
    const std::vector<Case> cases = {
        {Up | Down, Left | Right, "┼\n"},
        {Up | Right, Down | Right, "├\n"},
        {Left, Down, "┐\n"},
        {Up | Down, Up, "│\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CharGrid grid = make(1, 1);
        grid.set(0, 0, Cell::line(c.first));
        grid.set(0, 0, Cell::line(c.second));
        EXPECT_EQ(grid.render(), c.text);
    }
}

TEST(CharGrid, LaterOverlayWins) {
    CharGrid grid = make(1, 1);
    grid.set(0, 0, Cell::overlay(U'a'));
    grid.set(0, 0, Cell::overlay(U'b'));
    EXPECT_EQ(grid.render(), "b\n");
}

TEST(CharGrid, WritesOutsideAreDropped) {
    CharGrid grid = make(3, 2);
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    grid.set(2, 0, Cell::solid(U'x'));
    grid.set(0, 3, Cell::solid(U'x'));
    grid.set(big, big, Cell::solid(U'x'));
    grid.set(1, big, Cell::solid(U'x'));  // would alias a cell if the index wrapped
    EXPECT_EQ(grid.render(), "\n");
    EXPECT_EQ(grid.get(big, 0), Cell::empty());
}

TEST(CharGrid, RenderTrimsEveryWhiteSpace) {
    struct Case {
        std::u32string row;
        const char* text;
    };
    const std::vector<Case> cases = {
        {U"ab  ", "ab\n"},                       // Solid blanks (inside of a box)
        {U"ab\u3000\u3000", "ab\n"},             // ideographic space
        {U"ab\u00A0", "ab\n"},                   // no-break space
        {U"ab\t\u2003\u202F\u205F\u0085\u2028", "ab\n"},
        {U"a\u00A0b", "a\u00A0b\n"},             // inside the row it stays
        {U"a\u200Bb\u200B", "a\u200Bb\u200B\n"}, // zero width space is no White_Space
        {U"\u3000", "\n"},
        {U"\u2060\u2FFF", "\u2060\u2FFF\n"},  // neighbours of White_Space are no blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CharGrid grid = make(c.row.size() + 2, 1);
        put(grid, 0, 0, c.row);
        EXPECT_EQ(grid.render(), c.text);
    }
}

TEST(CharGrid, RenderRows) {
    CharGrid grid = make(5, 6);
    put(grid, 2, 1, U"┌─┐");
    grid.set(3, 0, Cell::line(0));  // no flags: a blank, trimmed at the end of a row
    grid.set(3, 2, Cell::line(Up | Down));
    grid.set(3, 3, Cell::line(0));
    // Rows 0 and 1 blank at the top, row 4 blank at the bottom of the text.
    EXPECT_EQ(grid.render(), "\n\n ┌─┐\n  │\n");
    // Rendering does not change the grid.
    EXPECT_EQ(grid.render(), "\n\n ┌─┐\n  │\n");
    EXPECT_EQ(grid.get(2, 2), Cell::solid(U'─'));
}

// Rows of empty runs of every length, under rows whose text took more
// bytes than the row below it: nothing of one row shows through in the next.
TEST(CharGrid, EmptyCellsRenderAsBlanksWhateverTheRowAbove) {
    CharGrid grid = make(13, 6);
    put(grid, 0, 0, U"┌───────────┐");
    put(grid, 1, 0, U"a");
    put(grid, 1, 12, U"b");
    put(grid, 2, 1, U"c");
    put(grid, 2, 7, U"日");
    put(grid, 3, 0, U"abcdefghijklm");
    grid.set(4, 4, Cell::line(0));
    put(grid, 4, 5, U"d");
    put(grid, 5, 8, U"e");
    EXPECT_EQ(grid.render(), "┌───────────┐\n"
                             "a           b\n"
                             " c     日\n"
                             "abcdefghijklm\n"
                             "     d\n"
                             "        e\n");
}

TEST(CharGrid, BlankMiddleRowsStay) {
    CharGrid grid = make(2, 5);
    put(grid, 0, 0, U"a");
    put(grid, 3, 1, U"b");
    EXPECT_EQ(grid.render(), "a\n\n\n b\n");
}

TEST(CharGrid, InvalidPayloadsRenderAsReplacement) {
    CharGrid grid = make(2, 1);
    grid.set(0, 0, Cell::solid(0xD800));
    grid.set(0, 1, Cell::solid(0x1FFFFF));
    EXPECT_EQ(grid.render(), "\uFFFD\uFFFD\n");
}

TEST(CharGrid, ZeroSized) {
    struct Case {
        std::uint64_t width, height;
        const char* text;
    };
    const std::vector<Case> cases = {{0, 0, ""}, {7, 0, ""}, {0, 3, "\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        CharGrid grid = make(c.width, c.height);
        grid.set(0, 0, Cell::solid(U'x'));
        EXPECT_EQ(grid.render(), c.text);
    }
}

// Control characters in labels must not break rows or reach the terminal.
TEST(CharGrid, ControlCharactersRenderAsOneHarmlessCell) {
    CharGrid grid = make(6, 1);
    put(grid, 0, 0, U"a\nb\x1B\x7F\x9B");
    EXPECT_EQ(grid.render(), "a b\uFFFD\uFFFD\uFFFD\n");
    CharGrid tail = make(3, 1);
    put(tail, 0, 0, U"x\t\r");
    EXPECT_EQ(tail.render(), "x\n");
}

TEST(CharGrid, SizeBeyondTheLimitsFailsWithLimit) {
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t width, height;
        const char* message;
    };
    const std::vector<Case> cases = {
        {8001, 8000, "canvas of 8001 x 8000 cells is larger than the limit of 64000000 cells"},
        {1'000'001, 1,
         "canvas of 1000001 x 1 cells has lines longer than the limit of 1000000 cells"},
        {1, 64'000'001, "canvas of 1 x 64000001 cells is larger than the limit of 64000000 cells"},
        // width * height overflows
        {1, big, nullptr},
        {std::uint64_t{1} << 20, std::uint64_t{1} << 50, nullptr},
        {std::uint64_t{1} << 62, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        auto grid = CharGrid::create(c.width, c.height);
        ASSERT_FALSE(grid.has_value());
        EXPECT_EQ(grid.error().kind, InternalFailure::Kind::Limit);
        if (c.message) {
            EXPECT_EQ(grid.error().message, c.message);
        }
    }
    // Right at the limits.
    EXPECT_FALSE(canvas_size_fault(8000, 8000));
    EXPECT_FALSE(canvas_size_fault(1'000'000, 64));
    EXPECT_TRUE(CharGrid::create(1'000'000, 2).has_value());
}

#if !defined(__SANITIZE_ADDRESS__)
// (The address sanitizer needs far more address space than such a limit
// leaves.) A canvas within the limits that the memory cannot hold.
TEST(CharGrid, UnallocatableSizeFailsWithOutOfMemory) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit small{64u << 20, 64u << 20};
        ::setrlimit(RLIMIT_AS, &small);
        auto grid = CharGrid::create(8000, 8000);  // 256 MB
        ::_exit(!grid && grid.error().kind == InternalFailure::Kind::OutOfMemory ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

// Colour lives on the canvas: each cell carries an index into the grid's
// table of colours, and rendering opens and closes runs in the sequences of
// the encoder's palette.
const RGB kRed{255, 0, 0};

TEST(CharGridColor, RunsOpenAndCloseOnce) {
    const RGB orange{255, 128, 0}, teal{0, 128, 128};
    const std::string R = "\x1b[38;2;255;0;0m", P = "\x1b[38;2;255;128;0m", T = "\x1b[38;2;0;128;128m";
    const std::string X = "\x1b[0m";
    CharGrid grid = make(8, 3);
    const ColorIndex r = grid.color_index(kRed);
    const ColorIndex p = grid.color_index(orange);
    const ColorIndex t = grid.color_index(teal);
    EXPECT_EQ(grid.color_index(kRed), r);  // equal colours share an index
    EXPECT_EQ((std::vector<int>{r, p, t}), (std::vector<int>{1, 2, 3}));

    put(grid, 0, 0, U"abcdef");
    for (std::uint64_t c : {1, 2}) grid.paint(0, c, r);
    grid.paint(0, 3, p);
    grid.paint(0, 5, t);   // the last visible cell: its run closes at the row's end
    grid.set(1, 0, Cell::overlay(U'x').with_color(r));
    grid.paint(1, 1, r);    // a blank in colour, then nothing visible: trimmed with it
    grid.set(2, 1, Cell::line(Left | Right).with_color(t));
    grid.set(2, 1, Cell::line(Up));  // merging keeps the colour
    grid.paint(2, 0, t);             // an Empty cell in colour shows as a coloured blank
    EXPECT_EQ(grid.get(2, 1), Cell::line(Up | Left | Right).with_color(t));
    const std::string want = "a" + R + "bc" + X + P + "d" + X + "e" + T + "f" + X + "\n" + R + "x" + X +
                             "\n" + T + " ┴" + X + "\n";
    EXPECT_EQ(grid.render(TextEncoder(Charset::Unicode, Palette::TrueColor)), want);
    EXPECT_EQ(grid.render(TextEncoder(Charset::Unicode, std::nullopt)), "abcdef\nx\n ┴\n") << "no palette";
}

// Colours one palette writes alike form one run in it; near white is the
// terminal's own colour in every palette.
TEST(CharGridColor, ColoursAlikeInThePaletteShareARun) {
    CharGrid grid = make(5, 1);
    put(grid, 0, 0, U"abcde");
    grid.paint(0, 0, grid.color_index(kRed));
    grid.paint(0, 1, grid.color_index(RGB{200, 0, 0}));
    grid.paint(0, 3, grid.color_index(RGB{255, 255, 255}));
    const std::string X = "\x1b[0m";
    EXPECT_EQ(grid.render(TextEncoder(Charset::Unicode, Palette::Ansi16)), "\x1b[31mab" + X + "cde\n");
    EXPECT_EQ(grid.render(TextEncoder(Charset::Unicode, Palette::TrueColor)),
              "\x1b[38;2;255;0;0ma" + X + "\x1b[38;2;200;0;0mb" + X + "cde\n");
}

// Glyphs of the drawing are written in the encoder's characters, lines'
// junctions too; text keeps its own.
TEST(CharGrid, GlyphsInTheEncodersCharacters) {
    CharGrid grid = make(6, 2);
    put(grid, 0, 2, U"─");  // text
    for (const auto& [col, ch] : std::vector<std::pair<std::uint64_t, char32_t>>{
             {0, U'┌'}, {1, U'─'}, {3, U'▶'}, {4, U' '}, {5, U'x'}})
        grid.set(0, col, Cell::glyph(ch));
    grid.set(1, 0, Cell::line(Up | Right));
    grid.set(1, 1, Cell::line(Left | Right));
    EXPECT_EQ(grid.get(0, 1).ch(), U'─');
    EXPECT_TRUE(grid.get(0, 1).is_glyph());
    EXPECT_FALSE(grid.get(0, 2).is_glyph());
    EXPECT_FALSE(Cell::glyph(U'\U0001F600').is_glyph()) << "beyond the BMP: text";
    EXPECT_EQ(grid.render(TextEncoder(Charset::Unicode)), "┌──▶ x\n└─\n");
    EXPECT_EQ(grid.render(TextEncoder(Charset::Ascii)), "+-─> x\n+-\n");
}

// A canvas pasted into another keeps its cells and colours; what falls
// beyond the other is dropped.
TEST(CharGrid, PasteCarriesCellsAndColours) {
    CharGrid from = make(3, 2);
    put(from, 0, 0, U"abc");
    from.paint(0, 1, from.color_index(RGB{0, 128, 0}));
    CharGrid to = make(4, 3);
    (void)to.color_index(kRed);  // the green takes another index here
    to.paste(from, 1, 2);
    EXPECT_EQ(to.get(1, 3).color(), 2);
    EXPECT_EQ(to.render(), "\n  a\x1b[32mb\x1b[0m\n");
}

TEST(CharGridColor, TableHoldsTwoHundredFiftyFiveColours) {
    CharGrid grid = make(1, 1);
    for (int i = 1; i <= 255; ++i) EXPECT_EQ(grid.color_index(RGB{static_cast<std::uint8_t>(i), 0, 0}), i);
    EXPECT_EQ(grid.color_index(RGB{0, 0, 0}), 0);  // full: no colour
    EXPECT_EQ(grid.color_index(RGB{7, 0, 0}), 7);  // known ones are still found
}

TEST(CharGridColor, UncolouredCellsRenderAsWithoutColour) {
    // Colours in the table but none on a cell change nothing, not a byte.
    for (const bool with_table : {false, true}) {
        CharGrid grid = make(4, 4);
        if (with_table) (void)grid.color_index(kRed);
        put(grid, 1, 1, U"a \u2003");
        grid.set(2, 0, Cell::line(Down | Right));
        EXPECT_EQ(grid.render(), "\n a\n┌\n") << with_table;
    }
}

TEST(CharGrid, ContinuationCellsWriteNothing) {
    for (const bool colored : {false, true}) {
        CharGrid grid = make(4, 1);
        const ColorIndex c = colored ? grid.color_index(kRed) : 0;
        grid.set(0, 0, Cell::solid(U'日').with_color(c));
        grid.set(0, 1, Cell::continuation(CellKind::Solid).with_color(c));
        grid.set(0, 2, Cell::solid(U'x'));
        EXPECT_TRUE(grid.get(0, 1).is_continuation());
        EXPECT_FALSE(Cell::line(Up).is_continuation());
        EXPECT_EQ(grid.render(), colored ? "\x1b[31m日\x1b[0mx\n" : "日x\n");
    }
}

TEST(CharGrid, ExtentHoldsEveryVisibleCell) {
    CharGrid grid = make(10, 6);
    EXPECT_FALSE(grid.extent().has_value());
    put(grid, 1, 2, U"  ");     // blanks are not visible
    grid.set(2, 3, Cell::line(0));
    EXPECT_FALSE(grid.extent().has_value());
    put(grid, 2, 4, U"a");
    put(grid, 3, 6, U"z");  // the wide character below starts in the same column
    grid.set(4, 6, Cell::solid(U'日'));
    grid.set(4, 7, Cell::continuation(CellKind::Solid));
    const auto block = grid.extent();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ((std::vector<std::uint64_t>{block->row, block->col, block->width, block->height}),
              (std::vector<std::uint64_t>{2, 4, 4, 3}));
}

TEST(CharGrid, CropKeepsCellsAndColoursAndBlanksHalves) {
    const auto sample = [] {
        CharGrid grid = make(6, 2);
        const ColorIndex red = grid.color_index(kRed);
        put(grid, 0, 0, U"ab");
        grid.set(0, 2, Cell::solid(U'日').with_color(red));
        grid.set(0, 3, Cell::continuation(CellKind::Solid).with_color(red));
        grid.set(0, 4, Cell::solid(U'語'));
        grid.set(0, 5, Cell::continuation(CellKind::Solid));
        grid.set(1, 1, Cell::line(Left | Right));
        return grid;
    };
    // Whole characters stay; one cut in half at either edge becomes a blank.
    struct Case {
        CellRect block;  // col, row, width, height
        std::uint64_t width;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{0, 0, 4, 2}, 4, "ab\x1b[31m日\x1b[0m\n ─\n"},
        {{1, 0, 4, 1}, 4, "b\x1b[31m日\x1b[0m\n"},
        {{0, 0, 5, 1}, 5, "ab\x1b[31m日\x1b[0m\n"},
        {{3, 0, 3, 1}, 3, " 語\n"},
        {{0, 1, 3, 1}, 3, " ─\n"},
        {{4, 1, 9, 3}, 2, "\n"},  // only the part on the canvas is kept
    };
    for (const auto& [block, width, want] : cases) {
        SCOPED_TRACE(want);
        CharGrid grid = sample();
        grid.crop(block);
        EXPECT_EQ(grid.width(), width);
        EXPECT_EQ(grid.render(), want);
    }
}

// A cropped canvas is a canvas of its own size: cells are read and written
// from its new corner, and a second crop is taken from the first.
TEST(CharGrid, CropThenDrawAndCropAgain) {
    CharGrid grid = make(5, 4);
    put(grid, 1, 1, U"abc");
    put(grid, 2, 1, U"def");
    grid.crop({1, 1, 3, 2});
    EXPECT_EQ(grid.get(0, 0).ch(), U'a');
    grid.set(1, 2, Cell::solid(U'X'));
    grid.set(2, 0, Cell::solid(U'!'));  // below the crop: dropped
    EXPECT_EQ(grid.render(), "abc\ndeX\n");
    grid.crop({1, 1, 2, 1});
    EXPECT_EQ(grid.render(), "eX\n");
}

}  // namespace
}  // namespace kresto
