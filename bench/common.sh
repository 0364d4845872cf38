# Shared by the benchmark scripts (sourced, not run). The measured cores are BENCH_CORES (default 0,1,
# a two-core laptop); the private desktop's server side (X server, sound server, PipeWire) and the
# recorder run there. Everything that only drives or watches the recording (the moving window, the sound,
# the test camera, the polling of the program's state, this script) runs on BENCH_HELPER_CORES (default:
# every other online core), so that it takes nothing from what is measured.

bench_cores=${BENCH_CORES:-0,1}

# Every online core not in the measured list, as a taskset list.
other_cores() {
  python3 - "$bench_cores" <<'EOF'
import os, sys
def expand(text):
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores
rest = sorted(os.sched_getaffinity(0) - expand(sys.argv[1]))
print(",".join(map(str, rest)))
EOF
}
helper_cores=${BENCH_HELPER_CORES:-$(other_cores)}
if [ -z "$helper_cores" ]; then
  echo "bench: no core is left outside $bench_cores for the helpers; they share the measured cores" >&2
  helper_cores=$bench_cores
fi

# Outside the private desktop: runs the calling script again inside one, on the helper cores.
run_in_harness() { # script harness-options... -- script-arguments...
  local script=$1
  shift
  local options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  exec taskset -c "$helper_cores" "$source_tree/tests/harness/env" "${options[@]}" "$script" "$@"
}

# Inside: the desktop's servers go to the measured cores, as they share a laptop's cores with the
# recorder. They are the harness's children (Xvfb, D-Bus, PipeWire, WirePlumber, the window manager)
# and the PulseAudio daemon; the monitors' silent readers stay where they are.
desktop_servers=()
pin_desktop_servers() { # [the harness's pid, when it is not this script's parent]
  local pid name
  for pid in $(pgrep -P "${1:-$PPID}") $(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    case "$name" in
      Xvfb|pulseaudio|pipewire|wireplumber|dbus-daemon|openbox|xfwm4|xcompmgr)
        taskset -a -p -c "$bench_cores" "$pid" >/dev/null
        desktop_servers+=("$pid") ;;
    esac
  done
}

# Inside the private desktop: a scratch folder, and the processes started here, stopped at the end.
children=()
if [ -n "${ZELVO_HARNESS:-}" ]; then
  work=$(mktemp -d /tmp/zelvo-bench-XXXXXX)
  finish() {
    local pid
    for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
  }
  trap finish EXIT
fi

