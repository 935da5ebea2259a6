#!/usr/bin/env bash
# Builds everything and runs every test suite: the native tests in a normal build and
# again under AddressSanitizer + UndefinedBehaviorSanitizer, the page tests, the browser
# and window tests. The window tests, the longest part, start as soon as the normal build
# is done and everything else runs beside them. Ends with one summary line:
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || { echo "installing dependencies failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
jobs=$(nproc)

# Adds the counts of a finished ctest run (from its "N tests failed out of M" line).
count_ctest() {
    local log=$1 line total bad
    line=$(grep -E 'tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [[ -z "$line" ]]; then
        failed=$((failed + 1))
        return
    fi
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# Builds the targets in the folder (configured with the remaining arguments the first
# time); a failed build counts as one failure.
build_native() {
    local folder=$1 title=$2 target=$3
    shift 3
    echo "== native tests ($title) =="
    if [[ ! -f "$folder/build.ninja" ]]; then
        cmake -S . -B "$folder" -G Ninja "$@" >/dev/null || { failed=$((failed + 1)); return 1; }
    fi
    # shellcheck disable=SC2086 # the targets are a list
    if ! cmake --build "$folder" --target $target; then
        echo "build failed: $folder"
        failed=$((failed + 1))
        return 1
    fi
}

# Builds as above and runs the folder's tests; CTEST_ARGS narrows which ones.
run_native() {
    local folder=$1
    build_native "$@" || return
    # shellcheck disable=SC2086
    run_ctest "$folder" "$folder/ctest.log" ${CTEST_ARGS:-}
}

run_ctest() {
    local folder=$1 log=$2
    shift 2
    (cd "$folder" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@") 2>&1 | tee "$log" | grep -vE '^ *([0-9]+/[0-9]+ Test +#|Start +[0-9]+:)'
    count_ctest "$log"
}

# The sanitizer build compiles for minutes while the normal build and then the tests, which
# mostly wait on windows and browsers, go on: it starts at once, at a lower priority, and
# takes what the rest of the run leaves of the machine. The engine tests of both builds use
# the engine's fixed port like the window tests' app, and the sanitizer build's update-check
# tests time real TLS exchanges, which a machine busy with browsers slows past their limit,
# so these run after the window and browser tests.
sanitize_targets="mirrowvale_native_tests mirrowvale_engine_tests mirrowvale_remote_tests mirrowvale_studio_tests mirrowvale_online_tests"
mkdir -p build
sanitize_log=build/sanitize-run.log
rm -f build/sanitize-counts
(
    renice -n 10 "$BASHPID" >/dev/null
    passed=0
    failed=0
    # Unoptimised, with line tables only: it compiles in two thirds of the time -O1 takes,
    # hides no fault from the sanitizers, and its stack traces keep their lines; the tests
    # run a few seconds longer. The product's files also compile a few at a time as one
    # unit here, as the test files do in every build, which saves a quarter of the rest.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 CTEST_ARGS="-LE engine_port|timed_exchange" \
        run_native build-sanitize "address + undefined behaviour sanitizers" "$sanitize_targets" -DMIRROWVALE_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG"
    echo "$passed $failed" >build/sanitize-counts
) >"$sanitize_log" 2>&1 &
sanitize_job=$!

build_native build "default" all
mkdir -p build

# Adds the counts of a finished node test run (its "# pass N", "# fail N" and "# cancelled N"
# lines). A test cut off by its time limit, or a whole file cut off by the file's, counts
# as cancelled, not failed, so it is counted with the failures.
run_node() {
    local title=$1 log=$2
    shift 2
    echo "== $title =="
    "$@" 2>&1 | tee "$log" | grep -E '^(not ok|ok) |^# (pass|fail|cancelled) |^ +(error|expected|actual):'
    local p f c
    p=$(grep -E '^# pass ' "$log" | awk '{print $3}')
    f=$(grep -E '^# fail ' "$log" | awk '{print $3}')
    c=$(grep -E '^# cancelled ' "$log" | awk '{print $3}')
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-1} + ${c:-0}))
}

# The browser and window tests. A suite that says "Runs beside other suites" at its top
# uses free ports (its engine too) and no window (headless Chromium needs no display);
# those run a few at a time, one per two cores up to three, beside the others. Every other
# suite (the real window, ComfyUI's fixed 8188) runs alone, one file at a time, in the
# virtual display: these take longest, mostly waiting on the window, so they start now and
# the rest of the run goes on beside them. A test that hangs fails after five minutes
# instead of holding the run.
# A window suite that says "Runs in a display of its own" at its top uses no fixed port
# either: those suites take turns between two more virtual displays, beside the others.
e2e_alone=()
e2e_beside=()
e2e_own_display=()
e2e_own_display_2=()
for suite in tests/e2e/*.test.js; do
    if grep -q '^// Runs beside other suites' "$suite"; then
        e2e_beside+=("$suite")
    elif grep -q '^// Runs in a display of its own' "$suite"; then
        if (( ${#e2e_own_display[@]} > ${#e2e_own_display_2[@]} )); then
            e2e_own_display_2+=("$suite")
        else
            e2e_own_display+=("$suite")
        fi
    else
        e2e_alone+=("$suite")
    fi
done
# The virtual display is larger than the window (1400 x 900), so pictures of the whole
# display hold the window with its dialogs and the system's file chooser.
MIRROWVALE_BUILD=build xvfb-run -a -s "-screen 0 1920x1080x24" \
    node --test --test-concurrency=1 --test-timeout=300000 "${e2e_alone[@]}" >build/e2e-tests.log 2>&1 &
alone_job=$!
# Their display numbers start far from the first one's and from each other's, so no two
# pick the same. Their suites start the app on a large library many times over, so a suite
# may take longer.
MIRROWVALE_BUILD=build xvfb-run -a -n 150 -s "-screen 0 1920x1080x24" \
    node --test --test-concurrency=1 --test-timeout=1800000 "${e2e_own_display[@]}" >build/e2e-display-tests.log 2>&1 &
own_display_job=$!
MIRROWVALE_BUILD=build xvfb-run -a -n 250 -s "-screen 0 1920x1080x24" \
    node --test --test-concurrency=1 --test-timeout=1800000 "${e2e_own_display_2[@]}" >build/e2e-display-2-tests.log 2>&1 &
own_display_2_job=$!


run_ctest build build/ctest.log -LE engine_port

# The page's modules keep to their layers: no folder imports from one above it, and no
# import cycle runs through two folders.
echo "== page module layers =="
if npx --no-install depcruise --config .dependency-cruiser.cjs --validate -- ui/desktop/scripts; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

# The page's code has no lint findings, no unused export and no file Prettier would change.
echo "== page lint =="
if npm run lint --silent; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

if compgen -G "tests/page/*.test.js" >/dev/null; then
    run_node "page tests" build/page-tests.log npm test --silent
fi
beside_at_once=$((jobs / 2 < 1 ? 1 : (jobs / 2 > 3 ? 3 : jobs / 2)))
MIRROWVALE_BUILD=build run_node "browser tests beside the window tests" build/e2e-beside-tests.log \
    node --test --test-concurrency="$beside_at_once" --test-timeout=300000 "${e2e_beside[@]}"
wait "$own_display_job"
run_node "window tests in a display of their own" build/e2e-display-report.log cat build/e2e-display-tests.log
wait "$own_display_2_job"
run_node "window tests in a second display of their own" build/e2e-display-2-report.log cat build/e2e-display-2-tests.log
wait "$alone_job"
run_node "browser and window tests, one at a time" build/e2e-report.log cat build/e2e-tests.log

echo "== native engine tests (default) =="
run_ctest build build/ctest-engine.log -L engine_port

# The sanitizer run's own report, then its engine and update-check tests, now that the
# port is free and the browsers have ended.
wait "$sanitize_job"
cat "$sanitize_log"
if read -r sanitize_passed sanitize_failed <build/sanitize-counts 2>/dev/null; then
    passed=$((passed + sanitize_passed))
    failed=$((failed + sanitize_failed))
    echo "== native engine and update-check tests (address + undefined behaviour sanitizers) =="
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_ctest build-sanitize build-sanitize/ctest-engine.log -L "engine_port|timed_exchange"
else
    echo "the sanitizer run ended without its counts"
    failed=$((failed + 1))
fi

echo
echo "== summary =="
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
