#!/usr/bin/env bash
# The package under a real systemd (systemd-box: systemd as PID 1 in private namespaces, on the
# machine's own root file system and network), driven as an operator would: install, enable
# --now, readiness and the status line, ffmpeg in and curl out, a reload that keeps the listener
# and applies MaxClient, a watchdog that restarts a hung engine, a start refused when the port is
# taken, logrotate, an upgrade that restarts once and keeps the settings, stop, purge, and the
# sandbox's exposure as systemd-analyze security rates it.
#   bash tests/packaging/systemd_test.sh build/package/orvanta-server_<version>_amd64.deb
# Skips (exit 0, "SKIPPED: ...") where the box cannot start: not root, or no systemd-box.
set -euo pipefail
cd "$(dirname "$0")/../.."

deb=$(realpath "$1")
box=${ORV_SYSTEMD_BOX:-$(realpath -m ../shared/tools/systemd-box)}
if [[ $(id -u) != 0 ]]; then
    echo "SKIPPED: the service under systemd (systemd-box needs root)"
    exit 0
fi
if [[ ! -x $box ]]; then
    echo "SKIPPED: the service under systemd (no systemd-box at $box; ORV_SYSTEMD_BOX names it)"
    exit 0
fi

fail() {
    echo "FAIL: $*" >&2
    "$box" run journalctl -u orvanta-server --no-pager -n 60 >&2 2>/dev/null || true
    exit 1
}
pass() { echo "ok: $*"; }
inbox() { "$box" run "$@"; }
prop() { inbox systemctl show -P "$1" orvanta-server; }
# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
    local tenths=$1; shift
    for _ in $(seq "$tenths"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    "$@" >/dev/null 2>&1
}

# Inside the box /tmp is its own: what the box reads lies in the build folder.
mkdir -p build
scratch=$(mktemp -d "$PWD/build/systemd-test.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [[ $("$box" status) == running ]]; then
        inbox apt-get purge -y -q orvanta-server >/dev/null 2>&1 || true
        "$box" stop >/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

dpkg -s orvanta-server >/dev/null 2>&1 && fail "orvanta-server is installed on this machine already"
port=8000
if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
    echo "SKIPPED: the service under systemd (port $port is taken on this machine)"
    exit 0
fi
"$box" start >/dev/null || fail "systemd-box did not start"

echo "-- install and enable"
inbox env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get install"; }
password=box-$RANDOM$RANDOM
printf '[Network]\nPort=%s\n[Broadcast]\nPassword=%s\n[Limits]\nMaxClient=32\n' "$port" "$password" \
    >"$scratch/Config.ini"
install -o orvanta-server -g orvanta-server -m 0640 "$scratch/Config.ini" /var/lib/orvanta-server/
started=$(date +%s%N)
inbox systemctl enable --now orvanta-server >/dev/null 2>&1 || fail "systemctl enable --now"
# Type=notify: enable --now returns once the service said READY=1, so the port is open now.
ready_ms=$((($(date +%s%N) - started) / 1000000))
[[ $(prop ActiveState) == active ]] || fail "not active: $(prop ActiveState)"
curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/status-json.xsl" ||
    fail "ready, but port $port does not answer"
[[ $(inbox ps -o user= -p "$(prop MainPID)") == orvanta-server ]] || fail "not running as orvanta-server"
[[ $(prop StatusText) == "running | source not connected | listeners 0 / 32 |"* ]] ||
    fail "status text: $(prop StatusText)"
pass "enable --now: ready in $ready_ms ms, as orvanta-server, port $port answers; status: $(prop StatusText)"

echo "-- a source and a listener; a reload keeps the listener"
timeout 60 ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:duration=50 \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:$password@127.0.0.1:$port/stream" 2>"$scratch/ffmpeg.err" &
pids+=($!)
within 100 bash -c "[[ \$('$box' run systemctl show -P StatusText orvanta-server) == *'source connected'* ]]" ||
    fail "no source: $(prop StatusText)"
curl -s --max-time 12 -o "$scratch/heard" "http://127.0.0.1:$port/stream" &
listener=$!
pids+=("$listener")
within 50 bash -c "[[ -s $scratch/heard ]]" || fail "the listener hears nothing"
sed -i 's/^MaxClient=32/MaxClient=40/' /var/lib/orvanta-server/Config.ini
inbox systemctl reload orvanta-server || fail "systemctl reload"
within 50 bash -c "'$box' run journalctl -u orvanta-server --no-pager | grep -q 'applied now: .*MaxClient'" ||
    fail "the reload did not apply MaxClient"
[[ $(prop StatusText) == *"/ 40 |"* ]] || fail "status after the reload: $(prop StatusText)"
before=$(stat -c %s "$scratch/heard")
sleep 1
kill -0 "$listener" 2>/dev/null || fail "the listener was dropped by the reload"
(($(stat -c %s "$scratch/heard") > before)) || fail "the listener stopped hearing after the reload"
pass "ffmpeg in, curl out; reload applied MaxClient=40 and the listener kept hearing"
wait "$listener" || true
# The listening statistics live in the state folder, the service's alone.
[[ $(stat -c '%U %a' /var/lib/orvanta-server/stats.sqlite 2>&1) == "orvanta-server 600" ]] ||
    fail "stats.sqlite: $(stat -c '%U %a' /var/lib/orvanta-server/stats.sqlite 2>&1)"
pass "stats.sqlite in the state folder, owned by the service, mode 600"

echo "-- logrotate"
inbox bash -c 'echo x >>/var/log/orvanta-server/ovserver.log' 2>/dev/null || true
inbox logrotate -f /etc/logrotate.d/orvanta-server || fail "logrotate"
ls /var/log/orvanta-server/ | grep -q '\.log\.1$' || fail "no rotated log: $(ls /var/log/orvanta-server)"
[[ $(stat -c '%U %a' /var/log/orvanta-server) == "orvanta-server 750" ]] || fail "log folder mode"
pass "logrotate rotated $(ls /var/log/orvanta-server | tr '\n' ' ')"

echo "-- the watchdog: a hung engine is aborted and the station comes back"
# A short watchdog for the test; the shipped one is 20 s.
inbox bash -c 'mkdir -p /run/systemd/system/orvanta-server.service.d &&
    printf "[Service]\nWatchdogSec=3\nTimeoutAbortSec=2\n" \
        >/run/systemd/system/orvanta-server.service.d/watchdog.conf && systemctl daemon-reload'
inbox systemctl restart orvanta-server || fail "restart with the short watchdog"
hung=$(prop MainPID)
restarts=$(prop NRestarts)
inbox kill -STOP "$hung"  # the box's own process numbers
within 300 bash -c "[[ \$('$box' run systemctl show -P MainPID orvanta-server) != $hung &&
    \$('$box' run systemctl show -P ActiveState orvanta-server) == active ]]" ||
    fail "the hung service was not restarted: $(prop ActiveState) $(prop MainPID)"
