# Fronts CMake: installs what is missing from Debian's packages, then configures, builds,
# runs and tests. Plain `cmake -S . -B build && cmake --build build` works as well once
# the packages are there.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Build and test packages; the window's tests need Xvfb for the real-window smoke test.
PACKAGES := cmake g++ make ninja-build pkg-config qt6-base-dev libgtest-dev \
            xvfb xauth

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
            -DKV38_WERROR=$(WERROR) $(CMAKE_ARGS)

SAMPLE_DIR = $(BUILD_DIR)/sample-album

.PHONY: all deps configure build run test clean

all: build

deps:
	@tools/install-deps $(PACKAGES)

configure: deps
	@$(CONFIGURE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Writes the sample album's page into the build folder, never into the source tree.
run: build
	@rm -rf $(SAMPLE_DIR) && mkdir -p $(SAMPLE_DIR) && cp examples/* $(SAMPLE_DIR)/
	@$(BUILD_DIR)/bin/kv38-cli --folder "$(abspath $(SAMPLE_DIR))" --overwrite
	@echo "$(abspath $(SAMPLE_DIR))/photo.htm"

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
