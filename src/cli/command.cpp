/*
 * Reads the argument list, renders the DOT text it names and delivers the drawing to a file,
 * standard output or a pager, with an exit status that tells how it went. run_command prepares the
 * descriptors and signals, then parses; help, version and usage errors come back as a CommandExit,
 * while a CommandLine goes on to run_parsed. There the input is read, converted to UTF-8 and
 * rendered in full before output begins, so a failed render leaves an existing output file alone.
 * Lower layers hand back errno values or error objects, which are worded here and sent to standard
 * error as single lines.
 */
#include "command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ascii_case.h"
#include "console.h"
#include "dot_text.h"
#include "process.h"
#include "utf8.h"

#ifndef KRESTO_VERSION
#error "KRESTO_VERSION must be defined by the build"
#endif

namespace kresto {
namespace {

// Serves both as the name of piped input in messages and as the text dot_error_line looks for in
// dot's output, so it has to match the name dot itself prints.
constexpr std::string_view kStdinName = "<stdin>";

// A count from 0 to 2^64 - 1 in decimal digits, nothing else.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // from_chars stops at the first character it cannot use, so "12x" leaves end short of the text
    // and is refused below; 18446744073709551616 is one too many and comes back as an error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty result tells CLI11 that the value is accepted; anything else becomes the text of the
// usage error. The option keeps its string, and parse_command_line converts it again later.
const CLI::Validator kCount(
    [](std::string& text) -> std::string {
        if (parse_count(text)) return {};
        return "not a whole number from 0 to 18446744073709551615: " + text;
    },
    "", "count");

// A number of seconds above 0, in decimal notation ("2", "0.5").
std::optional<double> parse_seconds(std::string_view text) {
    double value = 0;
    // from_chars would itself accept "inf", "nan" and a leading minus sign; demanding a digit or a
    // point first keeps them out while still allowing ".5".
    if (text.empty() || ((text.front() < '0' || text.front() > '9') && text.front() != '.'))
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::fixed);
    // The fixed format has no exponent, so "1e3" stops at the "e" and fails the end test. Zero is
    // refused by the test on value, written as a negation so that a NaN would fail it too.
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
        if (parse_seconds(text)) return {};
        return "not a number of seconds above 0: " + text;
    },
    "", "seconds");

bool is_blank(char c) { return is_dot_blank(c); }

// The line of dot's error output that says what went wrong: the first one
// starting "Error:", else the first that is not empty; without "Error: ",
// and without dot's own name for its input at the start.
std::string dot_error_line(std::string_view err, std::string_view name) {
    std::string_view chosen;
    std::string_view first;
    for (std::size_t pos = 0; pos < err.size();) {
        std::size_t end = err.find('\n', pos);
        if (end == std::string_view::npos) end = err.size();
        std::string_view line = err.substr(pos, end - pos);
        // For a last line without a line feed this goes one past the size, which ends the loop.
        pos = end + 1;
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        if (first.empty()) first = line;
        if (line.starts_with("Error:")) {
            chosen = line;
            break;
        }
    }
    std::string_view line = chosen.empty() ? first : chosen;
    if (line.starts_with("Error:")) line.remove_prefix(6);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    // The caller puts the input's name in front of the whole message, so a leading "<stdin>: "
    // would name the input twice. Occurrences further on are replaced by the real name instead.
    const std::string own = std::string(kStdinName) + ": ";
    if (line.starts_with(own)) line.remove_prefix(own.size());
    std::string out;
    for (std::size_t pos = 0;;) {
        const std::size_t hit = line.find(kStdinName, pos);
        // When nothing more is found, hit is npos and the count is huge; substr clamps it, so the
        // rest of the line is copied before the loop ends.
        out.append(line.substr(pos, hit - pos));
        if (hit == std::string_view::npos) break;
        out.append(name);
        pos = hit + kStdinName.size();
    }
    return out;
}

std::string with_name(std::string_view name, std::string_view reason) {
    std::string out(name);
    out += ": ";
    out += reason;
    return out;
}

}  // namespace

std::string_view command_version() { return KRESTO_VERSION; }