[[ $(prop NRestarts) == $((restarts + 1)) ]] || fail "NRestarts $(prop NRestarts)"
within 50 bash -c "'$box' run journalctl -u orvanta-server --no-pager | grep -q 'Watchdog timeout'" ||
    fail "the journal names no watchdog timeout"
curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$port/status-json.xsl" ||
    fail "listeners cannot reconnect after the restart"
pass "SIGSTOP: watchdog timeout, restarted as pid $(prop MainPID), port answers again"

echo "-- a port taken: start fails at once"
inbox systemctl stop orvanta-server
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('0.0.0.0', $port)); s.listen(1); time.sleep(30)" &
holder=$!
pids+=("$holder")
within 50 bash -c "(exec 3<>/dev/tcp/127.0.0.1/$port)" || fail "the port holder did not start"
started=$(date +%s)
if inbox systemctl start orvanta-server 2>"$scratch/start.err"; then
    fail "systemctl start succeeded with port $port taken"
fi
took=$(($(date +%s) - started))
((took < 20)) || fail "the failed start took $took s"
within 50 bash -c "'$box' run journalctl -u orvanta-server --no-pager | grep -q 'the service did not start'" ||
    fail "the journal does not say the service did not start"
kill "$holder"; wait "$holder" 2>/dev/null || true
inbox systemctl reset-failed orvanta-server 2>/dev/null || true
inbox systemctl start orvanta-server || fail "start once the port is free"
pass "port taken: systemctl start failed in $took s with the reason in the journal; started once free"

echo "-- an upgrade restarts once and keeps the settings"
# The same package one version on: unpacked, its version raised, packed again.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$scratch/next"
sed -i "s/^Version: .*/Version: $version+next1/" "$scratch/next/DEBIAN/control"
dpkg-deb -b "$scratch/next" "$scratch/next.deb" >/dev/null
before=$(prop MainPID)
inbox env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$scratch/next.deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get install (upgrade)"; }
[[ $(dpkg-query -W -f '${Version}' orvanta-server) == "$version+next1" ]] || fail "not upgraded"
[[ $(prop ActiveState) == active && $(prop MainPID) != "$before" ]] ||
    fail "not restarted by the upgrade: $(prop ActiveState) $(prop MainPID)"
grep -q "^Password=$password" /var/lib/orvanta-server/Config.ini || fail "the password was not kept"
grep -q "^MaxClient=40" /var/lib/orvanta-server/Config.ini || fail "MaxClient was not kept"
pass "upgrade to $version+next1: restarted ($before -> $(prop MainPID)), settings kept"

echo "-- sandbox"
exposure=$(inbox systemd-analyze security orvanta-server --no-pager | sed -n 's/.*Overall exposure level for orvanta-server.service: \([0-9.]*\).*/\1/p')
[[ -n $exposure ]] || fail "systemd-analyze security said no exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }' || fail "exposure $exposure, above 1.5"
created=$(inbox find /var/lib/orvanta-server /var/log/orvanta-server -newer "$deb" -type f -perm /o=rwx)
[[ -z $created ]] || fail "world-accessible files: $created"
pass "systemd-analyze security: $exposure; nothing the service wrote is open to other users"

echo "-- stop and purge"
inbox systemctl stop orvanta-server
[[ $(prop Result) == success ]] || fail "stop: Result=$(prop Result)"
inbox env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orvanta-server >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; fail "apt-get purge"; }
[[ ! -e /var/lib/orvanta-server && ! -e /var/log/orvanta-server ]] || fail "purge left the state"
pass "stop: Result=success; purge removed the state and the logs"
