# The two commands of the README. Both install what is missing first.
.PHONY: run test

# Builds and starts Mirrowvale.
run:
	bash scripts/install-deps.sh
	cmake -S . -B build -G Ninja
	cmake --build build
	./build/src/app/mirrowvale

# Builds from scratch where no build folder exists and runs every test.
test:
	bash scripts/test.sh
