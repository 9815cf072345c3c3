// The kresto_faithful extension module: draw() and draw_file(), the
// faithful drawing for Python programs.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <expected>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dot_text.h"
#include "raise_text.h"
#include "pipeline.h"

namespace {

using kresto_python::raise_text;

struct module_state {
    PyObject *cut_warning;     // kresto_faithful.CutWarning, a UserWarning
    PyObject *internal_error;  // kresto_faithful.InternalError, a BaseException
};

module_state *
get_state(PyObject *module)
{
    return static_cast<module_state *>(PyModule_GetState(module));
}

// The options of one call, converted.
struct call_args {
    std::string source;  // DOT text, or the file's path
    kresto::RenderOptions options;
};

// max_width: None or a non-negative integer (anything with __index__);
// widths beyond 2**64 - 1 are no limit. Returns 0, or -1 with an
// exception set.
int
convert_width(const char *function, PyObject *obj, std::optional<std::uint64_t> *out)
{
    if (obj == nullptr || obj == Py_None) {
        *out = std::nullopt;
        return 0;
    }
    if (!PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "%s() argument 'max_width' must be int or None, not %T", function, obj);
        return -1;
    }
    PyObject *index = PyNumber_Index(obj);
    if (index == nullptr) {
        return -1;
    }
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (value == -1 && PyErr_Occurred()) {
        return -1;
    }
    if (overflow < 0 || value < 0) {
        PyErr_Format(PyExc_ValueError,
                     "%s() argument 'max_width' must be a non-negative int or None, not %R",
                     function, obj);
        return -1;
    }
    *out = overflow > 0 ? std::numeric_limits<std::uint64_t>::max()
                        : static_cast<std::uint64_t>(value);
    return 0;
}

// color: True or False. Returns 0, or -1 with TypeError set.
int
convert_color(const char *function, PyObject *obj, bool *out)
{
    if (obj == nullptr) {
        *out = false;
        return 0;
    }
    if (!PyBool_Check(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "%s() argument 'color' must be bool, not %T", function, obj);
        return -1;
    }
    *out = obj == Py_True;
    return 0;
}

// palette: "16", "256" or "truecolor". Returns 0, or -1 with an exception set.
int
convert_palette(const char *function, PyObject *obj, kresto::Palette *out)
{
    *out = kresto::Palette::Ansi16;
    if (obj == nullptr) {
        return 0;
    }
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "%s() argument 'palette' must be str, not %T", function, obj);
        return -1;
    }
    if (PyUnicode_EqualToUTF8(obj, "16")) {
        return 0;
    }
    if (PyUnicode_EqualToUTF8(obj, "256")) {
        *out = kresto::Palette::Ansi256;
        return 0;
    }
    if (PyUnicode_EqualToUTF8(obj, "truecolor")) {
        *out = kresto::Palette::TrueColor;
        return 0;
    }
    PyErr_Format(PyExc_ValueError,
                 "%s() argument 'palette' must be '16', '256' or 'truecolor', not %R",
                 function, obj);
    return -1;
}

// The DOT text (a str), or the path (a str or os.PathLike, in the file
// system's encoding). Returns 0, or -1 with an exception set.
int
convert_first(const char *function, PyObject *obj, bool is_path, std::string *out)
{
    PyObject *bytes = nullptr;
    if (is_path) {
        PyObject *path = PyOS_FSPath(obj);
        if (path == nullptr) {
            return -1;
        }
        bytes = PyUnicode_Check(path) ? PyUnicode_EncodeFSDefault(path) : Py_NewRef(path);
        Py_DECREF(path);
        if (bytes == nullptr) {
            return -1;
        }
        out->assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
        Py_DECREF(bytes);
        return 0;
    }
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "%s() argument 'dot_source' must be str, not %T", function, obj);
        return -1;
    }
    Py_ssize_t size;
    const char *data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) {
        return -1;
    }
    out->assign(data, static_cast<size_t>(size));
    return 0;
}

// Binds and converts the arguments of draw() or draw_file().
// Returns 0, or -1 with an exception set.
int
parse_call(const char *function, bool is_path, PyObject *args, PyObject *kwargs,
           call_args *out)
{
    static const char *draw_keywords[] = {"dot_source", "max_width", "color", "palette", nullptr};
    static const char *file_keywords[] = {"path", "max_width", "color", "palette", nullptr};
    const std::string format = std::string("O|$OOO:") + function;
    PyObject *first = nullptr, *max_width = nullptr, *color = nullptr, *palette = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(),
                                     const_cast<char **>(is_path ? file_keywords : draw_keywords),
                                     &first, &max_width, &color, &palette)) {
        return -1;
    }
    out->options.drawing = kresto::Drawing::Faithful;
    if (convert_first(function, first, is_path, &out->source) < 0
        || convert_width(function, max_width, &out->options.max_width) < 0
        || convert_color(function, color, &out->options.color) < 0
        || convert_palette(function, palette, &out->options.palette) < 0) {
        return -1;
    }
    return 0;
}

