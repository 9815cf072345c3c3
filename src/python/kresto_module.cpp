// The kresto extension module: render() and render_file().

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "pipeline.h"
#include "raise_text.h"
#include "text_file.h"
#include "trim.h"

namespace {

// Per-module memory, sized through kresto_module below. create_module() fills it in, and the
// traverse, clear and free hooks look after the reference it owns.
struct module_state {
    PyObject *internal_error;  // kresto.InternalError, derived from BaseException
};

module_state *
get_state(PyObject *module)
{
    return static_cast<module_state *>(PyModule_GetState(module));
}

// Converted arguments of one call.
struct call_args {
    std::string_view source;  // DOT text or path, UTF-8, borrowed from the str
    kresto::RenderOptions options;
};

// The names of a function's arguments, in binding order.
struct signature {
    const char *function;
    const char *first;  // "dot_source" or "path"
};

// Same order as the enum below: an OPT_ value indexes both this table and the options array that
// bind_arguments() fills.
constexpr const char *option_names[] = {"max_width", "trim", "max_label", "no_color"};
enum { OPT_MAX_WIDTH, OPT_TRIM, OPT_MAX_LABEL, OPT_NO_COLOR, OPT_COUNT };

// Binds the fast-call arguments to the first argument and the four options.
// Returns 0, or -1 with TypeError set.
int
bind_arguments(const signature &sig, PyObject *const *args, Py_ssize_t nargs,
               PyObject *kwnames, PyObject **first, PyObject *options[OPT_COUNT])
{
    // Only the first argument may be positional. With nargs 0 it can still arrive by keyword, so
    // its absence is reported only after the keyword loop.
    if (nargs > 1) {
        PyErr_Format(PyExc_TypeError,
                     "%s() takes 1 positional arguments but %zd were given",
                     sig.function, nargs);
        return -1;
    }
    *first = nargs == 1 ? args[0] : nullptr;
    // Null stands for "not given"; parse_call() and the converters turn it into the default.
    for (int i = 0; i < OPT_COUNT; i++) {
        options[i] = nullptr;
    }
    Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; k++) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, k);
        // Fast calls put the keyword values right after the positional ones. For render(s,
        // trim="end"), nargs is 1, kwnames is ("trim",) and the value is args[1].
        PyObject *value = args[nargs + k];
        if (PyUnicode_Check(key) && PyUnicode_EqualToUTF8(key, sig.first)) {
            // Already bound by position, as in render(s, dot_source=t).
            if (*first != nullptr) {
                PyErr_Format(PyExc_TypeError,
                             "%s() got multiple values for argument '%s'",
                             sig.function, sig.first);
                return -1;
            }
            *first = value;
            continue;
        }
        int slot = -1;
        // A key that is not a str skips the comparisons, keeps slot at -1 and is reported as
        // unexpected.
        for (int i = 0; i < OPT_COUNT && PyUnicode_Check(key); i++) {
            if (PyUnicode_EqualToUTF8(key, option_names[i])) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError,
                         "%s() got an unexpected keyword argument '%S'",
                         sig.function, key);
            return -1;
        }
        options[slot] = value;
    }
    if (*first == nullptr) {
        PyErr_Format(PyExc_TypeError,
                     "%s() missing 1 required positional argument: '%s'",
                     sig.function, sig.first);
        return -1;
    }
    return 0;
}

// A str argument as UTF-8. Returns 0, or -1 with an exception set.
int
convert_str(PyObject *obj, const char *name, std::string_view *out)
{
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument '%s': must be str, not %T", name, obj);
        return -1;
    }
    Py_ssize_t size;
    // The bytes belong to the str object, which caches them, so the view holds only while that str
    // lives. Lone surrogates have no UTF-8 form and fail here with UnicodeEncodeError. The
    // explicit size keeps embedded null characters.
    const char *data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) {
        return -1;
    }
    *out = std::string_view(data, static_cast<size_t>(size));
    return 0;
}

