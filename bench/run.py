#!/usr/bin/env python3
"""Speed and memory benchmark of the tools against cat, in one table.

Builds the release tools and the benchmark's helpers (the release preset,
build-release/), makes its images with the project's own generator in
build/bench/work, measures every figure below in one run and prints one
table, each figure with its goal:

- sectflat on a 348848-byte 2D disk replacing its existing output, and to
  /dev/null, against cat of the image to a file and to /dev/null;
- sectflat on the largest disk the format allows (164 tracks of 255 sectors
  of 4096 bytes, 171964528 bytes), to a file and to /dev/null, against cat
  of the image the same way;
- slotflat on a 655360-byte slot image (slotpad's of a 2D disk's plain
  image) to a file it replaces, against cat of the slot image to a file;
- sectlist on one 2D disk, and on 1000 of them named on one command line,
  each with its NAME.bin beside it, against cat of the same files;
- slotpad and sectcut at real size against the same runs of an older build
  (--baseline-build), whose own spread, measured against itself in the same
  rounds, is the goal;
- slotpad's CPU time on a 256 MiB plain image against a bare loop that does
  only what the slot layout needs (bench/bare_slot_loop.cc);
- the peak resident memory of each tool on a small and a large input.

Every time figure is the median of per-round ratios of CPU time (user plus
system, of the child alone) of paired, interleaved runs: each round runs the
tool and what it is held to back to back, in an order that turns every
round. The spread is the middle half (first to third quartile) of those
ratios. Wall-time ratios are shown beside them. A second table gives figures
that have no goal (the tools against cat writing the same volume, sectflat
against the least work its copy needs (bench/bare_flat_copy.cc), and
slotpad -1d and sectcut on large inputs). Compare ratios measured in one
run only: the machine's speed drifts between runs.

    python3 bench/run.py [--tools DIR] [--baseline-build DIR]
                         [--bulk-runs N] [--pairs N] [--list-rounds N]
                         [--slot-rounds N] [--only GROUP,...]

--tools DIR measures another build's binaries (a build folder with the tools
in DIR/NAME/NAME, or a folder of the binaries): a tool, or an option, that
such a build lacks shows as n/a. The largest image is kept in
build/bench/work between runs (172 MB); --clean removes it.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-release")
WORK = os.path.join(ROOT, "build", "bench", "work")
MANY = os.path.join(WORK, "many")
HELPERS = os.path.join(BUILD, "bench")
MAKE = os.path.join(HELPERS, "make_bench_images")
PEAK_RSS = os.path.join(HELPERS, "peak_rss")
REPEAT_RUN = os.path.join(HELPERS, "repeat_run")
BARE_SLOT_LOOP = os.path.join(HELPERS, "bare_slot_loop")
BARE_FLAT_COPY = os.path.join(HELPERS, "bare_flat_copy")
TOOLS = ("slotpad", "slotflat", "sectcut", "sectlist", "sectflat", "sectpack")
HELPER_TARGETS = ("make_bench_images", "peak_rss", "repeat_run",
                  "bare_slot_loop", "bare_flat_copy")

# The largest disk: 164 track-table entries, each 255 sectors of 16 + 4096
# bytes, after the 688-byte header; its plain image holds the data alone.
MAX_IMAGE = "max.d88"
MAX_IMAGE_BYTES = 688 + 164 * 255 * (16 + 4096)
MAX_PLAIN_BYTES = 164 * 255 * 4096
DISK_2D_BYTES = 348848
MANY_IMAGES = 1000
MEMORY_GOAL_BYTES = 3_000_000
GROUPS = ("real", "list", "max", "slotcpu", "memory", "extra")


class NotRun(Exception):
    """A figure that cannot be measured with these tools: n/a."""


def find_tool(folder, name):
    """The tool `name` of a build folder (DIR/NAME/NAME) or of a folder of
    binaries (DIR/NAME, DIR/bin/NAME); None when there is none."""
    for path in (os.path.join(folder, name, name), os.path.join(folder, name),
                 os.path.join(folder, "bin", name)):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


class Command:
    """A command run by the launcher: argv in `cwd`, standard output to the
    file `stdout` (opened, created and truncated in the child); `fresh`
    names a file removed before each run (not timed), so that every run
    writes a new file."""

    def __init__(self, argv, stdout="/dev/null", cwd=WORK, fresh=None):
        self.argv = argv
        self.stdout = stdout
        self.cwd = cwd
        self.fresh = fresh

    def series(self, runs):
        """Runs the command `runs` times in a row through the launcher;
        returns (CPU seconds, wall seconds) of the series. The launcher, not
        Python, starts the runs, so that what each run's figures carry
        besides the command itself is small and alike for every command
        (bench/repeat_run.cc says how)."""
        if self.fresh:
            cpu = wall = 0.0
            for _ in range(runs):
                remove(os.path.join(self.cwd, self.fresh))
                one_cpu, one_wall = self._launch(1)
                cpu += one_cpu
                wall += one_wall
            return cpu, wall
        return self._launch(runs)

    def _launch(self, runs):
        done = subprocess.run([REPEAT_RUN, str(runs), self.stdout] + self.argv,
                              cwd=self.cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            why = lines[0] if lines else f"status {done.returncode}"
            raise NotRun(f"{os.path.basename(self.argv[0])} failed: {why}"[:90])
        cpu, wall = done.stdout.split()
        return int(cpu) / 1e6, int(wall) / 1e6


def remove(path):
    if os.path.lexists(path):
        os.remove(path)


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(sorted(values), n=4, method="inclusive")
    return q1, statistics.median(values), q3


def spread_text(values):
    q1, median, q3 = quartiles(values)
    return f"{median:.3f} [{q1:.3f}–{q3:.3f}]"


def rounds_of(commands, rounds, runs, warm=2):
    """Runs each command of the dict name -> Command `runs` times a round
    for `rounds` rounds: the order turns by one each second round and is
    reversed every other round, so that no command keeps a place in the
    round, and a drift of the machine's speed favours none. Returns name ->
    list of (CPU, wall) per round. Raises NotRun, after the warm-up runs,
    when one of the commands fails."""
    names = list(commands)
    for name in names:  # the page cache, the loader's files, a probe
        commands[name].series(warm)
    times = {name: [] for name in names}
    for number in range(rounds):
        turn = (number // 2) % len(names)
        order = names[turn:] + names[:turn]
        if number % 2:
            order.reverse()
        for name in order:
            times[name].append(commands[name].series(runs))
    return times


def ratios(times, top, bottom):
    """Per-round CPU and wall ratios of command `top` to command `bottom`."""
    cpu = [a[0] / b[0] for a, b in zip(times[top], times[bottom])]
    wall = [a[1] / b[1] for a, b in zip(times[top], times[bottom])]
    return cpu, wall


class Row:
    """One line of a table: what is run, what is measured, the goal, and
    the figures or why there are none."""

    def __init__(self, run, figure, goal="", limit=None):
        self.run = run
        self.figure = figure
        self.goal = goal
        self.limit = limit  # a ratio the CPU median must not pass
        self.cpu = None
        self.wall = None
        self.value = None  # text shown instead of ratios (memory)
        self.met = None
        self.na = None
        self.skipped = False
        self.key = None  # its name in the notes

    def set_ratios(self, cpu, wall):
        self.cpu, self.wall = cpu, wall
        if self.limit is not None:
            self.met = statistics.median(cpu) <= self.limit

    def cells(self):
        if self.skipped:
            return ["not measured (--only)", "", ""]
        if self.na:
            return [f"n/a: {self.na}", "", ""]
        if self.value is not None:
            measured, wall = self.value, ""
        else:
            measured, wall = spread_text(self.cpu), spread_text(self.wall)
        met = "" if self.met is None else ("yes" if self.met else "**no**")
        return [measured, wall, met]


def print_table(title, rows, goals=True):
    head = ["id", "run", "figure"] + (["goal"] if goals else []) + [
        "CPU: median [Q1–Q3]", "wall: median [Q1–Q3]"] + (
        ["met"] if goals else [])
    lines = []
    for row in rows:
        measured, wall, met = row.cells()
        lines.append([row.key, row.run, row.figure]
                     + ([row.goal] if goals else [])
                     + [measured, wall] + ([met] if goals else []))
    print(f"\n{title}\n")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for line in lines:
        print("| " + " | ".join(line) + " |")
    sys.stdout.flush()


class Bench:
    def __init__(self, args):
        self.args = args
        self.tools = {name: find_tool(args.tools, name) for name in TOOLS}
        self.base = ({name: find_tool(args.baseline_build, name)
                      for name in ("slotpad", "sectcut")}
                     if args.baseline_build else {})
        self.made = set()
        self.medians = []  # (row id, its commands' medians), for the notes

    def tool(self, name):
        path = self.tools[name]
        if path is None:
            raise NotRun(f"no {name} in {self.args.tools}")
        return path

    # The images, each made once a run, when a group first needs it.

    def image(self, name):
        if name in self.made:
            return
        path = os.path.join(WORK, name)
        if name == "plain.bin":  # 320 KiB, a real-size plain image
            subprocess.run([MAKE, "plain", path, "320"], check=True)
        elif name == "flat-ref.bin":  # 327680 bytes, a 2D disk's plain size
            subprocess.run([MAKE, "plain", path, "320"], check=True)
        elif name == "disk2d.d88":
            subprocess.run([MAKE, "d88-2d", path], check=True)
            size = os.path.getsize(path)
            if size != DISK_2D_BYTES:
                sys.exit(f"make_bench_images d88-2d wrote {size} bytes,"
                         f" not {DISK_2D_BYTES}")
        elif name == MAX_IMAGE:
            self.max_image()
        elif name == "max.bin":  # the plain image of the largest disk
            self.image(MAX_IMAGE)
            self.max_plain()
        elif name == "disk.bin":
            subprocess.run([MAKE, "plain", path, "262144"], check=True)
        elif name == "small.bin":
            subprocess.run([MAKE, "plain", path, "1024"], check=True)
        elif name in ("small.d88", "large.d88", "dense.d88"):
            size = {"small.d88": "1", "large.d88": "256",
                    "dense.d88": "dense"}[name]
            subprocess.run([MAKE, "d88", path, size], check=True)
        elif name == "slot.p31":  # the slot image of flat-ref.bin
            self.image("flat-ref.bin")
            self.slot_image("flat-ref.bin", name)
        elif name == "small.p31":
            self.image("small.bin")
            self.slot_image("small.bin", name)
        elif name == "many":
            self.many()
        else:
            raise ValueError(name)
        self.made.add(name)

    def max_image(self):
        """The largest disk, made once and kept between runs: it is made
        again only when missing, of another size, or older than the
        generator."""
        path = os.path.join(WORK, MAX_IMAGE)
        if (not os.path.exists(path)
                or os.path.getsize(path) != MAX_IMAGE_BYTES
                or os.path.getmtime(path) < os.path.getmtime(MAKE)):
            print(f"making {MAX_IMAGE} (172 MB, kept for later runs) ...",
                  flush=True)
            subprocess.run([MAKE, "d88-max", path + ".new"], check=True)
            os.replace(path + ".new", path)
        if os.path.getsize(path) != MAX_IMAGE_BYTES:
            sys.exit(f"{MAX_IMAGE} is not {MAX_IMAGE_BYTES} bytes")

    def max_plain(self):
        """max.bin, the file sectflat replaces and sectpack reads: the data
        bytes of max.d88 in R order, which the generator stores in R order
        already, so that no tool of the build under test is needed."""
        with open(os.path.join(WORK, MAX_IMAGE), "rb") as image, \
                open(os.path.join(WORK, "max.bin"), "wb") as plain:
            image.seek(688)
            sector = 16 + 4096
            while True:
                chunk = image.read(sector * 255)
                if not chunk:
                    break
                for at in range(0, len(chunk), sector):
                    plain.write(chunk[at + 16:at + sector])
        if os.path.getsize(os.path.join(WORK, "max.bin")) != MAX_PLAIN_BYTES:
            sys.exit("max.bin is not the largest disk's plain image")

    def slot_image(self, plain_name, slot_name):
        """The slot image of a plain image, laid out here, slot by slot
        (each sector followed by 256 bytes 0x00), so that no tool of the
        build under test makes what another reads."""
        with open(os.path.join(WORK, plain_name), "rb") as plain, \
                open(os.path.join(WORK, slot_name), "wb") as slot:
            while True:
                sector = plain.read(256)
                if not sector:
                    break
                # A short last sector is written alone, as slotpad does.
                slot.write(sector + bytes(256 if len(sector) == 256 else 0))

    def many(self):
        """1000 copies of the 2D disk in their own folder, each with its
        NAME.bin (327680 bytes, as long as its plain image) beside it."""
        self.image("disk2d.d88")
        self.image("flat-ref.bin")
        shutil.rmtree(MANY, ignore_errors=True)
        os.makedirs(MANY)
        for number in range(MANY_IMAGES):
            stem = os.path.join(MANY, f"disk{number:04d}")
            shutil.copyfile(os.path.join(WORK, "disk2d.d88"), stem + ".d88")
            shutil.copyfile(os.path.join(WORK, "flat-ref.bin"), stem + ".bin")

    # The groups of figures. Each fills its rows; a NotRun leaves n/a.

    def cat_pair(self, row, tool_command, cat_source, cat_stdout, rounds,
                 runs, cwd=WORK, warm=2):
        """Fills `row` with the ratios of tool_command to cat of cat_source
        (a name or a list of names) into cat_stdout. When the tool writes a
        new file a run, so does cat."""
        sources = cat_source if isinstance(cat_source, list) else [cat_source]
        fresh = cat_stdout if tool_command.fresh else None
        commands = {"tool": tool_command,
                    "cat": Command(["cat"] + sources, stdout=cat_stdout,
                                   cwd=cwd, fresh=fresh)}
        try:
            times = rounds_of(commands, rounds, runs, warm)
        except NotRun as reason:
            row.na = str(reason)
            return
        row.set_ratios(*ratios(times, "tool", "cat"))
        self.note(row.key, times, runs)

    def flat_floor(self, row, sectflat, rounds, runs):
        """sectflat replacing its output against bare_flat_copy doing the
        same (bench/bare_flat_copy.cc): read, place, write a temporary file,
        exchange it with the output, remove the old. What lies between them
        is what sectflat checks."""
        floor = Command([BARE_FLAT_COPY, "disk2d.d88", "floor.bin"])
        try:
            floor.series(1)
            # The floor is a fair one only while it writes the same bytes.
            if not same_file(os.path.join(WORK, "floor.bin"),
                             os.path.join(WORK, "flat.bin")):
                row.na = "bare_flat_copy's output differs"
                return
            commands = {"tool": Command([sectflat, "disk2d.d88", "flat.bin"]),
                        "floor": floor}
            times = rounds_of(commands, rounds, runs)
        except NotRun as reason:
            row.na = str(reason)
            return
        row.set_ratios(*ratios(times, "tool", "floor"))
        self.note(row.key, times, runs)
        remove(os.path.join(WORK, "floor.bin"))

    def note(self, label, times, runs):
        cells = []
        for name, series in times.items():
            cpu = statistics.median(t[0] for t in series) / runs * 1e3
            wall = statistics.median(t[1] for t in series) / runs * 1e3
            cells.append(f"{name} {cpu:.2f}/{wall:.2f}")
        self.medians.append((label, "   ".join(cells)))

    def real_size(self, rows, extra):
        """The 2D disk and the 320 KiB plain image: runs of about a
        millisecond, mostly process start-up, timed in series of a few
        runs, one series of each command a round."""
        runs = 3
        rounds = max(2, self.args.bulk_runs // runs)
        for name in ("plain.bin", "disk2d.d88", "flat-ref.bin"):
            self.image(name)
        try:
            sectflat = self.tool("sectflat")
            # The output exists before the first timed run, and every run
            # replaces it, as a user's second run does.
            Command([sectflat, "disk2d.d88", "flat.bin"]).series(1)
            self.cat_pair(rows["flat-file"],
                          Command([sectflat, "disk2d.d88", "flat.bin"]),
                          "disk2d.d88", "cat.out", rounds, runs)
            self.cat_pair(rows["flat-null"],
                          Command([sectflat, "disk2d.d88", "/dev/null"]),
                          "disk2d.d88", "/dev/null", rounds, runs)
            if extra:
                self.cat_pair(extra["flat-dash"],
                              Command([sectflat, "disk2d.d88", "-"],
                                      stdout="cat.out"),
                              "flat-ref.bin", "cat.out", rounds, runs)
                self.flat_floor(extra["flat-floor"], sectflat, rounds, runs)
        except NotRun as reason:
            for key in ("flat-file", "flat-null"):
                rows[key].na = rows[key].na or str(reason)
            if extra:
                extra["flat-dash"].na = str(reason)
                extra["flat-floor"].na = str(reason)
        try:
            self.image("slot.p31")
            slotflat = self.tool("slotflat")
            # As for sectflat, every run replaces the output of the last.
            Command([slotflat, "slot.p31", "slotflat.bin"]).series(1)
            if not same_file(os.path.join(WORK, "slotflat.bin"),
                             os.path.join(WORK, "flat-ref.bin")):
                raise NotRun("slotflat's output is not the plain image")
            self.cat_pair(rows["slotflat"],
                          Command([slotflat, "slot.p31", "slotflat.bin"]),
                          "slot.p31", "cat.out", rounds, runs)
        except NotRun as reason:
            rows["slotflat"].na = str(reason)
        try:
            self.cat_pair(rows["list-one"],
                          Command([self.tool("sectlist"), "disk2d.d88"]),
                          "disk2d.d88", "/dev/null", rounds, runs)
        except NotRun as reason:
            rows["list-one"].na = str(reason)

        slotpad = ["plain", "-0"]
        sectcut = ["disk2d.d88", "side0.bin", "0", "1", "39", "16"]
        for key, name, operands in (("slot-base", "slotpad", slotpad),
                                    ("cut-base", "sectcut", sectcut)):
            self.against_baseline(rows[key], name, operands, rounds, runs)
        if extra:
            # cat's source: a file of the size that each tool writes.
            for key, name, operands, made, size in (
                    ("slot-cat", "slotpad", slotpad, "plain.p31", 655360),
                    ("cut-cat", "sectcut", sectcut, "side0.bin", 163840)):
                try:
                    tool = self.tool(name)
                    Command([tool] + operands).series(1)
                    reference = f"{key}.ref"
                    os.replace(os.path.join(WORK, made),
                               os.path.join(WORK, reference))
                    if os.path.getsize(os.path.join(WORK, reference)) != size:
                        raise NotRun(f"{name} wrote other than {size} bytes")
                    self.cat_pair(extra[key], Command([tool] + operands),
                                  reference, "cat.out", rounds, runs)
                except NotRun as reason:
                    extra[key].na = str(reason)

    def against_baseline(self, row, name, operands, rounds, runs):
        """The tool against the same run of the baseline build, and the
        baseline against itself in the same rounds: its spread is the goal."""
        if not self.args.baseline_build:
            row.na = "no --baseline-build"
            return
        if self.base.get(name) is None:
            row.na = f"no {name} in {self.args.baseline_build}"
            return
        try:
            commands = {"tool": Command([self.tool(name)] + operands),
                        "baseline": Command([self.base[name]] + operands),
                        "baseline again": Command([self.base[name]] + operands)}
            times = rounds_of(commands, rounds, runs)
        except NotRun as reason:
            row.na = str(reason)
            return
        cpu, wall = ratios(times, "tool", "baseline")
        own, _ = ratios(times, "baseline again", "baseline")
        q1, median, q3 = quartiles(own)
        row.cpu, row.wall = cpu, wall
        row.goal = (f"≤ {q3:.3f}, the baseline's own Q3"
                    f" (baseline/baseline {median:.3f} [{q1:.3f}–{q3:.3f}])")
        row.met = statistics.median(cpu) <= q3
        self.note(row.key, times, runs)

    def list_many(self, rows):
        """sectlist with 1000 images on one command line, in their folder, so
        that each NAME.bin it names is the one beside the image."""
        self.image("many")
        names = sorted(n for n in os.listdir(MANY) if n.endswith(".d88"))
        try:
            self.cat_pair(rows["list-many"],
                          Command([self.tool("sectlist")] + names, cwd=MANY),
                          names, "/dev/null", self.args.list_rounds, 1,
                          cwd=MANY, warm=1)
        except NotRun as reason:
            rows["list-many"].na = str(reason)

    def largest(self, rows):
        """sectflat on the largest disk, to a file it replaces and to
        /dev/null, a run of each command a round."""
        self.image("max.bin")
        try:
            sectflat = self.tool("sectflat")
        except NotRun as reason:
            rows["max-file"].na = rows["max-null"].na = str(reason)
            return
        self.cat_pair(rows["max-file"],
                      Command([sectflat, MAX_IMAGE, "max.bin"]),
                      MAX_IMAGE, "cat.out", self.args.pairs, 1, warm=1)
        remove(os.path.join(WORK, "cat.out"))
        self.cat_pair(rows["max-null"],
                      Command([sectflat, MAX_IMAGE, "/dev/null"]),
                      MAX_IMAGE, "/dev/null", self.args.pairs, 1, warm=1)

    def slot_cpu(self, rows, extra):
        """slotpad disk -0 on 256 MiB against the bare loop and against cat
        of a file of its output's size, each writing a new file a run."""
        self.image("disk.bin")
        try:
            slotpad = self.tool("slotpad")
            Command([slotpad, "disk", "-0"]).series(1)
        except NotRun as reason:
            rows["slot-loop"].na = str(reason)
            if extra:
                extra["slot-large"].na = str(reason)
            return
        os.replace(os.path.join(WORK, "disk.p31"),
                   os.path.join(WORK, "ref.p31"))
        commands = {
            "slotpad": Command([slotpad, "disk", "-0"], fresh="disk.p31"),
            "loop": Command([BARE_SLOT_LOOP, "disk.bin", "loop.p31"],
                            fresh="loop.p31"),
            "cat": Command(["cat", "ref.p31"], stdout="cat.out",
                           fresh="cat.out"),
        }
        # The loop is a fair baseline only while it writes the same bytes.
        commands["loop"].series(1)
        if not same_file(os.path.join(WORK, "loop.p31"),
                         os.path.join(WORK, "ref.p31")):
            rows["slot-loop"].na = "bare_slot_loop's output differs"
            return
        try:
            times = rounds_of(commands, self.args.slot_rounds, 1, warm=1)
        except NotRun as reason:
            rows["slot-loop"].na = str(reason)
            return
        rows["slot-loop"].set_ratios(*ratios(times, "slotpad", "loop"))
        if extra:
            extra["slot-large"].set_ratios(*ratios(times, "slotpad", "cat"))
        self.note(rows["slot-loop"].key, times, 1)
        for name in ("disk.p31", "loop.p31", "cat.out"):
            remove(os.path.join(WORK, name))

    def large_extra(self, extra):
        """slotpad -1d on 256 MiB and sectcut on the densest 256-byte-sector
        image, against cat of the same volume: figures without a goal."""
        self.image("disk.bin")
        try:
            slotpad = self.tool("slotpad")
            Command([slotpad, "disk", "-0", "-1d"]).series(1)
            os.replace(os.path.join(WORK, "disk.p31"),
                       os.path.join(WORK, "ref-1d.p31"))
            self.cat_pair(extra["slot-1d"],
                          Command([slotpad, "disk", "-0", "-1d"],
                                  fresh="disk.p31"),
                          "ref-1d.p31", "cat.out", self.args.pairs, 1, warm=1)
        except NotRun as reason:
            extra["slot-1d"].na = str(reason)
        for name in ("disk.p31", "ref-1d.p31", "cat.out"):
            remove(os.path.join(WORK, name))
        self.image("dense.d88")
        try:
            self.cat_pair(extra["cut-dense"],
                          Command([self.tool("sectcut"), "dense.d88",
                                   "out.bin", "0", "1", "81", "16"]),
                          "dense.d88", "cat.out", self.args.pairs, 10)
        except NotRun as reason:
            extra["cut-dense"].na = str(reason)

    def memory(self, rows):
        """Peak resident memory of each tool on a small and a large input,
        measured by a small launcher: a child forked from this Python
        process would report Python's size."""
        for name in ("small.bin", "disk.bin", "small.d88", "large.d88",
                     "disk2d.d88", "flat-ref.bin", MAX_IMAGE, "max.bin",
                     "small.p31", "slot.p31"):
            self.image(name)
        cases = {
            "slotpad": (["small", "-0"], ["disk", "-0"], "disk.p31",
                        "1 MiB / 256 MiB plain"),
            "sectcut": (["small.d88", "out.bin", "0", "1", "81", "16"],
                        ["large.d88", "out.bin", "0", "1", "81", "16"],
                        "out.bin", "1 MiB / 256 MiB D88, side 0"),
            "slotflat": (["small.p31", "out.bin"], ["slot.p31", "out.bin"],
                         "out.bin", "2 KiB / 640 KiB slot image"),
            "sectflat": (["disk2d.d88", "flat.bin"], [MAX_IMAGE, "max.bin"],
                         None, "2D disk / largest disk"),
            "sectlist": (["disk2d.d88"], [MAX_IMAGE], None,
                         "2D disk / largest disk"),
            "sectpack": (["flat-ref.bin", "packed.d88"],
                         ["-g", "82x2x255x4096", "max.bin", "packed.d88"],
                         "packed.d88", "2D plain / largest plain"),
        }
        for name, (small, large, output, inputs) in cases.items():
            row = rows[f"mem-{name}"]
            row.run = f"peak resident memory of {name}, {inputs}"
            try:
                tool = self.tool(name)
                figures = []
                for operands in (small, large):
                    if output:
                        remove(os.path.join(WORK, output))
                    figures.append(peak_memory([tool] + operands, WORK))
            except NotRun as reason:
                row.na = str(reason)
                continue
            row.value = " / ".join(f"{kib * 1024 / 1e6:.2f}" for kib in figures)
            row.met = max(figures) * 1024 < MEMORY_GOAL_BYTES
            if output:
                remove(os.path.join(WORK, output))
        row = rows["mem-sectlist-many"]
        try:
            if os.path.isdir(MANY):
                names = sorted(n for n in os.listdir(MANY)
                               if n.endswith(".d88"))
                kib = peak_memory([self.tool("sectlist")] + names, MANY)
                row.value = f"{kib * 1024 / 1e6:.2f}"
            else:
                row.na = "the 1000 images were not made (--only)"
        except NotRun as reason:
            row.na = str(reason)