// What one call came to, made without the interpreter's lock.
struct outcome {
    std::expected<std::vector<kresto::Rendered>, kresto::RenderError> drawings =
        std::vector<kresto::Rendered>();
    std::string text;
    bool out_of_memory = false;
    std::string exception;  // the text of a C++ exception that ended the call
};

// Reads the file when asked to, lays out and draws every graph, and joins
// the drawings. Touches no Python object: it runs with the lock released,
// but for `stop_requested`, which takes the lock to look for Ctrl-C.
void
make_drawings(call_args &call, bool is_path, outcome &result)
{
    try {
        std::string file_text;
        if (is_path) {
            auto text = kresto::read_dot_file(call.source);
            if (!text) {
                result.drawings = std::unexpected(kresto::RenderError(std::move(text.error())));
                return;
            }
            file_text = std::move(*text);
        }
        result.drawings = kresto::render_each(is_path ? file_text : call.source, call.options);
        if (result.drawings) {
            result.text = kresto::join_drawings(*result.drawings);
        }
    }
    catch (const std::bad_alloc &) {
        result.out_of_memory = true;
    }
    catch (const std::exception &e) {
        result.exception = e.what();
    }
}

// The exception for a failed render: RuntimeError with the error's text,
// as the kresto module raises it; MemoryError or InternalError for an
// internal failure.
PyObject *
raise_error(PyObject *module, const kresto::RenderError &error)
{
    if (const auto *failure = std::get_if<kresto::InternalFailure>(&error)) {
        if (failure->kind == kresto::InternalFailure::Kind::OutOfMemory) {
            return PyErr_NoMemory();
        }
        return raise_text(get_state(module)->internal_error, failure->message);
    }
    const auto &kresto_error = std::get<kresto::KrestoError>(error);
    // Stopped for Ctrl-C: the KeyboardInterrupt is already set.
    if (std::holds_alternative<kresto::DotStopped>(kresto_error.kind()) && PyErr_Occurred()) {
        return nullptr;
    }
    return raise_text(PyExc_RuntimeError, kresto_error.text());
}

// The drawing as a str, with a CutWarning for each drawing that fitting
// to max_width cut.
PyObject *
finish(PyObject *module, const outcome &result)
{
    if (result.out_of_memory) {
        return PyErr_NoMemory();
    }
    if (!result.exception.empty()) {
        return raise_text(get_state(module)->internal_error, result.exception);
    }
    if (!result.drawings) {
        return raise_error(module, result.drawings.error());
    }
    if (result.drawings->empty()) {
        return raise_text(PyExc_RuntimeError, "no graph in the input");
    }
    for (const kresto::Rendered &drawing : *result.drawings) {
        // What was cut, in the command's words (after what fitting did first).
        if (const auto notice = kresto::cut_notice(drawing.cut) ? kresto::fit_notice(drawing) : std::nullopt) {
            if (PyErr_WarnEx(get_state(module)->cut_warning, notice->c_str(), 1) < 0) {
                return nullptr;
            }
        }
    }
    return PyUnicode_DecodeUTF8(result.text.data(), static_cast<Py_ssize_t>(result.text.size()),
                                "strict");
}

PyObject *
draw_call(PyObject *module, PyObject *args, PyObject *kwargs, const char *function,
          bool is_path)
{
    call_args call;
    if (parse_call(function, is_path, args, kwargs, &call) < 0) {
        return nullptr;
    }
    // While dot runs, the lock is taken back every 50 ms to run the
    // signal handlers: Ctrl-C ends dot and raises KeyboardInterrupt.
    PyThreadState *thread = nullptr;
    call.options.dot_limits.stop_requested = [&thread] {
        PyEval_RestoreThread(thread);
        const bool stop = PyErr_CheckSignals() < 0;
        thread = PyEval_SaveThread();
        return stop;
    };
    outcome result;
    thread = PyEval_SaveThread();
    make_drawings(call, is_path, result);
    PyEval_RestoreThread(thread);
    return finish(module, result);
}

PyObject *
kresto_faithful_draw(PyObject *module, PyObject *args, PyObject *kwargs)
{
    return draw_call(module, args, kwargs, "draw", false);
}

PyObject *
kresto_faithful_draw_file(PyObject *module, PyObject *args, PyObject *kwargs)
{
    return draw_call(module, args, kwargs, "draw_file", true);
}

PyDoc_STRVAR(draw_doc,
"draw(dot_source, *, max_width=None, color=False, palette=\"16\")\n"
"--\n"
"\n"
"Draw a Graphviz DOT text as the faithful drawing.\n"
"\n"
"Args:\n"
"    dot_source: the DOT text; every graph in it is drawn, one after\n"
"        another with a blank line between two.\n"
"    max_width: fit each drawing into this many columns, as the kresto\n"
"        command's --max-width does; None (the default) for no limit.\n"
"    color: colour the drawing with ANSI escape sequences (default: False).\n"
"    palette: the colours it may use: \"16\" (the default), \"256\" or\n"
"        \"truecolor\".\n"
"\n"
"Returns:\n"
"    The drawing: one line per row, each ended by a line feed.\n"
"\n"
"Raises:\n"
"    RuntimeError: Graphviz's dot is not found or fails, or its output\n"
"        cannot be read (the texts of kresto.render).\n"
"\n"
"Warns:\n"
"    CutWarning: max_width cut a drawing; the message says what fitting\n"
"        did (labels wrapped or shortened, the graph laid out again) and\n"
"        what was cut.");

