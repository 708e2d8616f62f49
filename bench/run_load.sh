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
#   BENCH_FALLBACK=1      give the station a fallback file (a 128 kbit/s MP3 tone) and measure it
#                         twice, each time on a freshly started server: first with the encoder
#                         on all along, then with the encoder killed (SIGKILL, as if it crashed)
#                         BENCH_FALLBACK_ON seconds (default 20) into the run and started again
#                         BENCH_FALLBACK_OFF seconds later (default 20; the fallback plays in
#                         between), over and over until the end. Both runs add the server's CPU
#                         and writes second by second and after each switch, and what its log
#                         says about feeds on air and listeners closed.
#   BENCH_CHURN=N         once all listeners are open, N of them a second hang up and connect
#                         again (listener_load --churn), to the end of the run
#   BENCH_PLAIN=0         skip the plain listeners (with BENCH_TLS=1: TLS listeners alone)
#   BENCH_STATS=0|1|both  the listening statistics off or on (on is the server's default); both:
#                         two freshly started servers, statistics off then on, each measured the
#                         same way, then both CPU figures after the ramp and their ratio, the
#                         records the statistics dropped (from the server's log) and the
#                         sessions and size of its stats.sqlite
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

# start_encoder SECONDS: ffmpeg pushing a 128 kbit/s MP3 tone for SECONDS, its PID in $encoder.
start_encoder() {
    "${pin_load[@]}" ffmpeg -nostdin -loglevel error -re -f lavfi \
        -i "sine=frequency=440:duration=$1" -c:a libmp3lame -b:a 128k \
        -content_type audio/mpeg -f mp3 "icecast://source:hackme@127.0.0.1:$port/stream" &
    encoder=$!
    pids+=("$encoder")
}

# sleep_until T0 AT: sleeps until AT seconds after the moment T0 (date +%s.%N), if that is ahead.
sleep_until() {
    sleep "$(awk -v t0="$1" -v at="$2" -v now="$(date +%s.%N)" \
        'BEGIN { w = t0 + at - now; printf "%.3f", (w > 0 ? w : 0) }')"
}

# run_spells NAME T0: while the listeners run (from T0 for $seconds), the encoder in $encoder is
# killed BENCH_FALLBACK_ON seconds in, as a crashed encoder is (SIGKILL: no goodbye on the
# connection, the kernel closes it), started again BENCH_FALLBACK_OFF seconds later, and so on.
# Each switch's time into the run goes to $work/NAME.switches.
run_spells() {
    local name=$1 t0=$2 on=${BENCH_FALLBACK_ON:-20} off=${BENCH_FALLBACK_OFF:-20} spell at
    ((on >= 1 && off >= 0)) || { echo "BENCH_FALLBACK_ON must be 1 or more" >&2; return 1; }
    : >"$work/$name.switches"
    for ((spell = 0; spell < 1000; spell++)); do
        at=$((spell * (on + off) + on))
        ((at < seconds)) || break
        sleep_until "$t0" "$at"
        kill -KILL "$encoder" 2>/dev/null || true
        wait "$encoder" 2>/dev/null || true
        echo "$(awk -v t0="$t0" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - t0 }') drop" \
            >>"$work/$name.switches"
        at=$((at + off))
        ((at < seconds)) || break
        sleep_until "$t0" "$at"
        start_encoder $((on + 10))
        echo "$(awk -v t0="$t0" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - t0 }') return" \
            >>"$work/$name.switches"
    done
}

# sample_cpu SERVER_PID COUNT: COUNT lines, one a second, of the time and the server's CPU ticks.
sample_cpu() {
    local i
    for ((i = 0; i < $2; i++)); do
        echo "$(date +%s.%N) $(awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo -1)"
        sleep 1
    done
}

