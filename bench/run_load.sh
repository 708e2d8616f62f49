#!/usr/bin/env bash
# Listener load against the engine and, when Debian's icecast2 is installed, against it too,
# one after the other in the same run:
#   bash bench/run_load.sh [LISTENERS] [SECONDS] [RAMP]
# Builds an optimised ovserver + ovstream.so, starts it headless on 127.0.0.1, pushes a
# 128 kbit/s MP3 stream into it with ffmpeg, connects LISTENERS players with listener_load at
# RAMP connections per second, and reports the server's CPU seconds per second and peak
# memory over the run. Loopback only; every process it starts is ended by its PID.
# The server runs on core 0, the encoder and the load tool on core 1 (with fewer cores, unpinned).
#   BENCH_ICECAST=0       skip icecast2
#   BENCH_SERVER=DIR      measure the ovserver + ovstream.so in DIR instead of this tree's build
#   BENCH_LOAD_TOOL=FILE  run this listener_load instead of this tree's (another build, for before/after)
#   BENCH_LOAD_THREADS=N  give listener_load N threads (default: one per core it may run on)
#   BENCH_TOOL_PERF=1     also profile the load tool with perf over the whole run (top functions)
#   BENCH_SYSCALLS=1      also count the server's system calls by kind with perf (slows it a little)
#   BENCH_PERF=1          also profile the server with perf after the ramp (top functions)
#   BENCH_TLS=1           then measure the same server again with TLS listeners (a fresh
#                         self-signed certificate), for the cost of TLS per listener
#   BENCH_HLS=1           then measure the same server again with as many HLS clients
#                         (bench/hls_load.py) polling /live.m3u8 as there were listeners
set -euo pipefail
cd "$(dirname "$0")/.."
listeners=${1:-1000}
seconds=${2:-30}
ramp=${3:-1000}
port=${BENCH_PORT:-18000}

bash scripts/deps.sh
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ovserver ovstream listener_load >/dev/null
server_dir=${BENCH_SERVER:-$build/bin}
load_tool=${BENCH_LOAD_TOOL:-$build/bench/listener_load}
pin_server=() pin_load=()
if (($(nproc) >= 2)) && command -v taskset >/dev/null; then
    pin_server=(taskset -c 0) pin_load=(taskset -c 1)
fi

ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# mark_cpu SERVER_PID, then report_cpu SERVER_PID: the server's CPU seconds per second, share in
# the kernel and wake-ups per listener (or client) between the two, and its peak memory.
mark_cpu() {
    cpu_before=$(awk '{print $14 + $15, $15}' "/proc/$1/stat")
    switches_before=$(cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}')
    cpu_start=$(date +%s.%N)
}
report_cpu() {
    local after end switches_after
    end=$(date +%s.%N)
    after=$(awk '{print $14 + $15, $15}' "/proc/$1/stat")
    switches_after=$(cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}')
    awk -v a="${after% *}" -v b="${cpu_before% *}" -v ka="${after#* }" -v kb="${cpu_before#* }" \
        -v t="$(getconf CLK_TCK)" -v s="$cpu_start" -v e="$end" -v n="$listeners" \
        -v w=$((switches_after - switches_before)) \
        'BEGIN { c = (a - b) / t / (e - s);
                 printf "server_cpu_seconds_per_second %.3f (%.1f us per listener-second, %.0f%% in the kernel)\n",
                        c, c * 1e6 / n, ((a > b) ? 100 * (ka - kb) / (a - b) : 0);
                 printf "server_wakeups_per_listener_second %.3f\n", w / (e - s) / n }'
    grep -E 'VmHWM' "/proc/$1/status"
}

# measure_hls SERVER_PID: the station's HLS polled by as many clients as there are listeners.
measure_hls() {
    local server=$1
    "${pin_load[@]}" ffmpeg -nostdin -loglevel error -re -f lavfi \
        -i "sine=frequency=440:duration=$((seconds + 60))" -c:a libmp3lame -b:a 128k \
        -content_type audio/mpeg -f mp3 "icecast://source:hackme@127.0.0.1:$port/stream" &
    local encoder=$! i
    pids+=("$encoder")
    # Players start once the playlist offers a few segments.
    for ((i = 0; i < 60; i++)); do
        (($(curl -s "http://127.0.0.1:$port/live.m3u8" | grep -c '^[^#]') >= 3)) && break
        sleep 1
    done
    echo "== ovstream-hls: $listeners HLS clients, $seconds s, ramp $ramp/s"
    mark_cpu "$server"
    /usr/bin/time -f "load_tool_cpu %U s user + %S s system in %e s" \
        "${pin_load[@]}" python3 bench/hls_load.py --port "$port" --clients "$listeners" \
        --seconds "$seconds" --ramp "$ramp"
    report_cpu "$server"
    kill "$encoder" 2>/dev/null || true
    wait "$encoder" 2>/dev/null || true
}

