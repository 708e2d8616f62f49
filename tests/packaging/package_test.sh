#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh, which fails on lintian errors), unpacks it
# into a scratch root and drives what it holds: the program's version, a headless station with
# its state folder in a scratch folder (ffmpeg in, curl out), a state folder that cannot be
# made, the desktop entry, the AppStream data, the unit, and run.sh's choice of console or
# headless; then installs it into a real systemd (systemd_test.sh).
#   bash tests/packaging/package_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

echo "-- run.sh: console or headless"
check_mode() {
    local expected=$1; shift
    local got
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY "${@}" ORV_RUN_PRINT=1 bash scripts/run.sh /start)
    [[ $got == "$expected" ]] || fail "run.sh with ${*:-no display}: '$got', not '$expected'"
}
check_mode "headless: ./ovserver --headless /start"
check_mode "console: ./ovserver /start" DISPLAY=:7
check_mode "console: ./ovserver /start" WAYLAND_DISPLAY=wayland-1
got=$(DISPLAY=:7 ORV_RUN_PRINT=1 bash scripts/run.sh --headless /start)
[[ $got == "headless: ./ovserver --headless /start" ]] || fail "--headless not kept: $got"
pass "run.sh chooses by DISPLAY / WAYLAND_DISPLAY, --headless forces"

