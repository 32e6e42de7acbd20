# Kestrum's front door. `make run` and `make test` install what is missing first.
#   make build   compile everything (build/release)
#   make stage   install the tree into build/stage/
#   make run     start the suite from build/stage on the simulated device
#   make test    build with sanitizers (build/asan) and run every test
#   make test-device  the virtual device's power-cycle scenarios (about 10 minutes)
#   make test-arm64   cross-build for 64-bit Arm and check its package
#   make bench   run the benchmarks
#   make package build the Debian package build/kestrum_<version>_<arch>.deb from the release build
# ARCH=arm64 (build, stage, package) cross-compiles the shipped programs for
# 64-bit Arm into build/arm64 and stages them in build/stage-arm64; the console
# UI is the native release build's, the same on every architecture.

BUILD      ?= build
RELEASE    := $(BUILD)/release
ASAN       := $(BUILD)/asan
STAGE      := $(abspath $(BUILD)/stage)
PROFILE    ?= ubuntu-x86_64
GENERATOR  := -G Ninja
CMAKE_ARGS ?=
# The sanitizer build every test target uses.
ASAN_CONFIGURE = cmake -S . -B $(ASAN) $(GENERATOR) -DKESTRUM_SANITIZE=ON $(CMAKE_ARGS)
HOST_ARCH  := $(shell dpkg --print-architecture)
ARCH       ?= $(HOST_ARCH)
CROSS      := $(BUILD)/arm64
ifeq ($(ARCH),$(HOST_ARCH))
OUT        := $(RELEASE)
else ifeq ($(ARCH),arm64)
OUT        := $(CROSS)
STAGE      := $(abspath $(BUILD)/stage-arm64)
else
$(error ARCH=$(ARCH): only arm64 is cross-built)
endif

.PHONY: setup build stage run test test-device test-arm64 bench package clean

setup:
	@bash tools/setup.sh

build: setup
	cmake -S . -B $(RELEASE) $(GENERATOR) -DKESTRUM_SANITIZE=OFF $(CMAKE_ARGS)
ifeq ($(OUT),$(RELEASE))
	cmake --build $(RELEASE)
else
	cmake --build $(RELEASE) --target kestrum_ui
	bash cross/build.sh $(OUT) $(abspath $(RELEASE))/ui $(CMAKE_ARGS) >/dev/null
endif

stage: build
	rm -rf $(STAGE)
	cmake --install $(OUT) --prefix $(STAGE)

run: stage
	@bash tools/run.sh $(STAGE) $(PROFILE)

test: setup
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN)
	rm -rf $(ASAN)/stage
	cmake --install $(ASAN) --prefix $(abspath $(ASAN)/stage)
	@bash tools/run-tests.sh $(ASAN)

# The arm64 build's checks: the cross build of the shipped programs (with the
# sanitizer build's UI) and its package.
test-arm64: setup
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN) --target kestrum_ui
	bash cross/build.sh $(CROSS) $(abspath $(ASAN))/ui $(CMAKE_ARGS) >/dev/null
	KESTRUM_ARM64_BUILD=$(abspath $(CROSS)) bats tests/arm64/arm64.bats

test-device: setup
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN)
	KESTRUM_BUILD=$(abspath $(ASAN)) bats tests/vm/power-cycles.bats

bench: stage
	@bash tools/bench.sh $(RELEASE)

package: build
	@bash packaging/build-deb.sh $(OUT) $(BUILD)

clean:
	rm -rf $(BUILD)
