#!/usr/bin/env bash
# Builds everything and runs every test suite: the native tests in a normal build and
# again under AddressSanitizer + UndefinedBehaviorSanitizer, then the page tests when
# there are any. Ends with one summary line: "N passed, N failed".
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

run_native() {
    local folder=$1 title=$2 target=$3
    shift 3
    echo "== native tests ($title) =="
    if [[ ! -f "$folder/build.ninja" ]]; then
        cmake -S . -B "$folder" -G Ninja "$@" >/dev/null || { failed=$((failed + 1)); return; }
    fi
    # shellcheck disable=SC2086 # the targets are a list
    if ! cmake --build "$folder" --target $target; then
        echo "build failed: $folder"
        failed=$((failed + 1))
        return
    fi
    local log="$folder/ctest.log"
    (cd "$folder" && ctest -j "$jobs" --output-on-failure --timeout 300) 2>&1 | tee "$log" | grep -vE '^ *([0-9]+/[0-9]+ Test +#|Start +[0-9]+:)'
    count_ctest "$log"
}

run_native build "default" all
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_native build-sanitize "address + undefined behaviour sanitizers" "mirrowvale_native_tests mirrowvale_engine_tests mirrowvale_remote_tests mirrowvale_studio_tests" -DMIRROWVALE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Adds the counts of a finished node test run (its "# pass N" and "# fail N" lines).
run_node() {
    local title=$1 log=$2
    shift 2
    echo "== $title =="
    "$@" 2>&1 | tee "$log" | grep -E '^(not ok|ok) |^# (pass|fail) |^ +(error|expected|actual):'
    local p f
    p=$(grep -E '^# pass ' "$log" | awk '{print $3}')
    f=$(grep -E '^# fail ' "$log" | awk '{print $3}')
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-1}))
}

# The page's modules keep to their layers: no folder imports from one above it, and no
# import cycle runs through two folders.
echo "== page module layers =="
if npx --no-install depcruise --config .dependency-cruiser.cjs --validate -- ui/desktop/scripts; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

if compgen -G "tests/page/*.test.js" >/dev/null; then
    run_node "page tests" build/page-tests.log npm test --silent
fi
# The browser flows and the real window share one virtual display; one file at a time. A
# test that hangs fails after five minutes instead of holding the run.
MIRROWVALE_BUILD=build run_node "browser and window tests" build/e2e-tests.log \
    xvfb-run -a node --test --test-concurrency=1 --test-timeout=300000 tests/e2e/

echo
echo "== summary =="
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
