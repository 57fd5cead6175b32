#!/usr/bin/env bash
# tests/own-environment.sh passes a signal on to its command at once, and
# leaves neither servers nor its folder behind when it is killed outright or
# when a test's time limit ends it; a temporary folder with a space in its
# path still gives a working session bus.
#   tests/scripts/own_environment.sh PROJECT_DIR
set -uo pipefail
wrapper=$1/tests/own-environment.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
# wait_for SECONDS COMMAND...: true once COMMAND succeeds within that time.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
missing() { [ ! -e "$1" ]; }

# A TERM reaches the command at once, and the wrapper ends when it has.
case_term() {
    local dir=$work/term
    mkdir "$dir"
    "$wrapper" bash -c 'trap "echo told > \"$1/told\"; kill \$!; exit 0" TERM; echo "$TMPDIR" > "$1/started"; sleep 60 & wait' - "$dir" &
    local pid=$!
    wait_for 20 test -s "$dir/started" || { fail "term: the command did not start"; kill -9 "$pid"; return; }
    local started=$SECONDS
    kill -TERM "$pid"
    wait_for 5 gone "$pid" || { fail "term: the wrapper still runs 5 s after TERM"; kill -9 "$pid"; }
    wait "$pid"
    local status=$?
    [ -f "$dir/told" ] || fail "term: the command was never told"
    [ "$status" = 143 ] || fail "term: status $status, expected 143"
    missing "$(dirname "$(cat "$dir/started")")" || fail "term: the folder is still there"
    echo "term: ended after $((SECONDS - started)) s, status $status"
}

# SIGKILL: the X server and the bus go with the wrapper, then its folder.
case_kill() {
    local dir=$work/kill
    mkdir "$dir"
    "$wrapper" --x11 bash -c 'echo "$$ $TMPDIR" > "$1/started"; exec sleep 60' - "$dir" &
    local pid=$!
    wait_for 30 test -s "$dir/started" || { fail "kill: the command did not start"; kill -9 "$pid"; return; }
    local command tmp servers
    read -r command tmp < "$dir/started"
    local child
    servers=
    for child in $(cat "/proc/$pid/task/$pid/children"); do
        case "$(cat "/proc/$child/comm" 2>/dev/null)" in Xvfb|dbus-daemon) servers+="$child " ;; esac
    done
    [ "$(wc -w <<<"$servers")" = 2 ] || fail "kill: expected Xvfb and dbus-daemon, found '$servers'"
    kill -KILL "$pid" "$command"
    wait "$pid" 2>/dev/null
    local server
    for server in $servers; do
        wait_for 10 gone "$server" || { fail "kill: server $server outlived the wrapper"; kill -9 "$server"; }
    done
    wait_for 10 missing "$(dirname "$tmp")" || fail "kill: the folder $(dirname "$tmp") stayed"
}

# A test that runs past its time limit in ctest leaves nothing behind either.
case_ctest_timeout() {
    local dir=$work/ctest
    mkdir "$dir"
    cat > "$dir/CTestTestfile.cmake" <<CTEST
add_test(hangs "$wrapper" --x11 bash -c "echo \\\$TMPDIR > '$dir/started'; sleep 60")
set_tests_properties(hangs PROPERTIES TIMEOUT 5)
CTEST
    (cd "$dir" && ctest --output-on-failure > "$dir/ctest.log" 2>&1)
    grep -q Timeout "$dir/ctest.log" || fail "ctest: the test did not time out: $(cat "$dir/ctest.log")"
    [ -s "$dir/started" ] || { fail "ctest: the command never started"; return; }
    wait_for 10 missing "$(dirname "$(cat "$dir/started")")" || fail "ctest: the folder stayed after the time limit"
}

# TMPDIR with a space: the bus's address must still be one valid address.
case_space() {
    local dir="$work/with space"
    mkdir "$dir"
    local output
    output=$(TMPDIR=$dir "$wrapper" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetId 2>&1) || { fail "space: no session bus: $output"; return; }
    case "$output" in *"method return"*) ;; *) fail "space: unexpected answer: $output" ;; esac
}

case_term
case_kill
case_space
case_ctest_timeout
[ "$failures" = 0 ] && echo "own-environment: all cases passed"
exit $((failures > 0))