// Values are bound to strings and checked by validators during parsing, then converted once
// parsing has succeeded. An option that was not given stays absent in the CommandLine, which keeps
// "--max-width 0" distinct from no --max-width.
std::variant<CommandLine, CommandExit> parse_command_line(std::span<const char* const> args) {
    CommandLine cmd;
    CLI::App app("Draws a Graphviz DOT graph as Unicode box-drawing text.", "kresto");
    app.footer(
        "Without FILE, the graph is read from standard input when it is not a terminal.\n"
        "On a terminal, a drawing larger than the window is shown through $KRESTO_PAGER,\n"
        "else $PAGER, else \"less -FRSX\". Graphviz's `dot` must be on the PATH.\n"
        "Exit status: 0 drawn, 1 failed, 2 usage error.");
    app.get_formatter()->column_width(26);

    // trim and color are read below whether or not they were given, so their initial values must
    // be words their options accept.
    std::string file, output, max_width, max_label, trim = "smart", color = "auto", palette,
        timeout;
    bool classic = false, ascii = false, no_pager = false, no_fit = false;
    app.add_option("FILE", file, "the DOT file to draw (\"-\": standard input)")->type_name("");
    app.add_option("-o,--output", output, "write the drawing to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--max-width", max_width,
                   "fit the drawing into N columns: boxes packed closer, then\n"
                   "labels wrapped and the graph laid out again, then labels\n"
                   "shortened, then the right-hand side cut (said on standard error)")
        ->type_name("N")
        ->check(kCount);
    // Letter case is ignored here but not for --color: "--trim END" is accepted, "--color ALWAYS"
    // is a usage error.
    app.add_option("--trim", trim, "how over-long labels are shortened (default: smart)")
        ->type_name("{end,start,middle,smart}")
        ->check(CLI::IsMember({"end", "start", "middle", "smart"}, CLI::ignore_case)
                    .description(""));
    app.add_option("--max-label", max_label, "shorten labels longer than N characters")
        ->type_name("N")
        ->check(kCount);
    app.add_option("--color", color,
                   "colour with ANSI sequences; auto (the default): when\n"
                   "standard output is a terminal and NO_COLOR is unset or empty")
        ->type_name("{auto,always,never}")
        ->check(CLI::IsMember({"auto", "always", "never"}).description(""));
    app.add_option("--palette", palette,
                   "colours the faithful drawing may use\n(default: from COLORTERM and TERM)")
        ->type_name("{16,256,truecolor}")
        ->check(CLI::IsMember({"16", "256", "truecolor"}).description(""));
    // The pointer is kept so that --ascii can exclude this flag; giving both is then a parse error
    // with the usage status.
    CLI::Option* const classic_flag =
        app.add_flag("--classic", classic,
                     "the classic drawing (what the Python module returns)\n"
                     "instead of the faithful one");
    app.add_flag("--ascii", ascii,
                 "lines, borders and arrowheads in ASCII: + - | > < v ^,\n"
                 "and . for dotted lines (not with --classic)")
        ->excludes(classic_flag);
    app.add_flag("--no-pager", no_pager, "never show the drawing through a pager");
    app.add_flag("--no-fit", no_fit,
                 "on a terminal, draw the graph as laid out even when wrapping\n"
                 "labels or laying it out again would fit the window");
    app.add_option("--timeout", timeout,
                   "end dot and fail when the layout takes longer than\n"
                   "SECONDS (default: no limit)")
        ->type_name("SECONDS")
        ->check(kSeconds);
    app.set_version_flag("--version", "kresto " + std::string(command_version()),
                         "print the version and exit");

    // CLI11's parse for a vector takes the arguments from the back, so they have to be handed over
    // last first.
    std::vector<std::string> reversed;
    reversed.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.emplace_back(*it);
    // CLI11 reports help and version by throwing. Both types derive from ParseError, so their
    // handlers must come before it, or asking for help would end as a usage error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return CommandExit{kExitDrawn, app.help(), {}};
    } catch (const CLI::CallForVersion& e) {
        return CommandExit{kExitDrawn, std::string(e.what()) + "\n", {}};
    } catch (const CLI::ParseError& e) {
        return CommandExit{kExitUsage, {},
                           message_line(std::string(e.what()) + " (kresto --help lists the options)")};
    }

    if (app.count("FILE")) cmd.file = file;
    if (app.count("--output")) cmd.output = output;
    // The validator has already accepted this same string through parse_count, so the result holds
    // a value here.
    if (app.count("--max-width")) cmd.max_width = parse_count(max_width);
    if (app.count("--max-label")) cmd.max_label = parse_count(max_label);
    // Dereferenced without a test: each word the --trim check lets through must be one from_str
    // knows, so a new strategy has to be added in both places.
    cmd.trim = *from_str(trim);
    cmd.color = color == "always" ? ColorMode::Always
              : color == "never"  ? ColorMode::Never
                                  : ColorMode::Auto;
    // With no --palette none of these match and cmd.palette stays absent, which leaves the choice
    // to options_for and the environment.
    if (palette == "16") cmd.palette = Palette::Ansi16;
    if (palette == "256") cmd.palette = Palette::Ansi256;
    if (palette == "truecolor") cmd.palette = Palette::TrueColor;
    cmd.drawing = classic ? Drawing::Classic : Drawing::Faithful;
    cmd.charset = ascii ? Charset::Ascii : Charset::Unicode;
    cmd.pager = !no_pager;
    cmd.fit = !no_fit;
    if (app.count("--timeout")) cmd.timeout = parse_seconds(timeout);
    return cmd;
}