def same_file(a, b):
    with open(a, "rb") as one, open(b, "rb") as other:
        while True:
            x = one.read(1 << 20)
            y = other.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def peak_memory(argv, cwd):
    """Peak resident memory of argv in KiB."""
    done = subprocess.run([PEAK_RSS] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        why = lines[0] if lines else f"status {done.returncode}"
        raise NotRun(f"{os.path.basename(argv[0])} failed: {why}"[:90])
    return int(done.stderr.split()[-1])


def goal_rows():
    disk = "2D disk of 348848 bytes (40 cylinders, 2 sides, 16x256)"
    largest = ("largest image the format allows (164 tracks of 255 sectors"
               " of 4096 bytes, 171964528 bytes)")
    within = "within the baseline's own spread: ≤ its Q3 against itself"
    rows = {
        "flat-file": Row(f"sectflat replacing its output (an existing file),"
                         f" {disk}", "ratio to cat of the image to a file",
                         "≤ 1.10", 1.10),
        "flat-null": Row("sectflat to /dev/null, same disk",
                         "ratio to cat to /dev/null", "≤ 1.05", 1.05),
        "max-file": Row(f"sectflat, {largest}, to a file it replaces",
                        "ratio to cat of the image to a file", "≤ 1.2", 1.2),
        "max-null": Row("same, to /dev/null", "ratio to cat to /dev/null",
                        "≤ 1.3", 1.3),
        "slotflat": Row("slotflat on a 655360-byte slot image to a file"
                             " it replaces", "ratio to cat of the slot image"
                             " to a file", "≤ 1.10", 1.10),
        "list-one": Row("sectlist, one 2D disk",
                        "ratio to cat of the image to /dev/null", "≤ 1.15",
                        1.15),
        "list-many": Row("sectlist, 1000 images of 348848 bytes on one command"
                         " line, each NAME.bin beside it",
                         "ratio to cat of the 1000 files to /dev/null", "≤ 2",
                         2.0),
        "slot-base": Row("slotpad plain -0, 320 KiB plain image",
                         "ratio to the baseline build's slotpad", within),
        "cut-base": Row("sectcut disk2d.d88 side0.bin 0 1 39 16, the 2D disk's"
                        " whole side 0", "ratio to the baseline build's sectcut",
                        within),
        "slot-loop": Row("slotpad disk -0, 256 MiB plain image (a new 512 MiB"
                         " file a run)", "CPU ratio to the bare loop", "≤ 1.02",
                         1.02),
    }
    for name in TOOLS:
        rows[f"mem-{name}"] = Row(name, "MB (10^6 bytes), small / large",
                                  "< 3 MB")
    rows["mem-sectlist-many"] = Row(
        "peak resident memory of sectlist, the 1000 images",
        "MB", "none: its name table grows with the names")
    for key, row in rows.items():
        row.key = key
    return rows


def extra_rows():
    rows = {
        "slot-cat": Row("slotpad plain -0 (655360 bytes out)",
                        "ratio to cat of as many bytes to a file"),
        "cut-cat": Row("sectcut, the 2D disk's side 0 (163840 bytes out)",
                       "ratio to cat of as many bytes to a file"),
        "flat-dash": Row("sectflat disk2d.d88 - > file",
                         "ratio to cat of the plain image to a file"),
        "flat-floor": Row("sectflat replacing its output, 2D disk",
                          "ratio to bare_flat_copy: read, place, write a "
                          "temporary file, exchange, remove the old"),
        "slot-large": Row("slotpad disk -0, 256 MiB plain image",
                          "ratio to cat of its output, a new file a run"),
        "slot-1d": Row("slotpad disk -0 -1d, 256 MiB plain image",
                       "ratio to cat of its output, a new file a run"),
        "cut-dense": Row("sectcut dense.d88 out.bin 0 1 81 16 (11.2 MiB D88,"
                         " 10 runs a sample)", "ratio to cat of the image"),
    }
    for key, row in rows.items():
        row.key = key
    return rows


def build(args):
    targets = list(HELPER_TARGETS)
    if os.path.realpath(args.tools) == os.path.realpath(BUILD):
        targets += [t for t in TOOLS
                    if os.path.exists(os.path.join(ROOT, t, "CMakeLists.txt"))]
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target"]
                   + targets, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def describe(folder):
    """The commit a build folder was made from, when it lies in a work tree."""
    done = subprocess.run(["git", "-C", folder, "log", "-1",
                           "--format=%h %s"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    return done.stdout.strip() if done.returncode == 0 else "not in a git tree"


def clean_work():
    """Empties the work folder but for the largest image."""
    os.makedirs(WORK, exist_ok=True)
    for name in os.listdir(WORK):
        if name == MAX_IMAGE:
            continue
        path = os.path.join(WORK, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="groups: real (the real-size runs, seconds), list (sectlist"
        " on 1000 images), max (the largest disk), slotcpu (slotpad against"
        " the bare loop), memory, extra (the figures without a goal)")
    parser.add_argument("--tools", default=BUILD, metavar="DIR",
                        help="the build whose tools are measured (default:"
                        " the release build this script makes, %(default)s)")
    parser.add_argument("--baseline-build", metavar="DIR",
                        help="an older build whose slotpad and sectcut the"
                        " real-size runs are held to")
    parser.add_argument("--bulk-runs", type=int, default=300, metavar="N",
                        help="runs of each command at real size, in rounds"
                        " of 3 (default %(default)s)")
    parser.add_argument("--pairs", type=int, default=9, metavar="N",
                        help="paired rounds of each large-input figure"
                        " (default %(default)s)")
    parser.add_argument("--list-rounds", type=int, default=5, metavar="N",
                        help="paired rounds of sectlist on 1000 images"
                        " (default %(default)s)")
    parser.add_argument("--slot-rounds", type=int, default=21, metavar="N",
                        help="rounds of slotpad, the bare loop and cat on"
                        " 256 MiB (default %(default)s)")
    parser.add_argument("--only", metavar="GROUP,...",
                        help="measure these groups alone (see below)")
    parser.add_argument("--bulk-only", action="store_true",
                        help="the real-size runs alone: --only real")
    parser.add_argument("--slot-cpu-only", action="store_true",
                        help="slotpad against the bare loop alone:"
                        " --only slotcpu")
    parser.add_argument("--clean", action="store_true",
                        help="remove the work folder, the kept largest image"
                        " too, and exit")
    args = parser.parse_args()
    args.tools = os.path.abspath(args.tools)
    if args.baseline_build:
        args.baseline_build = os.path.abspath(args.baseline_build)
    if args.clean:
        shutil.rmtree(WORK, ignore_errors=True)
        return
    groups = set(GROUPS)
    if args.only:
        groups = set(args.only.split(","))
        unknown = groups - set(GROUPS)
        if unknown:
            parser.error(f"unknown group {', '.join(sorted(unknown))}")
    if args.bulk_only:
        groups = {"real"}
    if args.slot_cpu_only:
        groups = {"slotcpu"}

    build(args)
    clean_work()
    bench = Bench(args)
    print(f"tools:    {args.tools} ({describe(args.tools)})")
    print(f"baseline: {args.baseline_build or 'none'}"
          + (f" ({describe(args.baseline_build)})"
             if args.baseline_build else ""))
    for name in TOOLS:
        if bench.tools[name] is None:
            print(f"  no {name} in that build: its figures are n/a")
    print(f"cat:      {subprocess.run(['cat', '--version'], stdout=subprocess.PIPE, text=True).stdout.splitlines()[0]}")
    print(f"rounds:   real size {max(2, args.bulk_runs // 3)} of 3 runs,"
          f" 1000 images {args.list_rounds}, largest disk {args.pairs},"
          f" slotpad 256 MiB {args.slot_rounds}", flush=True)

    rows = goal_rows()
    extra = extra_rows() if "extra" in groups else {}
    for row in list(rows.values()) + list(extra.values()):
        row.skipped = True
    steps = (("real", lambda: bench.real_size(rows, extra),
              ("flat-file", "flat-null", "slotflat", "list-one",
               "slot-base", "cut-base"),
              ("slot-cat", "cut-cat", "flat-dash", "flat-floor")),
             ("list", lambda: bench.list_many(rows), ("list-many",), ()),
             ("max", lambda: bench.largest(rows), ("max-file", "max-null"), ()),
             ("slotcpu", lambda: bench.slot_cpu(rows, extra), ("slot-loop",),
              ("slot-large",)),
             ("memory", lambda: bench.memory(rows),
              tuple(k for k in rows if k.startswith("mem-")), ()),
             ("extra", lambda: bench.large_extra(extra), (),
              ("slot-1d", "cut-dense")))
    for group, step, keys, extra_keys in steps:
        if group not in groups:
            continue
        for key in keys:
            rows[key].skipped = False
        for key in extra_keys:
            if key in extra:
                extra[key].skipped = False
        print(f"measuring: {group} ...", flush=True)
        step()
        if group == "list" and "memory" not in groups:
            shutil.rmtree(MANY, ignore_errors=True)

    print_table("Goals (CPU is user+system of the child; met: the CPU median"
                " is within the goal)", list(rows.values()))
    if extra:
        print_table("Figures without a goal", list(extra.values()),
                    goals=False)
    if bench.medians:
        print("\nmedian CPU/wall ms a run of each command, by the rows' ids,"
              " for reading the ratios (never compare them across runs):")
        for label, cells in bench.medians:
            print(f"  {label:11} {cells}")
    clean_work()


if __name__ == "__main__":
    main()
