#!/bin/sh
# Two consoles on the air through virtual audio cables, as an operator would
# set them up on one machine: a user-mode PulseAudio server with two null
# sinks, airA and airB; station A plays into airA and listens to airB's
# monitor, station B the reverse. Each station has its own profile, its own
# data and configuration directories and its own working directory (where
# its debug.log is written).
#
#   tests/air/air_setup.sh [-p <program>] [-l <loopback-settings tool>] [-d <scratch dir>] [-x]
#
# By hand (from the source folder, after a build):
#   tests/air/air_setup.sh
# starts both windows on $DISPLAY (on a virtual X server when there is none)
# and waits until both are closed or it is interrupted; the scratch
# directory is kept and named at the end. -x always uses a virtual X server.
#
# The air test runs it with its own program and scratch directory. It writes
# <scratch>/env (the display and the stations' folders) and then
# <scratch>/ready once both programs run; on any failure it writes the
# reason to <scratch>/failed. Exit code 77: PulseAudio cannot start here.
# Everything it started is ended when it is ended (TERM, INT) or when both
# programs have ended.
set -u

here=$(cd "$(dirname "$0")" && pwd)
program="$here/../../build/app/ulmar"
loopback="$here/../../build/app/ulmar_loopback_settings"
scratch=""
force_xvfb=0
while getopts "p:l:d:x" opt; do
    case "$opt" in
        p) program=$OPTARG ;;
        l) loopback=$OPTARG ;;
        d) scratch=$OPTARG ;;
        x) force_xvfb=1 ;;
        *) echo "usage: $0 [-p program] [-l loopback-settings tool] [-d scratch dir] [-x]" >&2; exit 2 ;;
    esac
done
if [ -z "$scratch" ]; then
    base=/tmp
    [ -w /dev/shm ] && base=/dev/shm
    scratch=$(mktemp -d "$base/ulmar_air.XXXXXX")
fi
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

