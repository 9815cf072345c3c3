// The `kresto` command: its command line, the decisions it takes from the
// command line and the environment, its messages, and the run itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "dot_text.h"
#include "error.h"
#include "pipeline.h"

namespace kresto {

enum class ColorMode : std::uint8_t { Auto, Always, Never };

// What the command line asks for.
struct CommandLine {
    std::optional<std::string> file;    // absent: standard input; "-" is kept as given
    std::optional<std::string> output;  // -o FILE
    std::optional<std::uint64_t> max_width;
    std::optional<std::uint64_t> max_label;
    TrimStrategy trim = TrimStrategy::Smart;
    ColorMode color = ColorMode::Auto;
    std::optional<Palette> palette;     // absent: chosen from the terminal's description
    Drawing drawing = Drawing::Faithful;
    Charset charset = Charset::Unicode;  // Ascii: --ascii
    bool pager = true;
    bool fit = true;                    // on a terminal, fit the window without loss (--no-fit: no)
    std::optional<double> timeout;      // seconds dot may run; absent: no limit
};

// The command line could not be used, or asked for help or the version:
// what to print where, and the exit status.
struct CommandExit {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// Exit statuses.
inline constexpr int kExitDrawn = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 128 + 2;
inline constexpr int kExitBrokenPipe = 128 + 13;

// The version compiled into the command.
std::string_view command_version();

// Reads the arguments after the program name.
std::variant<CommandLine, CommandExit> parse_command_line(std::span<const char* const> args);

// Whether node colours are shown: `always`, `never`, or with `auto` only on a
// terminal and while NO_COLOR is unset or empty.
bool wants_color(ColorMode mode, bool output_is_terminal, const char* no_color);

// The palette for the terminal that COLORTERM and TERM describe.
Palette palette_for_terminal(const char* colorterm, const char* term);

// The pager to run through `sh -c`: KRESTO_PAGER, else PAGER, else
// "less -FRSX"; absent when the chosen one is empty or "cat" (no pager).
std::optional<std::string> pager_command(const char* kresto_pager, const char* pager);

// Columns and rows a drawing takes on a terminal: the widest line in
// characters, ANSI colour sequences not counted, and the number of lines.
struct TextSize {
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
};
TextSize text_size(std::string_view text);

// The most input the command reads: 1 GiB.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// The one-line message for a failed render of `name`, without the
// "kresto: " in front.
std::string failure_message(std::string_view name, const RenderError& error);

// The one line written to standard error for `message`: "kresto: ", the
// message with everything a terminal would act on written out visibly
// (line feeds and tabs too), and a line feed.
std::string message_line(std::string_view message);

// The whole command: arguments after the program name; returns the exit
// status. Reads standard input, writes standard output and error, may run a
// pager, and handles SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE for the
// process.
int run_command(std::span<const char* const> args);

}  // namespace kresto
