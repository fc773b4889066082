#!/usr/bin/env python3
"""Times treescan-report against the reader's floor, and against du and ncdu.

Usage: measure.py --bin BUILD_DIR --dir WORK_DIR --rounds N --large RECORDS

1. Streams of 1,000,000 records (plain, and with -g pathids, which the reader
   checks) and of RECORDS: the floor (ScanReaderNext alone), treescan-report
   writing the text report, and writing text, HTML and the ncdu export, run in
   alternation; lines a second from the median wall time, and peak memory.
2. A tree of 400,000 entries, warm: treescan-report reading its scan, and the
   scan and the report in one pipe, against du -d 3 and ncdu -o walking it
   again, which is what users do today.
3. The HTML page of the large stream in headless Chromium (bench/scanreport/
   page.cjs, puppeteer-core from tools/web): its size, its first picture
   against the same page with script off, and the redraw after a click; and
   the page of 2,625,641 directories 40 a level at --depth 4, whose memory
   once grew with 40 to the power of the depth, against the text report.
The exit status is 1 when a target is missed.
"""

import argparse
import os
import statistics
import subprocess
import sys

MIN_LINES_PER_SECOND = 1_000_000
MAX_RSS_MIB = 64
MAX_PAGE_MIB = 4
MAX_FIRST_PICTURE_MS = 1000
MAX_REDRAW_MS = 100
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_once(args, argv, output=os.devnull):
    """Runs argv through the launcher; returns (wall seconds, peak RSS KiB)."""
    launcher = os.path.join(args.bin, "bench/fileinfo/fileinfo_run_once")
    done = subprocess.run([launcher, output] + argv, stdout=subprocess.PIPE, text=True)
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 3 or fields[2] != "0":
        sys.exit(f"measure: {' '.join(argv)} failed")
    return int(fields[0]) / 1e9, int(fields[1])


def alternate(args, commands, rounds):
    """Runs the (label, argv) commands in turn, rounds times, each round
    starting with the next one; returns {label: (walls, peaks in KiB)}."""
    times = {label: ([], []) for label, _ in commands}
    for argv in (argv for _, argv in commands):  # warm the caches, unmeasured
        run_once(args, argv)
    for r in range(rounds):
        shift = r % len(commands)
        for label, argv in commands[shift:] + commands[:shift]:
            wall, kib = run_once(args, argv)
            times[label][0].append(wall)
            times[label][1].append(kib)
    return times


def make_stream(args, records, pathids):
    name = f"{records}{'-g' if pathids else ''}.scan"
    path = os.path.join(args.dir, name)
    if not os.path.exists(path):
        print(f"making {path}", flush=True)
        subprocess.run([os.path.join(args.bin, "bench/scanreport/scanreport_mkstream"), path,
                        str(records)] + (["-g"] if pathids else []), check=True)
    return path


def measure_stream(args, records, pathids, rounds):
    stream = make_stream(args, records, pathids)
    report = os.path.join(args.bin, "treescan-report")
    html, ncdu = os.path.join(args.dir, "out.html"), os.path.join(args.dir, "out.json")
    commands = [
        ("floor (reader alone)", [os.path.join(args.bin, "bench/scanreport/scanreport_floor"),
                                  stream]),
        ("report, text", [report, stream]),
        ("report, text+html+ncdu", [report, "--text", "--html", html, "--ncdu", ncdu, stream]),
    ]
    times = alternate(args, commands, rounds)
    print(f"\n== {records:,} records{' with pathids (-g)' if pathids else ''}, "
          f"{os.path.getsize(stream) >> 20} MiB, {rounds} rounds")
    print(f"   {'':24} {'median s':>9} {'lines/s':>11} {'x floor':>8} {'peak MiB':>9}")
    floor = statistics.median(times["floor (reader alone)"][0])
    for label, (walls, peaks) in times.items():
        median = statistics.median(walls)
        print(f"   {label:24} {median:9.3f} {records / median:11,.0f} {median / floor:8.2f} "
              f"{max(peaks) / 1024:9.1f}")
    for path in (html, ncdu):
        os.unlink(path)
    ok = True
    for label in ("report, text", "report, text+html+ncdu"):
        speed = records / statistics.median(times[label][0])
        peak = max(times[label][1]) / 1024
        ok = ok and speed >= MIN_LINES_PER_SECOND and peak <= MAX_RSS_MIB
    print(f"   targets: >= {MIN_LINES_PER_SECOND:,} lines/s and <= {MAX_RSS_MIB} MiB: "
          f"{'met' if ok else 'MISSED'}")
    return ok


