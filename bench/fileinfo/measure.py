#!/usr/bin/env python3
"""Times treescan against GNU find and the floor walker, and checks the targets.

Usage: measure.py --bin BUILD_DIR --rounds N NAME=TREE...

For each tree: one unmeasured round to warm the caches, a check that treescan
and find report the same objects with the same metadata, then N rounds that
run the three commands in rotating order, so that drift on a shared machine
hits each of them alike. Medians are compared; the exit status is 1 when a
target is missed.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

# find's nearest equivalent of a treescan record line. Type and rights come out
# as a letter and as find's octal form, and times carry a fraction: find has no
# cheaper way to print whole seconds (its %As goes through localtime, which
# without TZ re-reads the zone file for every call and would make find look far
# slower than it is).
FIND_FORMAT = r"%y|%#m|%U|%G|%n|%A@|%T@|%C@|%s|||%p\n"

MAX_SCAN_OVER_FLOOR = 1.3
MIN_FIND_OVER_SCAN = 1.5
MAX_RSS_KIB = 8 * 1024
MAX_IDS_OVER_SCAN = 1.1  # treescan -lrg against treescan -lr

TYPE_LETTER = {"16384": "d", "32768": "f"}


class Command:
    def __init__(self, label, argv):
        self.label = label
        self.argv = argv
        self.walls = []
        self.rss = []


def run_once(launcher, argv, output=os.devnull):
    """Runs argv through the launcher; returns (wall seconds, peak RSS KiB)."""
    done = subprocess.run([launcher, output] + argv, stdout=subprocess.PIPE, text=True)
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 3:
        sys.exit(f"measure: could not run {argv[0]}")
    wall_ns, rss_kib, status = (int(f) for f in fields)
    if status != 0:
        sys.exit(f"measure: {' '.join(argv)} exited with status {status}")
    return wall_ns / 1e9, rss_kib


def find_form(record):
    """Rewrites one treescan record line the way FIND_FORMAT prints it."""
    ftype, rights, uid, gid, nlink, atime, mtime, ctime, size, _, _, path = record.split("|", 11)
    mode = int(rights, 8)
    rights = "0%o" % mode if mode else "0"
    return "|".join([TYPE_LETTER.get(ftype, "?"), rights, uid, gid, nlink, atime, mtime, ctime,
                     size, "", "", path])


def whole_seconds(find_line):
    fields = find_line.split("|", 11)
    for i in (5, 6, 7):
        fields[i] = fields[i].split(".")[0]
    return "|".join(fields)


def check_outputs(launcher, scan, find, tmp):
    """Compares treescan's records with find's lines; returns a one-line verdict."""
    scan_out = os.path.join(tmp, "scan.txt")
    find_out = os.path.join(tmp, "find.txt")
    run_once(launcher, scan.argv, scan_out)
    run_once(launcher, find.argv, find_out)
    records = 0
    first_diff = None
    with open(scan_out, encoding="utf-8", errors="surrogateescape") as s, \
            open(find_out, encoding="utf-8", errors="surrogateescape") as f:
        finds = iter(f)
        for line in s:
            if line.startswith("@files|"):
                # The totals line follows; it has no counterpart in find's output.
                break
            if line.startswith("@"):
                continue
            records += 1
            other = next(finds, None)
            mine = find_form(line)
            if other is None or whole_seconds(other) != mine:
                first_diff = first_diff or (mine.rstrip("\n"), (other or "<end>").rstrip("\n"))
        extra = sum(1 for _ in finds)
    os.unlink(scan_out)
    os.unlink(find_out)
    if first_diff is None and extra == 0:
        return True, f"treescan and find agree on all {records} records"
    detail = f"first difference:\n    treescan {first_diff[0]}\n    find     {first_diff[1]}" \
        if first_diff else f"find printed {extra} more lines"
    return False, f"treescan and find DISAGREE ({records} records); {detail}"


def verdict(ok):
    return "met" if ok else "MISSED"


def bench_tree(name, tree, args, tmp):
    launcher = os.path.join(args.bin, "bench/fileinfo/fileinfo_run_once")
    scan = Command("treescan", [os.path.join(args.bin, "treescan"), "-lr", tree])
    find = Command("find", ["find", tree, "(", "-type", "f", "-o", "-type", "d", ")",
                            "-printf", FIND_FORMAT])
    floor = Command("floor", [os.path.join(args.bin, "bench/fileinfo/fileinfo_floor_walk"), tree])
    ids = Command("treescan-g", [os.path.join(args.bin, "treescan"), "-lrg", tree])
    commands = [scan, find, floor, ids]

    for c in commands:
        run_once(launcher, c.argv)
    agree, note = check_outputs(launcher, scan, find, tmp)

    for r in range(args.rounds):
        for c in commands[r % len(commands):] + commands[:r % len(commands)]:
            wall, rss = run_once(launcher, c.argv)
            c.walls.append(wall)
            c.rss.append(rss)

    print(f"\n== {name}: {tree}", flush=True)
    print(f"   {note}")
    print(f"   {'':10} {'median s':>9} {'min s':>8} {'max s':>8} {'peak RSS KiB':>13}")
    for c in commands:
        print(f"   {c.label:10} {statistics.median(c.walls):9.3f} {min(c.walls):8.3f} "
              f"{max(c.walls):8.3f} {max(c.rss):13d}")
    scan_med = statistics.median(scan.walls)
    over_floor = scan_med / statistics.median(floor.walls)
    find_over = statistics.median(find.walls) / scan_med
    rss = max(scan.rss, default=0)
    ids_over = statistics.median(ids.walls) / scan_med
    results = [
        (f"treescan / floor   {over_floor:6.2f}", f"target <= {MAX_SCAN_OVER_FLOOR}",
         over_floor <= MAX_SCAN_OVER_FLOOR),
        (f"find / treescan    {find_over:6.2f}", f"target >= {MIN_FIND_OVER_SCAN}",
         find_over >= MIN_FIND_OVER_SCAN),
        (f"treescan peak RSS  {rss / 1024:6.2f} MiB", "target < 8 MiB", rss < MAX_RSS_KIB),
    ]
    if name == "wide":  # the identifier target is set on the wide tree
        results.append((f"-lrg / -lr         {ids_over:6.2f}", f"target <= {MAX_IDS_OVER_SCAN}",
                        ids_over <= MAX_IDS_OVER_SCAN))
    else:
        print(f"   -lrg / -lr         {ids_over:6.2f}   (no target on this tree)")
    for figure, target, ok in results:
        print(f"   {figure:30} {target:16} {verdict(ok)}")
    return agree and all(ok for _, _, ok in results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding treescan")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("trees", nargs="+", metavar="NAME=TREE")
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("measure: medians need at least 5 rounds")

    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, "
          f"{args.rounds} rounds per tree, wall times in seconds", flush=True)
    all_met = True
    with tempfile.TemporaryDirectory(prefix="treescan-bench-") as tmp:
        for named in args.trees:
            name, _, tree = named.partition("=")
            all_met = bench_tree(name, tree, args, tmp) and all_met
    print("\nall targets met" if all_met else "\nsome targets MISSED (or outputs disagree)")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
