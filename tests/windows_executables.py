#!/usr/bin/env python3
"""Inspects the Windows executables as Windows would load them: machine type,
subsystem, imported DLLs, exploit mitigations, the icon group and the version
information.

    tests/windows_executables.py --arch x86_64|i686 --version VERSION veltrin.exe veltrin-cli.exe veltrin-copy.exe

It reads the files only, so it also checks builds that this machine cannot run.
"""

import argparse
import struct
import sys
import unittest

MACHINES = {"x86_64": 0x8664, "i686": 0x14C}
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3
RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
# DllCharacteristics flags.
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
BASE_RELOCATION_DIRECTORY = 5

# DLLs that every Windows installation has in its system folder. Anything
# else imported (a Qt DLL, the MinGW C++ runtime or thread library) would have
# to be shipped beside the executable.
SYSTEM_DLLS = {
    "advapi32.dll", "comdlg32.dll", "d3d9.dll", "dwmapi.dll", "dwrite.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "msvcrt.dll", "mpr.dll", "netapi32.dll", "ole32.dll", "oleaut32.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "winmm.dll",
    "ws2_32.dll", "wtsapi32.dll",
}


class PeFile:
    """The parts of a PE image that these checks need."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = self.u32(0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE image")
        self.machine, sections = struct.unpack_from("<HH", self.data, pe + 4)
        optional_size = self.u16(pe + 20)
        optional = pe + 24
        magic = self.u16(optional)
        self.subsystem = self.u16(optional + 68)
        self.dll_characteristics = self.u16(optional + 70)
        directories = optional + (96 if magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(16)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, table + 40 * i + 8)
            self.sections.append((address, max(virtual_size, raw_size), raw_offset))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for address, size, raw_offset in self.sections:
            if address <= rva < address + size:
                return rva - address + raw_offset
        raise ValueError(f"address {rva:#x} is in no section")

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        rva, _ = self.directories[1]
        names = []
        descriptor = self.offset(rva)
        while True:
            name_rva = self.u32(descriptor + 12)
            if name_rva == 0:
                return names
            names.append(self.c_string(name_rva))
            descriptor += 20

    def resources(self):
        """{(type, name): [data bytes, one per language]}; names are ints or strings."""
        root_rva, _ = self.directories[2]
        if root_rva == 0:
            return {}
        root = self.offset(root_rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = root + (name & 0x7FFFFFFF)
                    length = self.u16(at)
                    name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield name, target

        for type_id, type_target in entries(root):
            for name, name_target in entries(root + (type_target & 0x7FFFFFFF)):
                for _, language_target in entries(root + (name_target & 0x7FFFFFFF)):
                    data_rva, size = struct.unpack_from("<II", self.data, root + language_target)
                    start = self.offset(data_rva)
                    found.setdefault((type_id, name), []).append(self.data[start:start + size])
        return found


def version_of(resource):
    """The file and product versions of a VS_VERSIONINFO resource."""
    fixed = resource.index(struct.pack("<I", 0xFEEF04BD))
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", resource, fixed + 8)

    def text(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    return text(file_ms, file_ls), text(product_ms, product_ls)


class Executables(unittest.TestCase):
    arch = None
    window = None
    cli = None
    helper = None
    version = None

    def programs(self):
        return (self.window, self.cli, self.helper)

    def test_machine_type(self):
        for path in self.programs():
            with self.subTest(path=path):
                self.assertEqual(PeFile(path).machine, MACHINES[self.arch])

    def test_subsystem(self):
        self.assertEqual(PeFile(self.window).subsystem, SUBSYSTEM_GUI, "veltrin.exe opens no console")
        self.assertEqual(PeFile(self.cli).subsystem, SUBSYSTEM_CONSOLE, "veltrin-cli.exe runs in a console")
        # On veltrin-cli's console, where Ctrl+C reaches it.
        self.assertEqual(PeFile(self.helper).subsystem, SUBSYSTEM_CONSOLE, "veltrin-copy.exe runs in a console")

    def test_imports_only_system_dlls(self):
        for path in self.programs():
            with self.subTest(path=path):
                imports = PeFile(path).imports()
                self.assertIn("kernel32.dll", [name.lower() for name in imports])
                foreign = [name for name in imports if name.lower() not in SYSTEM_DLLS]
                self.assertEqual(foreign, [], f"{path} needs DLLs that Windows does not have")

    def test_address_space_randomisation_and_dep(self):
        wanted = {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT}
        if self.arch == "x86_64":
            wanted["HIGH_ENTROPY_VA"] = HIGH_ENTROPY_VA
        for path in self.programs():
            pe = PeFile(path)
            with self.subTest(path=path):
                missing = [name for name, flag in wanted.items() if not pe.dll_characteristics & flag]
                self.assertEqual(missing, [], f"{path} lacks these DllCharacteristics")
                # Without its relocations the loader can't move an image,
                # whatever DYNAMIC_BASE says.
                _, size = pe.directories[BASE_RELOCATION_DIRECTORY]
                self.assertGreater(size, 0, f"{path} has no base relocations")

    def test_stack_protector(self):
        # The stripped executables keep no symbol names; the message of the
        # protector's failure handler is there only if our code calls it.
        for path in self.programs():
            with self.subTest(path=path):
                self.assertTrue(b"*** stack smashing detected ***" in PeFile(path).data,
                                f"{path} has no stack protector")

    def test_icon_group(self):
        resources = PeFile(self.window).resources()
        groups = resources.get((RT_GROUP_ICON, "IDI_ICON1"))
        self.assertIsNotNone(groups, "no icon group IDI_ICON1")
        group = groups[0]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = []
        for i in range(count):
            width, height, _, _, _, bits, length, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            with self.subTest(entry=i):
                self.assertEqual(bits, 24)
                self.assertEqual(width, height)
                images = resources.get((RT_ICON, icon_id))
                self.assertIsNotNone(images, f"icon image {icon_id} is missing")
                self.assertEqual(len(images[0]), length)
            sizes.append(width or 256)
        self.assertEqual(sizes, [256, 16, 32, 48])

    def test_version(self):
        versions = PeFile(self.window).resources().get((RT_VERSION, 1))
        self.assertIsNotNone(versions, "no version information")
        expected = self.version + ".0"
        self.assertEqual(version_of(versions[0]), (expected, expected))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--arch", choices=sorted(MACHINES), required=True)
    parser.add_argument("--version", required=True, help="the project's version, three numbers")
    parser.add_argument("window", help="veltrin.exe")
    parser.add_argument("cli", help="veltrin-cli.exe")
    parser.add_argument("helper", help="veltrin-copy.exe, veltrin-cli's helper for --copy")
    options = parser.parse_args()
    Executables.arch = options.arch
    Executables.window = options.window
    Executables.cli = options.cli
    Executables.helper = options.helper
    Executables.version = options.version
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
