# Fronts CMake: installs what is missing from Debian's packages, then configures, builds,
# runs and tests. Plain `cmake -S . -B build && cmake --build build` works as well once
# the packages are there.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Build and test packages; the window's smoke test starts the real window under Xvfb.
PACKAGES := cmake g++ make ninja-build pkg-config qt6-base-dev libgtest-dev \
            xvfb xauth xdotool
SCREENSHOT_PACKAGES := imagemagick

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
            -DKV38_WERROR=$(WERROR) $(CMAKE_ARGS)

SAMPLE_DIR = $(BUILD_DIR)/sample-album

.PHONY: all deps configure build run test screenshot clean

all: build

deps:
	@tools/install-deps $(PACKAGES)

configure: deps
	@$(CONFIGURE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Works on a fresh copy of the sample album in the build folder, never in the source
# tree: with a display it opens the window there; without one kv38-cli writes the page.
run: build
	@rm -rf $(SAMPLE_DIR) && mkdir -p $(SAMPLE_DIR) && cp examples/* $(SAMPLE_DIR)/
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "kv38 window on $(abspath $(SAMPLE_DIR))/"; \
	  $(BUILD_DIR)/bin/kv38 --folder "$(abspath $(SAMPLE_DIR))"; \
	else \
	  $(BUILD_DIR)/bin/kv38-cli --folder "$(abspath $(SAMPLE_DIR))" --overwrite && \
	  echo "$(abspath $(SAMPLE_DIR))/photo.htm"; \
	fi

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The README's picture of the window, taken under Xvfb.
screenshot: build
	@tools/install-deps $(SCREENSHOT_PACKAGES)
	@tools/screenshot $(BUILD_DIR)/bin/kv38 examples $(BUILD_DIR)/screenshot-album docs/kv38-window.png

clean:
	rm -rf $(BUILD_DIR)
