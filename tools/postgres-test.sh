#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: a fresh cluster in a temporary folder, listening on
# a Unix socket in that folder only (no TCP port), trust authentication for its own role.
#
#   eval "$(tools/postgres-test.sh start)"   # prints the export lines of KELDORA_TEST_PG(_DIR)
#   tools/postgres-test.sh stop              # stops the server named by KELDORA_TEST_PG_DIR, removes it
#
# The server refuses to run as root, so as root the cluster belongs to an unprivileged user
# (KELDORA_PG_USER, default nobody); the folder stays closed to everybody else.
set -euo pipefail

PG_BIN=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
ROLE=keldora
DATABASE=keldora_test

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "${KELDORA_PG_USER:-nobody}" -- "$@"; else "$@"; fi
}

start() {
  [ -x "$PG_BIN/initdb" ] || { echo "postgres-test: no PostgreSQL binaries in '$PG_BIN'" >&2; exit 1; }
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/keldora-pg.XXXXXX")
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown "${KELDORA_PG_USER:-nobody}" "$dir"
  as_owner "$PG_BIN/initdb" -D "$dir/data" -U "$ROLE" --auth=trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$PG_BIN/createdb" -h "$dir" -U "$ROLE" "$DATABASE"
  echo "export KELDORA_TEST_PG_DIR='$dir'"
  echo "export KELDORA_TEST_PG='host=$dir user=$ROLE dbname=$DATABASE'"
}

stop() {
  local dir=${KELDORA_TEST_PG_DIR:-}
  [ -n "$dir" ] && [ -d "$dir/data" ] || { echo "postgres-test: KELDORA_TEST_PG_DIR names no cluster" >&2; exit 1; }
  as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