echo "-- package"
bash scripts/package.sh
mapfile -t debs < <(ls build/package/orvanta-server_*_amd64.deb)
((${#debs[@]} == 1)) || fail "expected one package, found ${#debs[@]}"
deb=${debs[0]}

scratch=$(mktemp -d)
server=
cleanup() {
    if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"

for path in usr/bin/ovserver usr/lib/orvanta-server/ovserver usr/lib/orvanta-server/ovstream.so \
    usr/lib/orvanta-server/ovwma.so usr/lib/orvanta-server/ovwmaenc.so \
    usr/lib/orvanta-server/ovserver.KOR usr/lib/orvanta-server/ovserver.DEU \
    usr/share/applications/orvanta-server.desktop usr/share/metainfo/net.orvanta.server.metainfo.xml \
    usr/share/man/man1/ovserver.1.gz usr/share/doc/orvanta-server/copyright \
    usr/share/doc/orvanta-server/changelog.Debian.gz etc/logrotate.d/orvanta-server \
    lib/systemd/system/orvanta-server.service usr/share/icons/hicolor/48x48/apps/orvanta-server.png \
    usr/share/icons/hicolor/scalable/apps/orvanta-server.svg; do
    [[ -e $root/$path ]] || fail "missing /$path"
done
[[ $(readlink "$root/usr/bin/ovserver") == ../lib/orvanta-server/ovserver ]] || fail "/usr/bin/ovserver link"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends not computed from the binaries"
head -1 "$root/usr/share/doc/orvanta-server/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable"
zcat "$root/usr/share/doc/orvanta-server/changelog.Debian.gz" | head -1 |
    grep -q "^orvanta-server ($(dpkg-deb -f "$deb" Version))" || fail "changelog.Debian.gz version"
pass "layout"

version=$("$root/usr/bin/ovserver" --version)
[[ $version == "Orvanta Server $(sed -n 's/^project(OrvantaServer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]] ||
    fail "--version said '$version'"
pass "unpacked ovserver --version: $version"

echo "-- metadata"
# desktop-file-validate still exits 0 for some errors ("will be fatal in the future"): any
# remark fails.
remarks=$(desktop-file-validate "$root/usr/share/applications/orvanta-server.desktop" 2>&1) ||
    fail "desktop-file-validate: $remarks"
[[ -z $remarks ]] || fail "desktop-file-validate: $remarks"
pass "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/net.orvanta.server.metainfo.xml"
if command -v systemd-analyze >/dev/null; then
    # The unit as shipped, but starting the unpacked program; the man page is not installed.
    mkdir -p "$scratch/unit"
    sed "s|/usr/bin/ovserver|$root/usr/bin/ovserver|" "$root/lib/systemd/system/orvanta-server.service" \
        >"$scratch/unit/orvanta-server.service"
    verify=$(systemd-analyze verify --man=no "$scratch/unit/orvanta-server.service" 2>&1) ||
        fail "systemd-analyze verify: $verify"
    [[ -z $verify ]] || fail "systemd-analyze verify: $verify"
    pass "systemd-analyze verify"
else
    echo "SKIPPED: systemd-analyze verify (systemd-analyze is not installed)"
fi

echo "-- a state folder that cannot be made"
echo "a file" >"$scratch/in-the-way"
set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY ORVANTA_STATE_DIR="$scratch/in-the-way/state" \
    "$root/usr/bin/ovserver" --headless /start 2>&1 >/dev/null)
code=$?
set -e
[[ $code == 3 ]] || fail "exit code $code, not 3"
[[ $err == *"cannot use the state folder $scratch/in-the-way/state/"* ]] || fail "message: $err"
[[ ! -e $root/usr/lib/orvanta-server/Config.ini ]] || fail "Config.ini written into the program folder"
pass "refused with exit code 3: $err"

echo "-- a headless station from the unpacked package, state in a scratch folder"
state=$scratch/state
mkdir -p "$state" "$scratch/home"
port=$((20000 + RANDOM % 20000))
password=pk-$RANDOM$RANDOM
printf '[Network]\nPort=%s\n[Broadcast]\nPassword=%s\n' "$port" "$password" >"$state/Config.ini"
HOME=$scratch/home ORVANTA_STATE_DIR=$state ORVANTA_MACHINE_HIVE=$scratch/machine.reg \
    env -u DISPLAY -u WAYLAND_DISPLAY -u ORVANTA_USER_HIVE \
    "$root/usr/bin/ovserver" --headless --status-interval=1 /start >"$scratch/out" 2>&1 &
server=$!
for _ in $(seq 100); do
    grep -q "Service started on port $port" "$scratch/out" && break
    sleep 0.1
done
grep -q "Service started on port $port" "$scratch/out" || { cat "$scratch/out"; fail "no start"; }
timeout 30 ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:duration=20 \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:$password@127.0.0.1:$port/stream" &
encoder=$!
for _ in $(seq 100); do
    grep -q "source connected" "$scratch/out" && break
    sleep 0.1
done
curl -s --max-time 4 -o "$scratch/heard" "http://127.0.0.1:$port/stream" || true
# The station page offers hls.js, which the package puts beside the engine.
page=$(curl -s --max-time 4 -A 'Mozilla/5.0' -H 'Accept: text/html' "http://127.0.0.1:$port/")
library=$(grep -o 'data-hls-library="/assets/hls\.light\.min\.[0-9a-f]*\.js"' <<<"$page" |
    cut -d'"' -f2 || true)
[[ -n $library ]] || fail "the station page offers no hls.js (web/hls.light.min.js not found)"
curl -sf --max-time 4 -o "$scratch/hls.js" "http://127.0.0.1:$port$library" ||
    fail "the station does not serve $library"
cmp -s "$scratch/hls.js" "$root/usr/lib/orvanta-server/web/hls.light.min.js" ||
    fail "$library is not the package's hls.js"
kill "$encoder" 2>/dev/null || true
wait "$encoder" 2>/dev/null || true
heard=$(stat -c %s "$scratch/heard" 2>/dev/null || echo 0)
((heard > 16000)) || { cat "$scratch/out"; fail "curl heard $heard bytes"; }
kill -TERM "$server"
wait "$server" || fail "ovserver exited with $?"
server=
pass "ffmpeg in, curl heard $heard bytes; the station page serves the package's hls.js"

grep -q "^Port=$port" "$state/Config.ini" || fail "Config.ini in the state folder lost its port"
# No plug-in ships, so there is no plug-in cache to write.
for written in OVTService.cache log Contents; do
    [[ -e $state/$written ]] || fail "$written not in the state folder"
done
leftovers=$(find "$root/usr/lib/orvanta-server" -newer "$deb" -o -name Config.ini)
[[ -z $leftovers ]] || fail "written into the program folder: $leftovers"
[[ -z $(ls -A "$scratch/home") ]] || fail "written into HOME: $(ls -A "$scratch/home")"
pass "state folder holds Config.ini, the module cache, log and content; program folder and HOME untouched"

echo "-- the package under a real systemd"
bash tests/packaging/systemd_test.sh "$deb"
