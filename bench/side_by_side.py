#!/usr/bin/env python3
"""Times whole commands of this system against a public peer doing the same work, in one run:

    loop        `s = s + i * 2`, N times (keldora executar)      vs  python3, the same loop
    label       a label line evaluated N times (keldora executar) vs  python3, the same line
    scan        SCAN reading all 8 fields of an N-record table    vs  pgdbf dumping that table
    install     the update of a sample store (bench_install)      vs  unzip of a package of the same
                                                                      files + cp into the folders

Each pair runs in turn (A B A B ...) so a machine whose speed drifts moves both alike; the medians
and the median of the pair-by-pair ratios are printed. All data lives in a temporary folder.

    bench/side_by_side.py [--build build] [--runs 5] [--records 1000000] [--rows loop,label,scan,install]
"""
import argparse
import csv
import datetime
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def timed(cmd, cwd):
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.monotonic() - start


def paired(name, ours, peer, cwd, runs, peer_name):
    timed(ours, cwd), timed(peer, cwd)  # warm-up: caches and page cache
    a, b = [], []
    for _ in range(runs):
        a.append(timed(ours, cwd))
        b.append(timed(peer, cwd))
    ratios = [x / y for x, y in zip(a, b)]
    print(f"{name:8s} ours {statistics.median(a):8.3f} s (min {min(a):.3f}, max {max(a):.3f})   "
          f"{peer_name:10s} {statistics.median(b):8.3f} s   ratio {statistics.median(ratios):5.2f}", flush=True)


def write(path, text):
    with open(path, "w", encoding="cp1252", newline="\r\n") as f:
        f.write(text)


def loop_row(tmp, keldora, n, runs):
    write(os.path.join(tmp, "loop.prg"), f"s = 0\nFOR i = 1 TO {n}\n  s = s + i * 2\nENDFOR\n? s\n")
    write(os.path.join(tmp, "loop.py"), f"s = 0\nfor i in range(1, {n} + 1):\n    s = s + i * 2\nprint(s)\n")
    paired("loop", [keldora, "executar", "loop.prg"], [sys.executable, "loop.py"], tmp, runs, "python3")


def label_row(tmp, keldora, n, runs):
    write(os.path.join(tmp, "label.prg"),
          f'qtd = 7\ncbarra = "7891234567895"\nFOR i = 1 TO {n}\n'
          f'  x = "B" + PADL(ALLTRIM(STR(qtd)), 5, "0") + cbarra + CHR(13)\nENDFOR\n? LEN(x)\n')
    write(os.path.join(tmp, "label.py"),
          f'qtd = 7\ncbarra = "7891234567895"\nfor i in range(1, {n} + 1):\n'
          f'    x = "B" + ("%10d" % qtd).strip().rjust(5, "0") + cbarra + chr(13)\nprint(len(x))\n')
    paired("label", [keldora, "executar", "label.prg"], [sys.executable, "label.py"], tmp, runs, "python3")


# A dBase III table: 8 fields of the usual kinds, records with some variation.
FIELDS = [("CODIGO", "N", 10, 0), ("NOME", "C", 40, 0), ("PRECO", "N", 12, 2), ("CADASTRO", "D", 8, 0),
          ("ATIVO", "L", 1, 0), ("GRUPO", "C", 6, 0), ("ESTOQUE", "N", 8, 0), ("OBS", "C", 30, 0)]


def write_dbf(path, n):
    record_size = 1 + sum(f[2] for f in FIELDS)
    header_size = 32 + 32 * len(FIELDS) + 1
    rng = random.Random(1)
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 0x03, 126, 12, 25, n, header_size, record_size))
        for name, kind, size, decimals in FIELDS:
            f.write(struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), size, decimals))
        f.write(b"\r")
        chunk = []
        for i in range(n):
            values = [str(i + 1).rjust(10), f"PRODUTO EXEMPLO {rng.randrange(100000)}".ljust(40),
                      f"{rng.randrange(10**7) / 100:12.2f}", f"20{rng.randrange(10, 26)}0{rng.randrange(1, 10)}1{rng.randrange(0, 9)}",
                      "T" if i % 3 else "F", f"G{i % 97:05d}", str(rng.randrange(10**6)).rjust(8),
                      ("OBSERVACAO " + str(i % 13)).ljust(30)]
            chunk.append(b" " + "".join(values).encode("cp1252"))
            if len(chunk) == 10000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk) + b"\x1a")


