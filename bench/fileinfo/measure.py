"""Times treescan against GNU find and the floor walkers, and checks the targets.

Usage: measure.py --bin BUILD_DIR --rounds N [--threads N] [--slow NAME=MOUNT] NAME=TREE...

For each tree, warm and then cold (caches dropped before every cold run; needs
root): one unmeasured round, checks that treescan and find report the same
objects with the same metadata and that the automatic and the single-threaded
walk write the same bytes, then N rounds that run every command in rotating
order, so that drift on a shared machine hits each of them alike. A slow file
system (a FUSE mount) is measured cold only. Medians are compared with the
sequential floor of the same rounds; the exit status is 1 when a target is
missed.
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

# Ratios to the sequential floor of the same rounds.
MAX_WARM = 0.85
MAX_COLD = 0.70
MAX_SLOW = 0.15
MAX_ONE_THREAD = 1.15  # TREESCAN_THREADS=1, warm
MIN_FIND_OVER_SCAN = 1.5
MAX_RSS_KIB = 32 * 1024
MAX_ONE_RSS_KIB = 8 * 1024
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


def drop_caches():
    """Empties the page, dentry and inode caches, FUSE's included."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def commands_for(args, tree):
    scan = os.path.join(args.bin, "treescan")
    floor = os.path.join(args.bin, "bench/fileinfo/fileinfo_floor_walk")
    return {
        "auto": Command("treescan", ["env", "-u", "TREESCAN_THREADS", scan, "-lr", tree]),
        "one": Command("threads=1", ["env", "TREESCAN_THREADS=1", scan, "-lr", tree]),
        "floor": Command("floor", [floor, tree]),
        "pfloor": Command(f"pfloor -j{args.threads}", [floor, "-j", str(args.threads), tree]),
        "find": Command("find", ["find", tree, "(", "-type", "f", "-o", "-type", "d", ")",
                                 "-printf", FIND_FORMAT]),
        "ids": Command("treescan-g", ["env", "-u", "TREESCAN_THREADS", scan, "-lrg", tree]),
    }


def same_bytes(launcher, a, b, tmp):
    """Whether two commands write the same stream, access times aside."""
    outs = []
    for c in (a, b):
        path = os.path.join(tmp, "same.txt")
        run_once(launcher, c.argv, path)
        with open(path, "rb") as f:
            outs.append([line.split(b"|", 6)[:5] + line.split(b"|", 6)[6:] for line in f])
        os.unlink(path)
    return outs[0] == outs[1]


def measure(launcher, commands, rounds, cold):
    for r in range(rounds):
        for c in commands[r % len(commands):] + commands[:r % len(commands)]:
            if cold:
                drop_caches()
            wall, rss = run_once(launcher, c.argv)
            c.walls.append(wall)
            c.rss.append(rss)


def report(title, note, commands, results):
    print(f"\n== {title}", flush=True)
    for line in note:
        print(f"   {line}")
    floor = statistics.median(commands[0].walls) if commands[0].label == "floor" else None
    print(f"   {'':12} {'median s':>9} {'min s':>8} {'max s':>8} {'/ floor':>8} {'peak RSS KiB':>13}")
    for c in commands:
        med = statistics.median(c.walls)
        ratio = f"{med / floor:8.3f}" if floor else ""
        print(f"   {c.label:12} {med:9.3f} {min(c.walls):8.3f} {max(c.walls):8.3f} {ratio} "
              f"{max(c.rss):13d}")
    for figure, target, ok in results:
        print(f"   {figure:34} {target:18} {verdict(ok)}")


def ratio(c, floor):
    return statistics.median(c.walls) / statistics.median(floor.walls)


