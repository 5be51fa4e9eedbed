#!/usr/bin/env python3
"""Runs two builds of the tools on the same generated inputs and compares
everything they leave: exit status, both streams and every file.

    python3 tests/compare_builds.py OLD NEW [--cases N] [--seed S] [--keep]
                                    [--limit L]

OLD and NEW are build folders (the tools in DIR/NAME/NAME) or folders of
the binaries. Each case is a fresh folder of generated images (D88 disks of
many shapes and faults, files of several disks, plain and slot images,
files that are none of these) and one command line of one tool, or a
sectlist view whose commands are then run through sh with each build's
tools on PATH. A refactoring that keeps behaviour shows no difference; the
first differences found are printed, with the case's files kept under
/tmp when --keep is given. Not part of the test suite: it takes minutes.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

TOOLS = ("slotpad", "sectcut", "sectlist", "sectflat", "sectpack")


def tool_folder(build, scratch, label):
    """A folder of the build's tools by their names, for PATH."""
    folder = os.path.join(scratch, label + "-bin")
    os.makedirs(folder, exist_ok=True)
    for tool in TOOLS + ("slotflat",):
        for candidate in (os.path.join(build, tool, tool),
                          os.path.join(build, tool)):
            if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
                os.symlink(os.path.abspath(candidate),
                           os.path.join(folder, tool))
                break
    return folder


# Images -------------------------------------------------------------------

def sector(c, h, r, n, data, count, mark=0, status=0, size_field=None,
           density=0):
    if size_field is None:
        size_field = len(data)
    return struct.pack("<BBBBHBBB5xH", c & 0xff, h & 0xff, r & 0xff,
                       n & 0xff, count & 0xffff, density, mark, status,
                       size_field & 0xffff) + data


def d88(rng, tracks, media=0, name=b"", protect=0, entries=None):
    """A disk: |tracks| maps entry -> list of sector bytes."""
    table = [0] * 164
    body = b""
    offset = 0x2B0
    for entry in sorted(tracks):
        table[entry] = offset + len(body)
        body += b"".join(tracks[entry])
    for entry, value in (entries or {}).items():
        table[entry] = value
    size = 0x2B0 + len(body)
    header = (name[:17].ljust(17, b"\0") + b"\0" * 9 + bytes([protect, media])
              + struct.pack("<I", size) + struct.pack("<164I", *table))
    return header + body


def random_data(rng, length, c, h, r):
    kind = rng.random()
    if kind < 0.2:
        return bytes([0xE5]) * length
    if kind < 0.3:
        return bytes([0xFF]) * length
    seed = (c * 131 + h * 17 + r) & 0xff
    return bytes((seed + i * 7) & 0xff for i in range(length))


def random_disk(rng):
    cylinders = rng.choice([1, 2, 3, 4, 10, 35, 40, 41, 77, 80, 82])
    sides = rng.choice([1, 2, 2, 2])
    sectors = rng.choice([1, 8, 9, 10, 16, 16, 16, 17, 18, 26])
    n = rng.choice([1, 1, 1, 1, 0, 2, 3])
    media = rng.choice([0x00, 0x00, 0x10, 0x20, 0x30, 0x40])
    one_side_an_entry = sides == 1 and rng.random() < 0.3
    interleave = rng.random() < 0.3
    tracks = {}
    for c in range(cylinders):
        for h in range(sides):
            entry = c if one_side_an_entry else 2 * c + h
            if entry >= 164:
                continue
            if rng.random() < 0.03:
                continue  # a missing track
            order = list(range(1, sectors + 1))
            if interleave:
                step = 3 if sectors % 3 else 5
                order = sorted(order, key=lambda r: (r * step) % sectors)
            secs = []
            for r in order:
                sn = n
                if rng.random() < 0.01:
                    sn = rng.choice([0, 2, 3, 6, 0xff])
                length = 128 << min(sn, 5) if sn <= 5 else 256
                data = random_data(rng, length, c, h, r)
                count = sectors
                if rng.random() < 0.01:
                    count = rng.choice([0, sectors - 1, sectors + 1, 0x110])
                size_field = None
                if rng.random() < 0.01:
                    size_field = rng.choice([0, 128, 512, 1024])
                cc = c
                if rng.random() < 0.01:
                    cc = rng.choice([0xff, c + 1])
                rr = r
                if rng.random() < 0.005:
                    rr = rng.choice([0, r + 1, sectors + 1])
                mark = 0x10 if rng.random() < 0.02 else 0
                status = rng.choice([0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa0, 0xb0])
                secs.append(sector(cc, h, rr, sn, data, count, mark, status,
                                   size_field))
            tracks[entry] = secs
    entries = {}
    if rng.random() < 0.1:
        entries[rng.randrange(164)] = rng.choice([0x100, 0x2A0, 10**6])
    name = rng.choice([b"", b"GAME", b"DISK A", bytes(range(0x41, 0x52))])
    disk = d88(rng, tracks, media, name, rng.choice([0, 0, 0x10]), entries)
    fault = rng.random()
    if fault < 0.1:
        disk = disk[:rng.randrange(len(disk) + 1)]
    elif fault < 0.15:
        disk += bytes([0xE5]) * rng.choice([1, 256, 4096])
    elif fault < 0.18:
        disk = bytearray(disk)
        disk[0x1B] = rng.choice([0x3F, 0x61])
        disk = bytes(disk)
    elif fault < 0.2:
        disk = bytearray(disk)
        disk[0x1C:0x20] = struct.pack("<I", rng.choice([0, 12, 5000]))
        disk = bytes(disk)
    return disk


