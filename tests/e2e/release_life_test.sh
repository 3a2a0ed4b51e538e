#!/usr/bin/env bash
# A game's life on one nginx serving the tree halvory-publish writes into,
# as an operator runs it: a first release, three hotfixes while a player is
# half-way through a slow download (the third lets the archives that
# player is fetching go), a republish without a new game version,
# a republish of a file whose size and times were restored, and four
# players: one kept up to date after every release, the slow one, one who
# skipped every release after the first, and a fresh one at the end.
# Each player has a port of its own, so nginx's access log shows what each
# fetched. At the end every player holds the newest release byte for byte,
# every run exited 0, nobody fetched an archive the list it had read does not
# name, the bytes each fetched stay within what changed (plus the parts in
# flight of an interrupted plan), and no player met more 404s for an archive
# than it had transfers in flight when a release let that archive go.
# Usage: release_life_test.sh LAUNCHER HALVORY_PUBLISH SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:?launcher} publish=${2:?halvory-publish}
sources=${3:?source tree}  # the launcher's sources, for its settings; the game is made below
source "$here/nginx.sh"
begin_nginx_test
players=(current slow skipper fresh)
part=$((2 << 20))
# The launcher's transfers at once to a server on HTTP/1.1 (this nginx), as it is built.
options="$sources/update/download/part_download.h"
transfers=$(sed -n 's/^ *int connectionsPerServer = \([0-9]*\);.*/\1/p' "$options")
[[ -n $transfers ]] || fail "connectionsPerServer is not found in $options"
in_flight=$((transfers * part))  # the parts of one plan that may be under way when it is dropped

# Checks that fail are collected, so that one run names every broken promise.
problems=()
problem() {
  problems+=("$*")
  echo "PROBLEM: $*"
}

# --- The game: small files, a file served as it is, a resource archive, and
# two large files that a slow download is still fetching when a hotfix lands.
game=$work/source
mkdir -p "$game/data/maps" "$game/data/big" "$game/data/Resource"
printf '#!/bin/sh\necho client 1\n' >"$game/Kelvo.exe"
printf '#!/bin/sh\necho starter\n' >"$game/QuelmarCMD.exe"
for i in 1 2 3 4; do head -c $((i * 150000)) /dev/urandom >"$game/data/maps/map$i.bin"; done
head -c $((24 << 20)) /dev/urandom >"$game/data/big/textures.bin"
head -c $((16 << 20)) /dev/urandom >"$game/data/big/sound.bin"
resource_archive() {  # theme
  /usr/bin/python3 - "$game/data/Resource/ui_resource.zip" "$1" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("ui/theme.json", '{"theme":"%s"}\n' % sys.argv[2])
    z.writestr("ui/icons/icon1.png", os.urandom(40000))
PY
}
resource_archive dark
# Bytes changed in place, the file's size kept.
scribble() {  # file offset
  head -c 65536 /dev/urandom | dd of="$1" bs=65536 seek="$2" iflag=fullblock oflag=seek_bytes conv=notrunc status=none
}

