# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# What the desktop tests share: a private X server with a real window manager, the
# program started on it as a user starts it, and waits for what the windows show. Sourced
# by a test that has set TEST (its name, for messages) and WORK (a scratch folder it
# removes); the test's own trap ends what is listed in PIDS.
#
# Every wait here is for a condition, bounded; none is for a fixed time.

PIDS=()

fail() {
  echo "$TEST: FAIL: $*" >&2
  exit 1
}
step() { echo "$TEST: $*"; }

# Ends every process this test started, then removes its scratch folder.
end_all() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
  done
}

# Polls `cmd` every 0.1 s until it succeeds, for up to `seconds`.
await() {
  local seconds=$1
  shift
  local i
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Xvfb on a display it picks free (-displayfd: runs side by side never meet), of
# `geometry`, with openbox on it; exports DISPLAY. With `layout`, the keyboard has that
# layout before the window manager starts.
start_desktop() {
  local geometry=$1 layout=${2:-}
  need_tools Xvfb xdpyinfo openbox xprop
  # -noreset: else the server resets when its last client leaves (a probe below, or
  # setxkbmap), and a client that connects in that moment, openbox say, is dropped with
  # "Failed to open the display".
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$WORK/display" \
    >"$WORK/xvfb.log" 2>&1 &
  PIDS+=($!)
  await 15 test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  DISPLAY=:$(head -1 "$WORK/display")
  export DISPLAY
  step "Xvfb on $DISPLAY"
  await 15 display_opens ||
    fail "no client can open $DISPLAY: $(cat "$WORK/xdpyinfo.err") Xvfb: $(cat "$WORK/xvfb.log")"
  if [[ -n $layout ]]; then
    need_tools setxkbmap
    setxkbmap "$layout" || fail "setxkbmap could not set the $layout layout"
  fi
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  PIDS+=($!)
  await 15 wm_up ||
    fail "openbox did not start: $(cat "$WORK/openbox.log") Xvfb: $(cat "$WORK/xvfb.log")"
}
display_opens() { xdpyinfo >/dev/null 2>"$WORK/xdpyinfo.err"; }
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Starts the program in `home` (where its account file is), with the environment given
# after it; sets APP (its process id) and MAIN (its main window), once that is shown. A
# test that starts it again keeps the output of each run, for the checks for secrets.
start_program() {
  local home=$1
  shift
  (cd "$home" && exec env QT_QPA_PLATFORM=xcb "$@" "$OVRILO" >>"$WORK/ovrilo.log" 2>&1) &
  APP=$!
  PIDS+=("$APP")
  MAIN=$(timeout 20 xdotool search --sync --onlyvisible --pid "$APP" --name '^Ovrilo$' |
    head -1) || true
  [[ -n $MAIN ]] || fail "the main window did not appear: $(cat "$WORK/ovrilo.log")"
}

visible() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! visible "$1"; }
active_is() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }
# The program's one visible window other than the main window named `name`.
other_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP" --name "$1" 2>/dev/null); do
    [[ $w != "$MAIN" ]] && {
      echo "$w"
      return 0
    }
  done
  return 1
}
# The program's visible window whose title begins with `title` (compared here: xdotool's
# own match took the connect dialog for the preview).
titled() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP" --name '.' 2>/dev/null); do
    [[ $(xdotool getwindowname "$w") == "$1"* ]] && { echo "$w"; return 0; }
  done
  return 1
}
# Whether a menu of the program drops down right now: its window is the program's only
# kind shown straight on the root window (the window manager frames every other one).
menu_open() {
  local w
  for w in $(xwininfo -root -children | awk '/ "Ovrilo": \("ovrilo" "Ovrilo"\)/ { print $1 }'); do
    visible "$w" && return 0
  done
  return 1
}
# Alt plus the menu's key, then the item's key once the menu is open.
menu_item() {
  xdotool key "alt+$1"
  await 5 menu_open || fail "the menu alt+$1 did not open"
  xdotool key "$2"
}

# Runs the test again, with `args`, inside a private session bus whose home and runtime
# folders are in WORK (the accessibility bus puts its socket there); with --keyring, with
# a gnome-keyring started and unlocked in it. Returns only once inside that bus.
in_session_bus() {
  local keyring=
  if [[ ${1:-} == --keyring ]]; then
    keyring=1
    shift
  fi
  [[ ${OVRILO_IN_SESSION_BUS:-} == 1 ]] && return 0
  need_tools dbus-run-session
  mkdir -m 0700 "$WORK/data" "$WORK/run"
  if [[ -z $keyring ]]; then
    OVRILO_IN_SESSION_BUS=1 HOME=$WORK XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/run \
      dbus-run-session -- "$0" "$@"
    exit $?
  fi
  need_tools gnome-keyring-daemon secret-tool
  # The keyring is unlocked before anything else talks to the bus: a keyring that D-Bus
  # started by itself would want a graphical prompt and refuse every request.
  OVRILO_IN_SESSION_BUS=1 HOME=$WORK XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/run \
    dbus-run-session -- bash -c '
      printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      exec "$@"' bash "$0" "$@"
  exit $?
}

# What the program shows, read as a screen reader reads it (AT-SPI, by SHOWN, the path of
# shown-texts): one object a line, tab-separated role, name, description, text,
# "focused" for the one with the keyboard focus and "checked" for a ticked box or row.
# start_reader starts the accessibility bus, which the program joins only if it is there
# when the program starts; the program runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, and
# await_reader waits until it is read.
start_reader() { "$SHOWN" --start || fail "no accessibility bus"; }
await_reader() {
  await 15 shown >/dev/null || fail "the program's texts cannot be read: $(cat "$WORK/shown.err")"
}
shown() { "$SHOWN" "$APP" 2>"$WORK/shown.err"; }
shows() { shown | grep -qF -- "$1"; }

# Opens the connect dialog from the list and picks account `n` (0 first) by keys, as
# `name`. Each opening starts in the account box; a pick moves on to the password field.
open_and_pick() {
  local n=$1 name=$2 i
  await 10 active_is "$MAIN" || fail "the main window does not have the keyboard"
  xdotool key Return
  await 10 other_window '^Ovrilo$' >/dev/null || fail "the connect dialog did not appear"
  DLG=$(other_window '^Ovrilo$')
  await 5 active_is "$DLG" || fail "the connect dialog did not get the keyboard"
  for ((i = 0; i <= n; i++)); do
    xdotool key Down
    if ((i < n)); then xdotool key shift+Tab; fi
  done
  await 10 picked "$name" || fail "the account $name was not picked"
}
# Whether the connect dialog's account box shows the account `name`.
picked() { shows "combo box"$'\t'"$1"$'\t'; }
end_session() {
  xdotool key Escape # on the list: end connection
  await 10 hidden "$DLG" || fail "end connection did not close the dialog"
}
# A picture of the whole screen, named `name`, in SHOTS (when the test was given one).
shot() { [[ -z ${SHOTS:-} ]] || import -window root "$SHOTS/$1"; }
