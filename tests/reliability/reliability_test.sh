#!/usr/bin/env bash
# Twenty launches of the headless update against a server that injects
# random faults, some of them killed at a random moment; then one clean
# launch. The installation must match the list exactly, and nothing outside
# the game folder and the launcher's own config may have changed.
set -euo pipefail
launcher=${1:?launcher} server=${2:?operator-server} source_dir=${3:?source tree}
launches=${LAUNCHES:-20}
source "$source_dir/tests/support/stop_and_remove.sh"
source "$source_dir/tests/support/tell_server.sh"
work=$(mktemp -d) server_pid=""
server_log=$work/server.log
trap 'exec 3>&- ; stop_and_remove "$work" $server_pid' EXIT
RANDOM=${SEED:-$$}

bash "$source_dir/scripts/make-demo-game.sh" "$work/published" 80 >/dev/null
mkdir -p "$work/game" "$work/outside"
cp "$launcher" "$work/game/halvory-launcher"
for i in 1 2 3; do head -c 4096 /dev/urandom >"$work/outside/keep$i.bin"; done
outside_before=$(cd "$work" && find outside -type f -exec md5sum {} + | sort)

mkfifo "$work/commands"
"$server" --port 0 --key "$work/key.pem" --list-key "$work/list-key.pem" --publish "$work/published" --unpacked Kelvo.exe --game-version 9 \
  <"$work/commands" >"$work/server.log" 2>&1 &
server_pid=$!
exec 3>"$work/commands"
for _ in $(seq 100); do grep -q '^list public key: ' "$work/server.log" 2>/dev/null && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/server.log")
key=$(sed -n 's/^list public key: //p' "$work/server.log")

faults=("stall:20000" "reset:30000" "wrong-length:-500" "ignore-ranges" "error:500" "rate:300000" "")
launcher_args=(--update --answer ok --give-up-after 4 --download-base-url "$url" --list-public-key "$key")
run_launcher() {
  XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" "${launcher_args[@]}" "$@" >>"$work/launcher.out" 2>&1
}
# Damage the installation now and then, so later launches have work to do.
damage() {
  mapfile -t files < <(cd "$work/game" && find data -type f -name '*.bin' 2>/dev/null | sort)
  ((${#files[@]})) || return 0
  for _ in $(seq $((1 + RANDOM % 6))); do rm -f "$work/game/${files[RANDOM % ${#files[@]}]}"; done
  if ((RANDOM % 3 == 0)); then
    printf 'damaged' | dd of="$work/game/${files[RANDOM % ${#files[@]}]}" conv=notrunc status=none
    extra=(--full-check)
  fi
}

for launch in $(seq "$launches"); do
  tell_server "clear-faults"
  fault=${faults[RANDOM % ${#faults[@]}]}
  [[ -n $fault ]] && tell_server "fault /game1/*=$fault,times=$((1 + RANDOM % 4)),method=GET"
  extra=()
  ((RANDOM % 2)) && damage
  if ((RANDOM % 2)); then
    # Started directly, not through the function, so that the kill hits the
    # launcher itself and no orphan runs on beside the next launch.
    XDG_CONFIG_HOME="$work/config" "$work/game/halvory-launcher" "${launcher_args[@]}" "${extra[@]}" \
      >>"$work/launcher.out" 2>&1 &
    pid=$!
    sleep "$((RANDOM % 30 / 10)).$((RANDOM % 10))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "launch $launch: fault '${fault:-none}', killed"
  else
    status=0
    run_launcher "${extra[@]}" || status=$?
    echo "launch $launch: fault '${fault:-none}', ${extra[*]:-quick check}, exit $status"
  fi
done

tell_server "clear-faults"
status=0
run_launcher --full-check || status=$?
[[ $status -eq 0 ]] || { tail -20 "$work/launcher.out"; echo "the clean launch ended with $status"; exit 1; }
(cd "$work/published" && find . -type f | sort) | while read -r file; do
  cmp -s "$work/published/$file" "$work/game/$file" || { echo "$file differs from the list"; exit 1; }
done
leftovers=$(cd "$work/game" && find . -name '*.part' -o -name '*.unpacking' -o -name '*.zip' ! -path '*Resource*' | head -5)
[[ -z $leftovers ]] || { echo "left behind: $leftovers"; exit 1; }
outside_after=$(cd "$work" && find outside -type f -exec md5sum {} + | sort)
[[ "$outside_before" == "$outside_after" ]] || { echo "files outside the game folder changed"; exit 1; }
strays=$(cd "$work" && ls -A | grep -v -x -e game -e config -e outside -e published -e commands -e key.pem -e list-key.pem \
  -e server.log -e launcher.out || true)
[[ -z $strays ]] || { echo "unexpected files beside the game folder: $strays"; exit 1; }
echo "1 passed, 0 failed"
