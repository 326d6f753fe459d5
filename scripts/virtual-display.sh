# shellcheck shell=bash disable=SC2154 # work and displayNumber come from the sourcing script
# Sourced by the screenshot scripts: a private virtual X display with a window manager, and
# captures of the installer's window with its frame.
#
# The sourcing script sets `work` (a private directory), may set `displayNumber` (an X display
# number to use, else the first free one), runs stopStarted when it ends, and adds
# the ids of processes it starts itself to `started`.
# Needs: xvfb and python3 (scripts/virtual-display), x11-utils (xwininfo, xprop), imagemagick
# (import); openbox, if installed, adds a window frame with a title bar.

started=() # process ids, in order of start
framed=false

fail() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# Stops what was started, the last first.
stopStarted() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    started=()
}

# Stops the process $1, which is the last one started.
stopLast() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    [[ ${started[-1]:-} != "$1" ]] || unset 'started[-1]'
}

# Waits up to $1 tenths of a second for the command after it to succeed.
waitFor() {
    local tenths=$1
    shift
    while ! "$@" >/dev/null 2>&1; do
        ((tenths-- > 0)) || return 1
        sleep 0.1
    done
}

requireTools() {
    local command
    for command in Xvfb python3 xwininfo xprop import "$@"; do
        command -v "$command" >/dev/null || fail "$command is missing"
    done
}

# Starts the X server, on display `displayNumber` when the sourcing script sets it, and, when
# installed, openbox; exports DISPLAY.
startDisplay() {
    # The helper names the display in the file once the X server accepts clients.
    "$(dirname "${BASH_SOURCE[0]}")/virtual-display" "$work/display" \
        ${displayNumber:+--number "$displayNumber"} 2>"$work/xvfb.log" &
    started+=($!)
    waitFor 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=:$(head -n1 "$work/display")
    export DISPLAY

    if command -v openbox >/dev/null; then
        # Openbox runs the --startup command once it manages windows; a window mapped earlier may
        # stay without a frame.
        XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config openbox --sm-disable \
            --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
        started+=($!)
        waitFor 100 test -e "$work/wm-ready" ||
            fail "openbox did not start: $(cat "$work/openbox.log")"
        framed=true
    fi
}

# shown TITLE: the window called TITLE is on screen, inside its frame when there is a window
# manager.
shown() {
    xwininfo -name "$1" | grep -q 'Map State: IsViewable' || return 1
    ! $framed || xprop -name "$1" -notype _NET_FRAME_EXTENTS | grep -q ' = '
}

# windowId TITLE: the X window id of the window called TITLE.
windowId() {
    xwininfo -name "$1" | awk '/Window id:/ { print $4 }'
}

# capture TITLE FILE: writes the window called TITLE with its frame to FILE.
capture() {
    local window x y width height left=0 right=0 top=0 bottom=0 extents
    window=$(windowId "$1")
    x=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { print $4 }')
    y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ { print $4 }')
    width=$(xwininfo -id "$window" | awk '/Width:/ { print $2 }')
    height=$(xwininfo -id "$window" | awk '/Height:/ { print $2 }')
    # The window manager's frame: left, right, top, bottom.
    extents=$(xprop -id "$window" -notype _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
    if [[ $extents =~ ^[0-9]+,[0-9]+,[0-9]+,[0-9]+$ ]]; then
        IFS=, read -r left right top bottom <<<"$extents"
    fi
    import -window root \
        -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
        +repage "$2"
}