// None or an integer-like object in 0 .. 2**64-1.
// Returns 0, or -1 with an exception set.
int
convert_count(PyObject *obj, const char *name, std::optional<std::uint64_t> *out)
{
    if (obj == nullptr || obj == Py_None) {
        *out = std::nullopt;
        return 0;
    }
    // Goes through __index__, so ints and integer scalars pass while floats and strs raise
    // TypeError.
    PyObject *index = PyNumber_Index(obj);
    if (index == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            // Taking the exception out clears the error indicator and hands over a reference, so
            // its text can be reused in a new message that names the argument. Errors other than
            // TypeError pass through unchanged.
            PyObject *exc = PyErr_GetRaisedException();
            PyErr_Format(PyExc_TypeError, "argument '%s': %S", name, exc);
            Py_DECREF(exc);
        }
        return -1;
    }
    unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The all-ones value is both the error signal and the valid input 2**64-1, so only the error
    // indicator tells them apart. Negative or larger numbers end here with OverflowError.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        return -1;
    }
    *out = static_cast<std::uint64_t>(value);
    return 0;
}

// True, False, or a numpy boolean scalar. Returns 0, or -1 with TypeError set.
int
convert_no_color(PyObject *obj, bool *out)
{
    // True and False are singletons, so identity is enough. Values such as 1, 0 or None match
    // neither test and end in the TypeError below.
    if (obj == nullptr || obj == Py_True) {
        *out = true;
        return 0;
    }
    if (obj == Py_False) {
        *out = false;
        return 0;
    }
    // The type is recognised by its module and name, so numpy need not be imported or present when
    // this is built. Either lookup may fail and leave null, which counts as not numpy.
    PyTypeObject *type = Py_TYPE(obj);
    PyObject *type_name = PyType_GetName(type);
    PyObject *module_name = type_name == nullptr ? nullptr : PyType_GetModuleName(type);
    int is_numpy_bool = 0;
    if (module_name != nullptr) {
        is_numpy_bool = PyUnicode_Check(module_name) && PyUnicode_Check(type_name)
                        && PyUnicode_EqualToUTF8(module_name, "numpy")
                        && (PyUnicode_EqualToUTF8(type_name, "bool_")
                            || PyUnicode_EqualToUTF8(type_name, "bool"));
    }
    Py_XDECREF(type_name);
    Py_XDECREF(module_name);
    // Drops an error left by a failed name lookup, so that neither the truth test nor the final
    // TypeError runs with an older exception pending.
    PyErr_Clear();
    if (is_numpy_bool) {
        int truth = PyObject_IsTrue(obj);
        if (truth < 0) {
            return -1;
        }
        *out = truth != 0;
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "argument 'no_color': must be bool, not %T", obj);
    return -1;
}

// Binds and converts the arguments of render() or render_file().
// Returns 0, or -1 with an exception set.
int
parse_call(const signature &sig, PyObject *const *args, Py_ssize_t nargs,
           PyObject *kwnames, call_args *out)
{
    PyObject *first;
    PyObject *options[OPT_COUNT];
    // Binding comes first, so an unknown or missing argument is reported before any bad value.
    if (bind_arguments(sig, args, nargs, kwnames, &first, options) < 0) {
        return -1;
    }
    std::string_view trim_text = "smart";
    bool no_color = true;
    // The || chain stops at the first failure, so one exception is set, for the earliest bad
    // argument in signature order. trim is converted only when given, since convert_str() needs an
    // object; trim=None is therefore a TypeError, while None for max_width or max_label means no
    // value.
    if (convert_str(first, sig.first, &out->source) < 0
        || convert_count(options[OPT_MAX_WIDTH], "max_width", &out->options.max_width) < 0
        || (options[OPT_TRIM] != nullptr
            && convert_str(options[OPT_TRIM], "trim", &trim_text) < 0)
        || convert_count(options[OPT_MAX_LABEL], "max_label", &out->options.max_label) < 0
        || convert_no_color(options[OPT_NO_COLOR], &no_color) < 0)
    {
        return -1;
    }
    out->options.color = !no_color;

    // The strategy name is checked after all types, so an unknown trim together with a wrongly
    // typed no_color reports the TypeError. An unknown name raises ValueError with the core's
    // text.
    auto trim = kresto::from_str(trim_text);
    if (!trim) {
        PyObject *msg = PyUnicode_FromStringAndSize(
            trim.error().data(), static_cast<Py_ssize_t>(trim.error().size()));
        if (msg != nullptr) {
            PyErr_SetObject(PyExc_ValueError, msg);
            Py_DECREF(msg);
        }
        return -1;
    }
    out->options.trim = *trim;
    return 0;
}

