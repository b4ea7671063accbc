#!/usr/bin/env bash
# A throw-away CUPS scheduler for the printing test: its own configuration in a temporary folder,
# listening on a Unix socket there only (no TCP port), with one raw queue whose device is a file
# of that folder, written by a one-line backend of its own (a raw queue runs no filter, so the
# scheduler's own file: device would receive nothing). It needs root: the scheduler runs as root.
#
#   eval "$(tools/cups-test.sh start)"   # prints the export lines of CUPS_SERVER, KELDORA_TEST_CUPS(_DIR)
#                                        # (KELDORA_TEST_CUPS: the folder of the queues' output files)
#   tools/cups-test.sh stop              # stops the scheduler named by KELDORA_TEST_CUPS_DIR, removes it
set -euo pipefail

# The queues, one per test that prints, so tests running at once never share an output file:
# the queue keldora_NAME writes each job to out/NAME.
QUEUES="etiquetas bytes relatorio"

start() {
  [ "$(id -u)" -eq 0 ] || { echo "cups-test: the scheduler needs root" >&2; exit 1; }
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || { echo "cups-test: no cupsd" >&2; exit 1; }
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/keldora-cups.XXXXXX")
  chmod 755 "$dir"
  mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/ppd" "$dir/out"
  chown -R lp:lp "$dir/spool" "$dir/out"
  chmod 1777 "$dir/spool/tmp"
  mkdir -p "$dir/bin/backend"
  cat >"$dir/bin/backend/arquivo" <<'BACKEND'
#!/bin/sh
# arquivo:/path: the job's bytes into that file.
[ $# -eq 0 ] && { echo 'direct arquivo "Unknown" "Job bytes into a file"'; exit 0; }
out=${DEVICE_URI#arquivo:}
if [ -n "$6" ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi && mv "$out.part" "$out"
BACKEND
  chmod 755 "$dir/bin/backend/arquivo"
  # The scheduler starts backends through its helper cups-exec.
  ln -s /usr/lib/cups/daemon "$dir/bin/daemon"
  ln -s /usr/lib/cups/filter "$dir/bin/filter"
  cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
CONF
  # In the foreground of a session of its own, so its process id is known and nothing else is.
  setsid /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/cupsd.log" 2>&1 </dev/null &
  echo $! >"$dir/cupsd.pid"
  for _ in $(seq 1 100); do [ -S "$dir/cups.sock" ] && break; sleep 0.1; done
  if [ ! -S "$dir/cups.sock" ]; then
    echo "cups-test: the scheduler did not start" >&2
    cat "$dir/cupsd.log" "$dir/log/error_log" >&2 2>/dev/null || true
    kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
    rm -rf "$dir"
    exit 1
  fi
  for name in $QUEUES; do
    CUPS_SERVER="$dir/cups.sock" /usr/sbin/lpadmin -p "keldora_$name" -E -v "arquivo:$dir/out/$name" -m raw \
      2>"$dir/lpadmin.log" || { cat "$dir/lpadmin.log" >&2; exit 1; }
  done
  echo "export KELDORA_TEST_CUPS_DIR='$dir'"
  echo "export CUPS_SERVER='$dir/cups.sock'"
  echo "export KELDORA_TEST_CUPS='$dir/out'"
}

stop() {
  local dir=${KELDORA_TEST_CUPS_DIR:-}
  [ -n "$dir" ] && [ -f "$dir/cupsd.conf" ] || { echo "cups-test: KELDORA_TEST_CUPS_DIR names no scheduler" >&2; exit 1; }
  [ -f "$dir/cupsd.pid" ] && kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
  for _ in $(seq 1 50); do [ -S "$dir/cups.sock" ] || break; sleep 0.1; done
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
