"""The installed module and command need no shared library beyond the C and
C++ runtimes, so that the wheel works wherever Graphviz is installed."""
import importlib.metadata
import struct

# The C and C++ runtimes. The C library's own dynamic loader belongs to it:
# an executable that links the C++ runtime statically names it directly.
ALLOWED = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2"}

SHT_DYNAMIC = 6
DT_NULL, DT_NEEDED = 0, 1


def needed_libraries(data):
    """The DT_NEEDED names of a 64-bit little-endian ELF file, from its
    dynamic section and the string table that section links to."""
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, "not ELF64 little-endian"
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    names = []
    for _name, kind, _flags, _addr, offset, size, link, _info, _align, _entsize in sections:
        if kind != SHT_DYNAMIC:
            continue
        strings = sections[link][4]
        for at in range(offset, offset + size, 16):
            tag, value = struct.unpack_from("<qQ", data, at)
            if tag == DT_NULL:
                break
            if tag == DT_NEEDED:
                end = data.index(b"\0", strings + value)
                names.append(data[strings + value:end].decode())
    return names


def installed_elf_files():
    for file in importlib.metadata.files("kresto"):
        path = file.locate()
        with open(path, "rb") as f:
            if f.read(4) == b"\x7fELF":
                yield file, path.read_bytes()


def test_every_installed_binary_needs_only_the_c_and_cxx_runtimes():
    found = dict(installed_elf_files())
    names = {str(f).rsplit("/", 1)[-1] for f in found}
    for module in ("kresto", "kresto_faithful"):
        assert any(n.startswith(f"{module}.cpython-313") and n.endswith(".so") for n in names), names
    assert "kresto" in names, names  # the command
    for file, data in found.items():
        needed = needed_libraries(data)
        # The reader finds the C library every such file links, so an empty
        # answer cannot pass for a clean one.
        assert "libc.so.6" in needed, (file, needed)
        assert set(needed) <= ALLOWED, (file, sorted(set(needed) - ALLOWED))