def random_image(rng):
    kind = rng.random()
    if kind < 0.65:
        return random_disk(rng), ".d88"
    if kind < 0.75:
        return random_disk(rng) + random_disk(rng), ".d88"
    if kind < 0.85:
        size = rng.choice([163840, 327680, 655360, 1261568, 8192, 256, 1000])
        return bytes((i * 13) & 0xff for i in range(size)), ".bin"
    if kind < 0.9:
        plain = bytes((i * 5) & 0xff for i in range(rng.choice([4096, 327680])))
        slots = b"".join(plain[i:i + 256] + b"\0" * 256
                         for i in range(0, len(plain), 256))
        return slots, ".p31"
    if kind < 0.95:
        return b"", ".d88"
    return b"not a disk\n", ".txt"


# Command lines ------------------------------------------------------------

def random_number(rng, low, high):
    return str(rng.choice([rng.randint(low, high), low, high, low - 1,
                           high + 1, 0]))


def command_line(rng, images):
    first = images[0]
    base = os.path.splitext(first)[0]
    tool = rng.choice(["sectlist"] * 4 + ["sectflat"] * 3 +
                      ["sectcut", "slotpad", "sectpack", "usage"])
    if tool == "usage":
        tool = rng.choice(TOOLS)
        words = rng.sample(["-x", "--help", "--version", "--hel", "-g",
                            "-gx", "-d", "0", "-f", "0x100", "-s", "2",
                            "--", "-", first, "out.bin", "-c", "-l", "-o"],
                           rng.randint(0, 4))
        return tool, words
    if tool == "sectlist":
        view = rng.choice([[], ["-l"], ["-s"], ["-c"], ["-c"], ["-c"]])
        if rng.random() < 0.2:
            view += ["-o", rng.choice(["outs", "outs/", "./outs", "."])]
        return tool, view + rng.sample(images, rng.randint(1, len(images)))
    if tool == "sectflat":
        words = []
        if rng.random() < 0.4:
            words += ["-f", rng.choice(["0xe5", "0", "255"])]
        if rng.random() < 0.3:
            words += ["-d", rng.choice(["1", "2", "3"])]
        if rng.random() < 0.2:
            words += ["-s", rng.choice(["0", "1"])]
        return tool, words + [first, rng.choice(["out.bin", "keep.d88", "-"])]
    if tool == "sectcut":
        return tool, [first, rng.choice(["out.bin", "keep.d88"]),
                      random_number(rng, 0, 39), random_number(rng, 1, 16),
                      random_number(rng, 0, 39), random_number(rng, 1, 16)]
    if tool == "slotpad":
        words = [base, "-" + rng.choice(["0", "160", "320", "640", "x"])]
        if rng.random() < 0.3:
            words.append(rng.choice(["-1d", "-1D"]))
        return tool, words
    words = []
    if rng.random() < 0.3:
        words += ["-g", rng.choice(["40x2x16x256", "80x2x16x256", "1x1x1x256",
                                    "40x2x16x255"])]
    if rng.random() < 0.2:
        words += ["-m", rng.choice(["2d", "2dd", "2hd", "1d", "x"])]
    if rng.random() < 0.2:
        words += ["-n", rng.choice(["NAME", "x" * 17])]
    return tool, words + [first, rng.choice(["out.d88", "keep.d88", "-"])]


