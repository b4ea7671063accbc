#!/usr/bin/env python3
"""Runs bench_database with interleaved repetitions and prints, for each case, the best real time
of the repetitions and its ratio to the raw driver's (shared machines make single runs noisy;
the best of several is the figure that the machine's other work disturbs least).

    bench/database/ratios.py [BENCH_BINARY] [REPETITIONS]
"""
import json
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_database"
repetitions = sys.argv[2] if len(sys.argv) > 2 else "10"
out = subprocess.run(
    [binary, "--benchmark_filter=Raw|ResultSet|Cursor|OnSqliteTable|OnLocalTable",
     f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
     "--benchmark_format=json"],
    check=True, capture_output=True, text=True).stdout
best = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    name = b["run_name"]
    best[name] = min(best.get(name, float("inf")), b["real_time"] * scale)

pairs = [("SqliteDriverResultSet", "SqliteRaw"), ("SqliteExecutaCursor", "SqliteRaw"),
         ("PostgresDriverResultSet", "PostgresRaw"), ("PostgresExecutaCursor", "PostgresRaw"),
         ("QueryOnLocalTable", "QueryOnSqliteTable"), ("LookupOnLocalTable", "LookupOnSqliteTable")]
for name, base in pairs:
    if name in best and base in best:
        print(f"{name:26s} {best[name]:10.3f} ms   {base:20s} {best[base]:10.3f} ms   ratio {best[name] / best[base]:.2f}")
