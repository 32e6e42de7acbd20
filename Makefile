# Kestrum's front door. `make run` and `make test` install what is missing first.
#   make build   compile everything (build/release)
#   make stage   install the tree into build/stage/
#   make run     start the suite from build/stage on the simulated device
#   make test    build with sanitizers (build/asan) and run every test
#   make test-device  the virtual device's power-cycle scenarios (about 10 minutes)
#   make bench   run the benchmarks
#   make package build the Debian package build/kestrum_<version>_<arch>.deb from the release build

BUILD      ?= build
RELEASE    := $(BUILD)/release
ASAN       := $(BUILD)/asan
STAGE      := $(abspath $(BUILD)/stage)
PROFILE    ?= ubuntu-x86_64
GENERATOR  := -G Ninja
CMAKE_ARGS ?=

.PHONY: setup build stage run test test-device bench package clean

setup:
	@bash tools/setup.sh

build: setup
	cmake -S . -B $(RELEASE) $(GENERATOR) -DKESTRUM_SANITIZE=OFF $(CMAKE_ARGS)
	cmake --build $(RELEASE)

stage: build
	rm -rf $(STAGE)
	cmake --install $(RELEASE) --prefix $(STAGE)

run: stage
	@bash tools/run.sh $(STAGE) $(PROFILE)

test: setup
	cmake -S . -B $(ASAN) $(GENERATOR) -DKESTRUM_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN)
	rm -rf $(ASAN)/stage
	cmake --install $(ASAN) --prefix $(abspath $(ASAN)/stage)
	@bash tools/run-tests.sh $(ASAN)

test-device: setup
	cmake -S . -B $(ASAN) $(GENERATOR) -DKESTRUM_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN)
	KESTRUM_BUILD=$(abspath $(ASAN)) bats tests/vm/power-cycles.bats

bench: stage
	@bash tools/bench.sh $(RELEASE)

package: build
	@bash packaging/build-deb.sh $(RELEASE) $(BUILD)

clean:
	rm -rf $(BUILD)