# --- Releases: each publish is timed, and its list, the sizes of the archives
# it names and the game's digests are kept, to judge what players fetched.
list_key=$("$publish" --make-key "$work/list.pem" | sed -n 's/^public key: //p')
tree=$work/tree
mkdir -p "$work/releases"
: >"$work/releases/publishes"  # release start end
: >"$work/releases/archives"   # release uri size
release=0
publish_release() {  # what, publisher options...
  local what=$1 start end
  shift
  release=$((release + 1))
  start=$(date +%s.%N)
  "$publish" --game "$game" --out "$tree" --list-key "$work/list.pem" --unpacked Kelvo.exe --quiet "$@" \
    >"$work/publish-$release.out" 2>&1 || fail "publishing $what failed: $(cat "$work/publish-$release.out")"
  end=$(date +%s.%N)
  echo "$release $start $end" >>"$work/releases/publishes"
  cp "$tree/filelist.dat" "$work/releases/$release.list"
  local uri
  while read -r uri; do
    echo "$release $uri $(stat -c %s "$tree$uri" 2>/dev/null || echo missing)" >>"$work/releases/archives"
  done < <(uris_of "$work/releases/$release.list")
  (cd "$game" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' md5sum) >"$work/releases/$release.md5"
  echo "release $release: $what ($(sed -n 1p "$work/publish-$release.out"))"
}
# The address each entry of a list is fetched from, with its name and digest.
entries_of() {  # list; prints "uri name md5"
  tr -d '\r' <"$1" | awk -F'|' 'NF == 3 {
      uri = $1; gsub(/\\/, "/", uri)
      if (match($3, /\[.*\]/)) uri = substr($3, RSTART + 1, RLENGTH - 2)
      print "/game1/" uri, $1, $2 }'
}
uris_of() { entries_of "$1" | cut -d' ' -f1; }
# The addresses of what a player holding list OLD fetches to reach list NEW.
changed_uris() {  # old new
  awk 'FILENAME == ARGV[1] { had[$2 " " tolower($3)] = 1; next } !(($2 " " tolower($3)) in had) { print $1 }' \
    <(entries_of "$1") <(entries_of "$2") | LC_ALL=C sort -u
}
size_of_uris() {  # release uri...; prints the sum of the archives' sizes
  local number=$1
  shift
  printf '%s\n' "$@" | awk -v r="$number" 'FILENAME == ARGV[1] { if ($1 == r) size[$2] = $3; next }
    NF { total += size[$1] } END { print total + 0 }' "$work/releases/archives" -
}
# Is the folder byte for byte the game of release N (the files that release holds)?
holds_release() {  # folder release
  (cd "$1" && md5sum --quiet --status -c "$work/releases/$2.md5") 2>/dev/null
}

publish_release "the first release" --game-version 1.0

# --- One nginx, a server block (port and access log) per player. The log
# has each request's end and length, so that its start is known as well.
temp_paths=$(nginx_temp_paths)
start_servers() {  # first port
  local i=0 player blocks=""
  for player in "${players[@]}"; do
    blocks+="  server {
    listen 127.0.0.1:$(($1 + i));
    root $tree;
    access_log $work/$player-access.log fetches;
    location ~ /\\. { return 404; }
  }
"
    i=$((i + 1))
  done
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
$temp_paths
  types { application/zip zip; text/plain dat sig; }
  default_type application/octet-stream;
  log_format fetches '\$msec \$request_time \$request_method \$uri \$status \$body_bytes_sent';
  sendfile on;
  keepalive_timeout 65;
$blocks}
CONF
  run_nginx nginx "$1"
}
first_port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_servers "$candidate"; then first_port=$candidate; break; fi
done
[[ -n $first_port ]] || fail "nginx did not start"
declare -A port
for i in "${!players[@]}"; do port[${players[$i]}]=$((first_port + i)); done

# --- Players. Each run's stretch of its player's access log is kept, with
# the release it should end with and the one it started from.
declare -A held runs
for player in "${players[@]}"; do
  mkdir -p "$work/$player"
  cp "$launcher" "$work/$player/halvory-launcher"
  : >"$work/$player-access.log"
  held[$player]=0  # the release the folder holds; 0: nothing
  runs[$player]=0