def bench_tree(name, tree, args, tmp, cold):
    launcher = os.path.join(args.bin, "bench/fileinfo/fileinfo_run_once")
    cmd = commands_for(args, tree)
    order = [cmd["floor"], cmd["auto"], cmd["one"], cmd["pfloor"], cmd["find"]]
    if not cold:
        order.append(cmd["ids"])
    for c in order:
        run_once(launcher, c.argv)
    note = []
    agree = True
    if not cold:
        agree, line = check_outputs(launcher, cmd["auto"], cmd["find"], tmp)
        note.append(line)
        same = same_bytes(launcher, cmd["auto"], cmd["one"], tmp)
        note.append("the automatic and the single-threaded walk write the same stream" if same
                    else "the automatic and the single-threaded walk DIFFER")
        agree = agree and same
    measure(launcher, order, args.rounds, cold)

    floor = cmd["floor"]
    auto, one = ratio(cmd["auto"], floor), ratio(cmd["one"], floor)
    if cold:
        results = [
            (f"treescan / floor      {auto:6.3f}", f"target <= {MAX_COLD}", auto <= MAX_COLD),
            (f"threads=1 / floor     {one:6.3f}", "(no target)", True),
        ]
    else:
        find_over = statistics.median(cmd["find"].walls) / statistics.median(cmd["auto"].walls)
        ids_over = statistics.median(cmd["ids"].walls) / statistics.median(cmd["auto"].walls)
        results = [
            (f"treescan / floor      {auto:6.3f}", f"target <= {MAX_WARM}", auto <= MAX_WARM),
            (f"threads=1 / floor     {one:6.3f}", f"target <= {MAX_ONE_THREAD}",
             one <= MAX_ONE_THREAD),
            (f"find / treescan       {find_over:6.2f}", f"target >= {MIN_FIND_OVER_SCAN}",
             find_over >= MIN_FIND_OVER_SCAN),
            (f"treescan peak RSS     {max(cmd['auto'].rss) / 1024:6.2f} MiB", "target < 32 MiB",
             max(cmd["auto"].rss) < MAX_RSS_KIB),
            (f"threads=1 peak RSS    {max(cmd['one'].rss) / 1024:6.2f} MiB", "target < 8 MiB",
             max(cmd["one"].rss) < MAX_ONE_RSS_KIB),
        ]
        if name == "wide":  # the identifier target is set on the wide tree
            results.append((f"-lrg / -lr            {ids_over:6.2f}",
                            f"target <= {MAX_IDS_OVER_SCAN}", ids_over <= MAX_IDS_OVER_SCAN))
    report(f"{name}, {'cold' if cold else 'warm'}: {tree}", note, order, results)
    return agree and all(ok for _, _, ok in results)


def bench_slow(name, mount, args):
    launcher = os.path.join(args.bin, "bench/fileinfo/fileinfo_run_once")
    cmd = commands_for(args, mount)
    order = [cmd["floor"], cmd["auto"], cmd["one"], cmd["pfloor"], cmd["find"]]
    measure(launcher, order, max(5, args.rounds // 2), True)
    auto = ratio(cmd["auto"], cmd["floor"])
    results = [(f"treescan / floor      {auto:6.3f}", f"target <= {MAX_SLOW}", auto <= MAX_SLOW)]
    report(f"{name}, slow file system, cold: {mount}", [], order, results)
    return all(ok for _, _, ok in results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding treescan")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--threads", type=int, default=16, help="threads of the parallel floor")
    parser.add_argument("--slow", action="append", default=[], metavar="NAME=MOUNT")
    parser.add_argument("trees", nargs="+", metavar="NAME=TREE")
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("measure: medians need at least 5 rounds")
    can_drop = os.geteuid() == 0

    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, "
          f"{args.rounds} rounds per tree, wall times in seconds; treescan runs with its "
          f"automatic number of threads", flush=True)
    if not can_drop:
        print("not root: caches cannot be dropped, so the cold runs are left out")
    all_met = True
    with tempfile.TemporaryDirectory(prefix="treescan-bench-") as tmp:
        for named in args.trees:
            name, _, tree = named.partition("=")
            all_met = bench_tree(name, tree, args, tmp, False) and all_met
        if can_drop:
            for named in args.trees:
                name, _, tree = named.partition("=")
                all_met = bench_tree(name, tree, args, tmp, True) and all_met
            for named in args.slow:
                name, _, mount = named.partition("=")
                all_met = bench_slow(name, mount, args) and all_met
    print("\nall targets met" if all_met else "\nsome targets MISSED (or outputs disagree)")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
