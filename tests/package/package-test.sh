#!/bin/bash
# Checks of the Debian package, one per test: build, lintian, contents, launch.
# ctest passes SOURCE_DIR, PACKAGE_FILE, PACKAGE_VERSION, EXPECTED_FILES and
# SCREENSHOT_DIR in the environment.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
cleanup_pids=()
cleanup() {
    for pid in "${cleanup_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

unpack() {
    [ -f "$PACKAGE_FILE" ] || fail "no package at $PACKAGE_FILE"
    root="$scratch/root"
    mkdir "$root"
    dpkg-deb -x "$PACKAGE_FILE" "$root"
}

build() {
    cd "$SOURCE_DIR"
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    rm -f "$PACKAGE_FILE"
    cmake --preset package "${launcher[@]}"
    cmake --build --preset package
    [ -f "$PACKAGE_FILE" ] || fail "the build made no $PACKAGE_FILE"
}

check_lintian() {
    # Errors and warnings fail; the package's own overrides file explains
    # every warning it silences.
    lintian --fail-on error,warning --info --show-overrides "$PACKAGE_FILE"
}

check_contents() {
    dpkg-deb --contents "$PACKAGE_FILE" | awk '$1 ~ /^-/ { print $6 }' | LC_ALL=C sort >"$scratch/files"
    if ! diff -u "$EXPECTED_FILES" "$scratch/files"; then
        fail "the package's files differ from the expected list (- expected, + found)"
    fi

    field() { dpkg-deb --field "$PACKAGE_FILE" "$1"; }
    [ "$(field Package)" = pellicor-ftp-server ] || fail "package name $(field Package)"
    [ "$(field Version)" = "$PACKAGE_VERSION" ] || fail "version $(field Version), expected $PACKAGE_VERSION"
    # Computed from the binary: the C library and Qt's widgets; named by
    # hand: what is loaded without linking.
    local depends recommends
    depends=$(field Depends)
    recommends=$(field Recommends)
    for wanted in 'libc6 (>=' 'libqt6widgets6 (>=' 'libsecret-1-0 (>=' qt6-wayland; do
        [[ "$depends" == *"$wanted"* ]] || fail "Depends lacks $wanted: $depends"
    done
    [[ "$recommends" == *gnome-keyring* ]] || fail "Recommends lacks a Secret Service: $recommends"

    unpack
    local program="$root/usr/bin/pellicor-ftp-server"
    [ "$(stat -c %a "$program")" = 755 ] || fail "program mode $(stat -c %a "$program")"
    file "$program" | grep -q 'stripped' || fail "cannot read $program"
    file "$program" | grep -q 'not stripped' && fail "the program is not stripped"
    # The shipped metadata passes the same validators as the source files.
    desktop-file-validate "$root/usr/share/applications/org.pellicor.FTPServer.desktop"
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.pellicor.FTPServer.metainfo.xml"
    grep -q "<release version=\"$PACKAGE_VERSION\"" "$root/usr/share/metainfo/org.pellicor.FTPServer.metainfo.xml" ||
        fail "the metainfo has no release $PACKAGE_VERSION"
    # The man page renders without a warning and covers the firewall ports.
    local page
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/pellicor-ftp-server.1.gz" 2>"$scratch/man-warnings")
    [ ! -s "$scratch/man-warnings" ] || fail "man warns: $(cat "$scratch/man-warnings")"
    for wanted in 'FIREWALL' '2121' '50000' 'ftp-server.conf' 'Secret Service' 'journalctl'; do
        [[ "$page" == *"$wanted"* ]] || fail "the man page lacks $wanted"
    done
    echo "contents as expected"
}

# The unpacked program, started as a menu would start it: gio launch of its
# desktop entry, found through PATH and XDG_DATA_DIRS in the unpacked root, on
# a private X server and message bus. The bus starts no services of its own
# (no keyring prompts, no accessibility bus), and without a tray host on it
# the panel opens as a window.
check_launch() {
    unpack
    local home="$scratch/home"
    mkdir -p "$home/.config" "$home/runtime"
    chmod 700 "$home/runtime"
    cat >"$scratch/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS

    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$scratch/display" 2>"$scratch/xvfb.log" &
    cleanup_pids+=($!)
    local tries
    for tries in $(seq 100); do
        [ -s "$scratch/display" ] && break
        sleep 0.1
    done
    [ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"

    env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
        DISPLAY=":$(head -n1 "$scratch/display")" LANG=C.UTF-8 \
        ROOT="$root" SCRATCH="$scratch" SCREENSHOT_DIR="$SCREENSHOT_DIR" \
        dbus-run-session --config-file="$scratch/bus.conf" -- bash -euo pipefail -c '
            gio launch "$ROOT/usr/share/applications/org.pellicor.FTPServer.desktop"
            window=""
            for tries in $(seq 60); do
                window=$(xdotool search --onlyvisible --name "^Pellicor FTP Server\$" 2>/dev/null | head -n1) || true
                [ -n "$window" ] && break
                sleep 0.5
            done
            [ -n "$window" ] || { echo "FAIL: no panel window within 30 s" >&2; exit 1; }
            pid=$(xdotool getwindowpid "$window")
            trap "kill $pid 2>/dev/null || true" EXIT
            exe=$(readlink "/proc/$pid/exe")
            [ "$exe" = "$ROOT/usr/bin/pellicor-ftp-server" ] ||
                { echo "FAIL: the window belongs to $exe" >&2; exit 1; }
            xwininfo -id "$window" | grep -q "Map State: IsViewable" ||
                { echo "FAIL: the panel is not viewable" >&2; exit 1; }
            sleep 1
            mkdir -p "$SCREENSHOT_DIR"
            import -window "$window" "$SCREENSHOT_DIR/package-panel.png"
            colours=$(identify -format "%k" "$SCREENSHOT_DIR/package-panel.png")
            [ "$colours" -gt 16 ] ||
                { echo "FAIL: the panel shows $colours colours: nothing drawn" >&2; exit 1; }
            echo "panel window $window of $exe, $colours colours, $SCREENSHOT_DIR/package-panel.png"
            kill "$pid"
            for tries in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || exit 0
                sleep 0.1
            done
            echo "FAIL: the program did not end on SIGTERM" >&2
            exit 1
        '
}

case "${1:-}" in
build) build ;;
lintian) check_lintian ;;
contents) check_contents ;;
launch) check_launch ;;
*) fail "usage: $0 build|lintian|contents|launch" ;;
esac