done
log_lines() { wc -l <"$work/$1-access.log"; }
# Starts a player's headless update in the background (launched: its process);
# finish_update waits for it and keeps its exit code in $work/PLAYER-N.rc.
start_update() {  # player, launcher options...
  local player=$1
  shift
  runs[$player]=$((runs[$player] + 1))
  XDG_CONFIG_HOME="$work/$player-config" "$work/$player/halvory-launcher" --update --answer ok \
    --download-base-url "http://127.0.0.1:${port[$player]}" --list-public-key "$list_key" "$@" \
    >"$work/$player-${runs[$player]}.out" 2>&1 </dev/null &
  launched=$!
  test_pids+=("$launched")
}
finish_update() {  # player pid
  local rc=0 pid kept=()
  wait "$2" || rc=$?
  echo "$rc" >"$work/$1-${runs[$1]}.rc"
  # Its number may be another process's by the end of the test.
  for pid in "${test_pids[@]}"; do [[ $pid == "$2" ]] || kept+=("$pid"); done
  test_pids=("${kept[@]}")
}
update() {  # player, launcher options...
  start_update "$@"
  finish_update "$1" "$launched"
}
# What a finished run did: its exit code, the folder against the release it
# should hold, and its fetches against what that release changed.
judge_run() {  # player first-log-line
  local player=$1 from=$2 n=${runs[$1]} to
  to=$(log_lines "$player")
  local rc
  rc=$(cat "$work/$player-$n.rc")
  [[ $rc == 0 ]] || problem "$player's run $n exited $rc: $(tail -n 3 "$work/$player-$n.out" | tr '\n' ' ')"
  local old=${held[$player]}
  local old_list=/dev/null
  ((old == 0)) || old_list=$work/releases/$old.list
  holds_release "$work/$player" "$release" ||
    problem "$player's run $n did not leave release $release in place: $(cd "$work/$player" &&
      md5sum --quiet -c "$work/releases/$release.md5" 2>&1 | head -n 3 | tr '\n' ' ')"
  local expected fetched
  expected=$(changed_uris "$old_list" "$work/releases/$release.list")
  fetched=$(sed -n "$((from + 1)),${to}p" "$work/$player-access.log" |
    awk '$3 == "GET" && $4 ~ /^\/game1\// { print $4 }' | LC_ALL=C sort -u)
  # A changed file may come as the chunks it lacks from the chunk store
  # instead of its archive; the release's index is not counted as a file's bytes.
  local chunk_bytes unexpected unfetched
  chunk_bytes=$(sed -n "$((from + 1)),${to}p" "$work/$player-access.log" |
    awk '$3 == "GET" && $4 ~ /^\/chunks\/.*\.pack$/ { n += $6 } END { print n + 0 }')
  unexpected=$(comm -13 <(sed '/^$/d' <<<"$expected") <(sed '/^$/d' <<<"$fetched"))
  unfetched=$(comm -23 <(sed '/^$/d' <<<"$expected") <(sed '/^$/d' <<<"$fetched"))
  if [[ -n $unexpected ]] || { [[ -n $unfetched ]] && ((chunk_bytes == 0)); }; then
    problem "$player's run $n (release $old to $release) fetched [$(tr '\n' ' ' <<<"$fetched")] instead of [$(tr '\n' ' ' <<<"$expected")]"
  fi
  local bytes limit
  bytes=$(sed -n "$((from + 1)),${to}p" "$work/$player-access.log" |
    awk '$3 == "GET" && $4 ~ /^\/game1\// { n += $6 } END { print n + 0 }')
  # shellcheck disable=SC2086
  limit=$(size_of_uris "$release" $expected)
  # Chunks compressed one by one carry a few bytes of framing each, and
  # wanted chunks close together share a range.
  ((bytes + chunk_bytes <= limit + limit / 100 + (64 << 10))) ||
    problem "$player's run $n fetched $bytes bytes of game files and $chunk_bytes of chunks; what changed is $limit"
  echo "$player, run $n: release $old to $release, $bytes bytes fetched and $chunk_bytes of chunks ($limit changed), exit $rc"
  last_unfetched=$unfetched last_chunk_bytes=$chunk_bytes
  held[$player]=$release
}
# A run kept up to date after each release.
update_and_judge() {  # player
  local from
  from=$(log_lines "$1")
  update "$1"
  judge_run "$1" "$from"
}

update_and_judge current
update_and_judge skipper