// Decodes strictly: broken UTF-8 in the output raises UnicodeDecodeError, whereas raise_text()
// replaces it in error messages.
PyObject *
string_result(const std::string &text)
{
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

PyObject *
set_runtime_error(const kresto::KrestoError &error)
{
    return kresto_python::raise_text(PyExc_RuntimeError, error.text());
}

// Exhausted memory becomes MemoryError. Other kinds become InternalError, which "except Exception"
// does not catch because it derives from BaseException.
PyObject *
set_internal_error(PyObject *module, const kresto::InternalFailure &failure)
{
    if (failure.kind == kresto::InternalFailure::Kind::OutOfMemory) {
        return PyErr_NoMemory();
    }
    PyErr_SetString(get_state(module)->internal_error, failure.message.c_str());
    return nullptr;
}

// Runs the pipeline and turns its outcome into a str or an exception.
PyObject *
render_source(PyObject *module, std::string_view source, const kresto::RenderOptions &options)
{
    auto result = kresto::render(source, options);
    if (result) {
        return string_result(result->text);
    }
    return std::visit(
        [module](const auto &error) -> PyObject * {
            // decay_t strips the const reference so the alternative's plain type is compared. Any
            // other alternative must be accepted by set_internal_error(), or this stops compiling.
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, kresto::KrestoError>) {
                return set_runtime_error(error);
            }
            else {
                return set_internal_error(module, error);
            }
        },
        result.error());
}

// Calls body(), which returns a new reference or NULL with an exception set,
// and turns any C++ exception it lets out into a Python exception, so that
// none crosses into the interpreter.
template <class Body>
PyObject *
guarded(PyObject *module, Body &&body)
{
    try {
        return body();
    }
    catch (const std::bad_alloc &) {
        // Must precede the std::exception handler, which would otherwise catch bad_alloc too and
        // report it as InternalError.
        return PyErr_NoMemory();
    }
    catch (const std::exception &e) {
        PyErr_SetString(get_state(module)->internal_error, e.what());
    }
    catch (...) {
        PyErr_SetString(get_state(module)->internal_error, "unknown internal failure");
    }
    return nullptr;
}

// Arguments are converted first, and the pipeline then runs inside guarded(). call.source borrows
// from the caller's str, which the interpreter keeps alive for the whole call.
PyObject *
kresto_render(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames)
{
    call_args call;
    if (parse_call({"render", "dot_source"}, args, nargs, kwnames, &call) < 0) {
        return nullptr;
    }
    return guarded(module, [&] { return render_source(module, call.source, call.options); });
}

PyObject *
kresto_render_file(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames)
{
    call_args call;
    if (parse_call({"render_file", "path"}, args, nargs, kwnames, &call) < 0) {
        return nullptr;
    }
    return guarded(module, [&] {
        // Here source is a path. A read failure becomes RuntimeError, not OSError, and the text
        // read stays in this local while render_source() views it.
        auto text = kresto::read_text_file(call.source);
        if (!text) {
            return set_runtime_error(text.error());
        }
        return render_source(module, *text, call.options);
    });
}

// Python takes the text before the "--" line as the function's signature, so the name must match
// the method table. The defaults shown are repeated by hand from parse_call().
PyDoc_STRVAR(render_doc,
"render(dot_source, *, max_width=None, trim=\"smart\", max_label=None, no_color=True)\n"
"--\n"
"\n"
"Render a Graphviz DOT string to ASCII art.\n"
"\n"
"Args:\n"
"    dot_source: DOT graph source string.\n"
"    max_width: Optional maximum output width in characters.\n"
"    trim: Label trimming strategy: \"end\", \"start\", \"middle\", \"smart\" (default).\n"
"    max_label: Optional maximum label width in characters.\n"
"    no_color: If True, use border styles instead of ANSI colors (default: True).\n"
"\n"
"Returns:\n"
"    ASCII art string.\n"
"\n"
"Raises:\n"
"    RuntimeError: If graphviz `dot` is not found or the DOT source is invalid.");

PyDoc_STRVAR(render_file_doc,
"render_file(path, *, max_width=None, trim=\"smart\", max_label=None, no_color=True)\n"
"--\n"
"\n"
"Render a Graphviz DOT file to ASCII art.\n"
"\n"
"Args:\n"
"    path: Path to a .dot file.\n"
"    max_width: Optional maximum output width in characters.\n"
"    trim: Label trimming strategy: \"end\", \"start\", \"middle\", \"smart\" (default).\n"
"    max_label: Optional maximum label width in characters.\n"
"    no_color: If True, use border styles instead of ANSI colors (default: True).\n"
"\n"
"Returns:\n"
"    ASCII art string.\n"
"\n"
"Raises:\n"
"    RuntimeError: If graphviz `dot` is not found or the file can't be read.");

