#!/usr/bin/env python3
"""Checks a Windows on ARM64 build as the loader, regsvr32 and Explorer see it,
against the .def file and the x64 build, with Debian's llvm-readobj.

  check_image.py machine IMAGE
  check_image.py imports IMAGE
  check_image.py exports DLL DEF X64_DLL
  check_image.py resources DLL X64_DLL REGISTRY_SCRIPT

Exits 1 with a message on the first difference.
"""
import re
import subprocess
import sys

READOBJ = "llvm-readobj-14"
OBJDUMP = "llvm-objdump-14"
ARM64 = 0xAA64

# What a binary may import: Windows' own DLLs, nothing that would have to be
# shipped beside it (libc++, libunwind, libgcc, libwinpthread...).
SYSTEM_DLLS = {
    "advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "version.dll",
}

# Resources the shell and registration need: (type, name).
REQUIRED_RESOURCES = [
    ("REGISTRY", "102"),
    ("TYPELIB", "1"),
    ("GROUP_ICON", "103"),
    ("VERSIONINFO", "1"),
    ("MANIFEST", "2"),
]


def fail(message):
    print(f"check_image: {message}", file=sys.stderr)
    sys.exit(1)


def run(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{tool} {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def machine(image):
    found = re.search(r"Machine: \S+ \(0x([0-9A-Fa-f]+)\)", run(READOBJ, "--file-headers", image))
    if not found:
        fail(f"{image}: no machine type in the file header")
    return int(found.group(1), 16)


def exports(image):
    return sorted(re.findall(r"^\s*Name: (\S+)$", run(READOBJ, "--coff-exports", image), re.M))


def imports(image):
    return re.findall(r"^\s*Name: (\S+)$", run(READOBJ, "--coff-imports", image), re.M)


def def_exports(path):
    """The names after EXPORTS in a module-definition file."""
    names, in_exports = [], False
    with open(path, encoding="utf-8") as text:
        for line in text:
            line = line.split(";", 1)[0].strip()
            if not line:
                continue
            keyword = line.split()[0].upper()
            if keyword == "EXPORTS":
                in_exports = True
            elif keyword in ("LIBRARY", "NAME", "SECTIONS", "HEAPSIZE", "STACKSIZE", "VERSION"):
                in_exports = False
            elif in_exports:
                names.append(re.split(r"[\s=@]", line)[0])
    return sorted(names)


def resources(image):
    """{(type, name, language): bytes} of the resource directory."""
    table, sizes, kind, name, lang, data = {}, {}, None, None, None, None
    for line in run(READOBJ, "--coff-resources", image).splitlines():
        found = re.match(r"\s*Type: (?:(\w+)(?: \(ID (\d+)\))?|\(ID (\d+)\)) \[$", line)
        if found:
            kind = found.group(1) or found.group(3)
            continue
        found = re.match(r"\s*Name: (?:\(ID (\d+)\)|(.+)) \[$", line)
        if found:
            name = found.group(1) or found.group(2)
            continue
        found = re.match(r"\s*Language: \(ID (\d+)\) \[$", line)
        if found:
            lang, data = found.group(1), bytearray()
            table[(kind, name, lang)] = data
            continue
        found = re.match(r"\s*DataSize: (\d+)$", line)
        if found:
            sizes[(kind, name, lang)] = int(found.group(1))
            continue
        found = re.match(r"\s*[0-9A-F]{4,}: ((?:[0-9A-F]{2,8} ?)+)\s*\|", line)
        if found and data is not None:
            data.extend(bytes.fromhex(found.group(1).replace(" ", "")))
    for key, data in table.items():
        if len(data) != sizes.get(key):
            fail(f"{image}: resource {key} read as {len(data)} bytes, its entry says {sizes.get(key)}")
    return table


def check_machine(image):
    found = machine(image)
    if found != ARM64:
        fail(f"{image}: machine is 0x{found:04X}, not 0x{ARM64:04X} (ARM64)")
    print(f"{image}: machine 0x{found:04X}")


def check_imports(image):
    names = imports(image)
    if not names:
        fail(f"{image}: no import table")
    foreign = [n for n in names if n.lower() not in SYSTEM_DLLS]
    if foreign:
        fail(f"{image}: imports DLLs that are not Windows' own: {', '.join(foreign)}")
    print(f"{image}: imports {', '.join(names)}")


def check_exports(dll, definition, x64_dll):
    wanted = def_exports(definition)
    if not wanted:
        fail(f"{definition}: no EXPORTS")
    found = exports(dll)
    if found != wanted:
        fail(f"{dll}: exports {found}, but {definition} lists {wanted}")
    x64 = exports(x64_dll)
    if found != x64:
        fail(f"{dll}: exports {found}, but the x64 build {x64_dll} exports {x64}")
    library = re.search(r"DLL name: (\S+)", run(OBJDUMP, "-p", dll))
    if not library or library.group(1) != "Zembrovast.dll":
        fail(f"{dll}: the export directory names {library.group(1) if library else 'nothing'}, not Zembrovast.dll")
    print(f"{dll}: exports {', '.join(found)} as Zembrovast.dll, as {definition} and the x64 build")


def check_resources(dll, x64_dll, script):
    table, x64 = resources(dll), resources(x64_dll)
    for kind, name in REQUIRED_RESOURCES:
        if not any(k == kind and n == name for k, n, _ in table):
            fail(f"{dll}: no {kind} {name} resource")
    with open(script, "rb") as text:
        rgs = text.read()
    registry = [data for (k, n, _), data in table.items() if (k, n) == ("REGISTRY", "102")]
    if registry != [rgs]:
        fail(f"{dll}: REGISTRY 102 is not the bytes of {script}")
    # Built from the same .rc, .rgs, .tlb, icon and manifest: identical.
    if sorted(table) != sorted(x64):
        fail(f"{dll}: resources {sorted(table)}, the x64 build has {sorted(x64)}")
    for key, data in table.items():
        if data != x64[key]:
            fail(f"{dll}: resource {key} differs from the x64 build's ({len(data)} and {len(x64[key])} bytes)")
    print(f"{dll}: {len(table)} resources, byte-identical to the x64 build's; REGISTRY 102 is {script}")


def main(argv):
    checks = {
        "machine": (check_machine, 1),
        "imports": (check_imports, 1),
        "exports": (check_exports, 3),
        "resources": (check_resources, 3),
    }
    if len(argv) < 2 or argv[1] not in checks or len(argv) - 2 != checks[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    checks[argv[1]][0](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
