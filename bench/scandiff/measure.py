#!/usr/bin/env python3
"""Times treescan-diff against sort and diff, and checks the targets.

Usage: measure.py --bin BUILD_DIR --dir SCAN_DIR --rounds N --large ENTRIES

At 1,000,000 entries: one unmeasured round of each command, a check that both
find the same changed paths, then N rounds that alternate the two commands so
that drift on a shared machine hits both alike; medians are compared. Then the
large pair, timed once, for its peak memory. The exit status is 1 when a
target is missed.
"""

import argparse
import os
import statistics
import subprocess
import sys

ENTRIES = 1_000_000
MIN_SPEEDUP = 2.0
MAX_RSS_MIB = 100
# What a user does today: sort both scans, let diff find the lines that differ.
SORT_DIFF = 'diff <(LC_ALL=C sort "$0") <(LC_ALL=C sort "$1")'


def run_once(args, argv, output=os.devnull):
    """Runs argv through the launcher; returns (wall seconds, peak RSS KiB)."""
    launcher = os.path.join(args.bin, "bench/fileinfo/fileinfo_run_once")
    done = subprocess.run([launcher, output] + argv, stdout=subprocess.PIPE, text=True)
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 3:
        sys.exit(f"measure: could not run {argv[0]}")
    wall_ns, rss_kib, status = (int(f) for f in fields)
    if status != 1:  # the scans differ
        sys.exit(f"measure: {' '.join(argv)} exited with status {status}, not 1")
    return wall_ns / 1e9, rss_kib


def make_scans(args, entries):
    folder = os.path.join(args.dir, str(entries))
    os.makedirs(folder, exist_ok=True)
    old, new = os.path.join(folder, "old.scan"), os.path.join(folder, "new.scan")
    if not (os.path.exists(old) and os.path.exists(new)):
        print(f"making two scans of {entries} entries in {folder}", flush=True)
        subprocess.run([os.path.join(args.bin, "bench/scandiff/scandiff_mkscans"), folder,
                        str(entries)], check=True)
    return old, new


def changed_paths(result_path, diff_path):
    """The paths each command reports, as two sets of (side, path)."""
    mine = set()
    with open(result_path, "rb") as result:
        for line in result:
            if line[:1] in (b"+", b"-", b"~"):
                fields = line.rstrip(b"\n").split(b"|", 14)
                path = fields[14]
                if line[:1] in (b"-", b"~"):
                    mine.add((b"<", path))
                if line[:1] in (b"+", b"~"):
                    mine.add((b">", path))
    theirs = set()
    with open(diff_path, "rb") as diff:
        for line in diff:
            fields = line[2:].rstrip(b"\n").split(b"|", 12)
            if line[:2] in (b"< ", b"> ") and len(fields) == 13:  # not the totals
                theirs.add((line[:1], fields[12]))
    return mine, theirs


def compare_small(args):
    old, new = make_scans(args, ENTRIES)
    ours = [os.path.join(args.bin, "treescan-diff"), old, new]
    peer = ["bash", "-c", SORT_DIFF, old, new]
    result = os.path.join(args.dir, "result.out")
    peer_out = os.path.join(args.dir, "sort-diff.out")
    run_once(args, ours, result)
    run_once(args, peer, peer_out)
    mine, theirs = changed_paths(result, peer_out)
    agree = mine == theirs
    print(f"\n== {ENTRIES} entries, {os.path.getsize(old) >> 20} MiB per scan")
    print(f"   treescan-diff and sort+diff {'agree' if agree else 'DISAGREE'} on "
          f"{len(mine)} / {len(theirs)} changed lines")
    os.unlink(result)
    os.unlink(peer_out)

    walls = {"treescan-diff": [], "sort+diff": []}
    rss = {"treescan-diff": [], "sort+diff": []}
    commands = [("treescan-diff", ours), ("sort+diff", peer)]
    for r in range(args.rounds):
        for label, argv in commands[r % 2:] + commands[:r % 2]:
            wall, kib = run_once(args, argv)
            walls[label].append(wall)
            rss[label].append(kib)
    print(f"   {'':14} {'median s':>9} {'min s':>8} {'max s':>8} {'peak RSS MiB':>13}")
    for label in walls:
        print(f"   {label:14} {statistics.median(walls[label]):9.3f} {min(walls[label]):8.3f} "
              f"{max(walls[label]):8.3f} {max(rss[label]) / 1024:13.1f}")
    speedup = statistics.median(walls["sort+diff"]) / statistics.median(walls["treescan-diff"])
    peak = max(rss["treescan-diff"]) / 1024
    results = [
        (f"sort+diff / treescan-diff {speedup:6.2f}", f"target >= {MIN_SPEEDUP}",
         speedup >= MIN_SPEEDUP),
        (f"treescan-diff peak RSS {peak:7.1f} MiB", f"target <= {MAX_RSS_MIB} MiB",
         peak <= MAX_RSS_MIB),
    ]
    for figure, target, ok in results:
        print(f"   {figure:36} {target:18} {'met' if ok else 'MISSED'}")
    return agree and all(ok for _, _, ok in results)


def compare_large(args):
    old, new = make_scans(args, args.large)
    wall, kib = run_once(args, [os.path.join(args.bin, "treescan-diff"), old, new])
    size = os.path.getsize(old) >> 20
    os.unlink(old)  # 3 GB that are quick to make again
    os.unlink(new)
    peak = kib / 1024
    ok = peak <= MAX_RSS_MIB
    print(f"\n== {args.large} entries, {size} MiB per scan")
    print(f"   treescan-diff {wall:.1f} s, peak RSS {peak:.1f} MiB   target <= {MAX_RSS_MIB} MiB "
          f"{'met' if ok else 'MISSED'}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding treescan-diff")
    parser.add_argument("--dir", required=True, help="folder for the scans")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--large", type=int, default=10_000_000)
    args = parser.parse_args()
    if args.rounds < 3:
        sys.exit("measure: medians need at least 3 rounds")
    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, "
          f"{args.rounds} rounds, wall times in seconds", flush=True)
    all_met = compare_small(args)
    if args.large > 0:
        all_met = compare_large(args) and all_met
    print("\nall targets met" if all_met else "\nsome targets MISSED (or the outputs disagree)")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