def scan_row(tmp, keldora, n, runs):
    write_dbf(os.path.join(tmp, "ITENS.DBF"), n)
    reads = "\n".join(f"  v{i} = {name}" for i, (name, *_rest) in enumerate(FIELDS))
    write(os.path.join(tmp, "scan.prg"), f"USE ITENS\nSCAN\n{reads}\nENDSCAN\n? RECNO()\n")
    paired("scan", [keldora, "executar", "scan.prg"], ["pgdbf", "ITENS.DBF"], tmp, runs, "pgdbf")


# The files of bench_install's package, by size: both sides move the same bytes.
def install_row(tmp, build, runs):
    pkg = os.path.join(tmp, "pacote")
    os.makedirs(pkg)
    rng = random.Random(2)
    files = [("Escritorio.exe", 8 << 20), ("Fabrica.exe", 6 << 20), ("TABCEP.DBF", 12 << 20)]
    files += [(f"REL{i}.FRX", 20 << 10) for i in range(300)] + [(f"REL{i}.FRT", 8 << 10) for i in range(300)]
    files += [(f"Biblioteca{i}.dll", 256 << 10) for i in range(30)]
    for name, size in files:
        with open(os.path.join(pkg, name), "wb") as f:
            f.write(bytes(c & 63 for c in rng.randbytes(size)) if name.endswith(".exe")
                    else (b"PRODUTO EXEMPLO %d " % rng.randrange(10**6)) * (size // 20) + b" " * (size % 20))
    zipped = os.path.join(tmp, "V_Keldora.zip")
    subprocess.run(f"cd '{pkg}' && zip -q -P senhaBench '{zipped}' *", shell=True, check=True)
    peer = ["sh", "-c", f"rm -rf out && mkdir -p out/TEMP out/LOJA out/RELATORIO && unzip -q -P senhaBench '{zipped}' -d out/TEMP"
            " && cp out/TEMP/*.exe out/LOJA/ && cp out/TEMP/*.FR? out/RELATORIO/ && cp out/TEMP/*.dll out/TEMP/*.DBF out/"]
    bench = os.path.join(build, "bench", "bench_install")
    a, b, spread = [], [], []
    for _ in range(runs):
        out = subprocess.run([bench, "--benchmark_format=csv"], check=True, capture_output=True, text=True).stdout
        values = next(csv.DictReader(line for line in out.splitlines() if line.startswith(("name,", '"BM_'))))
        a.append(float(values["atualiza_ms"]) / 1000)
        spread.append(float(values["distribuicao_ms"]) / 1000)
        b.append(timed(peer, tmp))
    ratios = [x / y for x, y in zip(a, b)]
    print(f"install  ours {statistics.median(a):8.3f} s (min {min(a):.3f}, max {max(a):.3f})   "
          f"unzip+cp   {statistics.median(b):8.3f} s   ratio {statistics.median(ratios):5.2f}"
          f"   (ours: the update's own clock, mean of 5 updates a run; its distribution "
          f"{statistics.median(spread):.3f} s)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--records", type=int, default=1000000, help="loop turns, label evaluations, table records")
    parser.add_argument("--rows", default="loop,label,scan,install")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    keldora = os.path.join(build, "apps", "keldora", "keldora")
    rows = args.rows.split(",")
    print(f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores, "
          f"load {os.getloadavg()[0]:.1f}, {args.runs} pairs, N = {args.records}", flush=True)
    with tempfile.TemporaryDirectory(prefix="keldora_side_by_side") as tmp:
        if "loop" in rows: loop_row(tmp, keldora, args.records, args.runs)
        if "label" in rows: label_row(tmp, keldora, args.records, args.runs)
        if "scan" in rows: scan_row(tmp, keldora, args.records, args.runs)
        if "install" in rows: install_row(tmp, build, args.runs)


if __name__ == "__main__":
    main()
