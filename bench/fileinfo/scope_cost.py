"""Times treescan -lr with 100 patterns and with -x against treescan -lr alone.

Usage: scope_cost.py --bin BUILD_DIR --rounds N TREE

One unmeasured round checks that the three write the same records (the
patterns leave nothing of the tree out), then N rounds run them in rotating
order, so that drift on a shared machine hits each alike. The ratios of the
medians are the figures; the exit status is 1 when one passes its target.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile

MAX_RATIO = 1.05

# An exclude list as people keep them: names, suffixes, brackets and other
# globs, and paths. None names anything in the wide tree (dir_NNN/file_NNNNNN.dat),
# several end as its names do, so that they are matched, not passed over.
PATTERNS = """
node_modules .git .svn .hg .bzr CVS __pycache__ .cache .npm .yarn .gradle .m2 .snapshot .zfs
.Trash .Trash-1000 lost+found .tox .venv venv .mypy_cache .pytest_cache .idea .vscode target
build dist .next .nuxt bower_components .sass-cache .terraform .serverless vendor Pods
DerivedData .DS_Store Thumbs.db desktop.ini .directory
*.o *.obj *.a *.so *.pyc *.pyo *.class *.jar *.tmp *.temp *.swp *.swo *.bak *.orig *.rej *~
*.log *.out *.txt *.bat *.iso *.img *.vmdk *.qcow2 *.part *.crdownload *.lock *.pid *.sock
*.core *.dmp *.gcda *.gcno *.lo *.la *.elc *.beam *.hi *.dSYM *.egg-info
core.* .nfs* *.sw[a-p] #*# .#* tmp.* ~$* *.[oa] [._]*.s[a-w][a-z] *.~* .~lock.* cache-*
*.log.[0-9] *.old.? _build*
*/build/tmp home/*/.cache var/cache/apt */.local/share/Trash */target/debug
""".split()


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(launcher, argv, output=os.devnull):
    """Runs argv; returns its wall time and the processor time it took, in seconds."""
    cpu = cpu_of_children()
    done = subprocess.run([launcher, output] + argv, stdout=subprocess.PIPE, text=True)
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 3 or fields[2] != "0":
        sys.exit(f"scope_cost: {' '.join(argv)} failed")
    return int(fields[0]) / 1e9, cpu_of_children() - cpu


def records(launcher, argv, tmp):
    """The record lines a command writes, times aside (reading moves atimes)."""
    path = os.path.join(tmp, "out")
    run_once(launcher, argv, path)
    with open(path, "rb") as f:
        lines = [line.split(b"|", 5)[:5] + line.split(b"|", 8)[8:] for line in f]
    os.unlink(path)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("tree")
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("scope_cost: medians need at least 5 rounds")
    assert len(PATTERNS) == 100
    launcher = os.path.join(args.bin, "bench/fileinfo/fileinfo_run_once")
    scan = [os.path.join(args.bin, "treescan")]
    with tempfile.TemporaryDirectory(prefix="treescan-scope-") as tmp:
        patterns = os.path.join(tmp, "patterns")
        with open(patterns, "w") as f:
            f.write("\n".join(PATTERNS) + "\n")
        commands = {
            "-lr": scan + ["-lr", args.tree],
            "-lr -X 100": scan + ["-lr", "-X", patterns, args.tree],
            "-lrx": scan + ["-lrx", args.tree],
        }
        first = records(launcher, commands["-lr"], tmp)
        for label, argv in commands.items():
            if records(launcher, argv, tmp) != first:
                sys.exit(f"scope_cost: {label} does not write what -lr writes")
        walls = {label: [] for label in commands}
        cpus = {label: [] for label in commands}
        order = list(commands)
        for r in range(args.rounds):
            for label in order[r % 3:] + order[:r % 3]:
                wall, cpu = run_once(launcher, commands[label])
                walls[label].append(wall)
                cpus[label].append(cpu)
    load = os.getloadavg()
    print(f"{os.cpu_count()} CPUs, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, "
          f"{args.rounds} rounds, warm: {args.tree}")
    # Processor time, less shaken by the load of a shared machine than wall time, beside it.
    base = statistics.median(walls["-lr"])
    cpu_base = statistics.median(cpus["-lr"])
    print(f"   {'':12} {'median s':>9} {'min s':>8} {'max s':>8} {'/ -lr':>7} {'cpu s':>7} "
          f"{'/ -lr':>7}")
    met = True
    for label, times in walls.items():
        ratio = statistics.median(times) / base
        cpu = statistics.median(cpus[label])
        print(f"   {label:12} {statistics.median(times):9.3f} {min(times):8.3f} {max(times):8.3f} "
              f"{ratio:7.3f} {cpu:7.3f} {cpu / cpu_base:7.3f}")
        if label != "-lr":
            ok = ratio <= MAX_RATIO
            met = met and ok
            print(f"   {label} / -lr {ratio:.3f}, target <= {MAX_RATIO}: {'met' if ok else 'MISSED'}")
    sys.exit(0 if met else 1)


main()