# report_fallback NAME T0 LOG_FROM: the server's CPU in ten-second bins and second by second once
# the ramp is over (median and peak), while each feed played and over the seconds after each
# switch; its writes second by second and after each switch; and what the server's log says from
# line LOG_FROM on: changes on air, and listeners closed, by reason, during the run and at its
# end (when the load tool resets its connections: the reason then is "left").
report_fallback() {
    local name=$1 t0=$2 from=$3 cutoff
    local ramped=$(((listeners + ramp - 1) / ramp + 2))
    touch "$work/$name.switches"
    awk -v t0="$t0" -v tck="$(getconf CLK_TCK)" -v from="$ramped" -v to=$((seconds - 1)) '
        FILENAME == ARGV[1] { sw[++n] = $1; kind[n] = $2; next }
        $2 >= 0 { t[++m] = $1 - t0; c[m] = $2 }
        END {
            # Ten seconds at a time over the whole run: drift of the machine against the switches.
            line = ""
            for (i = 2; i <= m; i++) {
                bin = int(t[i - 1] / 10); bc[bin] += c[i] - c[i - 1]; bt[bin] += t[i] - t[i - 1]
            }
            for (b = 0; b * 10 < to; b++) if (bt[b] > 0) line = line sprintf(" %.3f", bc[b] / tck / bt[b])
            print "cpu_each_10_seconds from the start:" line
            for (i = 2; i <= m; i++)
                if (t[i - 1] >= from && t[i] <= to) {
                    v[++k] = (c[i] - c[i - 1]) / tck / (t[i] - t[i - 1]); at[k] = t[i - 1]
                    if (v[k] > top) { top = v[k]; topAt = at[k] }
                    # Which feed played: the one the last switch before this second put on air.
                    feed = "live"
                    for (j = 1; j <= n && sw[j] <= t[i - 1]; j++) feed = (kind[j] == "drop") ? "fallback" : "live"
                    busy[feed] += c[i] - c[i - 1]; span[feed] += t[i] - t[i - 1]
                }
            for (i = 1; i <= k; i++) s[i] = v[i]
            for (i = 2; i <= k; i++) for (j = i; j > 1 && s[j - 1] > s[j]; j--) {
                x = s[j]; s[j] = s[j - 1]; s[j - 1] = x }
            if (k > 0)
                printf "cpu_each_second after the ramp: median %.3f, max %.3f at %.0f s (%d seconds)\n",
                       s[int((k + 1) / 2)], top, topAt, k
            if (n > 0 && span["live"] > 0 && span["fallback"] > 0)
                printf "cpu_by_feed after the ramp: live %.3f CPU-s/s (%.0f s), fallback file %.3f (%.0f s)\n",
                       busy["live"] / tck / span["live"], span["live"],
                       busy["fallback"] / tck / span["fallback"], span["fallback"]
            for (i = 1; i <= n; i++) {
                a = 0; b = 0
                for (j = 1; j <= m; j++) { if (t[j] <= sw[i]) a = j; if (!b && t[j] >= sw[i] + 2) b = j }
                if (a && b)
                    printf "cpu_after_switch %s at %.1f s: %.3f CPU-s/s over %.1f s\n", kind[i], sw[i],
                           (c[b] - c[a]) / tck / (t[b] - t[a]), t[b] - t[a]
            }
        }' "$work/$name.switches" "$work/$name.cpu"
    # perf's interval stamps count from its start, which was T0 within a few milliseconds.
    [[ -f $work/$name.writes ]] && awk -F, -v from="$ramped" -v to=$((seconds - 1)) -v n="$listeners" '
        FILENAME == ARGV[1] { split($0, f, " "); sw[++k] = f[1]; kind[k] = f[2]; next }
        /^ *[0-9]/ { t[++m] = $1; w[m] = $2 }
        END {
            for (i = 2; i <= m; i++) if (t[i - 1] >= from && t[i] <= to) { v[++c] = w[i]; all += w[i] }
            for (i = 2; i <= c; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) {
                x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
            if (c > 0)
                printf "writes_each_second after the ramp: median %d, max %d, mean %.3f per listener\n",
                       v[int((c + 1) / 2)], v[c], all / c / n
            for (s = 1; s <= k; s++) {
                sum = 0; secs = 0
                for (i = 2; i <= m; i++) if (t[i - 1] >= sw[s] - 0.5 && t[i - 1] < sw[s] + 2.5) { sum += w[i]; secs++ }
                if (secs > 0)
                    printf "writes_after_switch %s at %.1f s: %d in %d s (%.2f per listener-second)\n",
                           kind[s], sw[s], sum, secs, sum / secs / n
            }
        }' "$work/$name.switches" "$work/$name.writes"
    sleep 2  # the log is written behind the engine's back
    cutoff=$(date -d "@$(awk -v t="$t0" -v s="$seconds" 'BEGIN { printf "%d", t + s - 1 }')" '+%F %T')
    tail -n +$((from + 1)) "$work/log/ovserver.log" | awk -v cutoff="$cutoff" '
        /Fallback file on air/ { fallback++; if (++shown <= 20) print "log: " $0 }
        /Source connected from/ { live++; if (++shown <= 20) print "log: " $0 }
        /Listener disconnected/ {
            reason = $0; sub(/.*\(/, "", reason); sub(/\)$/, "", reason)
            when = (($1 " " $2) < cutoff) ? "during the run" : "at the end"
            closed[when ": " reason]++; any = 1
        }
        END {
            printf "log: %d times \"Fallback file on air\", %d times \"Source connected from\"\n",
                   fallback, live
            for (k in closed) printf "log: listeners disconnected %s: %d\n", k, closed[k]
            if (!any) print "log: no listener disconnected"
        }'
}

# measure NAME SERVER_PID: encoder in, listeners out, the server's CPU and memory.
measure() {
    local name=$1 server=$2
    local encoder
    start_encoder $((seconds + 30))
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
    local run_tool=(/usr/bin/time -f "load_tool_cpu %U s user + %S s system in %e s"
        "${tool[@]}" --port "$port" --path /stream --listeners "$listeners" --ramp "$ramp"
        --seconds "$seconds" "${threads[@]}" "${load_options[@]}")
    ((${BENCH_CHURN:-0} > 0)) && run_tool+=(--churn "$BENCH_CHURN")
    local t0 sampler="" writes="" log_from=0
    t0=$(date +%s.%N)
    if [[ ${BENCH_FALLBACK:-0} == 1 ]]; then
        log_from=$(wc -l <"$work/log/ovserver.log")
        sample_cpu "$server" $((seconds + 2)) >"$work/$name.cpu" &
        sampler=$!
        pids+=("$sampler")
        # The server's writes second by second: what a pass costs does not change with the
        # machine's load, the CPU time does.
        if command -v perf >/dev/null; then
            # Bounded by its count of intervals, not by a command: a command would outlive
            # perf when it is stopped early.
            perf stat -I 1000 --interval-count $((seconds + 1)) -x, \
                -e syscalls:sys_enter_sendmsg -p "$server" -o "$work/$name.writes" 2>/dev/null &
            writes=$!
            pids+=("$writes")
        fi
    fi
    if ((encoder_spells)); then
        "${run_tool[@]}" &
        local load=$!
        pids+=("$load")
        run_spells "$name" "$t0"
        wait "$load"
    else
        "${run_tool[@]}"
    fi
    report_cpu "$server"
    if [[ -n $sampler ]]; then
        kill "$sampler" 2>/dev/null || true
        wait "$sampler" 2>/dev/null || true
        if [[ -n $writes ]]; then
            kill -INT "$writes" 2>/dev/null || true
            wait "$writes" 2>/dev/null || true
        fi
        report_fallback "$name" "$t0" "$log_from"
    fi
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
            echo "by library:"
            perf report -i "$work/$name.perf" --stdio --no-children --sort dso 2>/dev/null |
                grep -E '^ +[0-9.]+%' | sed -E 's/ +-? +-? *$//' | head -8 || true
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
encoder_spells=0
cp "$server_dir/ovserver" "$server_dir/ovstream.so" "$work/"
# Loopback only: listening on 127.0.0.1, and no directory registration (which would look up and
# call the public directories each time a source connects).
# Room for the churn's new connections while the server has yet to see their old ones go.
printf '[Broadcast]\nPassword=hackme\nPublicServer=false\nShoutcastRegister=false\n[Network]\nPort=%d\nBindAddress=127.0.0.1\n[Limits]\nMaxClient=%d\nTimeout=10\n' \
    "$port" $((listeners + ${BENCH_CHURN:-0} + 10)) >"$work/Config.ini"
case ${BENCH_STATS:-} in
    0) printf '[Stats]\nEnabled=False\n' >>"$work/Config.ini" ;;
    1 | both) printf '[Stats]\nEnabled=True\n' >>"$work/Config.ini" ;;
