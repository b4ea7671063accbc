#!/usr/bin/env python3
"""Times whole commands of this system against a public peer doing the same work, in one run:

    loop        `s = s + i * 2`, N times (keldora executar)      vs  python3, the same loop
    label       a label line evaluated N times (keldora executar) vs  python3, the same line
    scan        SCAN reading all 8 fields of an N-record table    vs  pgdbf dumping that table
    seek        SEEK of keys that exist in a tag of 10^4 and of 10^6 records (bench_tables); no peer:
                the figure to compare is the 10^6 one against the 10^4 one (it should grow as the log)
    unpack      a ~137 MB AES-256 package (7z a -mem=AES256), one core    vs  7z x of that package
    backup      1 GB of table files on all cores (the archive control)   vs  zip -6 -r of the folder
    update      the update of a sample store, its backup included (bench_install, ~42 MB package)
                                                                  vs  unzip of a package of the same
                                                                      files + cp into the folders
    install     the installation form (asks nothing, backs up nothing) with the ~313 MB package of
                bench_install      vs  unzip of that very package into TEMP + cp of its files into the
                                       folders ours puts them in (the peer does not sync; ours flushes
                                       its copies before its marks and before it erases TEMP)

Each pair runs in turn (A B A B ...) so a machine whose speed drifts moves both alike; the medians
and the median of the pair-by-pair ratios are printed, with the cores busy (CPU time over wall time)
where the work is meant to spread or not. All data lives in a temporary folder.

    bench/side_by_side.py [--build build] [--runs 5] [--records 1000000]
                          [--rows loop,label,scan,seek,unpack,backup,update,install]
"""
import argparse
import csv
import datetime
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile


def run_timed(cmd, cwd, env=None):
    """Runs a command; answers its wall time and its CPU time (user + system, its children too)."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _pid, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    error = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, cmd, stderr=error)
    return wall, usage.ru_utime + usage.ru_stime


def timed(cmd, cwd, env=None):
    return run_timed(cmd, cwd, env)[0]


def paired(name, ours, peer, cwd, runs, peer_name, prepare=None, env=None, cores=False):
    """Times `ours` and `peer` in turns (after a warm-up pair); `prepare` runs untimed before each."""
    a, b, cpu_a, cpu_b = [], [], [], []
    for turn in range(runs + 1):
        for cmd, walls, cpus in ((ours, a, cpu_a), (peer, b, cpu_b)):
            if prepare: prepare()
            wall, cpu = run_timed(cmd, cwd, env)
            if turn:  # the first pair only warms caches and the page cache
                walls.append(wall)
                cpus.append(cpu)
    ratios = [x / y for x, y in zip(a, b)]
    busy = ""
    if cores:
        busy = (f"   cores busy: ours {statistics.median(c / w for c, w in zip(cpu_a, a)):4.1f}, "
                f"{peer_name} {statistics.median(c / w for c, w in zip(cpu_b, b)):4.1f}")
    print(f"{name:8s} ours {statistics.median(a):8.3f} s (min {min(a):.3f}, max {max(a):.3f})   "
          f"{peer_name:10s} {statistics.median(b):8.3f} s   ratio {statistics.median(ratios):5.2f}{busy}", flush=True)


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


# SEEK of keys the tag holds, through the tables benchmark (which makes its tables, draws its keys
# among their records, and checks that every one is found), shared and exclusive opens.
def seek_row(build, runs):
    bench = os.path.join(build, "bench", "bench_tables")
    figures = {}
    for _ in range(runs):
        out = subprocess.run([bench, "--benchmark_filter=BM_SeekHit/(10000|1000000)/", "--benchmark_format=csv"],
                             check=True, capture_output=True, text=True).stdout
        for row in csv.DictReader(line for line in out.splitlines() if line.startswith(("name,", '"BM_'))):
            if row.get("error_occurred") == "true":
                raise SystemExit(f"seek: {row['name']}: {row['error_message']}")
            figures.setdefault(row["name"], []).append(float(row["real_time"]))  # microseconds
    for mode, suffix in (("shared", "1"), ("exclusive", "0")):
        small = statistics.median(figures[f"BM_SeekHit/10000/{suffix}"])
        large = statistics.median(figures[f"BM_SeekHit/1000000/{suffix}"])
        print(f"seek     hit on a 10^6-record tag {large:6.2f} us, on 10^4 {small:6.2f} us   "
              f"10^6/10^4 {large / small:4.2f}   ({mode} open, median of {runs} runs)", flush=True)


# Table-like bytes: fixed-width records of codes, names, cities, amounts, dates and flags, as the
# suite's tables hold; a pool that files take slices of, so a gigabyte is made in seconds.
def record_pool(size, seed):
    rng = random.Random(seed)
    names = ["MARIA DA SILVA", "JOSE SANTOS", "ANA PAULA OLIVEIRA", "CARLOS PEREIRA", "COMERCIAL ALVES LTDA",
             "MERCADO BOM PRECO", "FRANCISCO LIMA", "PADARIA CENTRAL"]
    cities = ["SAO PAULO", "CAMPINAS", "BELO HORIZONTE", "CURITIBA", "RECIFE", "GOIANIA"]
    records, total, code = [], 0, 0
    while total < size:
        code += 1
        r = " %08d%-30s%-20s%012.2f%04d%02d%02d%s%-40s" % (
            code, rng.choice(names), rng.choice(cities), rng.randrange(10**8) / 100, rng.randrange(2000, 2026),
            rng.randrange(1, 13), rng.randrange(1, 29), rng.choice("SN"), "" if rng.randrange(4) else "OBSERVACAO DO CADASTRO")
        records.append(r)
        total += len(r)
    return "".join(records).encode("cp1252")[:size]


def write_slice(f, pool, size, rng):
    while size > 0:
        at = rng.randrange(len(pool) // 2)
        piece = pool[at:at + min(size, len(pool) - at)]
        f.write(piece)
        size -= len(piece)


# The AES package: executables and libraries (half random bytes, half table-like, as code and its
# data compress), reports and programs; packed by 7z with AES-256 and deflate.
def unpack_row(tmp, build, runs):
    files = os.path.join(tmp, "pacote_aes")
    os.makedirs(files)
    rng = random.Random(3)
    pool = record_pool(32 << 20, 3)
    groups = [(4, 40 << 20, "EXE"), (30, 2 << 20, "DLL"), (120, 500 << 10, "FRX"), (250, 80 << 10, "PRG")]
    for count, size, ext in groups:
        for i in range(count):
            with open(os.path.join(files, f"P{i}.{ext}"), "wb") as f:
                binary = size // 2 if ext in ("EXE", "DLL") else 0
                f.write(rng.randbytes(binary))
                write_slice(f, pool, size - binary, rng)
    package = os.path.join(tmp, "V_Keldora_aes.zip")
    password = "senhaBench"
    subprocess.run(["7z", "a", "-bd", "-tzip", "-mem=AES256", "-mx=5", f"-p{password}", package, "."],
                   cwd=files, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(files)
    out = os.path.join(tmp, "saida_aes")

    def clear():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    size = os.path.getsize(package) / 1e6
    env = dict(os.environ, KELDORA_BENCH_PASSWORD=password)
    ours = [os.path.join(build, "bench", "zip_control_run"), "extract", package, out, "1"]
    paired("unpack", ours, ["7z", "x", "-bd", "-y", f"-p{password}", f"-o{out}", package], tmp, runs, "7z x",
           prepare=clear, env=env, cores=True)
    print(f"         (a {size:.0f} MB package; ours on one core)", flush=True)
    os.remove(package)


# 1 GB of tables: a few large ones, many small ones (bench_archive's mix).
def backup_row(tmp, build, runs):
    folder = os.path.join(tmp, "tabelas")
    os.makedirs(folder)
    rng = random.Random(4)
    pool = record_pool(64 << 20, 4)
    groups = [(2, 200 << 20, "DBF"), (4, 60 << 20, "DBF"), (10, 20 << 20, "DBF"), (40, 3 << 20, "FPT"),
              (100, 200 << 10, "DBF"), (60, 12 << 10, "MEM")]
    total, n = 0, 0
    for count, size, ext in groups:
        for _ in range(count):
            n += 1
            with open(os.path.join(folder, f"T{n}.{ext}"), "wb") as f:
                write_slice(f, pool, size, rng)
            total += size
    ours_zip, peer_zip = os.path.join(tmp, "copia.zip"), os.path.join(tmp, "copia_zip.zip")

    def clear():
        for f in (ours_zip, peer_zip):
            if os.path.exists(f): os.remove(f)

    ours = [os.path.join(build, "bench", "zip_control_run"), "add", ours_zip, folder, "0"]
    paired("backup", ours, ["zip", "-q", "-6", "-r", peer_zip, "."], folder, runs, "zip -6 -r", prepare=clear,
           cores=True)
    print(f"         ({total / 1e9:.2f} GB of {n} files; ours on all {os.cpu_count()} cores)", flush=True)
    shutil.rmtree(folder)
    clear()


def bench_install_run(build, case, env=None):
    """One run of bench_install's case (5 runs of the updater inside): its counters, in seconds."""
    bench = os.path.join(build, "bench", "bench_install")
    out = subprocess.run([bench, f"--benchmark_filter={case}", "--benchmark_format=csv"], check=True,
                         capture_output=True, text=True, env=env).stdout
    values = next(csv.DictReader(line for line in out.splitlines() if line.startswith(("name,", '"BM_'))))
    if values.get("error_occurred") == "true":
        raise SystemExit(f"{case}: {values['error_message']}")
    return {k[:-3]: float(v) / 1000 for k, v in values.items() if k.endswith("_ms") and v}


