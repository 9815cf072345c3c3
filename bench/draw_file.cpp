// Draws a DOT file both ways, for the benchmark and the read-back runs:
//
//   draw_file [--classic] [--color never|always] [--max-width N] [--max-label N] FILE
//
// prints the faithful drawing (or, with --classic, the classic one). Other
// options of the kresto command (--no-pager ...) are accepted and ignored.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>
#include <string_view>
#include <fstream>
#include <iterator>
#include <optional>


#include "pipeline.h"

int main(int argc, char** argv) {
    kresto::RenderOptions options;
    options.drawing = kresto::Drawing::Faithful;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--classic") options.drawing = kresto::Drawing::Classic;
        else if (arg == "--color") options.color = value() == "always";
        else if (arg == "--max-width") options.max_width = std::strtoull(std::string(value()).c_str(), nullptr, 10);
        else if (arg == "--max-label") options.max_label = std::strtoull(std::string(value()).c_str(), nullptr, 10);
        else if (arg == "--trim") value();
        else if (arg.starts_with("--")) continue;
        else path = argv[i];
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: draw_file [--classic] FILE\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "draw_file: cannot read %s\n", path);
        return 1;
    }
    // The bytes go to dot as they are: a file may name its own charset.
    std::optional<std::string> text = bytes;
    auto out = kresto::render(*text, options);
    if (!out) {
        const std::string why = std::visit(
            [](const auto& e) -> std::string {
                if constexpr (std::is_same_v<std::decay_t<decltype(e)>, kresto::KrestoError>) return e.text();
                else return e.message;
            },
            out.error());
        std::fprintf(stderr, "draw_file: drawing failed: %s\n", why.c_str());
        return 1;
    }
    std::fwrite(out->text.data(), 1, out->text.size(), stdout);
    return 0;
}