# --- The slow player installs release 1 at 2 MiB/s (all parts together):
# each of its ten transfers needs about ten seconds for a 2 MiB part, and the
# 28 parts take three rounds of them. It fetches the archives, as a launcher
# that knows nothing of the chunk store does: the releases let archives go,
# where the store keeps every pack a later release still names.
slow_from=$(log_lines slow)
start_update slow --max-download-rate 2M --give-up-after 20 --delta-updates off
slow_pid=$launched
# Half-way: a part of a large file has arrived (nginx logs a request at its end).
for _ in $(seq 1200); do
  grep -q ' GET /game1/data/big/' "$work/slow-access.log" && break
  kill -0 "$slow_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q ' GET /game1/data/big/' "$work/slow-access.log" || fail "the slow player fetched no part of a large file"
kill -0 "$slow_pid" 2>/dev/null || fail "the slow player finished before the hotfix"

# Hotfix: both large files and a map change, under a new game version.
scribble "$game/data/big/textures.bin" $((20 << 20))
scribble "$game/data/big/sound.bin" $((3 << 20))
scribble "$game/data/maps/map1.bin" 1000
publish_release "a hotfix during the slow download" --game-version 1.1
update_and_judge current
# 64 KiB changed in each of the large files: the player who holds them
# fetches a few chunks of each, not their archives.
[[ $(grep -c '^/game1/data/big/' <<<"$last_unfetched") == 2 ]] && ((last_chunk_bytes < 6 << 20)) ||
  problem "the hotfix of 64 KiB in each large file cost current $last_chunk_bytes bytes of chunks and left [$(
    tr '\n' ' ' <<<"$last_unfetched")] to them"
# A second hotfix at once: a map changes and one is added, the version kept.
scribble "$game/data/maps/map3.bin" 2000
head -c 90000 /dev/urandom >"$game/data/maps/map5.bin"
publish_release "a second hotfix, moments later"
update_and_judge current
# A third, letting go at once of what only the first release named
# (--keep-for 0): archives the slow player's list names are gone from the tree.
scribble "$game/data/maps/map1.bin" 1000
publish_release "a third hotfix that lets the first release's archives go" --keep-for 0
grep -q 'removed' "$work/publish-$release.out" || fail "the third hotfix removed nothing: $(cat "$work/publish-$release.out")"
last_hotfix_end=$(awk -v r="$release" '$1 == r { print $3 }' "$work/releases/publishes")
update_and_judge current

finish_update slow "$slow_pid"
slow_n=${runs[slow]}
slow_to=$(log_lines slow)
slow_segment=$(sed -n "$((slow_from + 1)),${slow_to}p" "$work/slow-access.log")
# The scenario took place: the slow download went on after the third hotfix.
awk -v t="$last_hotfix_end" '$4 ~ /^\/game1\// && $1 - $2 > t { found = 1 } END { exit !found }' \
  <<<"$slow_segment" || fail "the slow download was over before the third hotfix was published"
grep -q 'The release moved on while files were fetched' "$work/slow/LauncherLog.txt" ||
  problem "the slow player did not read the list again when its archives were gone"
rc=$(cat "$work/slow-$slow_n.rc")
[[ $rc == 0 ]] || problem "the slow player's run across the hotfixes exited $rc: $(tail -n 3 "$work/slow-$slow_n.out" |
  tr '\n' ' ')"
# It ends with the release it started from, or with one whose list it read
# again on its way: whole, in either case.
slow_release=""
for r in $(seq "$release" -1 1); do
  if holds_release "$work/slow" "$r"; then slow_release=$r; break; fi
done
if [[ -n $slow_release ]]; then
  held[slow]=$slow_release
else
  problem "the slow player's run across the hotfixes left no release in place: $(cd "$work/slow" &&
    md5sum --quiet -c "$work/releases/1.md5" 2>&1 | head -n 3 | tr '\n' ' ')"
  held[slow]=1
