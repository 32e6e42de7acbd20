# Kestrum's front door. `make run` and `make test` install what is missing first.
#   make build   compile everything (build/release)
#   make stage   install the tree into build/stage/
#   make run     start the suite from build/stage on the simulated device
#   make test    build with sanitizers (build/asan) and the arm64 cross build
#                (build/arm64), and run every test
#   make test-device  the virtual devices' long scenarios: power cycles, the
#                write filter, an image with the package in its chroot, the
#                keyboard through the allow-list, the Ansible playbook over SSH,
#                the arm64 package on an emulated arm64 device
#   make test-arm64   only the arm64 build's checks
#   make bench   run the benchmarks
#   make package build the Debian package build/kestrum_<version>_<arch>.deb from the release build,
#                and the Ansible collection build/kestrum-device-<version>.tar.gz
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

.PHONY: setup build stage run test test-builds asan-build arm64-sysroot test-device test-arm64 bench package clean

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

# What every test target runs against: the sanitizer build and its stage,
# compiled while the arm64 sysroot is unpacked (mostly downloads), then the
# arm64 cross build with the sanitizer build's UI.
test-builds: setup
	@mkdir -p $(ASAN) && date +%s >$(ASAN)/test-builds.started
	@$(MAKE) --no-print-directory -j2 asan-build arm64-sysroot
	rm -rf $(ASAN)/stage
	cmake --install $(ASAN) --prefix $(abspath $(ASAN)/stage)
	bash cross/build.sh $(CROSS) $(abspath $(ASAN))/ui $(CMAKE_ARGS) >/dev/null
	@date +%s >$(ASAN)/test-builds.done

asan-build:
	cmake -S . -B $(ASAN) $(GENERATOR) -DKESTRUM_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN)

arm64-sysroot:
	@mkdir -p $(BUILD) && bash cross/sysroot.sh $(BUILD) >/dev/null 2>$(BUILD)/sysroot.log || { cat $(BUILD)/sysroot.log; exit 1; }

# Every test, the arm64 build's checks among them.
test: test-builds
	@KESTRUM_ARM64_BUILD=$(abspath $(CROSS)) bash tools/run-tests.sh $(ASAN)

# Only the arm64 build's checks: its package, and its programs under qemu-user.
test-arm64: test-builds
	KESTRUM_STAGE=$(abspath $(ASAN)/stage) KESTRUM_ARM64_BUILD=$(abspath $(CROSS)) bats tests/arm64/arm64.bats

# The long scenarios on virtual devices: power cycles and the write filter on
# the x86_64 device, the arm64 package on an emulated arm64 device.
test-device: test-builds
	KESTRUM_BUILD=$(abspath $(ASAN)) KESTRUM_ARM64_BUILD=$(abspath $(CROSS)) \
	  bats tests/vm/power-cycles.bats tests/vm/long.bats tests/vm/fleet.bats tests/vm/arm64.bats

bench: stage
	@bash tools/bench.sh $(RELEASE)

package: build
	@bash packaging/build-deb.sh $(OUT) $(BUILD)
	ansible-galaxy collection build --force --output-path $(BUILD) fleet/ansible_collections/kestrum/device

clean:
	rm -rf $(BUILD)
