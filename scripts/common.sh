# Shared by the scripts: build settings and the X display.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The tests run the Windows build whose code this machine can execute: 32-bit
# Wine needs a kernel that runs 32-bit programs; where it cannot (ia32
# emulation switched off), the same sources built for x86_64 run under wine64.
# TAVREL_TEST_ARCH=x86|x64 chooses by hand.
tavrel_test_preset() {
  case "${TAVREL_TEST_ARCH:-}" in
    x86) echo windows; return ;;
    x64) echo windows-x64; return ;;
  esac
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then echo windows; else echo windows-x64; fi
}

# Starts Xvfb on a free display, exports DISPLAY, and stops it on exit.
tavrel_start_xvfb() {
  if [ -n "${TAVREL_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then return; fi
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  echo "display $DISPLAY (Xvfb)"
}

tavrel_stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}
