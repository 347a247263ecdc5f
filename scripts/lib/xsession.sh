# Shared pieces of the runs that drive the standalone application on a
# virtual X screen (scripts/screenshots, scripts/try-editor); scripts/test and
# scripts/tsan take their screen from xs_start_display too. Source it from
# the repository's top folder; it uses `set -euo pipefail` of the caller.
#
#   xs_build_app BUILD_DIR       builds the standalone, sets $app
#   xs_start_display WORK [SCREEN]  starts Xvfb on a free display (SCREEN as
#                                WIDTHxHEIGHTxDEPTH, 1600x1200x24 by default)
#                                that holds the window manager's atoms, sets DISPLAY
#   xs_fresh_home WORK [THEME]   empty home (and settings with a theme) in WORK/home
#   xs_start_app LOG             starts $app in that home, sets $app_pid
#   xs_locate_panel LOG          waits for the window, sets $window, $panel_x, $panel_y
#   xs_step "click X Y" | "key NAME" | "type TEXT" | "wait MS" | "drag X Y X2 Y2"
#   xs_shot FILE.png             a picture of the whole screen
#   xs_close_app                 closes its window as a window manager does, checks it ends well
#   xs_no_x_errors LOG           fails if the application's output shows an X error
#   xs_stop_app                  ends the application the run started
#   xs_finish                    ends everything the run started (trap it on EXIT)

xs_name="${xs_name:-$(basename "$0")}"
xs_work=""
xvfb_pid=""
app_pid=""
app_log=""
window=""
panel_x=0
panel_y=0

xs_fail() {
  echo "$xs_name: $*" >&2
  exit 1
}

xs_build_app() {
  local build="$1"
  ./scripts/setup
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF
  fi
  cmake --build "$build" --parallel 4 --target OrvaneQN5_Standalone
  app=$(find "$build/OrvaneQN5_artefacts" -path "*Standalone/Orvane QN-5" -type f | head -n 1)
  [ -n "$app" ] || xs_fail "no standalone application under $build"
}

# The window manager's atoms JUCE looks up only if they exist (it never
# makes them). A window manager makes them; on a bare virtual screen they are
# missing, and JUCE then hands X the atom 0 wherever it sets or reads one of
# them (a BadAtom error each time, which a debug build prints) and takes no
# part in the close protocol, so a window manager's close (WM_DELETE_WINDOW)
# would be ignored. xs_start_display makes every one of them.
xs_wm_atoms=(
  WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE
  _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO
  _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_FRAME_EXTENTS _NET_WORKAREA
  _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE
  _NET_WM_ACTION_CLOSE _NET_WM_ACTION_MOVE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT
  _MOTIF_WM_HINTS _WIN_HINTS KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE
)

xs_start_display() {
  xs_work="$1"
  local screen="${2:-1600x1200x24}"

  # Xvfb picks a free display itself and writes its number once it takes
  # connections, so two runs started together never share one. -noreset: the
  # server keeps the atoms below when its last client leaves.
  Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp \
    3>"$xs_work/display" >"$xs_work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$xs_work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$xs_work/display" ] || xs_fail "Xvfb did not start; its output: $(cat "$xs_work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$xs_work/display")"

  # Setting an atom-valued property makes the atom it names. An atom list
  # would not do: xprop sets one value and would make a single atom named
  # after the whole comma-separated list.
  local atom missing=()
  for atom in "${xs_wm_atoms[@]}"; do
    xprop -root -f _ORVANE_ATOM 32a -set _ORVANE_ATOM "$atom"
  done
  xprop -root -remove _ORVANE_ATOM
  # xlsatoms -name asks only whether the atom exists; it prints nothing when not.
  for atom in "${xs_wm_atoms[@]}"; do
    [ -n "$(xlsatoms -name "$atom" 2>/dev/null)" ] || missing+=("$atom")
  done
  [ "${#missing[@]}" -eq 0 ] || xs_fail "the virtual screen $DISPLAY lacks ${missing[*]}"
}

xs_fresh_home() {
  local theme="${2:-}"
  rm -rf "$1/home"
  mkdir -p "$1/home/.config" "$1/home/.local/share" "$1/home/Documents"
  if [ -n "$theme" ]; then
    local settings="$1/home/.config/Brimworth/Orvane QN-5"
    mkdir -p "$settings"
    cat >"$settings/Orvane QN-5.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="theme" val="$theme"/>
</PROPERTIES>
XML
  fi
}

xs_start_app() {
  HOME="$xs_work/home" XDG_CONFIG_HOME="$xs_work/home/.config" XDG_DATA_HOME="$xs_work/home/.local/share" \
    "$app" >"$1" 2>&1 &
  app_pid=$!
  app_log="$1"
}

# Where the panel's origin lies on the screen: the editor's left cheek is
# 44 px wide at scale 1 and the editor fills the window's content area, at
# the bottom of the window. Without a window manager JUCE draws the window's
# frame itself: a border of equal width all round (what the window is wider
# than the 1368 px editor, halved) and a title bar on top.
xs_locate_panel() {
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "Orvane QN-5" | head -n 1 || true)
  if [ -z "$window" ]; then
    echo "$xs_name: the application's window did not appear; its output:" >&2
    cat "$1" >&2
    exit 1
  fi
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local border=$(((WIDTH - ${EDITOR_WIDTH:-1368}) / 2))
  panel_x=$((X + border + 44))
  panel_y=$((Y + HEIGHT - border - ${PANEL_HEIGHT:-1020}))
}

xs_step() {
  local verb a b c d
  read -r verb a b c d <<<"$1"
  case "$verb" in
    type) xdotool type --delay 20 "${1#type }" ;;
    click) xdotool mousemove $((panel_x + a)) $((panel_y + b)) click 1 ;;
    drag) xdotool mousemove $((panel_x + a)) $((panel_y + b)) mousedown 1 sleep 0.1 \
            mousemove $((panel_x + (a + c) / 2)) $((panel_y + (b + d) / 2)) sleep 0.1 \
            mousemove $((panel_x + c)) $((panel_y + d)) sleep 0.1 mouseup 1 ;;
    key) xdotool key "$a" ;;
    wait) sleep "$(awk "BEGIN { print $a / 1000 }")" ;;
    *) echo "$xs_name: unknown step '$1'" >&2; exit 2 ;;
  esac
  sleep 0.3
}

xs_shot() {
  xwd -root -silent >"$xs_work/shot.xwd"
  convert "xwd:$xs_work/shot.xwd" "png:$1"
  rm -f "$xs_work/shot.xwd"
  echo "$1"
}

# Closes the window found by xs_locate_panel as a window manager's close
# button does (WM_DELETE_WINDOW) and waits for the application to end. Fails
# when it does not end within 10 s, ends with a status other than 0, or
# printed an X error (a debug build prints each one).
xs_close_app() {
  python3 scripts/lib/wm-close.py "$window"
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    xs_fail "the application did not end when a window manager's close (WM_DELETE_WINDOW) reached its window"
  fi
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || xs_fail "the application ended with status $status when its window was closed; its output is in $app_log"
  xs_no_x_errors "$app_log"
}

# A debug build prints every error X returns to it (a release build none).
xs_no_x_errors() {
  if grep -q 'ERROR: X returned' "$1"; then
    xs_fail "the application met X errors (see $1):
$(grep 'ERROR: X returned' "$1" | sort | uniq -c | head -n 5)"
  fi
}

xs_stop_app() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$app_pid" ] || wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

xs_finish() {
  xs_stop_app
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -z "$xs_work" ] || rm -rf "$xs_work/home"
}
