#define PY_SSIZE_T_CLEAN
#include <Python.h>

static struct PyModuleDef kresto_module = {
    PyModuleDef_HEAD_INIT,
    "kresto",
    "kresto: Convert Graphviz DOT files to ASCII box-drawing art.",
    -1,
    nullptr,
};

PyMODINIT_FUNC PyInit_kresto(void) { return PyModule_Create(&kresto_module); }
