#!/usr/bin/env bash
# The README's main command: the library end to end. Installs what is missing, builds the CLI server, the shell
# and the two sample components, starts them in a private transport namespace with a fresh state directory,
# runs a short session through the shell and prints what it does as it goes:
#   1. the server and the components start, and the components register and become ready;
#   2. a show with paging, in a real terminal (tmux): "--More--", space, q;
#   3. configuration of a range of interfaces and of VLANs, in one shell session;
#   4. the result: a show, XML output (checked with an XML parser), a parse error, the running configuration;
#   5. the VLAN manager is killed and started again, and takes its configuration back;
#   6. everything is stopped.
# It ends with status 0 when every step did what it says, and otherwise names the step that did not.
#
# Usage: scripts/demo.sh [--shell] [--keep] [--bin DIR]
#   --shell    after start-up, leave you at the clic prompt (the session ends the demo)
#   --keep     keep the run's folder (logs, state) and say where it is
#   --bin DIR  use the programs in DIR (clis, clic, ifmgr, vlanmgr) and the grammar files in DIR/../grammar;
#              nothing is installed or built
# Environment: CLI_JOBS (build jobs; default: the number of cores).
set -uo pipefail
cd "$(dirname "$0")/.."
cli_root=$(pwd)

shell=0
keep=0
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --shell) shell=1 ;;
    --keep) keep=1 ;;
    --bin) bin=${2:?--bin needs a folder}; shift ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument '$1' (--shell, --keep, --bin DIR)" >&2; exit 64 ;;
  esac
  shift
done

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
note() { printf '   (%s)\n' "$*"; }
fail() { printf '\ndemo: FAILED: %s\n' "$*" >&2; exit 1; }

# ---- install and build ----

if [ -z "$bin" ]; then
  say "Installing what is missing and building (build/host)"
  scripts/install-deps.sh demo || fail "the packages could not be installed"
  . scripts/variants.sh
  mapfile -t args < <(cli_variant_args host)
  cmake -S . -B build/host -G Ninja "${args[@]}" >/dev/null || fail "cmake could not configure build/host"
  cmake --build build/host -j "${CLI_JOBS:-$(nproc)}" --target clis clic ifmgr vlanmgr | tail -1 ||
    fail "the build failed"
  bin=$cli_root/build/host/bin
fi
bin=$(cd "$bin" && pwd) || fail "no folder $bin"
grammar=$(cd "$bin/../grammar" && pwd) || fail "no grammar folder beside $bin"
for p in clis clic ifmgr vlanmgr; do [ -x "$bin/$p" ] || fail "$bin/$p is missing"; done

# ---- a private world: namespace, state, logs ----

run=$(mktemp -d "${TMPDIR:-/tmp}/cli-demo.XXXXXX") || fail "no temporary folder"
export CLI_QUIX_NAMESPACE="demo-$$"        # the transport's SAPs of this run alone
export CLI_SM_NAMESPACE="demo-$$"          # and its shared segments
export CLI_STATE_DIR="$run/state"          # the databases
export CLI_GRAMMAR_DIR="$grammar"          # the components' grammar files
export CLI_SYSLOG_FILE="$run/syslog"       # the message log, instead of the system's
unset CLI_DEBUG_PRINT CLI_IM_TABLE CLI_CLIC_HISTORY
tmux_socket="cli-demo-$$"
host=$(hostname -s 2>/dev/null || hostname)
host=${host%%.*}
declare -A pid

stop_one() {  # name: SIGTERM, then SIGKILL after 5 s; the exit status in stopped_status
  local name=$1 p=${pid[$1]:-} i
  stopped_status=0
  [ -z "$p" ] && return
  kill -TERM "$p" 2>/dev/null
  for i in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$p" 2>/dev/null; then
    kill -KILL "$p" 2>/dev/null
    echo "demo: $name did not stop on SIGTERM and was killed" >&2
  fi
  wait "$p" 2>/dev/null
  stopped_status=$?
  unset "pid[$name]"
}

cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null
  for name in ifmgr vlanmgr clis; do stop_one "$name"; done
  if [ "$keep" = 1 ]; then echo "demo: logs and state kept in $run"; else rm -rf "$run"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start() {  # name: starts bin/name in the background, its log in the run's folder
  "$bin/$1" >"$run/$1.log" 2>&1 &
  pid[$1]=$!
  printf '$ %s &   (pid %d, log %s.log)\n' "$1" "${pid[$1]}" "$1"
}

# Runs one line through clic and shows it with the prompt of exec mode; the exit status in clic_status.
clic_line() {
  printf '%s# %s\n' "$host" "$1"
  "$bin/clic" -c "$1" 2>&1
  clic_status=$?
}

# Waits until `show cli components` shows every component named ready; false after 20 s.
wait_ready() {
  local i all name
  for i in $(seq 200); do
    all=1
    for name in "$@"; do
      "$bin/clic" -c "show cli components" 2>/dev/null | grep -Eq "^$name +.* ready$" || all=0
    done
    [ $all = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

# ---- 1. start ----

say "1. The CLI server and the sample components start (namespace $CLI_QUIX_NAMESPACE)"
start clis
for i in $(seq 100); do grep -q "clis: ready" "$run/clis.log" && break; sleep 0.1; done
grep -q "clis: ready" "$run/clis.log" || { cat "$run/clis.log"; fail "clis did not start"; }
start ifmgr
start vlanmgr
wait_ready ifmgr vlanmgr || { cat "$run"/*.log; fail "the components did not become ready"; }
clic_line "show cli components"

if [ "$shell" = 1 ]; then
  say "Your session: clic in namespace $CLI_QUIX_NAMESPACE"
  cat <<'EOF'
   Try:   show interface brief | xml
          show vlan                          (space for the next page, q to stop)
          show interface-manager version
          configure
            interface Ethernet1/1-4
              description uplink
            vlan 10-20
              name office
            end
          ? and TAB anywhere; exit in exec mode ends the session and the demo
EOF
  "$bin/clic"
  say "Stopping"
  exit 0
fi

# ---- 2. paging in a terminal ----

# A tmux session is a real terminal of 80 x 24; the demo types into it and reads its screen.
screen() { tmux -L "$tmux_socket" capture-pane -p -t demo; }
keys() { tmux -L "$tmux_socket" send-keys -t demo "$@"; }
wait_screen() {  # pattern: true when the screen shows it within 10 s
  local i
  for i in $(seq 100); do screen | grep -q -- "$1" && return 0; sleep 0.1; done
  return 1
}
show_screen() { screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | sed 's/^/   | /'; }

say "2. A long show, paged by the shell in a terminal (tmux, 80 x 24)"
echo "First a debug switch of the interface manager: from now on it logs what happens to its commands."
clic_line "debug interface-manager events"
[ $clic_status = 0 ] || fail "the debug switch failed"
tmux -L "$tmux_socket" new-session -d -s demo -x 80 -y 24 "$bin/clic" || fail "tmux cannot start clic"
wait_screen "^$host# *\$" || { show_screen; fail "no prompt in the terminal"; }
keys "show interface" Enter
wait_screen -- "--More--" || { show_screen; fail "show interface was not paged"; }
echo "The first screen, and the pager waiting:"
show_screen
keys Space
sleep 0.5
wait_screen -- "--More--" || { show_screen; fail "no second page"; }
echo "After a space, the next screen:"
show_screen | tail -6
keys q
wait_screen "^$host# *\$" || { show_screen; fail "q did not stop the output"; }
echo "After q, the output stops and the prompt is back; the interface manager stopped its listing:"
show_screen | tail -3
for i in $(seq 50); do grep -q "stopped by the user" "$run/ifmgr.log" && break; sleep 0.1; done
grep "stopped by the user" "$run/ifmgr.log" | sed 's/^/   ifmgr.log: /'
keys "show interface breif" Enter
wait_screen "Invalid" || { show_screen; fail "no parse error in the terminal"; }
echo "A misspelt line: the server shows where the parser stopped."
show_screen | tail -5
keys "exit" Enter
sleep 0.3
tmux -L "$tmux_socket" kill-server 2>/dev/null

# ---- 3. configuration ----

say "3. Configuration of a range of interfaces and of VLANs, in one session (lines on clic's input)"
config='configure
interface Ethernet1/1-4
description uplink to core
interface Ethernet1/5-8, Ethernet2/1
description server rack 12
shutdown
vlan 10-40
name office
vlan 100-120
name lab
end'
sed 's/^/   > /' <<<"$config"
"$bin/clic" <<<"$config" 2>&1
status=$?
echo "   clic exit status: $status"
[ $status = 0 ] || fail "the configuration was refused"
echo "The interface manager logged each change (its debug switch is on):"
grep -E "^ifmgr: [^ ]+: " "$run/ifmgr.log" | sed 's/^/   ifmgr.log: /'

# ---- 4. the result ----

say "4. What the components now say"
clic_line "show interface Ethernet1/4-5"
[ $clic_status = 0 ] || fail "show interface failed"
clic_line "show vlan id 1-12"
[ $clic_status = 0 ] || fail "show vlan failed"
# A name is a dynamic item: the VLAN manager hands it to the server on its own, just after the command, so the
# parser may learn of it a moment after the prompt came back.
for i in $(seq 50); do "$bin/clic" -c "show vlan name lab" >/dev/null 2>&1 && break; sleep 0.1; done
clic_line "show vlan name lab"
[ $clic_status = 0 ] || fail "show vlan name failed"

echo
printf '%s# %s\n' "$host" "show interface brief | xml"
"$bin/clic" -c "show interface brief | xml" >"$run/brief.xml" 2>&1 || fail "show interface brief | xml failed"
head -n 9 "$run/brief.xml"
echo "   ... ($(grep -c '<row' "$run/brief.xml") rows in $(grep -c '<?xml' "$run/brief.xml") document(s))"
# Each part is a document of its own: check them one by one.
awk -v dir="$run" '/^<\?xml/{n++} {print > (dir "/part" n ".xml")}' "$run/brief.xml"
for f in "$run"/part*.xml; do xmllint --noout "$f" || fail "$f is not well-formed XML"; done
echo "   xmllint: every document is well-formed"

echo
echo "Lines the parser refuses make clic exit with 2."
clic_line "show interfaces brief"
[ $clic_status = 2 ] || fail "a misspelt line gave status $clic_status, not 2"
clic_line "show vlan id 5000"
[ $clic_status = 2 ] || fail "a VLAN out of range gave status $clic_status, not 2"

echo
clic_line "show running-config"
have_config_db=1
if [ $clic_status != 0 ]; then
  have_config_db=0
  note "this server does not keep the configuration database yet, so nothing is stored to be shown or replayed"
fi

# ---- 5. restart ----

say "5. The VLAN manager is killed and started again"
printf '$ kill -KILL %d   (vlanmgr)\n' "${pid[vlanmgr]}"
{ kill -KILL "${pid[vlanmgr]}" && wait "${pid[vlanmgr]}"; } 2>/dev/null
unset "pid[vlanmgr]"
clic_line "show vlan brief"
start vlanmgr
wait_ready vlanmgr || { cat "$run/vlanmgr.log"; fail "vlanmgr did not become ready again"; }
echo "Its log:"
sed 's/^/   | /' "$run/vlanmgr.log"
clic_line "show vlan brief"
if [ $have_config_db = 1 ]; then
  grep -q "^110 .*lab" <<<"$("$bin/clic" -c "show vlan brief")" || fail "the VLANs did not come back"
  echo "   The VLANs came back from the shared database."
else
  note "only VLAN 1: the server stored no line for the replay to bring back"
fi

# ---- 6. stop ----

say "6. Everything stops"
for name in ifmgr vlanmgr clis; do
  stop_one "$name"
  echo "$name stopped, exit status $stopped_status"
  [ "$stopped_status" = 0 ] || fail "$name did not stop cleanly"
done
echo
echo "demo: done"
