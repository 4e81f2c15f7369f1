# Kestrune: build, run, test and benchmark. Every target installs what is missing first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S host -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-app.sh $(BUILD)

test: build
	@scripts/test-all.sh

bench: build
	@scripts/bench-all.sh

clean:
	rm -rf $(BUILD) build-fuzz

# A thousand or more kills of the real program during saves (KILLS, WORKERS, SEED).
.PHONY: soak
soak: build
	@scripts/soak.sh $(BUILD)

# The libFuzzer targets, FUZZ_SECONDS (300) each, in their own clang build (FUZZ_BUILD, build-fuzz).
.PHONY: fuzz
fuzz: deps
	@scripts/fuzz.sh