def measure_tree(args, rounds):
    subprocess.run([os.path.join(args.bin, "bench/fileinfo/fileinfo_mktree"), args.dir, "wide"],
                   check=True, stdout=subprocess.DEVNULL)
    tree = os.path.join(args.dir, "wide")
    scan = os.path.join(args.dir, "wide.scan")
    treescan, report = (os.path.join(args.bin, name) for name in ("treescan", "treescan-report"))
    with open(scan, "wb") as out:
        subprocess.run([treescan, "-lr", tree], stdout=out, check=True)
    commands = [
        ("treescan-report SCAN", [report, scan]),
        ("treescan -lr | report", ["bash", "-c", 'set -o pipefail; "$0" -lr "$1" | "$2"',
                                   treescan, tree, report]),
        ("du -d 3", ["du", "-d", "3", tree]),
        ("ncdu -o", ["ncdu", "-0", "-o", os.devnull, tree]),
    ]
    times = alternate(args, commands, rounds)
    entries = sum(1 for _ in open(scan, "rb")) - 6
    print(f"\n== a tree of {entries:,} entries, warm, {rounds} rounds")
    report_time = statistics.median(times["treescan-report SCAN"][0])
    print(f"   {'':24} {'median s':>9} {'x report':>9} {'peak MiB':>9}")
    for label, (walls, peaks) in times.items():
        median = statistics.median(walls)
        print(f"   {label:24} {median:9.3f} {median / report_time:9.2f} {max(peaks) / 1024:9.1f}")
    os.unlink(scan)
    return True


def measure_page(args, records):
    """The page of the stream of records in Chromium, and the wide tree's page."""
    import json
    stream = make_stream(args, records, False)
    report = os.path.join(args.bin, "treescan-report")
    page = os.path.join(args.dir, "page.html")
    wall, kib = run_once(args, [report, "--html", page, stream])
    size = os.path.getsize(page) / (1 << 20)
    print(f"\n== the page of {records:,} records: {size:.2f} MiB, written in {wall:.2f} s, "
          f"{kib / 1024:.1f} MiB peak")
    web = os.path.join(ROOT, "tools/web/node_modules")
    done = subprocess.run(["node", os.path.join(ROOT, "bench/scanreport/page.cjs"), web,
                           "/usr/bin/chromium", page], stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("measure: page.cjs failed (tools/install-deps installs puppeteer-core)")
    t = json.loads(done.stdout)
    print(f"   first picture {t['first']:.0f} ms (script off, the static picture: "
          f"{t['static']:.0f} ms; {t['first'] / t['static']:.2f} times); redraw after a click "
          f"{t['down']:.0f} ms going in, {t['up']:.0f} ms going up, of which the script "
          f"{t['downScript']:.0f} and {t['upScript']:.0f} ms (medians of 5)")
    ok = (size <= MAX_PAGE_MIB and t["first"] <= MAX_FIRST_PICTURE_MS and
          max(t["down"], t["up"]) <= MAX_REDRAW_MS)
    print(f"   targets: <= {MAX_PAGE_MIB} MiB, first picture <= {MAX_FIRST_PICTURE_MS} ms, "
          f"redraw <= {MAX_REDRAW_MS} ms: {'met' if ok else 'MISSED'}")
    os.unlink(page)

    wide = os.path.join(args.dir, "wide-40-4.scan")
    if not os.path.exists(wide):
        subprocess.run([os.path.join(args.bin, "bench/scanreport/scanreport_mkstream"), wide,
                        "--fanout", "40", "4"], check=True)
    text_wall, text_kib = run_once(args, [report, wide])
    wall, kib = run_once(args, [report, "--depth", "4", "--html", page, wide])
    print(f"\n== 2,625,641 directories 40 a level, --depth 4: the page {os.path.getsize(page) / 1024:.0f} "
          f"KiB in {wall:.2f} s and {kib / 1024:.1f} MiB peak; the text report {text_wall:.2f} s "
          f"and {text_kib / 1024:.1f} MiB ({kib / text_kib:.2f} times its memory)")
    ok = ok and kib / 1024 <= MAX_RSS_MIB
    os.unlink(page)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--large", type=int, default=10_000_000)
    args = parser.parse_args()
    if args.rounds < 3:
        sys.exit("measure: medians need at least 3 rounds")
    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}",
          flush=True)
    all_met = measure_stream(args, 1_000_000, False, args.rounds)
    all_met = measure_stream(args, 1_000_000, True, args.rounds) and all_met
    if args.large > 0:
        all_met = measure_stream(args, args.large, False, 3) and all_met
    all_met = measure_tree(args, args.rounds) and all_met
    all_met = measure_page(args, args.large if args.large > 0 else 1_000_000) and all_met
    print("\nall targets met" if all_met else "\nsome targets MISSED")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