esac
if [[ ${BENCH_TLS:-0} == 1 ]]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj /CN=127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    printf '[TLS]\nCertificate=cert.pem\nPrivateKey=key.pem\n' >>"$work/Config.ini"
fi
if [[ ${BENCH_FALLBACK:-0} == 1 ]]; then
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=660:duration=30" \
        -c:a libmp3lame -b:a 128k "$work/fallback.mp3"
    printf '[Fallback]\nFile=%s\nTitle=Back soon\n' "$work/fallback.mp3" >>"$work/Config.ini"
fi
# start_server: ovserver headless from its own folder (the default log folder "./log" is
# relative to the current one), its PID in $server.
start_server() {
    (cd "$work" && ORVANTA_USER_HIVE="$work/user.reg" ORVANTA_MACHINE_HIVE="$work/machine.reg" \
        exec "${pin_server[@]}" ./ovserver --headless /start --status-interval=3600 >>"$work/server.log" 2>&1) &
    server=$!
    pids+=("$server")
    sleep 1
}
# stats_pair: the same run on two fresh servers, statistics off then on; CPU after the ramp of
# both and their ratio, and what the statistics made of the second run.
stats_pair() {
    local cpu_off cpu_on files
    sed -i 's/^Enabled=True$/Enabled=False/' "$work/Config.ini"
    start_server
    measure ovstream-stats-off "$server" >"$work/stats-off.out"
    cat "$work/stats-off.out"
    kill "$server"
    wait "$server" 2>/dev/null || true
    find "$work" -name 'stats.sqlite*' -delete
    sed -i 's/^Enabled=False$/Enabled=True/' "$work/Config.ini"
    local log_from
    log_from=$(cat "$work/log/ovserver.log" 2>/dev/null | wc -l)
    start_server
    measure ovstream-stats-on "$server" >"$work/stats-on.out"
    cat "$work/stats-on.out"
    # The store's writer thread (named ovstats) over the server's life: the statistics' own
    # work, apart from the event loop's (which hands records over).
    local task
    for task in /proc/"$server"/task/*; do
        [[ $(cat "$task/comm" 2>/dev/null) == ovstats ]] || continue
        awk -v t="$(getconf CLK_TCK)" -v s=$((seconds + 4)) \
            '{ printf "stats_writer_cpu %.2f s (%.4f CPU-s/s over the run)\n", ($14 + $15) / t, ($14 + $15) / t / s }' \
            "$task/stat"
    done
    kill "$server"  # the store writes what it holds and closes (its WAL goes into the file)
    wait "$server" 2>/dev/null || true
    cpu_off=$(awk '/^after_ramp_cpu_seconds_per_second/ {print $2}' "$work/stats-off.out")
    cpu_on=$(awk '/^after_ramp_cpu_seconds_per_second/ {print $2}' "$work/stats-on.out")
    awk -v a="$cpu_off" -v b="$cpu_on" 'BEGIN { printf "stats_cpu after the ramp: off %.3f, on %.3f CPU-s/s, on/off %.3f\n", a, b, (a > 0 ? b / a : 0) }'
    tail -n +$((log_from + 1)) "$work/log/ovserver.log" | awk '
        /Statistics/ && !/resumed/ { if (++shown <= 10) print "log: " $0 }
        /record\(s\) dropped/ { for (i = 1; i <= NF; i++) if ($i == "record(s)") n += $(i - 1) }
        END { printf "stats_dropped %d (from the log lines \"record(s) dropped\")\n", n }'
    files=$(find "$work" -name stats.sqlite)
    for f in $files; do
        echo "stats_file $f: $(stat -c %s "$f") bytes," \
            "$(sqlite3 -readonly "$f" 'SELECT count(*) FROM listener_sessions') sessions," \
            "$(sqlite3 -readonly "$f" 'SELECT count(*) FROM minute_samples') minute samples"
    done
}
if [[ ${BENCH_STATS:-} == both ]]; then
    stats_pair
    start_server
else
    start_server
    if [[ ${BENCH_PLAIN:-1} != 0 ]]; then
        measure ovstream "$server"
    fi
fi
if [[ ${BENCH_FALLBACK:-0} == 1 ]]; then
    # A fresh server, so the peak memory and the log are this run's alone.
    kill "$server"
    wait "$server" 2>/dev/null || true
    start_server
    encoder_spells=1
    measure "ovstream-drops" "$server"
    encoder_spells=0
fi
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