fi
# Its bytes: each archive it fetched once at most, and the parts in flight
# when a plan was dropped.
slow_bytes=$(awk '$3 == "GET" && $4 ~ /^\/game1\// { n += $6 } END { print n + 0 }' <<<"$slow_segment")
slow_archive_bytes=$(awk '$3 == "GET" && $4 ~ /^\/game1\// && !seen[$4]++ { print $4 }' <<<"$slow_segment" |
  while read -r uri; do awk -v u="$uri" '$2 == u { s = $3 } END { print s + 0 }' "$work/releases/archives"; done |
  awk '{ n += $1 } END { print n + 0 }')
((slow_bytes <= slow_archive_bytes + in_flight)) ||
  problem "the slow player fetched $slow_bytes bytes for archives of $slow_archive_bytes bytes"
echo "slow, run $slow_n: release 0 to ${slow_release:-none}, $slow_bytes bytes fetched, exit $rc"

# A republish without a new game version: the file served as it is and the
# resource archive change, a map leaves the game.
printf '#!/bin/sh\necho client 2\n' >"$game/Kelvo.exe"
resource_archive light
rm "$game/data/maps/map4.bin"
publish_release "a republish under the same game version"
update_and_judge current

# A republish of a file whose content changed while its size and times were
# restored, as a copy that keeps times does.
touch -r "$game/data/maps/map2.bin" "$work/map2.time"
scribble "$game/data/maps/map2.bin" 50000
touch -r "$work/map2.time" "$game/data/maps/map2.bin"
publish_release "a republish of a file with its size and times restored"
while read -r uri name md5; do
  file=${name//\\//}
  actual=$(md5sum <"$game/$file" | cut -d' ' -f1)
  [[ ${md5,,} == "$actual" ]] || problem "the newest list gives $name the digest $md5; the file's is $actual"
done < <(entries_of "$work/releases/$release.list")
update_and_judge current

# --- The end: everybody starts once more, and a new player installs.
for player in current skipper slow fresh; do update_and_judge "$player"; done

# Nobody fetched, after reading a list, an archive that list does not name.
# A list read while a publish was under way may be either: not judged.
for player in "${players[@]}"; do
  stale=$(awk -v eps=0.001 '
    FILENAME == ARGV[1] { ps[$1] = $2; pe[$1] = $3; if ($1 > last) last = $1; next }
    FILENAME == ARGV[2] { named[$1 " " $2] = 1; next }
    {
      start = $1 - $2
      if ($3 == "GET" && $4 == "/filelist.dat" && $5 == 200) {
        read = 0
        for (i = 1; i <= last; i++) if (pe[i] <= start && (i == last || ps[i + 1] >= $1)) read = i
        readEnd = $1
        next
      }
      if ($4 ~ /^\/game1\// && read && start > readEnd + eps && !((read " " $4) in named))
        print "  " $3 " " $4 " " $5 " after reading the list of release " read
    }' "$work/releases/publishes" "$work/releases/archives" "$work/$player-access.log" | sort -u)
  [[ -z $stale ]] || problem "$player fetched what the list it had read does not name:"$'\n'"$stale"
  # A 404 only for what was in flight when the release moved on. Once an
  # answer tells the launcher an archive is gone, it asks for no part of it
  # again, not even one claimed before and still waiting for its turn; and
  # the archive is marked gone as that answer is judged, before any other
  # transfer starts (update/download/part_download.cpp). So every 404 of one
  # archive is of a transfer that ran beside the first: at most the
  # launcher's transfers at once (connectionsPerServer), for each archive gone.
  # Counted per archive, as each is a plan of its own that the release ended.
  over=$(awk -v most="$transfers" '$5 == 404 { n[$3 " " $4]++ }
    END { for (a in n) if (n[a] > most) print n[a], a }' "$work/$player-access.log")
  [[ -z $over ]] || problem "$player was answered 404 more often for an archive than it runs transfers" \
    "($transfers): $(tr '\n' ' ' <<<"$over")"
done

if ((${#problems[@]} > 0)); then
  echo "FAILED: ${#problems[@]} problems:"
  printf '  %s\n' "${problems[@]}"
  exit 1
fi
echo "1 passed, 0 failed"
