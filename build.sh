#!/usr/bin/env bash
# Build, test and demonstration commands of the project. See README.md.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# Debian packages the project needs; the README says why each library is here.
PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev libdeflate-dev zip unzip p7zip-full  # p7zip-full: also the 7z peer of bench/side_by_side.py
  libssl-dev openssl
  libxml2-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  libcurl4-openssl-dev
  libcups2-dev cups cups-client
  libcairo2-dev libgdk-pixbuf-2.0-dev poppler-utils
  python3 python3-dbfread python3-dbf libdbd-xbase-perl pgdbf
  libfuzzer-14-dev libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core xvfb
  procps
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
  local missing=()
  for pkg in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

# A compiler cache shared by every clone of the project on the machine.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# configure DIR [cmake options...]
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# The database tests need a PostgreSQL server: a throw-away one is started unless KELDORA_TEST_PG
# already names a server. The printing test needs a CUPS scheduler: as root a throw-away one is
# started unless KELDORA_TEST_CUPS names a queue; when it cannot start, that test is skipped.
run_tests() {
  local dir=$1 started=0 cups=0 rc=0
  if [ -z "${KELDORA_TEST_PG:-}" ]; then
    eval "$(tools/postgres-test.sh start)"
    started=1
  fi
  if [ -z "${KELDORA_TEST_CUPS:-}" ] && [ "$(id -u)" -eq 0 ]; then
    local cups_env
    if cups_env=$(tools/cups-test.sh start); then
      eval "$cups_env"
      cups=1
    fi
  fi
  ctest --test-dir "$dir" --output-on-failure -j "$(jobs)" || rc=$?
  [ $started -eq 1 ] && tools/postgres-test.sh stop
  [ $cups -eq 1 ] && tools/cups-test.sh stop
  return $rc
}

cmd_build() {
  deps
  configure build
  cmake --build build -j "$(jobs)"
}

cmd_test() {
  cmd_build
  run_tests build
}

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer; benchmarks are not built.
cmd_test_asan() {
  deps
  configure build-asan -DKELDORA_SANITIZE=ON -DKELDORA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  cmake --build build-asan -j "$(jobs)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
}

# The packagers' build type (-O3), warnings still errors; benchmarks are not built.
cmd_release() {
  deps
  configure build-release -DCMAKE_BUILD_TYPE=Release -DKELDORA_BENCH=OFF
  cmake --build build-release -j "$(jobs)"
}

# Every libFuzzer target under fuzz/ runs for FUZZ_SECONDS (default 60) each.
cmd_fuzz() {
  deps
  # clang's warnings differ from gcc's, which gates the code; here they do not stop the build.
  configure build-fuzz -DKELDORA_FUZZ=ON -DKELDORA_BENCH=OFF -DKELDORA_WERROR=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build build-fuzz -j "$(jobs)" --target fuzz_all
  local seconds=${FUZZ_SECONDS:-60} found=0
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    found=1
    local corpus="build-fuzz/corpus/$(basename "$target")"
    mkdir -p "$corpus"
    local seeds="fuzz/seeds/$(basename "$target")"
    echo "fuzzing $(basename "$target") for ${seconds}s"
    if [ -d "$seeds" ]; then
      "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$seeds"
    else
      "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
    fi
  done
  [ $found -eq 1 ] || echo "no fuzz targets"
}

cmd_bench() {
  cmd_build
  for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
}

case "${1:-}" in
  deps) deps ;;
  build) cmd_build ;;
  test) cmd_test ;;
  test-asan) cmd_test_asan ;;
  release) cmd_release ;;
  fuzz) cmd_fuzz ;;
  bench) cmd_bench ;;
  demo) cmd_build; exec tools/demo.sh ;;
  *) echo "usage: $0 deps|build|test|test-asan|release|fuzz|bench|demo" >&2; exit 2 ;;
esac
