#!/usr/bin/env python3
"""Throughput and memory benchmark of slotpad and sectcut against cat.

Builds the release tools, makes its images with the project's own generator
in build/bench/, and in one run prints for each tool the median ratio of its
time to that of cat writing the same volume to the same file system (paired
runs, tool and cat alternating), and the peak resident memory of each tool at
1 MiB and at 256 MiB of input.

    python3 bench/run.py [--pairs N]
"""
import argparse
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
MAKE = os.path.join(BUILD, "bench", "make_bench_images")
PEAK_RSS = os.path.join(BUILD, "bench", "peak_rss")


def run(argv, stdout=None):
    """Runs argv in WORK; returns its time in seconds."""
    start = time.perf_counter()
    status = subprocess.run(argv, cwd=WORK, stdout=stdout).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return seconds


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=7)
    args = parser.parse_args()

    subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "default", "--target",
                    "slotpad", "sectcut", "make_bench_images", "peak_rss"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)

    print("making images ...", flush=True)
    for argv in (["plain", "disk.bin", "262144"], ["plain", "small.bin", "1024"],
                 ["d88", "dense.d88", "dense"], ["d88", "small.d88", "1"],
                 ["d88", "large.d88", "256"]):
        subprocess.run([MAKE, argv[0], os.path.join(WORK, argv[1]), argv[2]],
                       check=True)

    # cat's reference: a file of the size of each slot image.
    for switch, name in (([], "ref.p31"), (["-1d"], "ref-1d.p31")):
        run([SLOTPAD, "disk", "-0"] + switch)
        os.replace(os.path.join(WORK, "disk.p31"), os.path.join(WORK, name))

    mib = 1024 * 1024
    print(f"slotpad: 256 MiB in, {os.path.getsize(os.path.join(WORK, 'ref.p31')) // mib}"
          f" MiB out (-1d: {os.path.getsize(os.path.join(WORK, 'ref-1d.p31')) // mib} MiB);"
          f" sectcut: {os.path.getsize(os.path.join(WORK, 'dense.d88')) / mib:.1f} MiB"
          " D88, every side-0 sector", flush=True)
    paired_ratio("slotpad disk -0", [SLOTPAD, "disk", "-0"], "disk.p31",
                 "ref.p31", args.pairs)
    paired_ratio("slotpad disk -0 -1d", [SLOTPAD, "disk", "-0", "-1d"],
                 "disk.p31", "ref-1d.p31", args.pairs)
    # The dense image is small; each sample is ten runs in a row.
    paired_ratio("sectcut dense.d88 out 0 1 81 16",
                 [SECTCUT, "dense.d88", "out.bin", "0", "1", "81", "16"],
                 "out.bin", "dense.d88", args.pairs, repeat=10)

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
    shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