# Names that the views escape, quote or refuse to print a command for: a
# control character, bytes that are no UTF-8 (Shift-JIS), U+2028, a quote
# and a leading dash.
ODD_NAMES = [os.fsdecode(b"ctl\x07"), os.fsdecode(b"sj\x82\xa0"),
             os.fsdecode(b"sep\xe2\x80\xa8"), "q'uote", "-dash"]


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def add_sharers(rng, folder, images):
    """Images whose outputs meet the first's: the same base with another
    extension, disk K's name of a file of several, the same name in a
    folder of its own, and a link to the first."""
    first = images[0]
    base = os.path.splitext(first)[0]
    data = open(os.path.join(folder, first), "rb").read()
    if not first.endswith(".d88"):
        # Only a disk has outputs to share.
        data = random_disk(rng)
        write(folder, first, data)
    kind = rng.choice(["extension", "extension", "disk", "disk", "folder",
                       "link", "hardlink"])
    if kind == "extension":
        name = base + rng.choice([".D88", ".dsk", ".bin"])
    elif kind == "disk":
        name = base + "-" + rng.choice(["1", "2", "3"]) + ".d88"
        data = random_disk(rng) if rng.random() < 0.5 else data
    elif kind == "folder":
        name = os.path.join("sub", first)
    else:
        name = "other-" + first
    if name in images:
        return
    if kind == "link":
        os.symlink(first, os.path.join(folder, name))
    elif kind == "hardlink":
        os.link(os.path.join(folder, first), os.path.join(folder, name))
    else:
        write(folder, name, data)
    images.append(name)


def add_odd_outputs(rng, folder, images):
    """An existing output of the first image that is a link (to the image
    itself, to another listed image, to a disk, to nothing) or a folder,
    which cannot be read to tell whether it holds a disk."""
    base = os.path.splitext(images[0])[0]
    into = rng.choice(["", "outs/"])
    output = into + base + rng.choice([".bin", ".p31", "-side0.bin",
                                       "-2.bin"])
    path = os.path.join(folder, output)
    if os.path.lexists(path):
        return
    os.makedirs(os.path.dirname(path) or folder, exist_ok=True)
    kind = rng.choice(["image", "listed", "disk", "dangling", "folder"])
    if kind == "folder":
        os.makedirs(path)
        return
    target = {"image": images[0], "listed": images[-1], "disk": "keep.d88",
              "dangling": "nowhere"}[kind]
    if kind == "disk" and not os.path.exists(os.path.join(folder, target)):
        write(folder, target, random_disk(random.Random(7)))
    # Relative, so that the two builds' folders hold the same links.
    os.symlink(os.path.join("..", target) if into else target, path)


def make_case(rng, folder):
    if rng.random() < 0.3:
        return flat_core_case(rng, folder)
    images = []
    for i in range(rng.choice([1, 1, 1, 2, 3])):
        data, suffix = random_image(rng)
        stem = rng.choice(["disk", "game", "a b", "x"])
        if rng.random() < 0.1:
            stem = rng.choice(ODD_NAMES)
        name = stem + str(i) + suffix
        write(folder, name, data)
        images.append(name)
    # Existing outputs: a plain image, and a disk that must be kept.
    if rng.random() < 0.3:
        with open(os.path.join(folder, "out.bin"), "wb") as f:
            f.write(b"\x4e" * 4096)
    if rng.random() < 0.3:
        with open(os.path.join(folder, "keep.d88"), "wb") as f:
            f.write(random_disk(random.Random(7)))
    if rng.random() < 0.2:
        base = os.path.splitext(images[0])[0]
        with open(os.path.join(folder, base + ".bin"), "wb") as f:
            f.write(b"\x11" * rng.choice([0, 256, 8192, 300]))
    os.makedirs(os.path.join(folder, "outs"))
    shared = rng.random() < 0.3
    if shared:
        add_sharers(rng, folder, images)
    if rng.random() < 0.15:
        add_odd_outputs(rng, folder, images)
    tool, words = command_line(rng, images)
    if tool == "sectlist" and shared:
        # Every image, so that the one whose outputs meet another's is listed.
        words = [w for w in words if w not in images] + images
    if tool == "sectlist" and any(w.startswith("-") and w in images
                                  for w in words):
        # A name with a leading dash is an image only after "--".
        names = [w for w in words if w in images]
        words = [w for w in words if w not in images] + ["--"] + names
    return tool, words


# sectflat's passes, sectpack's options, slotpad's last sector --------------

