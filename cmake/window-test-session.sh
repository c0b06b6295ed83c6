#!/usr/bin/env bash
# Runs a program on an X display (Xvfb) and a D-Bus session bus of its own, with HOME, the XDG
# folders and CFFIXED_USER_HOME in a fresh temporary folder, and the settings seeded so that
# nothing asks for crash-report consent or checks for updates. The folder goes at the end.
set -euo pipefail

home=$(mktemp -d "${TMPDIR:-/tmp}/varnelt-window-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" CFFIXED_USER_HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/Varnelt Rivodi"
printf '{"CrashReports.send": false, "automaticallyChecksForUpdates": false}\n' \
  >"$XDG_CONFIG_HOME/Varnelt Rivodi/settings.json"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM XCTestConfigurationFilePath XCTestBundlePath

exec xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- "$@"