wait_for() { # seconds, condition...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

ticks=$(getconf CLK_TCK)
# CPU-seconds (user + system) of process trees: every live process in them, and the children they
# have already waited for.
tree_cpu() { # pid...
  python3 - "$ticks" "$@" <<'EOF'
import os, sys
ticks, roots = int(sys.argv[1]), [int(pid) for pid in sys.argv[2:]]
def stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(") ", 1)[1].split()
parents = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            parents.setdefault(int(stat(entry)[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
total, frontier = 0, list(roots)
while frontier:
    pid = frontier.pop()
    try:
        fields = stat(pid)
    except OSError:
        continue
    # utime, stime, cutime, cstime: fields 14 to 17 of the line, 12 to 15 after the name.
    total += sum(int(x) for x in fields[11:15])
    frontier += parents.get(pid, [])
print(f"{total / ticks:.2f}")
EOF
}

# A snapshot for a span of recording, "time busy ours recorder": the time (seconds), the busy CPU-seconds
# of the measured cores so far, what the recorder's tree and the desktop's servers used of them, and the
# recorder's tree alone. Two of them give the recorder's CPU over the span and the load other programs put
# on the measured cores, which makes a figure worthless (a machine shared with someone's tests).
measured_load() { # recorder-pid
  python3 - "$bench_cores" "$ticks" "$1" "${desktop_servers[@]}" <<'EOF'
import os, sys, time
cores, ticks, recorder, servers = set(), int(sys.argv[2]), int(sys.argv[3]), [int(p) for p in sys.argv[4:]]
for part in sys.argv[1].split(","):
    first, _, last = part.partition("-")
    cores.update(range(int(first), int(last or first) + 1))
def stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(") ", 1)[1].split()
parents = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            parents.setdefault(int(stat(entry)[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
def tree(roots):
    total, frontier = 0, list(roots)
    while frontier:
        pid = frontier.pop()
        try:
            total += sum(int(x) for x in stat(pid)[11:15])
        except OSError:
            continue
        frontier += parents.get(pid, [])
    return total / ticks
moment = time.monotonic()
busy = 0
for line in open("/proc/stat"):
    name, *fields = line.split()
    if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cores:
        user, nice, system, idle, iowait, irq, softirq, steal = map(int, fields[:8])
        busy += user + nice + system + irq + softirq + steal
recorded = tree([recorder])
print(f"{moment:.3f} {busy / ticks:.2f} {recorded + tree(servers):.2f} {recorded:.2f}")
EOF
}
# The recorder's CPU-seconds between two snapshots, scaled to the given span: a starved helper core may
# take the snapshot a little late.
span_cpu() { # before after seconds
  python3 -c '
import sys
(time0, _, _, cpu0), (time1, _, _, cpu1) = (map(float, x.split()) for x in sys.argv[1:3])
print(f"{(cpu1 - cpu0) * float(sys.argv[3]) / (time1 - time0):.2f}")' "$1" "$2" "$3"
}
# The share of one core, in %, that other programs took of the measured cores between two snapshots.
foreign_share() { # before after
  python3 -c '
import sys
(time0, busy0, ours0, _), (time1, busy1, ours1, _) = (map(float, x.split()) for x in sys.argv[1:3])
print(f"{100 * max(0.0, (busy1 - busy0) - (ours1 - ours0)) / (time1 - time0):.0f}")' "$1" "$2"
}

now() { date +%s.%N; }
# Sleeps until a moment given as now() gave it, so that a span does not grow by the time its snapshots
# took on busy helper cores.
sleep_until() { sleep "$(awk -v t="$1" -v n="$(now)" 'BEGIN { d = t - n; print (d > 0 ? d : 0) }')"; }
later() { awk -v t="$1" -v d="$2" 'BEGIN { printf "%.3f", t + d }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Waits until a process tree's use of the cores holds steady (two 2 s spans within 2 % of a core of each
# other, at most a minute): its launch work is done, what remains is what it does at rest.
settle() {
  local before middle after
  before=$(tree_cpu "$1")
  sleep 2
  middle=$(tree_cpu "$1")
  for _ in $(seq 1 30); do
    sleep 2
    after=$(tree_cpu "$1")
    awk -v a="$before" -v m="$middle" -v b="$after" 'BEGIN { d = (b - m) - (m - a); exit !(d < 0.04 && d > -0.04) }' &&
      return 0
    before=$middle
    middle=$after
  done
}

# The program's state, asked on its socket (test hooks): idle, recording, saving…
state() {
  python3 -c 'import os, socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(2)
s.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "zelvo-studio.sock"))
s.sendall(b"state\n"); sys.stdout.write(s.recv(64).decode().removeprefix("ok").strip())' 2>/dev/null || true
}
in_state() { [ "$(state)" = "$1" ]; }

videos="$HOME/Videos/Zelvo Studio"
# The program's settings for a plain screen recording with system sound and no countdown; more
# "key": value pairs may follow as arguments.
write_program_settings() { # fps extra-json...
  local extra="" pair
  for pair in "${@:2}"; do extra+=", $pair"; done
  mkdir -p "$XDG_CONFIG_HOME/zelvo-studio"
  cat > "$XDG_CONFIG_HOME/zelvo-studio/defaults.json" <<EOF
{"onboarded": true, "countdown": false, "mode": "screen", "micID": "none", "systemAudio": true,
 "cameraID": "none", "fps60": $([ "$1" = 60 ] && echo true || echo false), "videoQuality": "fullHD",
 "doduzez.puerto": $((20000 + RANDOM % 30000))$extra}
EOF
}
recorded_file() { compgen -G "$videos/*.mp4" | head -1; }
recording() { in_state recording && [ -n "$(recorded_file)" ]; }
# Filed: the program is idle again, and the library's sidecar names the recording.
filed() {
  local file
  file=$(recorded_file)
  [ -n "$file" ] && in_state idle && grep -q -F "\"$(basename "$file")\"" "$videos/.zelvo-studio.json" 2>/dev/null
}

# The program's own encoder settings (ScreenRecorder::makeTracks and the H.264 encoder's options):
# x264 "superfast", High profile, no B-frames, a key frame every 2 s (at most one a second), NV12,
# 0.15 bit per pixel and frame but at least 6 Mbit/s; AAC at 160 kbit/s, 48 kHz stereo.
video_bit_rate() { # fps
  awk -v f="$1" 'BEGIN { r = int(1920 * 1080 * f * 0.15); if (r < 6000000) r = 6000000; print r }'
}
x264_options() { # fps
  echo "preset=superfast,profile=high,bf=0,g=$((2 * $1)),keyint_min=$1,x264-params=force-cfr=1"
}

# The peer, SimpleScreenRecorder, through its settings file: the whole display, the same rate, libx264
# and AAC with the settings above, system sound (the speaker's monitor). Frame skipping stays allowed,
# its default, so that a frame it could not grab in time is a gap in the file as with the program,
# rather than a copy of the previous one. Its encoder gets 3 threads, as x264 chooses for two cores in the
# program and in ffmpeg: left to itself the peer asks for one per core of the machine, pinning or not.
write_peer_settings() { # file fps output
  cat > "$1" <<EOF
[input]
audio_backend=pulseaudio
audio_enabled=true
audio_pulseaudio_source=$ZELVO_TEST_SINK.monitor
video_area=screen
video_area_screen=0
video_frame_rate=$2
video_x=0
video_y=0
video_w=1920
video_h=1080
video_record_cursor=true
video_scale=false

[output]
add_timestamp=false
container=mp4
file=$3
separate_files=false
video_codec=other
video_codec_av=libx264
video_kbit_rate=$(( $(video_bit_rate "$2") / 1000 ))
video_options="$(x264_options "$2"),pixelformat=nv12,threads=3"
video_allow_frame_skipping=true
audio_codec=other
audio_codec_av=aac
audio_kbit_rate=160

[welcome]
skip_page=true
EOF
}

# The peer, started on the measured cores with its commands on a pipe; it logs to $work/peer.log.
start_peer() { # settings-file extra-arguments...
  local settings=$1
  shift
  rm -f "$work/peer.commands"
  mkfifo "$work/peer.commands"
  taskset -c "$bench_cores" simplescreenrecorder --settingsfile="$settings" --no-systray "$@" \
    <"$work/peer.commands" >"$work/peer.log" 2>&1 &
  peer=$!
  children+=($peer)
  exec {peer_commands}>"$work/peer.commands"
}
peer_command() { echo "$1" >&"$peer_commands"; }
peer_logged() { grep -q -F "$1" "$work/peer.log"; }
peer_recording() { peer_logged "[PageRecord::StartInput] Started input."; }
peer_saved() { peer_logged "[PageRecord::StopPage] Stopped page."; }

# System sound on both sides, played into the speaker as a video playing in class sounds: a voice (a gliding
# tone, a noise that comes and goes four times a second) at about -27 dB. BENCH_SOUND=tone plays a steady
# 440 Hz tone instead, as these benchmarks did before: on a steady tone the AAC coder the program uses costs
# more than the one the peer and ffmpeg use, on speech, music and noise less (bench/README.md).
play_sound() {
  if [ "${BENCH_SOUND:-class}" = tone ]; then
    gst-launch-1.0 -q audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! \
      pulsesink device="$ZELVO_TEST_SINK" >/dev/null 2>&1 &
  else
    ffmpeg -nostdin -v error -re -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=48000,\
tremolo=f=4:d=0.8[a];sine=f=220:sample_rate=48000,volume=0.4,vibrato=f=5:d=0.3[b];[a][b]amix=inputs=2,\
volume=3,aformat=sample_rates=48000:channel_layouts=stereo[out0]" -f pulse -device "$ZELVO_TEST_SINK" bench \
      >/dev/null 2>&1 &
  fi
  children+=($!)
}

# A PipeWire test camera (1280×720 at 30 fps), standing for the laptop's camera; needs the harness's
# --pipewire. Its node's name is in $camera_node.
camera_node=zelvo_bench_camara
start_test_camera() {
  gst-launch-1.0 -q videotestsrc is-live=true ! "video/x-raw,format=NV12,width=1280,height=720,framerate=30/1" ! \
    identity drop-allocation=true ! pipewiresink mode=provide \
    "stream-properties=p,media.class=Video/Source,node.name=$camera_node,node.description=(string)Camara-de-prueba" \
    >/dev/null 2>&1 &
  children+=($!)
}

# The moving window, a step per frame slot, at a real-time priority where that is allowed: on busy
# helper cores a late step is a slot in which the display did not change, and the program rightly
# writes no picture for an unchanged display. Its late steps are counted in $work/mover.log.
start_mover() { # mover fps
  local realtime=()
  ! chrt -f 10 true 2>/dev/null || realtime=(chrt -f 10)
  "${realtime[@]}" "$1" $((1000 / $2)) >"$work/mover.log" 2>/dev/null &
  children+=($!)
}
mover_late() { wc -l <"$work/mover.log"; }