def flat_disk(rng, c_count=None):
    """A disk for sectflat's passes: full and tidy, interleaved, damaged in
    one or a few places, or cut by the end of the file."""
    cylinders = c_count or rng.choice([1, 2, 3, 5, 40])
    sides = rng.choice([1, 2])
    sectors = rng.choice([4, 16, 16, 26])
    n = rng.choice([1, 1, 0, 2])
    media = 0x30 if sides == 1 and rng.random() < 0.5 else 0x00
    order = list(range(1, sectors + 1))
    if rng.random() < 0.5:
        step = 3 if sectors % 3 else 5
        order = sorted(order, key=lambda r: (r * step) % sectors)
    tracks = {}
    for c in range(cylinders):
        for h in range(sides):
            tracks[2 * c + h] = [
                sector(c, h, r, n, random_data(rng, 128 << n, c, h, r),
                       sectors) for r in order]
    faults = rng.choice([0, 0, 1, 1, 2, 4])
    for _ in range(faults):
        entry = rng.choice(sorted(tracks))
        secs = tracks[entry]
        i = rng.randrange(len(secs))
        c, h = entry // 2, entry % 2
        kind = rng.choice(["missing", "twice", "outside", "size", "mark",
                           "status", "count", "n6", "length", "track"])
        if kind == "missing":
            del secs[i]
        elif kind == "twice":
            secs[i] = sector(c, h, 1, n, bytes(128 << n), sectors)
        elif kind == "outside":
            secs[i] = sector(c, h, sectors + 3, n, bytes(128 << n), sectors)
        elif kind == "size":
            secs[i] = sector(c, h, i + 1, n + 1, bytes(256 << n), sectors)
        elif kind in ("mark", "status"):
            raw = bytearray(secs[i])
            raw[7 if kind == "mark" else 8] = 0x10 if kind == "mark" else 0xb0
            secs[i] = bytes(raw)
        elif kind == "count":
            raw = bytearray(secs[i])
            raw[4] = (sectors + 1) & 0xff
            secs[i] = bytes(raw)
        elif kind == "n6":
            raw = bytearray(secs[i])
            raw[3] = 6
            secs[i] = bytes(raw)
        elif kind == "length":
            raw = bytearray(secs[i])
            raw[3] = 7
            secs[i] = bytes(raw)
        elif len(tracks) > 1:
            del tracks[entry]
    disk = d88(rng, tracks, media)
    if rng.random() < 0.3:
        # The end of the file cuts the last track: in a header, in a sector's
        # data, or right after a sector.
        cut = rng.choice([1, 8, 16, 100, 16 + (128 << n)])
        disk = disk[:max(0x2B0, len(disk) - rng.randrange(1, cut + 1))]
    return disk


def flat_case(rng, folder):
    disks = [flat_disk(rng) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
    image = b"".join(disks)
    if rng.random() < 0.15:
        image += bytes([0xE5]) * rng.choice([1, 300, 4096])
    with open(os.path.join(folder, "flat.d88"), "wb") as f:
        f.write(image)
    output = rng.choice(["out.bin", "out.bin", "-", "-", "new.bin",
                         "new.bin", "./out.bin", "keep.d88", "outs",
                         "flat.d88", "/dev/full"])
    if rng.random() < 0.5:
        with open(os.path.join(folder, "out.bin"), "wb") as f:
            f.write(b"\x4e" * rng.choice([0, 100, 4096]))
    if rng.random() < 0.5:
        with open(os.path.join(folder, "keep.d88"), "wb") as f:
            f.write(flat_disk(random.Random(3), 2))
    groups = []
    if rng.random() < 0.6:
        fill = rng.choice(["0xe5", "0", "255", "0xFF", "229", "0x00", "010"] *
                          3 + ["256", "0x"])
        groups.append(rng.choice([["-f", fill], ["-f" + fill]]))
    if rng.random() < 0.4:
        side = rng.choice(["0", "1"] * 4 + ["2"])
        groups.append(rng.choice([["-s", side], ["-s" + side]]))
    if rng.random() < 0.3 or len(disks) > 1:
        number = rng.choice([str(rng.randint(1, len(disks)))] * 6 +
                            ["02", "0", str(len(disks) + 1)])
        groups.append(rng.choice([["-d", number], ["-d" + number]]))
    rng.shuffle(groups)
    operands = ["flat.d88", output]
    if rng.random() < 0.1:
        operands = ["--"] + operands
        at = len(groups)
    else:
        at = rng.randint(0, len(groups))
    words = sum(groups[:at], []) + operands + sum(groups[at:], [])
    return "sectflat", words


def pack_case(rng, folder):
    size = rng.choice([163840, 327680, 655360, 1025024, 4096, 1000])
    with open(os.path.join(folder, "plain.bin"), "wb") as f:
        f.write(bytes((i * 11) & 0xff for i in range(size)))
    pieces = [["-xg", "40x2x16x256"], ["-gx"], ["-g40x2x16x256"],
              ["-g", "40x1x16x256"], ["-g", "1x1x4x1024"], ["--hel"],
              ["--he"], ["--h"], ["--v"], ["--vers"], ["--help=x"],
              ["--geometry=40x2x16x256"], ["--media", "2d"], ["-m2d"],
              ["-m", "2dd"], ["-m1d"], ["-mx"], ["-n"], ["-nNAME"],
              ["-n", "x" * 17], ["-x"], ["-xyz"], ["-g"], ["--"], ["-"],
              ["---x"], ["-m", "2D"], ["-gm"], ["-n", "-g"]]
    words = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        words += rng.choice(pieces)
    operands = ["plain.bin",
                rng.choice(["out.d88", "-", "keep.d88", "/dev/full"])]
    at = rng.randint(0, len(words))
    return "sectpack", words[:at] + operands + words[at:]


def slot_case(rng, folder):
    size = rng.choice([1, 255, 257, 300, 4095, 4097, 65537, 131071, 131073,
                       163841, 262145])
    name = rng.choice(["slot.bin", "slot.dsk"])
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes((i * 3 + 1) & 0xff for i in range(size)))
    words = ["slot", "-" + rng.choice(["0", "1", "160", "320", "-4"])]
    if rng.random() < 0.4:
        words.append("-1d")
    return "slotpad", words