# The files of bench_install's update package, by size: both sides move the same bytes.
def update_row(tmp, build, runs):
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
    a, b, spread = [], [], []
    for _ in range(runs):
        values = bench_install_run(build, "BM_AtualizaSample")
        a.append(values["atualiza"])
        spread.append(values["distribuicao"])
        b.append(timed(peer, tmp))
    shutil.rmtree(pkg)
    os.remove(zipped)
    ratios = [x / y for x, y in zip(a, b)]
    print(f"update   ours {statistics.median(a):8.3f} s (min {min(a):.3f}, max {max(a):.3f})   "
          f"unzip+cp   {statistics.median(b):8.3f} s   ratio {statistics.median(ratios):5.2f}"
          f"   (ours: the update's own clock, mean of 5 updates a run; its distribution "
          f"{statistics.median(spread):.3f} s)", flush=True)


# Where the installation puts the package's files (a store whose data folder C/DADOS is empty, the
# installation folder C/LOJA): the executables and the runtime's libraries in the installation
# folder; the reports, the runtime's libraries and the postal-code table in the data folder; the
# reports again in RELATORIO, the table again in OUTROS, every library in DLL.
INSTALL_PEER = """set -e
unzip -q -P senhaBench "$1" -d C/DADOS/TEMP
cd C/DADOS
cp TEMP/*.exe TEMP/Runtime*.dll ../LOJA/
cp TEMP/*.FR? TEMP/Runtime*.dll TEMP/TABCEP.DBF .
cp TEMP/*.FR? RELATORIO/
cp TEMP/TABCEP.DBF OUTROS/
cp TEMP/*.dll DLL/
"""


def install_row(tmp, build, runs):
    kept = os.path.join(tmp, "pacote_instalacao")
    os.makedirs(kept)
    env = dict(os.environ, KELDORA_BENCH_PACKAGE_COPY=kept)
    package = os.path.join(kept, "V_Keldora.zip")
    peer_root = os.path.join(tmp, "instalacao_peer")
    os.makedirs(peer_root)
    with open(os.path.join(peer_root, "peer.sh"), "w") as f:
        f.write(INSTALL_PEER)

    def fresh_store():
        shutil.rmtree(os.path.join(peer_root, "C"), ignore_errors=True)
        for folder in ("LOJA", "DADOS/RELATORIO", "DADOS/OUTROS", "DADOS/DLL"):
            os.makedirs(os.path.join(peer_root, "C", folder))
        os.sync()  # the removal's writes are not the peer's

    a, b, phases = [], [], []
    for _ in range(runs):
        values = bench_install_run(build, "BM_InstalaPacote", env)  # leaves its package in `kept`
        a.append(values["atualiza"])
        phases.append(values)
        fresh_store()
        b.append(timed(["sh", "peer.sh", package], peer_root))
    size = sum(e.file_size for e in zipfile.ZipFile(package).infolist()) / 1e6
    shutil.rmtree(kept)
    shutil.rmtree(peer_root)
    ratios = [x / y for x, y in zip(a, b)]
    print(f"install  ours {statistics.median(a):8.3f} s (min {min(a):.3f}, max {max(a):.3f})   "
          f"unzip+cp   {statistics.median(b):8.3f} s   ratio {statistics.median(ratios):5.2f}", flush=True)
    parts = ", ".join(f"{k} {statistics.median(p[k] for p in phases):.3f} s"
                      for k in ("extracao", "executaveis", "distribuicao"))
    print(f"         (a {size:.0f} MB package; ours: the installation's own clock, mean of 5 a run: {parts})",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--records", type=int, default=1000000, help="loop turns, label evaluations, table records")
    parser.add_argument("--rows", default="loop,label,scan,seek,unpack,backup,update,install")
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
        if "seek" in rows: seek_row(build, args.runs)
        if "unpack" in rows: unpack_row(tmp, build, args.runs)
        if "backup" in rows: backup_row(tmp, build, args.runs)
        if "update" in rows: update_row(tmp, build, args.runs)
        if "install" in rows: install_row(tmp, build, args.runs)
    load = os.getloadavg()
    print(f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, done; load {load[0]:.1f} "
          f"(5 min {load[1]:.1f}, 15 min {load[2]:.1f})", flush=True)


if __name__ == "__main__":
    main()
