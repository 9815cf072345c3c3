// Setting a Python exception from a core text: shared by both modules.
#pragma once

#include <Python.h>

#include <string_view>

namespace kresto_python {

// Sets an exception of `type` whose message is the UTF-8 `text` (a broken
// sequence shown as U+FFFD). Returns NULL, for the caller to return.
inline PyObject *
raise_text(PyObject *type, std::string_view text)
{
    PyObject *msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                         "replace");
    if (msg != nullptr) {
        PyErr_SetObject(type, msg);
        Py_DECREF(msg);
    }
    return nullptr;
}

}  // namespace kresto_python
