#!/usr/bin/env python3
"""Checks what a Windows GUI executable of ours declares to Windows.

usage: check_pe.py EXECUTABLE

Reads the PE headers and resources (with pefile) and fails, listing every
mismatch, unless: GUI subsystem, x86-64, a 1 MiB stack reservation with 4 KiB
committed, only DLLs of Windows imported (the newer DPI and DWM functions
looked up at run time, not imported), and exactly these resources in
en-US (1033): icon group 32512 of seven 32-bit PNG images 1-7 at 16, 24, 32,
48, 64, 128 and 256 px; version block 1 (0.2.0.0, no flags, VOS_NT_WINDOWS32,
VFT_APP, one string table 000004b0 with five fixed entries, translation
0x0000/0x04b0); manifest 1 holding only the common-controls 6 dependency.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

LANG_EN_US = 1033
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
VERSION_STRINGS = {
    "CompanyName": "brenvik",
    "FileDescription": "Tessaly",
    "FileVersion": "0.2.0",
    "ProductName": "Tessaly",
    "ProductVersion": "0.2.0",
}
VERSION_0_2_0_0 = (0x00000002, 0x00000000)  # (MS, LS): 0.2 and 0.0
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}
# DLLs that every Windows (10 and later) has; anything else would have to
# be shipped or installed beside the executable.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "comdlg32.dll", "comctl32.dll", "shlwapi.dll",
    "msvcrt.dll", "ucrtbase.dll", "ws2_32.dll", "bcrypt.dll", "dwmapi.dll",
    "uxtheme.dll", "shcore.dll", "version.dll", "imm32.dll", "winmm.dll", "winhttp.dll",
}

# Functions newer than some Windows 10 releases (and whole DLLs of them):
# looked up at run time, so an older system starts the program all the same.
LATE_BOUND_DLLS = {"dwmapi.dll", "shcore.dll"}
LATE_BOUND_FUNCTIONS = {
    "SetProcessDpiAwarenessContext", "GetDpiForWindow", "GetSystemMetricsForDpi",
    "SetProcessDpiAwareness", "GetDpiForMonitor", "DwmExtendFrameIntoClientArea",
}

RT_ICON, RT_VERSION, RT_GROUP_ICON, RT_MANIFEST = 3, 16, 14, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"


def resources(pe):
    """{type: {id: {lang: bytes}}} for every resource in the file."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return found
    for type_entry in root.entries:
        for id_entry in type_entry.directory.entries:
            for lang_entry in id_entry.directory.entries:
                rva, size = lang_entry.data.struct.OffsetToData, lang_entry.data.struct.Size
                key = id_entry.id if id_entry.name is None else str(id_entry.name)
                found.setdefault(type_entry.id, {}).setdefault(key, {})[lang_entry.id] = pe.get_data(rva, size)
    return found


def only_en_us(errors, what, by_id, expected_id):
    if list(by_id) != [expected_id]:
        errors.append(f"{what}: ids {sorted(by_id, key=str)}, expected only {expected_id}")
        return None
    langs = by_id[expected_id]
    if list(langs) != [LANG_EN_US]:
        errors.append(f"{what} {expected_id}: languages {sorted(langs)}, expected only {LANG_EN_US}")
        return None
    return langs[LANG_EN_US]