bool wants_color(ColorMode mode, bool output_is_terminal, const char* no_color) {
    switch (mode) {
    case ColorMode::Always: return true;
    case ColorMode::Never: return false;
    case ColorMode::Auto: break;
    }
    return output_is_terminal && (no_color == nullptr || *no_color == '\0');
}

// COLORTERM is looked at first: "24bit" with TERM "xterm-256color" gives TrueColor, that TERM
// alone gives Ansi256, and plain "xterm" gives Ansi16. Either pointer may be null.
Palette palette_for_terminal(const char* colorterm, const char* term) {
    const std::string ct = colorterm ? ascii_lower(colorterm) : std::string();
    if (ct == "truecolor" || ct == "24bit") return Palette::TrueColor;
    if (term && std::string_view(term).find("256color") != std::string_view::npos)
        return Palette::Ansi256;
    return Palette::Ansi16;
}

std::optional<std::string> pager_command(const char* kresto_pager, const char* pager) {
    // Only a null pointer falls through to the next choice. A KRESTO_PAGER that is set but empty
    // therefore hides PAGER and turns paging off.
    std::string chosen = kresto_pager ? kresto_pager : pager ? pager : "less -FRSX";
    std::string_view trimmed = chosen;
    while (!trimmed.empty() && is_blank(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_blank(trimmed.back())) trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed == "cat") return std::nullopt;
    // The trimmed view only decides whether there is a pager; the command itself is returned as it
    // was written.
    return chosen;
}

// Counts UTF-8 characters by skipping continuation bytes, so a box-drawing character of three
// bytes is one column. "ab\nc" gives 2 columns and 2 rows, and "ab\n" gives 2 columns and 1 row.
TextSize text_size(std::string_view text) {
    TextSize size;
    std::uint64_t columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            size.columns = std::max(size.columns, columns);
            columns = 0;
            ++size.rows;
        } else if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            // CSI: parameters and intermediates up to a final byte 0x40-0x7E.
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
        } else if ((b & 0xC0) != 0x80) {
            ++columns;
        }
    }
    // A last line without a line feed counts as a row only if it shows something; a colour reset
    // at the very end adds none.
    if (columns > 0) {
        size.columns = std::max(size.columns, columns);
        ++size.rows;
    }
    return size;
}