# measure NAME SERVER_PID: encoder in, listeners out, the server's CPU and memory.
measure() {
    local name=$1 server=$2
    "${pin_load[@]}" ffmpeg -nostdin -loglevel error -re -f lavfi \
        -i "sine=frequency=440:duration=$((seconds + 30))" -c:a libmp3lame -b:a 128k \
        -content_type audio/mpeg -f mp3 "icecast://source:hackme@127.0.0.1:$port/stream" &
    local encoder=$!
    pids+=("$encoder")
    sleep 3
    local counter=""
    local span=$((seconds - (listeners + ramp - 1) / ramp - 4))
    mark_cpu "$server"
    echo "== $name: $listeners listeners, $seconds s, ramp $ramp/s"
    if [[ ${BENCH_SYSCALLS:-0} == 1 ]]; then
        # Counted from when the ramp is over to shortly before the end of the run.
        (sleep $(((listeners + ramp - 1) / ramp + 2)) &&
            exec perf stat -x, -e 'syscalls:sys_enter_*' -p "$server" \
                -o "$work/$name.syscalls" -- sleep "$span") &
        counter=$!
    elif [[ ${BENCH_PERF:-0} == 1 ]]; then
        (sleep $(((listeners + ramp - 1) / ramp + 2)) &&
            exec perf record -q -g -o "$work/$name.perf" -p "$server" -- sleep "$span") &
        counter=$!
    fi
    # The same once the ramp is over: what connected listeners cost, without their connecting
    # (for TLS that leaves out the handshakes).
    (sleep $(((listeners + ramp - 1) / ramp + 2)) &&
        { awk '{print $14 + $15}' "/proc/$server/stat"; date +%s.%N; sleep "$span";
          awk '{print $14 + $15}' "/proc/$server/stat"; date +%s.%N; } >"$work/$name.steady") &
    local steady=$!
    # The load tool's own CPU: when it nears its whole core, its numbers (time to first byte
    # above all) measure the tool, not the server.
    local tool=("${pin_load[@]}" "$load_tool")
    if [[ ${BENCH_TOOL_PERF:-0} == 1 ]]; then
        tool=(perf record -q -g -o "$work/$name.tool.perf" -- "${tool[@]}")
    fi
    local threads=()
    [[ -n ${BENCH_LOAD_THREADS:-} ]] && threads=(--threads "$BENCH_LOAD_THREADS")
    /usr/bin/time -f "load_tool_cpu %U s user + %S s system in %e s" \
        "${tool[@]}" --port "$port" --path /stream --listeners "$listeners" --ramp "$ramp" \
        --seconds "$seconds" "${threads[@]}" "${load_options[@]}"
    report_cpu "$server"
    if [[ -f $work/$name.tool.perf ]]; then
        echo "load tool profile:"
        perf report -i "$work/$name.tool.perf" --stdio --no-children --sort symbol 2>/dev/null |
            grep -E '^ +[0-9.]+%' | sed -E 's/ +-? +-? *$//' | head -25 || true
    fi
    wait "$steady" || true
    awk -v t="$(getconf CLK_TCK)" -v n="$listeners" 'NR == 1 { a = $1 } NR == 2 { s = $1 }
        NR == 3 { b = $1 } NR == 4 { c = (b - a) / t / ($1 - s);
        printf "after_ramp_cpu_seconds_per_second %.3f (%.1f us per listener-second)\n", c, c * 1e6 / n }' \
        "$work/$name.steady"
    if [[ -n $counter ]]; then
        wait "$counter" || true
        if [[ -f $work/$name.perf ]]; then
            perf report -i "$work/$name.perf" --stdio --no-children --sort symbol 2>/dev/null |
                grep -E '^ +[0-9.]+%' | sed -E 's/ +-? +-? *$//' | head -25 || true
        else
            echo "system calls per listener-second (over ${span} s after the ramp):"
            awk -F, -v n="$listeners" -v s="$span" '$1 > 0 { sub("syscalls:sys_enter_", "", $3);
            printf "  %-20s %.3f\n", $3, $1 / n / s }' "$work/$name.syscalls" | sort -k2 -nr
        fi
    fi
    kill "$encoder" 2>/dev/null || true
    wait "$encoder" 2>/dev/null || true
}

load_options=()
cp "$server_dir/ovserver" "$server_dir/ovstream.so" "$work/"
printf '[Broadcast]\nPassword=hackme\n[Network]\nPort=%d\n[Limits]\nMaxClient=%d\nTimeout=10\n' \
    "$port" $((listeners + 10)) >"$work/Config.ini"
if [[ ${BENCH_TLS:-0} == 1 ]]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj /CN=127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    printf '[TLS]\nCertificate=cert.pem\nPrivateKey=key.pem\n' >>"$work/Config.ini"
fi
# From its own folder: the default log folder "./log" is relative to the current one.
(cd "$work" && ORVANTA_USER_HIVE="$work/user.reg" ORVANTA_MACHINE_HIVE="$work/machine.reg" \
    exec "${pin_server[@]}" ./ovserver --headless /start --status-interval=3600 >"$work/server.log" 2>&1) &
server=$!
pids+=("$server")
sleep 1
measure ovstream "$server"
if [[ ${BENCH_TLS:-0} == 1 ]]; then
    load_options=(--tls 1)
    measure "ovstream-tls" "$server"
    load_options=()
fi
if [[ ${BENCH_HLS:-0} == 1 ]]; then
    sleep 12  # the last source's listeners are gone and it is off air
    measure_hls "$server"
fi
kill "$server"
wait "$server" 2>/dev/null || true

if [[ ${BENCH_ICECAST:-1} != 0 ]] && command -v icecast2 >/dev/null; then
    mkdir -p "$work/ice-log"
    chown nobody:nogroup "$work/ice-log"
    cat >"$work/icecast.xml" <<XML
<icecast>
  <limits><clients>$((listeners + 100))</clients><sources>2</sources>
    <queue-size>524288</queue-size><burst-size>65535</burst-size>
    <source-timeout>10</source-timeout></limits>
  <authentication><source-password>hackme</source-password>
    <admin-user>admin</admin-user><admin-password>hackme</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><logdir>$work/ice-log</logdir><webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>1</loglevel></logging>
  <security><chroot>0</chroot>
    <changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
XML
    "${pin_server[@]}" icecast2 -c "$work/icecast.xml" >"$work/icecast.out" 2>&1 &
    server=$!
    pids+=("$server")
    sleep 2
    measure icecast2 "$server"
fi
