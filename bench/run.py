#!/usr/bin/env python3
"""Start-up, throughput and memory benchmark of the tools against cat.

Builds the release tools, makes its images with the project's own generator
in build/bench/, and in one run prints:

- the bulk figures: each tool run many times on a real-size disk image (a
  320 KiB plain image, a 348848-byte 2D D88 image), where a run's cost is
  mostly process start-up, as the median of the per-round ratios of its CPU
  time and of its wall time to those of cat writing the same volume;
- for each tool on large inputs, the median ratio of its time to that of cat
  writing the same volume to the same file system (paired runs, tool and cat
  alternating);
- slotpad's CPU time (user+system) on a 256 MiB plain image against that of
  a bare loop that does only what the layout needs (bench/bare_slot_loop.cc)
  and that of cat writing the same volume, as medians of per-round ratios;
- the peak resident memory of each tool at 1 MiB and at 256 MiB of input.

    python3 bench/run.py [--pairs N] [--bulk-runs N] [--bulk-only | --slot-cpu-only]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
WORK = os.path.join(BUILD, "bench", "work")
SLOTPAD = os.path.join(BUILD, "slotpad", "slotpad")
SECTCUT = os.path.join(BUILD, "sectcut", "sectcut")
SECTLIST = os.path.join(BUILD, "sectlist", "sectlist")
SECTFLAT = os.path.join(BUILD, "sectflat", "sectflat")
MAKE = os.path.join(BUILD, "bench", "make_bench_images")
PEAK_RSS = os.path.join(BUILD, "bench", "peak_rss")
REPEAT_RUN = os.path.join(BUILD, "bench", "repeat_run")
BARE_SLOT_LOOP = os.path.join(BUILD, "bench", "bare_slot_loop")

# The bulk runs are split into rounds of this many runs of each command, so
# that each round gives one tool/cat ratio. Short rounds pair the tool and
# cat closely in time; on a noisy machine the median of many short rounds
# came out steadier than that of a few long ones.
BULK_RUNS_PER_ROUND = 3


def run(argv, stdout=None):
    """Runs argv in WORK; returns its time in seconds."""
    start = time.perf_counter()
    status = subprocess.run(argv, cwd=WORK, stdout=stdout).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return seconds


def cpu_run(argv, output, stdout=None):
    """Removes the file `output`, then runs argv in WORK, its standard output
    to the file `stdout` when given; returns the run's CPU time (user plus
    system) in seconds, as wait4 reports it for that child alone."""
    remove(output)
    out = open(os.path.join(WORK, stdout), "wb") if stdout else None
    try:
        child = subprocess.Popen(argv, cwd=WORK, stdout=out)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if out:
            out.close()
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed with status {child.returncode}")
    return usage.ru_utime + usage.ru_stime


def peak_memory(argv):
    """Peak resident memory of argv in KiB, measured by a small launcher:
    a child forked from this Python process would report Python's size."""
    done = subprocess.run([PEAK_RSS] + argv, cwd=WORK, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed with status {done.returncode}")
    return int(done.stderr.split()[-1])


def remove(name):
    path = os.path.join(WORK, name)
    if os.path.exists(path):
        os.remove(path)


def tool_run(argv, output, repeat):
    total = 0.0
    for _ in range(repeat):
        remove(output)
        total += run(argv)
    return total


def cat_run(source, repeat):
    total = 0.0
    for _ in range(repeat):
        remove("cat.out")
        with open(os.path.join(WORK, "cat.out"), "wb") as out:
            total += run(["cat", source], stdout=out)
    return total


def paired_ratio(label, argv, output, cat_source, pairs, repeat=1):
    ratios = []
    for _ in range(pairs):
        a = tool_run(argv, output, repeat)
        b = cat_run(cat_source, repeat)
        ratios.append(a / b)
    median = statistics.median(ratios)
    spread = ", ".join(f"{r:.2f}" for r in sorted(ratios))
    print(f"{label:34} tool/cat median {median:.2f}   ({spread})")
    return median


def series(runs, stdout, argv):
    """Runs argv `runs` times in WORK through the launcher, stdout to the
    file `stdout`; returns (CPU seconds, wall seconds) of the series. The
    launcher, not Python, starts the runs, so that what each run's figures
    carry besides the command itself is small and alike for every command
    (bench/repeat_run.cc says how)."""
    done = subprocess.run([REPEAT_RUN, str(runs), stdout] + argv, cwd=WORK,
                          stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed in the bulk benchmark")
    cpu, wall = done.stdout.split()
    return int(cpu) / 1e6, int(wall) / 1e6


def make_reference(argv, made, reference, size):
    """Runs argv once and keeps the file it made as cat's source, after
    checking that it has the size the benchmark is about."""
    run(argv)
    os.replace(os.path.join(WORK, made), os.path.join(WORK, reference))
    actual = os.path.getsize(os.path.join(WORK, reference))
    if actual != size:
        sys.exit(f"{' '.join(argv)} wrote {actual} bytes, not {size}")


def summary(ratios):
    """Median, middle half and whole range of a list of ratios."""
    ordered = sorted(ratios)
    q1, _, q3 = statistics.quantiles(ordered, n=4, method="inclusive")
    return (f"{statistics.median(ordered):5.2f} ({q1:.2f}-{q3:.2f},"
            f" all {ordered[0]:.2f}-{ordered[-1]:.2f})")


def bulk(runs):
    """Each tool `runs` times on a real-size image against cat writing the
    same volume, in alternating rounds, as CPU and wall ratios."""
    subprocess.run([MAKE, "plain", os.path.join(WORK, "floppy.bin"), "320"],
                   check=True)
    subprocess.run([MAKE, "d88-2d", os.path.join(WORK, "floppy.d88")],
                   check=True)
    make_reference([SLOTPAD, "floppy", "-0"], "floppy.p31", "floppy-ref.p31",
                   655360)
    make_reference([SECTCUT, "floppy.d88", "side0.bin", "0", "1", "39", "16"],
                   "side0.bin", "side0-ref.bin", 163840)
    make_reference([SECTFLAT, "floppy.d88", "floppy-flat.bin"],
                   "floppy-flat.bin", "flat-ref.bin", 327680)

    # name: (stdout, argv). The tools write their own output files, which
    # they truncate on opening, as the launcher does for cat's.
    commands = {
        "slotpad": ("/dev/null", [SLOTPAD, "floppy", "-0"]),
        "cat slot image": ("cat.out", ["cat", "floppy-ref.p31"]),
        "sectcut": ("/dev/null", [SECTCUT, "floppy.d88", "side0.bin", "0",
                                  "1", "39", "16"]),
        "cat side 0": ("cat.out", ["cat", "side0-ref.bin"]),
        # sectflat replaces the file its first run made, as a user's second
        # run would: a new file renamed over the old one.
        "sectflat": ("/dev/null", [SECTFLAT, "floppy.d88", "floppy-flat.bin"]),
        "sectflat -": ("cat.out", [SECTFLAT, "floppy.d88", "-"]),
        "cat flat": ("cat.out", ["cat", "flat-ref.bin"]),
    }
    # label: (numerator, denominator)
    ratios = {
        "slotpad floppy -0 (655360 B out)": ("slotpad", "cat slot image"),
        "sectcut floppy.d88 side0.bin 0 1 39 16": ("sectcut", "cat side 0"),
        "sectflat floppy.d88 floppy-flat.bin": ("sectflat", "cat flat"),
        "sectflat floppy.d88 - > file": ("sectflat -", "cat flat"),
    }
    if os.path.exists(SECTLIST):
        commands["sectlist"] = ("/dev/null", [SECTLIST, "floppy.d88"])
        commands["cat image"] = ("/dev/null", ["cat", "floppy.d88"])
        ratios["sectlist floppy.d88 > /dev/null"] = ("sectlist", "cat image")
        ratios["sectlist against sectcut"] = ("sectlist", "sectcut")

    per_round = BULK_RUNS_PER_ROUND
    rounds = max(2, runs // per_round)
    names = list(commands)
    for name in names:  # warm the page cache and the dynamic loader's files
        series(3, *commands[name])
    times = {name: [] for name in names}
    for round_number in range(rounds):
        # Every other round runs the commands in reverse order, so that a
        # drift of the machine's speed within a round favours neither side.
        order = names if round_number % 2 == 0 else names[::-1]
        for name in order:
            times[name].append(series(per_round, *commands[name]))

    print(f"bulk: {per_round * rounds} runs of each command in {rounds}"
          " alternating rounds; per round, the ratio to cat writing the same\n"
          "      volume (sectlist: cat of the image to /dev/null):"
          " median (middle half, all)")
    print(f"  {'':40} {'CPU (user+system)':32} wall")
    for label, (top, bottom) in ratios.items():
        cpu = [a[0] / b[0] for a, b in zip(times[top], times[bottom])]
        wall = [a[1] / b[1] for a, b in zip(times[top], times[bottom])]
        print(f"  {label:40} {summary(cpu):32} {summary(wall)}")
    print("  per run, median of the rounds (ms; compare only within one run):")
    for name in names:
        cpu = statistics.median(t[0] for t in times[name]) / per_round * 1e3
        wall = statistics.median(t[1] for t in times[name]) / per_round * 1e3
        print(f"    {name:16} CPU {cpu:6.2f}   wall {wall:6.2f}")
    sys.stdout.flush()


def make_images(images):
    print("making images ...", flush=True)
    for kind, name, size in images:
        subprocess.run([MAKE, kind, os.path.join(WORK, name), size],
                       check=True)


def make_slot_references():
    """cat's reference: a file of the size of each slot image of disk.bin."""
    for switch, name in (([], "ref.p31"), (["-1d"], "ref-1d.p31")):
        run([SLOTPAD, "disk", "-0"] + switch)
        os.replace(os.path.join(WORK, "disk.p31"), os.path.join(WORK, name))


def slot_cpu(rounds):
    """slotpad disk -0 against the bare loop and against cat of ref.p31, in
    CPU time: each round runs the three once, in an order reversed every
    other round, and gives one ratio of each pair."""
    # name: (argv, the file it writes, its standard output)
    commands = {
        "slotpad": ([SLOTPAD, "disk", "-0"], "disk.p31", None),
        "loop": ([BARE_SLOT_LOOP, "disk.bin", "loop.p31"], "loop.p31", None),
        "cat": (["cat", "ref.p31"], "cat.out", "cat.out"),
    }
    # The loop is a fair baseline only while it writes the same bytes.
    cpu_run(*commands["loop"])
    if not filecmp.cmp(os.path.join(WORK, "loop.p31"),
                       os.path.join(WORK, "ref.p31"), shallow=False):
        sys.exit("bare_slot_loop's output differs from slotpad's")
    names = list(commands)
    times = {name: [] for name in names}
    for round_number in range(rounds):
        order = names if round_number % 2 == 0 else names[::-1]
        for name in order:
            times[name].append(cpu_run(*commands[name]))
    print(f"slotpad disk -0, CPU (user+system) in {rounds} rounds;"
          " per round ratio: median (middle half, all)")
    for top, bottom in (("slotpad", "loop"), ("slotpad", "cat"),
                        ("loop", "cat")):
        ratios = [a / b for a, b in zip(times[top], times[bottom])]
        print(f"  {top + ' / ' + bottom:18} {summary(ratios)}")
    cpu = "   ".join(f"{name} {statistics.median(times[name]) * 1e3:.0f}"
                     for name in names)
    print(f"  median CPU ms: {cpu}", flush=True)
    remove("loop.p31")


def large_inputs(pairs):
    """The throughput figures on large inputs, and peak memory."""
    make_images((("plain", "disk.bin", "262144"), ("plain", "small.bin", "1024"),
                 ("d88", "dense.d88", "dense"), ("d88", "small.d88", "1"),
                 ("d88", "large.d88", "256")))
    make_slot_references()

    mib = 1024 * 1024
    print(f"slotpad: 256 MiB in, {os.path.getsize(os.path.join(WORK, 'ref.p31')) // mib}"
          f" MiB out (-1d: {os.path.getsize(os.path.join(WORK, 'ref-1d.p31')) // mib} MiB);"
          f" sectcut: {os.path.getsize(os.path.join(WORK, 'dense.d88')) / mib:.1f} MiB"
          " D88, every side-0 sector", flush=True)
    paired_ratio("slotpad disk -0", [SLOTPAD, "disk", "-0"], "disk.p31",
                 "ref.p31", pairs)
    paired_ratio("slotpad disk -0 -1d", [SLOTPAD, "disk", "-0", "-1d"],
                 "disk.p31", "ref-1d.p31", pairs)
    slot_cpu(3 * pairs)
    # The dense image is small; each sample is ten runs in a row.
    paired_ratio("sectcut dense.d88 out 0 1 81 16",
                 [SECTCUT, "dense.d88", "out.bin", "0", "1", "81", "16"],
                 "out.bin", "dense.d88", pairs, repeat=10)

    print("peak resident memory (KiB):")
    for label, small, large in (
            ("slotpad -0", [SLOTPAD, "small", "-0"], [SLOTPAD, "disk", "-0"]),
            ("slotpad -0 -1d", [SLOTPAD, "small", "-0", "-1d"],
             [SLOTPAD, "disk", "-0", "-1d"]),
            ("sectcut 0 1 81 16",
             [SECTCUT, "small.d88", "out.bin", "0", "1", "81", "16"],
             [SECTCUT, "large.d88", "out.bin", "0", "1", "81", "16"])):
        one = peak_memory(small)
        big = peak_memory(large)
        print(f"  {label:20} 1 MiB input {one:6d}   256 MiB input {big:6d}"
              f"   difference {big - one:+d}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=7,
                        help="paired samples per large-input case")
    parser.add_argument("--bulk-runs", type=int, default=150,
                        help="runs of each command in the bulk benchmark")
    only = parser.add_mutually_exclusive_group()
    only.add_argument("--bulk-only", action="store_true",
                      help="run only the bulk benchmark (well under a minute)")
    only.add_argument("--slot-cpu-only", action="store_true",
                      help="run only slotpad's CPU time against the bare loop"
                      " and cat, in 3 x N rounds of --pairs")
    args = parser.parse_args()

    targets = ["slotpad", "sectcut", "sectflat", "make_bench_images",
               "peak_rss", "repeat_run", "bare_slot_loop"]
    if os.path.exists(os.path.join(ROOT, "sectlist", "CMakeLists.txt")):
        targets.append("sectlist")
    subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "default", "--target"]
                   + targets, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)

    if args.slot_cpu_only:
        make_images((("plain", "disk.bin", "262144"),))
        make_slot_references()
        slot_cpu(3 * args.pairs)
    else:
        bulk(args.bulk_runs)
        if not args.bulk_only:
            large_inputs(args.pairs)
    shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
