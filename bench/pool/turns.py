#!/usr/bin/env python3
"""Runs bench_pool programs in turns and reports every number as the median
and the spread (min-max) over the runs, and for two programs (a reference
first, then the program) the same of each run's ratio program/reference.

    scripts/session bench/pool/turns.py --runs 5 REFERENCE [PROGRAM] -- BENCH_ARGS...
"""
import re
import statistics
import subprocess
import sys

NUMBERS = {
    "connecting_s": r"poll_fleet connecting: ([\d.]+) s",
    "connecting_ratio": r"poll_fleet connecting: .* ratio ([\d.]+)",
    "without_keyring_ratio": r"without them, ratio ([\d.]+)",
    "pooled_s": r"poll_fleet pooled: +([\d.]+) s",
    "pooled_ratio": r"poll_fleet pooled: .* ratio ([\d.]+)",
    "resident_kib": r"memory per open connection: ([-\d.]+) KiB resident",
    "heap_kib": r"KiB resident, ([-\d.]+) KiB heap",
    "cpu_per_connect_ms": r"CPU per opened connection .*: ([\d.]+) ms",
    "cycle_cpu_ms": r"background cycle over \d+ servers: ([\d.]+) ms CPU",
    "cycle_ratio": r"background cycle .* ratio ([\d.]+)\)",
}


def run(program, args):
    out = subprocess.run([program] + args, capture_output=True, text=True, check=True).stdout
    values = {}
    for name, pattern in NUMBERS.items():
        found = re.search(pattern, out)
        if found:
            values[name] = float(found.group(1))
    return values


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def main():
    argv = sys.argv[1:]
    runs = 5
    if argv[:1] == ["--runs"]:
        runs = int(argv[1])
        argv = argv[2:]
    split = argv.index("--")
    programs, args = argv[:split], argv[split + 1:]
    results = [[] for _ in programs]
    for _ in range(runs):
        for i, program in enumerate(programs):
            results[i].append(run(program, args))
    print(f"bench_pool {' '.join(args)}: {runs} runs in turns")
    for name in NUMBERS:
        line = f"  {name:22}"
        for i in range(len(programs)):
            values = [r[name] for r in results[i] if name in r]
            line += f"  {spread(values) if values else '-':>26}"
        if len(programs) == 2:
            ratios = [b[name] / a[name] for a, b in zip(*results) if a.get(name) and name in b]
            if ratios:
                line += f"  ratio {spread(ratios)}"
        print(line)


if __name__ == "__main__":
    main()
