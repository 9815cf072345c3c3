"""No include in src/ points back up: scripts/layers.py finds the modules'
dependency order, and fails on a cycle."""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
LAYERS = ROOT / "scripts" / "layers.py"


def layers(*args):
    return subprocess.run([sys.executable, LAYERS, *args], capture_output=True, text=True,
                          timeout=60)


def test_the_modules_have_a_dependency_order():
    result = layers()
    assert result.returncode == 0, result.stdout
    assert "no include points back up" in result.stdout


def test_an_include_back_up_is_found(tmp_path):
    (tmp_path / "low.h").write_text('#include "mid.h"\n')
    (tmp_path / "mid.h").write_text("\n")
    (tmp_path / "mid.cpp").write_text('#include "mid.h"\n#include "high.h"\n')
    (tmp_path / "high.h").write_text('#include "low.h"\n')
    result = layers("--src", str(tmp_path))
    assert result.returncode == 1
    assert "high, low, mid" in result.stdout
