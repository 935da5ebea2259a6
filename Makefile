# The two commands of the README. Both install what is missing first.
.PHONY: run test

# Builds and starts Mirrowvale. Until the window exists this starts the test host,
# which serves the real command table on 127.0.0.1.
run:
	bash scripts/install-deps.sh
	cmake -S . -B build -G Ninja
	cmake --build build
	./build/tests/host/mirrowvale-test-host --port 0

# Builds from scratch where no build folder exists and runs every test.
test:
	bash scripts/test.sh
