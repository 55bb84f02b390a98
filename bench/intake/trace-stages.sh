#!/usr/bin/env bash
# Traces one receiver storing COUNT CT images over one association and prints
# its per-object stage times (StageTimes.py). Run from the tree's top folder
# after `scripts/build --target kelvane_store_bench sync_before_answer`.
#
#   bench/intake/trace-stages.sh gate|scp COUNT OUTFOLDER [perf|strace|untraced]
#
# gate: kelvane_store_bench COUNT 1 --gate-only (the 1-association pass comes
#       first; the script picks the thread that answered the most objects).
# scp:  storescp with libsync_before_answer.so preloaded, as the bench runs it
#       ("each synced"), fed by one storescu with the same kind of images.
# Both run under the tracer (`perf trace`, the default, costs about 10-20 µs a
# call; `strace -f` 50-150 µs but names every file), the sender included, so
# the tracer slows the sender alike for both. With "untraced" the same run goes
# without a tracer and only its seconds are printed (the tracer's cost).
set -euo pipefail
kind=$1 count=$2 out=$3 mode=${4:-perf}
top=$(pwd)
mkdir -p "$out"
trace=()
[[ $mode == strace ]] && trace=(strace -f -ttt -T -yy -s 0 -o "$out/$kind.trace")
[[ $mode == perf ]] && trace=(perf trace -T --duration 0 -o "$out/$kind.trace" --)
if [[ $kind == gate ]]; then
  "${trace[@]}" "$top/build/bin/kelvane_store_bench" "$count" 1 --gate-only | tee "$out/gate.bench"
  # the bench's own seconds of the 1-association pass
  seconds=$(sed -n 's/^ *Kelvane gate *\([0-9.]*\) |.*/\1/p' "$out/gate.bench")
else
  input="$out/input" received="$out/received"
  rm -rf "$received" && mkdir -p "$input" "$received"
  [[ -n $(ls "$input") ]] || /usr/bin/python3 "$top/bench/intake/MakeCtFiles.py" "$input" "$count"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  library=$(find "$top/build" -name libsync_before_answer.so | head -1)
  export TCP_NODELAY=1
  script="LD_PRELOAD=$library SYNC_BEFORE_ANSWER_DIR=$received storescp -od $received $port & scp=\$!
    for i in \$(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
    date +%s.%N > $out/scp.start
    storescu -aec ANY-SCP 127.0.0.1 $port $input/*.dcm
    date +%s.%N > $out/scp.end
    kill \$scp; wait \$scp || true"
  "${trace[@]}" bash -c "$script"
  seconds=$(python3 -c "print(f'{$(cat "$out/scp.end") - $(cat "$out/scp.start"):.2f}')")
  stored=$(find "$received" -type f | wc -l)
  [[ $stored -eq $count ]] || { echo "storescp stored $stored of $count"; exit 1; }
fi
echo "$kind $mode: $seconds s at 1 association, load $(cut -d' ' -f1-3 /proc/loadavg)"
[[ $mode != untraced ]] && python3 "$top/bench/intake/StageTimes.py" "$out/$kind.trace"
exit 0
