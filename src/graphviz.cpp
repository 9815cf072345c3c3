#include "graphviz.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "json0.h"
#include "process.h"
#include "utf8.h"

namespace kresto {

Result<LayoutGraph> layout(std::string_view dot_source) {
    static const std::string kDot[] = {"dot", "-Tjson0"};
    auto run = run_process(kDot, dot_source);
    if (!run) {
        const ProcessFailure& f = run.error();
        if (f.stage == ProcessFailure::Stage::Start && f.os_error == ENOENT)
            return std::unexpected(KrestoError(DotNotFound{}));
        return std::unexpected(KrestoError(Io::from_errno(f.os_error)));
    }

    const int status = run->status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::optional<std::int32_t> code;
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        return std::unexpected(KrestoError(DotFailed{utf8_lossy(run->err), code}));
    }
    run->err.clear();
    run->err.shrink_to_fit();

    if (std::string fault = utf8_fault(run->out); !fault.empty()) {
        return std::unexpected(json_error("dot output is not valid UTF-8: " + fault));
    }
    return parse_json0(run->out);
}

}  // namespace kresto
