import kresto


def test_module_imports():
    assert kresto.__name__ == "kresto"
    assert kresto.__doc__ == "kresto: Convert Graphviz DOT files to ASCII box-drawing art."
