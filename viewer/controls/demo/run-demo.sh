#!/usr/bin/env bash
# The view control's demo in ControlHost. Makes a demo folder of pydicom's CT
# and MR samples under OUT, writes the demo script there and runs it:
#   run-demo.sh CONTROLHOST OUT            headless; prints the host's lines
#   run-demo.sh CONTROLHOST OUT --check    headless; compares the event lines
#   run-demo.sh CONTROLHOST OUT --show     on the current X display; captures the
#                                          screen before the first study (OUT/before.png),
#                                          the study in mode 0 and the mode-2 screen
#                                          (OUT/mode0.png, OUT/mode2.png) and checks them
set -euo pipefail
host=$1
out=$2
mode=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
samples=/usr/lib/python3/dist-packages/pydicom/data/test_files
demo=$out/demo
mkdir -p "$demo/script"
cp "$samples/CT_small.dcm" "$samples/MR_small.dcm" "$demo/"
show_lines='/^@SHOW@/d'
if [[ $mode == --show ]]; then
  show_lines='s|^@SHOW@||'
fi
rm -f "$out"/*.done
sed -e "s|@DEMO@|$demo|g" -e "s|@OUT@|$out|g" -e "$show_lines" "$here/demo.script.in" > "$out/demo.script"

# Waits until the host's output holds `count` lines matching `pattern` (at most
# 300 s; not past the end of the host whose process id is in $pid, when set).
wait_for_lines() {
  local pattern=$1 count=$2
  for _ in $(seq 3000); do
    local n
    n=$(grep -c -- "$pattern" "$out/demo.out" 2>/dev/null || true)
    (( ${n:-0} >= count )) && return 0
    if [[ -n ${pid:-} ]] && ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "demo: no $count lines '$pattern' in the host's output" >&2
  return 1
}

case "$mode" in
  --check)
    QT_QPA_PLATFORM=offscreen "$host" TESSARIN3.TessarinCtrl.1 "$out/demo.script" > "$out/demo.out" 2>/dev/null
    # Left out: the lines a drawing raises (a cell redrawn, StatusChange 17; the image
    # modified, Modify; its stack position, StatusChange 8), which come whenever the
    # loader and the window/level thread finish a picture, so their number and place vary.
    grep '^event\|^result GetInfo\|^error' "$out/demo.out" |
      grep -v '^event StatusChange 2 17 \|^event Modify \|^event StatusChange 2 8 ' > "$out/demo.events"
    diff -u "$here/demo.expected" "$out/demo.events"
    echo "demo: event lines as expected"
    ;;
  --show)
    # A grey root window, so the control's black rectangle stands out.
    command -v xsetroot > /dev/null && xsetroot -solid "#808080"
    "$host" --show TESSARIN3.TessarinCtrl.1 "$out/demo.script" > "$out/demo.out" 2> "$out/demo.err" &
    pid=$!
    # When the demo fails, the host's own words show why.
    trap 'status=$?; if ((status != 0)) && [[ -s $out/demo.err ]]; then sed "s/^/host: /" "$out/demo.err" >&2; fi' EXIT
    # The host holds at each mark until its picture is taken (OUT/NAME.done): the
    # empty control is taken until it shows (at most a minute: a loaded machine
    # shows it late); mode 0 (after GetInfo 0 13) and mode 2 (after the sixth
    # CallAPI) once the screen has settled.
    for _ in $(seq 120); do
      kill -0 "$pid" 2>/dev/null || break
      import -window root "$out/before.png"
      /usr/bin/python3 "$here/check-before.py" "$out/before.png" > /dev/null 2>&1 && break
      sleep 0.5
    done
    touch "$out/before.done"
    settle() { /usr/bin/python3 "$here/../../../scripts/testing/xvfb_screen.py" settle 60 || true; }
    wait_for_lines '^result GetInfo = 3' 1 && settle && import -window root "$out/mode0.png"
    touch "$out/mode0.done"
    wait_for_lines '^result CallAPI' 6 && settle && import -window root "$out/mode2.png"
    touch "$out/mode2.done"
    wait "$pid"
    /usr/bin/python3 "$here/check-before.py" "$out/before.png"
    /usr/bin/python3 "$here/check-screens.py" "$out/mode0.png" "$out/mode2.png"
    ;;
  *)
    QT_QPA_PLATFORM=offscreen "$host" TESSARIN3.TessarinCtrl.1 "$out/demo.script"
    ;;
esac