std::string failure_message(std::string_view name, const RenderError& error) {
    if (const auto* internal = std::get_if<InternalFailure>(&error)) {
        if (internal->kind == InternalFailure::Kind::OutOfMemory)
            return with_name(name, "out of memory: " + internal->message);
        return with_name(name, internal->message);
    }
    const auto& kind = std::get<KrestoError>(error).kind();
    if (std::holds_alternative<DotNotFound>(kind)) return "dot not found on PATH (install Graphviz)";
    if (const auto* failed = std::get_if<DotFailed>(&kind)) {
        std::string reason = "dot failed (";
        reason += failed->code ? "exit status " + std::to_string(*failed->code)
                               : std::string("ended by a signal");
        reason += ')';
        const std::string line = dot_error_line(failed->stderr_text, name);
        if (!line.empty()) reason += ": " + line;
        return with_name(name, reason);
    }
    if (const auto* json = std::get_if<JsonParse>(&kind))
        return with_name(name, "cannot read dot's layout: " + json->message);
    if (std::holds_alternative<DotStopped>(kind)) return std::get<KrestoError>(error).text();
    // Io is what remains after the branches above. Another kind added to the variant needs its own
    // branch before this line, or std::get throws.
    const auto& io = std::get<Io>(kind);
    return with_name(name, "running dot: " +
                               (io.os_error ? std::string(std::strerror(*io.os_error)) : io.message));
}

std::string message_line(std::string_view message) {
    std::string line = "kresto: ";
    // The closing line feed is added after this step, so it is the only one in the result that
    // stays a real line feed.
    line += visible_text(message, Breaks::Show);
    line += '\n';
    return line;
}