// add_functions() walks this table up to the null entry. It must have static storage, as the
// function objects keep pointing at their entries.
PyMethodDef kresto_methods[] = {
    {"render", _PyCFunction_CAST(kresto_render), METH_FASTCALL | METH_KEYWORDS, render_doc},
    {"render_file", _PyCFunction_CAST(kresto_render_file), METH_FASTCALL | METH_KEYWORDS,
     render_file_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyDoc_STRVAR(kresto_doc, "kresto: Convert Graphviz DOT files to ASCII box-drawing art.");

PyDoc_STRVAR(internal_error_doc,
"Internal failure of kresto: a broken invariant or an exhausted limit.");

int
kresto_traverse(PyObject *module, visitproc visit, void *arg)
{
    module_state *state = get_state(module);
    // Py_VISIT skips null and relies on the parameters being named visit and arg.
    Py_VISIT(state->internal_error);
    return 0;
}

int
kresto_clear(PyObject *module)
{
    module_state *state = get_state(module);
    // Py_CLEAR nulls the field before releasing it, so when kresto_free() runs after a collector's
    // clear it finds nothing left to release.
    Py_CLEAR(state->internal_error);
    return 0;
}

void
kresto_free(void *module)
{
    (void)kresto_clear(static_cast<PyObject *>(module));
}

// The first null is the method table, left out because add_functions() adds the functions itself.
// The second is the slot array, which must be null for PyModule_Create().
PyModuleDef kresto_module = {
    PyModuleDef_HEAD_INIT,
    "kresto",
    kresto_doc,
    sizeof(module_state),
    nullptr,
    nullptr,
    kresto_traverse,
    kresto_clear,
    kresto_free,
};

// Adds the functions one by one, appending each name to __all__.
int
add_functions(PyObject *module)
{
    PyObject *module_name = PyModule_GetNameObject(module);
    if (module_name == nullptr) {
        return -1;
    }
    PyObject *all = PyList_New(0);
    // rc carries the first failure: it stops the loop, yet the releases after each step still run.
    int rc = all == nullptr ? -1 : 0;
    for (PyMethodDef *def = kresto_methods; rc == 0 && def->ml_name != nullptr; def++) {
        PyObject *func = PyCMethod_New(def, module, module_name, nullptr);
        // PyModule_AddObjectRef() takes its own reference, so ours is released below whether or
        // not it succeeds.
        rc = func == nullptr ? -1 : PyModule_AddObjectRef(module, def->ml_name, func);
        Py_XDECREF(func);
        if (rc == 0) {
            PyObject *name = PyUnicode_FromString(def->ml_name);
            rc = name == nullptr ? -1 : PyList_Append(all, name);
            Py_XDECREF(name);
        }
    }
    Py_DECREF(module_name);
    if (rc < 0) {
        Py_XDECREF(all);
        return -1;
    }
    // PyModule_Add() takes over the reference to the list even when it fails, so nothing is
    // released here.
    return PyModule_Add(module, "__all__", all);
}

PyObject *
create_module(void)
{
    PyObject *module = PyModule_Create(&kresto_module);
    if (module == nullptr) {
        return nullptr;
    }
    module_state *state = get_state(module);
    state->internal_error = PyErr_NewExceptionWithDoc(
        "kresto.InternalError", internal_error_doc, PyExc_BaseException, nullptr);
    if (state->internal_error == nullptr || add_functions(module) < 0) {
        // Releasing the module runs kresto_free(), which also drops the exception type. The state
        // starts zeroed, so this works when creating the type failed.
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

}  // namespace

PyMODINIT_FUNC
PyInit_kresto(void)
{
    // The module object below is a process-wide static, and Python objects must not be shared
    // between interpreters.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "kresto does not support loading in sub-interpreters");
        return nullptr;
    }
    // Single-phase initialisation: the module is made once per process and
    // the same object is handed out on every later call.
    static PyObject *module = nullptr;
    // A failed creation leaves the pointer null, so a later import tries again. The static keeps
    // its own reference, and callers get a new one.
    if (module == nullptr) {
        module = create_module();
        if (module == nullptr) {
            return nullptr;
        }
    }
    return Py_NewRef(module);
}