def flat_core_case(rng, folder):
    os.makedirs(os.path.join(folder, "outs"))
    kind = rng.random()
    if kind < 0.6:
        return flat_case(rng, folder)
    if kind < 0.85:
        return pack_case(rng, folder)
    return slot_case(rng, folder)


# Runs ---------------------------------------------------------------------

def snapshot(folder):
    files = {}
    for root, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                files[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                files[rel] = ("dir",)
            else:
                with open(path, "rb") as f:
                    files[rel] = ("file", os.stat(path).st_mode & 0o7777,
                                  f.read())
    return files


def run(folder, bins, tool, words):
    env = {"PATH": bins + ":/usr/bin:/bin", "LC_ALL": "C"}
    result = subprocess.run([os.path.join(bins, tool)] + words, cwd=folder,
                            env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=60)
    outcome = [result.returncode, result.stdout, result.stderr]
    # The commands of -c, when that is what it printed (not a help text,
    # whose lines sh would run as pipelines racing on standard error).
    lines = result.stdout.decode("latin-1").splitlines()
    commands = all(line.startswith("#") or line.split(" ")[0] in TOOLS
                   for line in lines)
    if tool == "sectlist" and "-c" in words and commands:
        sh = subprocess.run(["sh"], input=result.stdout, cwd=folder, env=env,
                            capture_output=True, timeout=120)
        outcome += [sh.returncode, sh.stdout, sh.stderr]
    return outcome, snapshot(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cases", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--limit", type=int, default=20,
                        help="stop after this many cases with differences")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="compare-builds-")
    bins = {label: tool_folder(build, scratch, label)
            for label, build in (("old", args.old), ("new", args.new))}
    differences = 0
    for case in range(args.cases):
        outcomes = {}
        for label in ("old", "new"):
            folder = os.path.join(scratch, label, "case")
            shutil.rmtree(os.path.join(scratch, label), ignore_errors=True)
            os.makedirs(folder)
            rng = random.Random(args.seed * 1000003 + case)
            tool, words = make_case(rng, folder)
            outcomes[label] = run(folder, bins[label], tool, words)
        if outcomes["old"] != outcomes["new"]:
            differences += 1
            print("case %d: %s %s" % (case, tool, " ".join(
                ascii(w) for w in words)))
            (old_run, old_files), (new_run, new_files) = (outcomes["old"],
                                                          outcomes["new"])
            for i, (a, b) in enumerate(zip(old_run, new_run)):
                if a != b:
                    print("  part %d:\n    old %r\n    new %r" %
                          (i, a[:400] if isinstance(a, bytes) else a,
                           b[:400] if isinstance(b, bytes) else b))
            for name in sorted(set(old_files) | set(new_files)):
                if old_files.get(name) != new_files.get(name):
                    print("  file %s differs" % name)
            if args.keep:
                kept = tempfile.mkdtemp(prefix="case%d-" % case)
                for label in ("old", "new"):
                    shutil.copytree(os.path.join(scratch, label),
                                    os.path.join(kept, label), symlinks=True)
                print("  kept in", kept)
            if differences >= args.limit:
                break
    shutil.rmtree(scratch, ignore_errors=True)
    print("%d cases, %d with differences" % (case + 1, differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