pids=""
station_pids=""
finish() {
    trap - EXIT INT TERM
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    # Programs get a few seconds to close their stores, then are killed.
    for i in $(seq 1 50); do
        alive=""
        for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
        [ -z "$alive" ] && break
        sleep 0.1
    done
    for pid in $pids; do kill -9 "$pid" 2>/dev/null; done
    wait 2>/dev/null
    echo "air: stopped; scratch directory $scratch" >&2
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() {
    echo "$2" > "$scratch/failed"
    echo "air: $2" >&2
    exit "$1"
}

for tool in pulseaudio pactl pacat parec; do
    command -v "$tool" >/dev/null || fail 77 "PulseAudio cannot start: $tool is not installed (scripts/install-deps.sh)"
done
abspath() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
program=$(abspath "$program")
loopback=$(abspath "$loopback")
[ -x "$program" ] || fail 1 "no program at $program (build first)"
[ -x "$loopback" ] || fail 1 "no loopback-settings tool at $loopback (build first)"

# Sound is real time: on a busy machine the audio server and the programs
# go before other work when this user may raise their priority.
boost=""
if nice -n -10 true 2>/dev/null; then boost="nice -n -10"; fi

# ---- the audio server ----
pulse="$scratch/pulse"
mkdir -p "$pulse/home" "$pulse/run" "$pulse/config"
chmod 700 "$pulse/run"
cat > "$pulse/air.pa" <<EOF
load-module module-native-protocol-unix socket=$pulse/native auth-anonymous=1
load-module module-null-sink sink_name=airA rate=48000 sink_properties=device.description=airA
load-module module-null-sink sink_name=airB rate=48000 sink_properties=device.description=airB
load-module module-null-sink sink_name=micA rate=48000 sink_properties=device.description=micA
load-module module-null-sink sink_name=earA rate=48000 sink_properties=device.description=earA
load-module module-null-sink sink_name=micB rate=48000 sink_properties=device.description=micB
load-module module-null-sink sink_name=earB rate=48000 sink_properties=device.description=earB
EOF
HOME="$pulse/home" XDG_RUNTIME_DIR="$pulse/run" XDG_CONFIG_HOME="$pulse/config" \
    $boost pulseaudio -n -F "$pulse/air.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disallow-module-loading=no --log-target="file:$pulse/pulse.log" --realtime=no \
    --high-priority=no </dev/null >"$pulse/pulse.out" 2>&1 &
pids="$pids $!"
pulse_pid=$!
# The air test stops the server for a while to see both stations recover.
echo "$pulse_pid" > "$pulse/pid"
export PULSE_SERVER="unix:$pulse/native"
up=0
for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then up=1; break; fi
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
done
[ "$up" = 1 ] || fail 77 "PulseAudio cannot start: $(cat "$pulse/pulse.out" "$pulse/pulse.log" 2>/dev/null | tail -n 3 | tr '\n' ' ')"
for sink in airA airB micA micB earA earB; do
    pactl list short sinks | grep -q "	$sink	" || fail 77 "PulseAudio cannot start: no null sink $sink"
done
# Each operator speaks a steady tone into the microphone: A 1000 Hz, B
# 1500 Hz, 48000 samples per second, about a quarter of full scale.
for station in A:1000 B:1500; do
    python3 -c 'import math, struct, sys
hz = int(sys.argv[1])
period = struct.pack("<48000h", *[int(8000 * math.sin(2 * math.pi * hz * i / 48000)) for i in range(48000)])
try:
    while True:
        sys.stdout.buffer.write(period)
except (BrokenPipeError, KeyboardInterrupt):
    pass' "${station#*:}" | pacat --device="mic${station%%:*}" --rate=48000 --channels=1 --format=s16le --raw \
        >/dev/null 2>&1 &
    pids="$pids $!"
done

# ---- the display ----
if [ "$force_xvfb" = 1 ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
    command -v Xvfb >/dev/null || fail 1 "no display and no Xvfb (scripts/install-deps.sh)"
    rm -f "$scratch/display"
    # Its own lines are kept: they say why it did not start (once, under
    # load, it announced no display within 10 s and nothing told why).
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" \
        >"$scratch/xvfb.log" 2>&1 &
    pids="$pids $!"
    for i in $(seq 1 100); do
        [ -s "$scratch/display" ] && break
        sleep 0.1
    done
    [ -s "$scratch/display" ] ||
        fail 1 "the virtual X server did not start: $(tail -n 3 "$scratch/xvfb.log" | tr '\n' ' ')"
    DISPLAY=":$(cat "$scratch/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
fi
echo "DISPLAY=${DISPLAY:-}" > "$scratch/env"

# ---- the two stations ----
# start_station NAME SINK SOURCE
start_station() {
    dir="$scratch/$1"
    mkdir -p "$dir/data" "$dir/config" "$dir/cache" "$dir/runtime" "$dir/work"
    chmod 700 "$dir/runtime"
    (
        export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
        export XDG_RUNTIME_DIR="$dir/runtime"
        "$loopback" -p "$1"
    ) || fail 1 "cannot store loopback settings for station $1"
    # The operator's headset: a microphone that hears a steady tone and an
    # earpiece nobody listens to, as ALSA devices of their own (the modem
    # audio uses "pulse"; the two must differ).
    mkdir -p "$dir/config/alsa"
    cat > "$dir/config/alsa/asoundrc" <<EOF
pcm.operator_mic {
    type pulse
    device "mic$1.monitor"
}
pcm.operator_ear {
    type pulse
    device "ear$1"
}
EOF
    # AIR_DEBUG=1: the engines' debug lines (the modem's decisions among
    # them) go to each station's debug.log too.
    if [ "${AIR_DEBUG:-0}" = 1 ]; then
        for db in $(find "$dir/data" -name settings.db); do
            sqlite3 "$db" "INSERT OR REPLACE INTO SETTINGS VALUES('enableDebug','1')" ||
                fail 1 "cannot turn debug lines on for station $1"
        done
    fi
    cd "$dir/work" || fail 1 "no working directory for station $1"
    XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    XDG_RUNTIME_DIR="$dir/runtime" PULSE_SINK="$2" PULSE_SOURCE="$3" \
    ULMAR_AIR_CONTROL="$dir/control" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
        $boost "$program" -p "$1" </dev/null >"$dir/out.log" 2>"$dir/err.log" &
    pids="$pids $!"
    station_pids="$station_pids $!"
    echo "STATION_$1=$dir" >> "$scratch/env"
    cd "$scratch" || exit 1
}
start_station A airA airB.monitor
start_station B airB airA.monitor
touch "$scratch/ready"
echo "air: stations A and B running on ${DISPLAY:-}; scratch directory $scratch" >&2

# Until both programs end (or this script is ended).
while :; do
    alive=0
    for pid in $station_pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 1 ] || break
    sleep 1
done