def check_headers(pe, errors):
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        errors.append(f"machine {pe.FILE_HEADER.Machine:#x}, expected x86-64")
    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]:
        errors.append(f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected the Windows GUI subsystem (2)")
    reserve, commit = pe.OPTIONAL_HEADER.SizeOfStackReserve, pe.OPTIONAL_HEADER.SizeOfStackCommit
    if (reserve, commit) != (1048576, 4096):
        errors.append(f"stack reserve {reserve} commit {commit}, expected 1048576 and 4096")


def check_imports(pe, errors):
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    if not entries:
        errors.append("no imports read: the check would pass on anything")
    for entry in entries:
        dll = entry.dll.decode().lower()
        if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-"):
            errors.append(f"imports {dll}, which Windows does not provide")
        if dll in LATE_BOUND_DLLS:
            errors.append(f"imports {dll}, which must be loaded at run time")
        for imported in entry.imports:
            name = imported.name.decode() if imported.name else None
            if name in LATE_BOUND_FUNCTIONS:
                errors.append(f"imports {name} from {dll}, which must be looked up at run time")


def check_icons(found, errors):
    group = only_en_us(errors, "icon group", found.get(RT_GROUP_ICON, {}), 32512)
    if group is None:
        return
    reserved, kind, count = struct.unpack_from("<HHH", group)
    if (reserved, kind, count) != (0, 1, len(ICON_SIZES)):
        errors.append(f"icon group header {(reserved, kind, count)}, expected (0, 1, {len(ICON_SIZES)})")
        return
    images = found.get(RT_ICON, {})
    if sorted(images) != list(range(1, len(ICON_SIZES) + 1)):
        errors.append(f"icon images {sorted(images, key=str)}, expected 1 to {len(ICON_SIZES)}")
    for index, size in enumerate(ICON_SIZES):
        width, height, _colors, _, _planes, bpp, length, image_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * index)
        where = f"icon group entry {index + 1}"
        if (width or 256, height or 256) != (size, size) or bpp != 32 or image_id != index + 1:
            errors.append(f"{where}: {width}x{height} {bpp} bpp image {image_id}, "
                          f"expected {size}x{size} 32 bpp image {index + 1}")
            continue
        image = images.get(image_id, {})
        if list(image) != [LANG_EN_US]:
            errors.append(f"icon image {image_id}: languages {sorted(image)}, expected only {LANG_EN_US}")
            continue
        data = image[LANG_EN_US]
        if len(data) != length:
            errors.append(f"icon image {image_id}: {len(data)} bytes, the group says {length}")
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            errors.append(f"icon image {image_id} is not a PNG")
            continue
        png_w, png_h = struct.unpack_from(">II", data, 16)
        bit_depth, colour_type = data[24], data[25]
        if (png_w, png_h) != (size, size) or (bit_depth, colour_type) != (8, 6):
            errors.append(f"icon image {image_id}: PNG {png_w}x{png_h} depth {bit_depth} colour type "
                          f"{colour_type}, expected {size}x{size} 8-bit RGBA (32 bpp)")


def check_version(pe, found, errors):
    if only_en_us(errors, "version block", found.get(RT_VERSION, {}), 1) is None:
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    versions = [(fixed.FileVersionMS, fixed.FileVersionLS), (fixed.ProductVersionMS, fixed.ProductVersionLS)]
    if versions != [VERSION_0_2_0_0, VERSION_0_2_0_0]:
        errors.append(f"file/product versions {versions}, expected 0.2.0.0 for both")
    if fixed.FileFlags != 0:
        errors.append(f"file flags {fixed.FileFlags:#x}, expected none")
    if fixed.FileOS != 0x40004:
        errors.append(f"file OS {fixed.FileOS:#x}, expected VOS_NT_WINDOWS32 (0x40004)")
    if fixed.FileType != 1:
        errors.append(f"file type {fixed.FileType}, expected VFT_APP (1)")
    tables, translations = [], []
    for info in (entry for group in pe.FileInfo for entry in group):
        if info.Key == b"StringFileInfo":
            tables += info.StringTable
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations += list(var.entry.items())
    if [t.LangID for t in tables] != [b"000004b0"]:
        errors.append(f"string tables {[t.LangID for t in tables]}, expected exactly 000004b0")
    else:
        strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()}
        if strings != VERSION_STRINGS:
            errors.append(f"version strings {strings}, expected {VERSION_STRINGS}")
    if translations != [(b"Translation", "0x0000 0x04b0")]:
        errors.append(f"translations {translations}, expected language 0x0000 code page 0x04b0")


def check_manifest(found, errors):
    text = only_en_us(errors, "manifest", found.get(RT_MANIFEST, {}), 1)
    if text is None:
        return
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        errors.append(f"manifest is not XML: {error}")
        return
    children = [(child.tag, [(c.tag, [g.tag for g in c]) for c in child]) for child in root]
    expected = [(f"{ASM_V1}dependency", [(f"{ASM_V1}dependentAssembly", [f"{ASM_V1}assemblyIdentity"])])]
    if root.tag != f"{ASM_V1}assembly" or children != expected:
        errors.append(f"manifest holds {children}, expected one dependency and nothing else")
        return
    identity = root[0][0][0].attrib
    if identity != COMMON_CONTROLS:
        errors.append(f"manifest dependency {identity}, expected {COMMON_CONTROLS}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pe = pefile.PE(sys.argv[1])
    errors = []
    check_headers(pe, errors)
    check_imports(pe, errors)
    found = resources(pe)
    unexpected = sorted(set(found) - {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST})
    if unexpected:
        errors.append(f"unexpected resource types {unexpected}")
    check_icons(found, errors)
    check_version(pe, found, errors)
    check_manifest(found, errors)
    for error in errors:
        print(f"{sys.argv[1]}: {error}")
    if errors:
        sys.exit(1)
    print(f"{sys.argv[1]}: headers, imports and resources as expected")


if __name__ == "__main__":
    main()
