// Times kresto's own work on a recorded json0 document, without any process:
// reading the document (parse_json0) and drawing it (draw), and counts the
// heap they need at their peak.
//
//   draw_bench FILE [MIN_SECONDS] [faithful]
//
// prints one line of JSON: medians in microseconds, the canvas size in cells
// (the grid's own, as created), the drawing's size in cells (rows times the
// longest row, in characters), the heap peak of reading alone (the layout
// read included, the document text not), the heap the layout keeps once
// read, and the peak of reading and drawing, in bytes. With `faithful` the
// faithful drawing is timed instead of the classic one.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "graphviz.h"
#include "grid.h"
#include "pipeline.h"

// ---------------------------------------------------------------------------
// Heap counters. The library is linked with --wrap for the C allocation
// functions and the mappings of its per-cell arrays, and operator new and
// delete are replaced below, so every block the library takes passes
// through here.

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);
void* __real_mmap(void*, std::size_t, int, int, int, off_t);
int __real_munmap(void*, std::size_t);
}
// The canvas, by the mangled name of kresto::CharGrid::create.
extern "C" std::expected<kresto::CharGrid, kresto::InternalFailure> __real__ZN6kresto8CharGrid6createEmm(
    std::uint64_t, std::uint64_t);

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;
std::size_t g_largest_cells = 0;
bool g_counting = true;

void count_in(void* p) {
    if (p == nullptr || !g_counting) return;
    g_live += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_live);
}

void count_out(void* p) {
    if (p != nullptr && g_counting) g_live -= malloc_usable_size(p);
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t n) {
    void* p = __real_malloc(n);
    count_in(p);
    return p;
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
    void* p = __real_calloc(n, size);
    count_in(p);
    return p;
}
void* __wrap_realloc(void* old, std::size_t n) {
    count_out(old);
    void* p = __real_realloc(old, n);
    count_in(p != nullptr ? p : (n == 0 ? nullptr : old));
    return p;
}
void __wrap_free(void* p) {
    count_out(p);
    __real_free(p);
}
void* __wrap_mmap(void* addr, std::size_t n, int prot, int flags, int fd, off_t offset) {
    void* p = __real_mmap(addr, n, prot, flags, fd, offset);
    // Not in the peak yet: the library maps more than it keeps and trims
    // the rest at once. The next count (count_in, the canvas) takes it.
    if (p != MAP_FAILED && g_counting) g_live += n;
    return p;
}
int __wrap_munmap(void* p, std::size_t n) {
    const int r = __real_munmap(p, n);
    if (r == 0 && g_counting) g_live -= n;
    return r;
}
}

extern "C" std::expected<kresto::CharGrid, kresto::InternalFailure> __wrap__ZN6kresto8CharGrid6createEmm(
    std::uint64_t width, std::uint64_t height) {
    g_largest_cells = std::max<std::size_t>(g_largest_cells, width * height);
    auto grid = __real__ZN6kresto8CharGrid6createEmm(width, height);
    // The mappings (see __wrap_mmap) counted at their peak once trimmed.
    if (g_counting) g_peak = std::max(g_peak, g_live);
    return grid;
}

void* operator new(std::size_t n) {
    if (void* p = __wrap_malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { __wrap_free(p); }
void operator delete[](void* p) noexcept { __wrap_free(p); }
void operator delete(void* p, std::size_t) noexcept { __wrap_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __wrap_free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw_bench FILE [MIN_SECONDS] [faithful]\n");
        return 2;
    }
    const double min_seconds = argc > 2 ? std::atof(argv[2]) : 0.3;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "draw_bench: cannot read %s\n", argv[1]);
        return 2;
    }
    kresto::RenderOptions options;
    if (argc > 3 && std::string(argv[3]) == "faithful") options.drawing = kresto::Drawing::Faithful;

    // One counted run first: the heap peak of reading and drawing together.
    std::size_t nodes = 0, edges = 0, out_bytes = 0, read_peak = 0, layout_bytes = 0, text_cells = 0;
    const std::size_t base = g_live;
    g_peak = g_live;
    g_largest_cells = 0;
    {
        auto graph = kresto::parse_json0(text);
        read_peak = g_peak - base;
        layout_bytes = g_live - base;
        if (!graph) {
            std::fprintf(stderr, "draw_bench: %s\n", graph.error().text().c_str());
            return 1;
        }
        nodes = graph->nodes.size();
        edges = graph->edges.size();
        auto drawing = kresto::draw(*graph, options);
        if (!drawing) {
            std::fprintf(stderr, "draw_bench: drawing failed\n");
            return 1;
        }
        out_bytes = drawing->text.size();
        std::size_t rows = 0, widest = 0, chars = 0;
        for (const char c : drawing->text) {
            if (c == '\n') {
                ++rows;
                widest = std::max(widest, chars);
                chars = 0;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++chars;
            }
        }
        text_cells = rows * widest;
    }
    const std::size_t peak = g_peak - base;
    const std::size_t cells = g_largest_cells;
    g_counting = false;  // the timed runs below pay nothing for the counters

    std::vector<double> parse_us, draw_us;
    const auto start = Clock::now();
    std::size_t sink = 0;
    do {
        const auto t0 = Clock::now();
        auto graph = kresto::parse_json0(text);
        const auto t1 = Clock::now();
        auto drawing = kresto::draw(*graph, options);
        const auto t2 = Clock::now();
        sink += drawing->text.size();
        parse_us.push_back(micros(t1 - t0));
        draw_us.push_back(micros(t2 - t1));
    } while (parse_us.size() < 3 ||
             (micros(Clock::now() - start) < min_seconds * 1e6 && parse_us.size() < 10000));

    std::printf(
        "{\"nodes\": %zu, \"edges\": %zu, \"cells\": %zu, \"json_bytes\": %zu, "
        "\"text_bytes\": %zu, \"text_cells\": %zu, \"read_peak\": %zu, \"layout_bytes\": %zu, "
        "\"heap_peak\": %zu, \"parse_us\": %.1f, "
        "\"draw_us\": %.1f, \"reps\": %zu, \"sink\": %zu}\n",
        nodes, edges, cells, text.size(), out_bytes, text_cells, read_peak, layout_bytes, peak,
        median(parse_us), median(draw_us), parse_us.size(), sink);
    return 0;
}
