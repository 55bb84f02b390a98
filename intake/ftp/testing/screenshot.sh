#!/usr/bin/env bash
# Screenshot of the control's face and both dialogs on a virtual X server:
#   intake/ftp/testing/screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
build=${1:?build folder}
out=${2:?output png}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/shot.sh" <<SHOT
"$build/bin/skiffle_show_dialogs" 6000 &
sleep 3
xwd -root -silent > "$work/screen.xwd"
wait
SHOT
xvfb-run -a -s "-screen 0 1024x600x24" bash "$work/shot.sh"
/usr/bin/python3 "$here/xwd_to_png.py" "$work/screen.xwd" "$out"