PyDoc_STRVAR(draw_file_doc,
"draw_file(path, *, max_width=None, color=False, palette=\"16\")\n"
"--\n"
"\n"
"Draw the Graphviz DOT file at path as the faithful drawing.\n"
"\n"
"The file is UTF-8 text, or Latin-1 when the graph declares\n"
"charset=latin1, as Graphviz reads it. The options, the result and\n"
"the errors are those of draw(); a file that cannot be read raises\n"
"RuntimeError with the texts of kresto.render_file.");

PyMethodDef kresto_faithful_methods[] = {
    {"draw", _PyCFunction_CAST(kresto_faithful_draw), METH_VARARGS | METH_KEYWORDS, draw_doc},
    {"draw_file", _PyCFunction_CAST(kresto_faithful_draw_file), METH_VARARGS | METH_KEYWORDS,
     draw_file_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyDoc_STRVAR(kresto_faithful_doc,
"kresto_faithful: Graphviz DOT graphs as faithful Unicode box-drawing text.\n"
"\n"
"The faithful drawing is the one the kresto command draws by default: a\n"
"picture of dot's layout from which the graph can be read back. Every\n"
"edge is one line from its tail's box to its head's, that crosses other\n"
"lines only at right angles and never runs along a box or a cluster\n"
"frame; arrowheads follow dir and the kind of graph; record fields, HTML-\n"
"like labels, edge, head and tail labels and the graph's label are shown\n"
"as Graphviz shows them; wide characters take two columns. (The kresto\n"
"module's render() returns the classic drawing instead.)\n"
"\n"
"    import kresto_faithful\n"
"    print(kresto_faithful.draw(\"digraph { a -> b }\"), end=\"\")\n"
"\n"
"Graphviz's dot must be on the PATH. The interpreter's lock is released\n"
"while dot runs and while the drawing is made, so threads draw side by\n"
"side; Ctrl-C ends dot and raises KeyboardInterrupt.");

PyDoc_STRVAR(cut_warning_doc,
"Warned when max_width cut a drawing; the message says what was cut.");

PyDoc_STRVAR(internal_error_doc,
"Internal failure of kresto_faithful: a broken invariant or an exhausted limit.");

int
kresto_faithful_exec(PyObject *module)
{
    module_state *state = get_state(module);
    state->cut_warning = PyErr_NewExceptionWithDoc(
        "kresto_faithful.CutWarning", cut_warning_doc, PyExc_UserWarning, nullptr);
    if (state->cut_warning == nullptr
        || PyModule_AddObjectRef(module, "CutWarning", state->cut_warning) < 0) {
        return -1;
    }
    state->internal_error = PyErr_NewExceptionWithDoc(
        "kresto_faithful.InternalError", internal_error_doc, PyExc_BaseException, nullptr);
    if (state->internal_error == nullptr
        || PyModule_AddObjectRef(module, "InternalError", state->internal_error) < 0) {
        return -1;
    }
    PyObject *all = Py_BuildValue("[ssss]", "draw", "draw_file", "CutWarning", "InternalError");
    return PyModule_Add(module, "__all__", all);
}

int
kresto_faithful_traverse(PyObject *module, visitproc visit, void *arg)
{
    module_state *state = get_state(module);
    Py_VISIT(state->cut_warning);
    Py_VISIT(state->internal_error);
    return 0;
}

int
kresto_faithful_clear(PyObject *module)
{
    module_state *state = get_state(module);
    Py_CLEAR(state->cut_warning);
    Py_CLEAR(state->internal_error);
    return 0;
}

void
kresto_faithful_free(void *module)
{
    (void)kresto_faithful_clear(static_cast<PyObject *>(module));
}

PyModuleDef_Slot kresto_faithful_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(kresto_faithful_exec)},
    // Everything a call keeps lives in the call, and the module's state is
    // its own two exception types: each interpreter has its own module,
    // with its own lock, and no lock is needed at all.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef kresto_faithful_module = {
    PyModuleDef_HEAD_INIT,
    "kresto_faithful",
    kresto_faithful_doc,
    sizeof(module_state),
    kresto_faithful_methods,
    kresto_faithful_slots,
    kresto_faithful_traverse,
    kresto_faithful_clear,
    kresto_faithful_free,
};

}  // namespace

PyMODINIT_FUNC
PyInit_kresto_faithful(void)
{
    return PyModuleDef_Init(&kresto_faithful_module);
}
