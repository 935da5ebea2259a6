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
    local folder=$1 title=$2
    shift 2
    echo "== native tests ($title) =="
    if [[ ! -f "$folder/build.ninja" ]]; then
        cmake -S . -B "$folder" -G Ninja "$@" >/dev/null || { failed=$((failed + 1)); return; }
    fi
    if ! cmake --build "$folder"; then
        echo "build failed: $folder"
        failed=$((failed + 1))
        return
    fi
    local log="$folder/ctest.log"
    (cd "$folder" && ctest -j "$jobs" --output-on-failure --timeout 300) 2>&1 | tee "$log" | grep -vE '^ *([0-9]+/[0-9]+ Test +#|Start +[0-9]+:)'
    count_ctest "$log"
}

run_native build "default"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_native build-sanitize "address + undefined behaviour sanitizers" -DMIRROWVALE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [[ -d tests/page ]] && ls tests/page/*.test.js >/dev/null 2>&1; then
    echo "== page tests =="
    log=build/node-tests.log
    node --test tests/page/ 2>&1 | tee "$log"
    p=$(grep -E '^# pass ' "$log" | awk '{print $3}')
    f=$(grep -E '^# fail ' "$log" | awk '{print $3}')
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-1}))
fi

echo
echo "== summary =="
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