namespace {

constexpr std::string_view kStdoutName = "standard output";

// Ctrl-C: dot, when it runs, is ended too (a SIGINT to the whole process
// group reaches it anyway, one to this process alone does not), and the
// command ends at once, before anything is written. SIGTERM, SIGHUP and
// SIGQUIT end dot the same way, and then the command by their default
// action.
extern "C" void on_signal(int sig) {
    // The test for a positive id matters: kill with 0 would signal the command's own process
    // group, and with -1 every process it may reach.
    if (const pid_t child = running_child(); child > 0) ::kill(child, SIGTERM);
    // _exit may be called in a signal handler, unlike exit, which would run destructors and flush
    // buffers that the interrupted code may be halfway through changing.
    if (sig == SIGINT) ::_exit(kExitInterrupted);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The result is dropped because a failed write to standard error leaves nowhere to report it.
void say(std::string_view message) { (void)write_all(STDERR_FILENO, message_line(message)); }

// Makes sure descriptors 0 to 2 are open, so that no file or pipe opened
// later takes their place; returns whether standard output was closed.
bool reserve_standard_descriptors() {
    bool stdout_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Once /dev/null stands in for descriptor 1, writes to it succeed and vanish. The flag
        // lets the callers report EBADF instead of claiming success.
        if (fd == STDOUT_FILENO) stdout_closed = true;
        // open returns the lowest free descriptor, and the loop goes upwards, so this normally is
        // fd itself; otherwise it is moved there and the spare one closed.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return stdout_closed;
}

struct Input {
    std::string name;
    std::string bytes;
};

// The two special cases say more than strerror would; in particular, EFBIG is worded as the
// reading limit, whose size is spelled out in the text and must follow kMaxInputBytes.
std::string read_failure(std::string_view name, int err) {
    if (err == EFBIG) return with_name(name, "larger than 1 GiB, the most kresto reads");
    if (err == ENOMEM) return with_name(name, "out of memory while reading");
    return with_name(name, std::strerror(err));
}

std::expected<Input, std::string> read_input(const CommandLine& cmd) {
    // A file that is really called "-" can still be read as "./-", which does not match here.
    if (!cmd.file || *cmd.file == "-") {
        auto bytes = read_all(STDIN_FILENO, kMaxInputBytes);
        if (!bytes) return std::unexpected(read_failure(kStdinName, bytes.error()));
        return Input{std::string(kStdinName), std::move(*bytes)};
    }
    auto bytes = read_file(*cmd.file, kMaxInputBytes);
    if (!bytes) return std::unexpected(read_failure(*cmd.file, bytes.error()));
    return Input{*cmd.file, std::move(*bytes)};
}

// Turns exceptions from rendering into the RenderError that render_each returns for other
// failures, so run_parsed has a single error path. std::bad_alloc derives from std::exception and
// has to be caught first.
std::expected<std::vector<Rendered>, RenderError> render_guarded(std::string_view text,
                                                                 const RenderOptions& options) {
    try {
        return render_each(text, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            InternalFailure{InternalFailure::Kind::OutOfMemory, "no memory left to draw in"});
    } catch (const std::exception& e) {
        return std::unexpected(
            InternalFailure{InternalFailure::Kind::Limit, std::string("internal error: ") + e.what()});
    }
}

// Expects the wait status of a process that has ended: whatever is not a normal exit is read as a
// signal.
std::string exit_description(int status) {
    return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                             : "ended by signal " + std::to_string(WTERMSIG(status));
}

// Shows the drawing on standard output, or through the pager when standard
// output is a terminal that it does not fit.
int show(const CommandLine& cmd, std::string_view drawing, bool stdout_is_terminal) {
    if (cmd.pager && stdout_is_terminal) {
        const auto window = window_size(STDOUT_FILENO);
        const TextSize size = text_size(drawing);
        const auto pager = pager_command(std::getenv("KRESTO_PAGER"), std::getenv("PAGER"));
        // Width may equal the window's but height may not, which leaves a row for the prompt that
        // follows: in a window of 80 by 24, a drawing of 80 by 23 is written directly and one of
        // 80 by 24 is paged. With an unknown window size there is no paging.
        if (window && pager && (size.columns > window->columns || size.rows >= window->rows)) {
            // A pager that ran settles the exit status here. With no status, or one that means it
            // never started, control falls through to the plain write below.
            const auto status = run_pager(*pager, drawing);
            // The shell's own codes for a command it could not find or run:
            // the pager never showed anything, so the drawing goes out as it is.
            const bool not_started =
                status && WIFEXITED(*status) && (WEXITSTATUS(*status) == 126 || WEXITSTATUS(*status) == 127);
            if (not_started) {
                say("pager `" + *pager + "` could not be started (" + exit_description(*status) +
                    "); the drawing follows without it");
            } else if (status) {
                if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return kExitDrawn;
                if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) return kExitInterrupted;
                say("pager `" + *pager + "` failed (" + exit_description(*status) + ")");
                return kExitFailed;
            }
            // No pager could be started: the drawing goes out as it is.
        }
    }
    if (const int err = write_all(STDOUT_FILENO, drawing)) {
        // Reached as an error code only because run_command ignores SIGPIPE. A reader such as head
        // that stops early gets no message, just status 141.
        if (err == EPIPE) return kExitBrokenPipe;
        say(with_name(kStdoutName, std::strerror(err)));
        return kExitFailed;
    }
    return kExitDrawn;
}

// to_terminal is false for "-o FILE" even when the command runs on a terminal, so automatic colour
// stays off and no window width is applied to a drawing meant for a file.
RenderOptions options_for(const CommandLine& cmd, bool to_terminal) {
    RenderOptions options;
    options.max_width = cmd.max_width;
    options.max_label = cmd.max_label;
    options.trim = cmd.trim;
    options.drawing = cmd.drawing;
    options.charset = cmd.charset;
    options.color = wants_color(cmd.color, to_terminal, std::getenv("NO_COLOR"));
    options.palette = cmd.palette ? *cmd.palette
                                  : palette_for_terminal(std::getenv("COLORTERM"),
                                                         std::getenv("TERM"));
    options.dot_limits.time_limit = cmd.timeout;
    // On a terminal the faithful drawing fits the window when it can without
    // losing anything.
    if (to_terminal && cmd.fit && !cmd.max_width && cmd.drawing == Drawing::Faithful)
        if (const auto window = window_size(STDOUT_FILENO)) options.fit_width = window->columns;
    return options;
}

int run_parsed(const CommandLine& cmd, bool stdout_closed) {
    // Only a missing FILE is refused on a terminal; an explicit "-" still reads what is typed
    // there.
    if (!cmd.file && is_terminal(STDIN_FILENO)) {
        say("no input: give a FILE, or pipe a graph into standard input (kresto --help lists "
            "the options)");
        return kExitUsage;
    }
    auto input = read_input(cmd);
    if (!input) {
        say(input.error());
        return kExitFailed;
    }
    // The bytes are moved out, so from here on only input->name may be used.
    auto text = dot_text_as_utf8(std::move(input->bytes));
    if (!text) {
        say(with_name(input->name, text.error()));
        return kExitFailed;
    }
    const std::string_view no_graph = "no graph in the input";
    // all_of is also true for empty text, so empty and blank input both end here, before dot is
    // started.
    if (std::ranges::all_of(*text, is_blank)) {
        say(with_name(input->name, no_graph));
        return kExitFailed;
    }

    // "-o -" is standard output, as for the input.
    const bool to_file = cmd.output && *cmd.output != "-";
    const bool to_terminal = !to_file && !stdout_closed && is_terminal(STDOUT_FILENO);
    const auto drawings = render_guarded(*text, options_for(cmd, to_terminal));
    if (!drawings) {
        say(failure_message(input->name, drawings.error()));
        return kExitFailed;
    }
    // Rendering can succeed with no drawings at all; without this test the command would print
    // nothing and still report success.
    if (drawings->empty()) {
        say(with_name(input->name, no_graph));
        return kExitFailed;
    }
    // Notices about fitting go to standard error, ahead of the drawing, so piped or saved output
    // holds the drawing alone.
    for (const Rendered& d : *drawings)
        if (const auto notice = fit_notice(d)) say(*notice);
    const std::string drawing = join_drawings(*drawings);

    if (to_file) {
        if (const int err = replace_file(*cmd.output, drawing)) {
            say(with_name(*cmd.output, std::strerror(err)));
            return kExitFailed;
        }
        return kExitDrawn;
    }
    // Tested only after the file case, because "-o FILE" works without standard output.
    if (stdout_closed) {
        say(with_name(kStdoutName, std::strerror(EBADF)));
        return kExitFailed;
    }
    return show(cmd, drawing, to_terminal);
}

}  // namespace

