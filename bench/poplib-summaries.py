#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The reference figure: Python's poplib fetching what the message list needs, TOP n 0
and LIST n for every message, one command after the other.

    poplib-summaries.py PORT USER PASSWORD COUNT RUNS PREFIX

Prints PREFIX_wall_s and PREFIX_cpu_s of the run with the median wall time, measured
like the client's own figure: from the connection to the last LIST reply.
"""
import poplib
import sys
import time


def one_run(port, user, password, count):
    wall0, cpu0 = time.monotonic(), time.process_time()
    pop = poplib.POP3("127.0.0.1", port)
    pop.user(user)
    pop.pass_(password)
    n_messages, _ = pop.stat()
    fetched = 0
    for n in range(1, n_messages + 1):
        _, lines, _ = pop.top(n, 0)
        size = int(pop.list(n).split()[2])
        if not lines or size <= 0:
            raise SystemExit(f"poplib: message {n} came back empty")
        fetched += 1
    wall, cpu = time.monotonic() - wall0, time.process_time() - cpu0
    pop.quit()
    if fetched != count:
        raise SystemExit(f"poplib: fetched {fetched} of {count}")
    return wall, cpu


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    count, runs, prefix = int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    results = sorted(one_run(port, user, password, count) for _ in range(max(1, runs)))
    wall, cpu = results[len(results) // 2]
    print(f"{prefix}_wall_s: {wall:.3f}")
    print(f"{prefix}_cpu_s: {cpu:.3f}")


if __name__ == "__main__":
    main()
