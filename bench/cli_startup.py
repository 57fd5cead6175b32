#!/usr/bin/env python3
"""Times veltrin-cli deriving one password (the phrase on standard input, the
password on a pipe), run after run, and counts the shared objects it
initialises (the dynamic loader's own report, LD_DEBUG=libs) and its peak
memory (the kernel's maximum resident set size, through GNU time).

    bench/cli_startup.py [--runs N] VELTRIN_CLI...

Several programs (builds of two commits, Qt 5 and Qt 6) are compared in one
run, their runs interleaved so that the machine's load falls on each alike.
"""

import argparse
import os
import statistics
import subprocess
import time

PHRASE = b"correct horse\n"


def one_run(program):
    """Wall time in seconds of one derivation."""
    started = time.perf_counter()
    subprocess.run([program, "--stdin", "example.com"], input=PHRASE, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def peak_memory(program):
    """Peak resident memory in KiB, through GNU time: a forked Python's own
    pages would count in the child's maximum until its exec."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", program, "--stdin", "example.com"], input=PHRASE,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(done.stderr.decode().strip().splitlines()[-1])


def shared_objects(program):
    """How many shared objects the loader initialises for one derivation."""
    done = subprocess.run([program, "--stdin", "example.com"], input=PHRASE, capture_output=True,
                          env=dict(os.environ, LD_DEBUG="libs"), check=True)
    return sum(1 for line in done.stderr.decode(errors="replace").splitlines() if "calling init:" in line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    times = {program: [] for program in options.programs}
    for program in options.programs:
        one_run(program)  # warm-up: the files in the page cache
    for _ in range(options.runs):
        for program in options.programs:
            times[program].append(one_run(program))
    print(f"{'shared objects':>14} {'min ms':>7} {'median ms':>9} {'peak MB':>8}  program")
    for program in options.programs:
        print(f"{shared_objects(program):>14} {min(times[program]) * 1000:>7.1f} "
              f"{statistics.median(times[program]) * 1000:>9.1f} "
              f"{max(peak_memory(program) for _ in range(5)) / 1024:>8.1f}  {program}")


if __name__ == "__main__":
    main()