int run_command(std::span<const char* const> args) {
    // Has to come before anything that opens a descriptor, since a file opened while 1 or 2 is
    // free would receive the drawing or the messages.
    const bool stdout_closed = reserve_standard_descriptors();
    // A reader that goes away shows as EPIPE on the write, ended quietly
    // with the status a shell gives a process ended by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // A file size limit shows as EFBIG on the write, reported like any
    // failed write, with the old output file left as it was.
    ::signal(SIGXFSZ, SIG_IGN);
    // The flags stay zero, so a signal is blocked while its own handler runs. The raise in
    // on_signal therefore takes effect when the handler returns, and the parent sees a process
    // ended by that signal.
    struct sigaction ending{};
    ending.sa_handler = on_signal;
    sigemptyset(&ending.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old{};
        // A signal ignored by whoever started the command stays ignored
        // (nohup, or a shell's background job without job control).
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &ending, nullptr);
    }

    auto parsed = parse_command_line(args);
    if (auto* exit = std::get_if<CommandExit>(&parsed)) {
        if (!exit->out.empty()) {
            // Help and version text follow the same rules as a drawing: a closed standard output
            // counts as EBADF, a vanished reader ends quietly, and any other error gives a message
            // and status 1 in place of exit->status.
            if (const int err = stdout_closed ? EBADF : write_all(STDOUT_FILENO, exit->out);
                err == EPIPE) {
                return kExitBrokenPipe;
            } else if (err) {
                say(with_name(kStdoutName, std::strerror(err)));
                return kExitFailed;
            }
        }
        (void)write_all(STDERR_FILENO, exit->err);
        return exit->status;
    }
    // Covers memory running out outside render_guarded, for instance while the input is converted
    // or the drawings are joined.
    try {
        return run_parsed(std::get<CommandLine>(parsed), stdout_closed);
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return kExitFailed;
    }
}

}  // namespace kresto
