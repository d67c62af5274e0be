"""The resources of a Windows executable (PE32+), as Explorer and the shell read them: the
version information, the icon groups with their images, the application manifest.

resources(path) gives every resource as {(type, name, language): data}; the helpers below read
the three kinds the tests look at. Types and names are numbers, or strings for named ones."""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class NotAnExecutable(ValueError):
    pass


def _sections(data):
    if data[:2] != b"MZ":
        raise NotAnExecutable("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAnExecutable("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    sections = []
    table = optional + optional_size
    for i in range(count):
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        sections.append((rva, max(virtual_size, raw_size), raw_offset))
    return sections, resource_rva, resource_size


def _offset_of(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    raise NotAnExecutable(f"RVA {rva:#x} lies in no section")


def resources(path):
    """Every resource of the executable at `path`: {(type, name, language): bytes}; {} when it
    has no resource section."""
    with open(path, "rb") as f:
        data = f.read()
    sections, rva, size = _sections(data)
    if not rva or not size:
        return {}
    root = _offset_of(sections, rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, root + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * i)
            if name & 0x80000000:
                length = struct.unpack_from("<H", data, root + (name & 0x7FFFFFFF))[0]
                start = root + (name & 0x7FFFFFFF) + 2
                name = data[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for language, leaf in entries(languages & 0x7FFFFFFF):
                data_rva, data_size = struct.unpack_from("<II", data, root + leaf)
                start = _offset_of(sections, data_rva)
                found[(kind, name, language)] = data[start:start + data_size]
    return found


def _of_type(found, kind):
    return {name: data for (k, name, _), data in found.items() if k == kind}


# --- version information ---------------------------------------------------------------------

def _version_node(data, offset):
    """One node of a VS_VERSIONINFO tree: (key, value, children, end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < end:
        child = _version_node(data, position)
        children.append(child)
        position = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(found):
    """The version resource: (the fixed file version as four numbers, {string name: value}), or
    None when there is none. The strings are those of the first string table."""
    versions = _of_type(found, RT_VERSION)
    if not versions:
        return None
    data = next(iter(versions.values()))
    key, value, children, _ = _version_node(data, 0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", value, 0)[0] != 0xFEEF04BD:
        raise NotAnExecutable("a version resource without its fixed part")
    ms, ls = struct.unpack_from("<II", value, 8)
    fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo" and tables:
            for name, text, _, _ in tables[0][2]:
                strings[name] = text.decode("utf-16-le").rstrip("\0")
    return fixed, strings


# --- icons ------------------------------------------------------------------------------------

def icon_groups(found):
    """Each icon group, by name: {(width, height, bits per pixel): image bytes}."""
    images = _of_type(found, RT_ICON)
    groups = {}
    for name, data in _of_type(found, RT_GROUP_ICON).items():
        _, kind, count = struct.unpack_from("<HHH", data, 0)
        if kind != 1:
            raise NotAnExecutable(f"icon group {name} is not of icons")
        group = {}
        for i in range(count):
            width, height, _, _, _, bits, _, image = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
            group[(width or 256, height or 256, bits)] = images[image]
        groups[name] = group
    return groups


def ico_images(path):
    """The images of an .ico file, as icon_groups gives them."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError(f"{path} is not an icon file")
    images = {}
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[(width or 256, height or 256, bits)] = data[offset:offset + size]
    return images


# --- the manifest -----------------------------------------------------------------------------

def manifest(found):
    """The application manifest's text (resource 1 of RT_MANIFEST), or None."""
    manifests = _of_type(found, RT_MANIFEST)
    data = manifests.get(1)
    return None if data is None else data.decode("utf-8")
