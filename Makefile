# SPDX-License-Identifier: MIT
# Fronts CMake: installs what is missing from Debian's packages, then configures, builds,
# runs and tests. Plain `cmake -S . -B build && cmake --build build` works as well once
# the packages are there.

# The configurations are CMake's presets (CMakePresets.json), each in a folder of its own,
# so that switching between them rebuilds nothing: `make build` uses "default" in build/,
# `make build WERROR=ON` the "ci" preset in build-ci/.
WERROR ?= OFF
PRESET ?= $(if $(filter ON,$(WERROR)),ci,default)
BUILD_DIR ?= $(if $(filter ci,$(PRESET)),build-ci,build)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Build and test packages; the window's smoke test starts the real window under Xvfb, bare
# and under openbox, and its tests run with only DejaVu and with only Liberation fonts.
# dpkg-buildpackage, which the package test runs, wants build-essential as well; the
# fault-injection test runs kv38-cli under strace. kv38-photos preview's tests ask it with
# libcurl, and with Chromium where only a browser can show what the page does; the album
# ZIP's tests open it with unzip.
PACKAGES := cmake g++ make ninja-build pkgconf qt6-base-dev qt6-svg-dev libgtest-dev acl \
            libcurl4-openssl-dev python3 chromium chromium-driver \
            xvfb xauth xdotool x11-utils openbox desktop-file-utils man-db dpkg-dev file \
            fonts-dejavu-core fonts-liberation2 qt6-translations-l10n \
            build-essential debhelper lintian appstream strace unzip
# kv38-photos' picture libraries, its ZIP library and its preview's HTTP server; kv38-cli
# and the window need none of them. libgs-common holds a CMYK profile other than libvips'
# own, which the colour tests embed.
PHOTOS_PACKAGES := libvips-dev libexiv2-dev libmicrohttpd-dev libzip-dev libgs-common
# The page's pictures are shot by Chromium and shrunk by vips.
SCREENSHOT_PACKAGES := imagemagick fonts-urw-base35 fonts-dejavu-core chromium libvips-tools \
                       exiv2
FUZZ_PACKAGES := clang libclang-rt-14-dev
STRESS_PACKAGES := libvips-tools
BENCH_PACKAGES := libbenchmark-dev hyperfine time bc libvips-tools libx11-dev exiv2

PREFIX ?= /usr/local
VERSION = $(shell grep -o 'kv38 VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
FUZZ_SECONDS ?= 60
FUZZ_DIR = build-fuzz

CONFIGURE = cmake --preset $(PRESET) -B $(BUILD_DIR) $(CMAKE_ARGS)

SAMPLE_DIR = $(BUILD_DIR)/sample-album

.PHONY: all deps configure build run test test-unprivileged test-sanitize test-tsan stress fuzz bench screenshot install \
        uninstall package docs clean

all: build

deps:
	@tools/install-deps $(PACKAGES) $(PHOTOS_PACKAGES)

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

# Root reads and writes every file, so some tests can only skip as root; this runs the
# core's tests once more as nobody.
test-unprivileged: build
	@tools/test-unprivileged $(BUILD_DIR)/bin platform_tests generator_tests frontend_tests cli_tests \
	  fault_injection_tests

# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# the tests set their leak suppressions themselves.
test-sanitize:
	@UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	 $(MAKE) --no-print-directory test PRESET=sanitize BUILD_DIR=build-sanitize

# The core's, kv38-cli's and kv38-photos' tests once more, built with ThreadSanitizer: a run
# reads the working folder on a helper thread, publish makes its copies on workers.
test-tsan:
	@TSAN_OPTIONS=halt_on_error=1 \
	 $(MAKE) --no-print-directory test PRESET=tsan BUILD_DIR=build-tsan

# kv38-photos publish of a small album STRESS_PUBLISHES times, several at once, then one
# preview through STRESS_ROUNDS rounds that each remake every copy: a fault between the copy
# workers shows once in hundreds of runs, too seldom for any one test to see it.
STRESS_PUBLISHES ?= 5000
STRESS_ROUNDS ?= 2000
stress: build
	@tools/install-deps $(STRESS_PACKAGES)
	@tools/stress-photos $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/stress $(STRESS_PUBLISHES) \
	  $(STRESS_ROUNDS)

# Fuzzes the whole run with arbitrary scripts for FUZZ_SECONDS, then kv38-photos preview's
# path rule with arbitrary request paths as long. New inputs worth keeping land in
# $(FUZZ_DIR)/corpus and $(FUZZ_DIR)/path-corpus; copy those that found a fault into
# tests/fuzz/corpus or tests/fuzz/path-corpus.
fuzz: deps
	@tools/install-deps $(FUZZ_PACKAGES)
	@cmake --preset fuzz -B $(FUZZ_DIR) >/dev/null
	@cmake --build $(FUZZ_DIR) --target script_fuzzer path_fuzzer -j $(JOBS)
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/path-corpus
	$(FUZZ_DIR)/bin/script_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=33000 -timeout=10 \
	  -dict=tests/fuzz/script.dict -artifact_prefix=$(FUZZ_DIR)/ -print_final_stats=1 \
	  $(FUZZ_DIR)/corpus tests/fuzz/corpus
	$(FUZZ_DIR)/bin/path_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=512 -timeout=10 \
	  -dict=tests/fuzz/path.dict -artifact_prefix=$(FUZZ_DIR)/path- -print_final_stats=1 \
	  $(FUZZ_DIR)/path-corpus tests/fuzz/path-corpus

# kv38-cli on the largest script it accepts, against cp of its page; and the core's own
# benchmarks for reading and writing that script. Then the window's start-up against a plain
# Qt window of its shape, kv38-photos publish on camera-sized pictures against vipsthumbnail,
# and kv38-photos preview from a save to a headless Chromium's page, idle, and under 20
# clients at once. Then kv38-photos site on a generated tree of SITE_ALBUMS albums of
# SITE_PICTURES camera-sized pictures against vipsthumbnail making the same sizes, and
# preview --site of such a tree from a save to the new caption.
SITE_ALBUMS ?= 100
SITE_PICTURES ?= 50
bench:
	@tools/install-deps $(PACKAGES) $(PHOTOS_PACKAGES) $(BENCH_PACKAGES)
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD_DIR) --target kv38-cli kv38_bench kv38-photos kv38 window_floor \
	  window_startup -j $(JOBS)
	@tools/bench $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/bench-album
	@echo
	@tools/bench-window $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/bench-window
	@echo
	@tools/bench-photos $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/bench-photos
	@echo
	@tools/bench-preview $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/bench-preview
	@echo
	@tools/bench-site $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/bench-site $(SITE_ALBUMS) \
	  $(SITE_PICTURES)
	@echo
	@tools/bench-preview-site $(BUILD_DIR)/bin $(abspath $(BUILD_DIR))/bench-preview-site \
	  $(SITE_ALBUMS) $(SITE_PICTURES)

# The README's pictures: the window, taken under Xvfb, and the page kv38-photos publishes of
# the sample album and a site's index page, taken by headless Chromium as a phone and as a
# wide screen.
screenshot: build
	@tools/install-deps $(SCREENSHOT_PACKAGES)
	@tools/screenshot $(BUILD_DIR)/bin/kv38 examples $(BUILD_DIR)/screenshot-album docs/kv38-window.png
	@tools/screenshot-page $(BUILD_DIR)/bin/kv38-photos examples $(BUILD_DIR)/screenshot-page \
	  docs/kv38-photos-phone.png docs/kv38-photos-desktop.png
	@tools/screenshot-site $(BUILD_DIR)/bin/kv38-photos examples $(BUILD_DIR)/screenshot-site \
	  docs/kv38-site-phone.png docs/kv38-site-desktop.png

install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes what the last install put in place.
uninstall:
	@[ -f $(BUILD_DIR)/install_manifest.txt ] || { echo "nothing installed from $(BUILD_DIR)"; exit 1; }
	xargs -d '\n' rm -f < $(BUILD_DIR)/install_manifest.txt

# The Debian packages kv38-cli, kv38 and kv38-photos (debian/), built by dpkg-buildpackage
# in a copy of the tree, without their tests, with JOBS jobs, into $(BUILD_DIR)/package;
# then checked by unpacking and running them, and by lintian. The packager names
# themselves and the project's address with MAINTAINER="Name <mail>" and HOMEPAGE=URL.
MAINTAINER ?= $(shell sed -n 's/^Maintainer: *//p' debian/control)
HOMEPAGE ?= $(shell sed -n 's/^Homepage: *//p' debian/control)
package: deps
	@MAINTAINER="$(MAINTAINER)" HOMEPAGE="$(HOMEPAGE)" JOBS=$(JOBS) \
	  tools/build-package . $(BUILD_DIR)/package
	@tools/check-package $(BUILD_DIR)/package $(VERSION)

# Brings the man pages' OPTIONS and the README's option tables up to date with kv38-cli's
# and kv38-photos' option tables; a test fails while they differ.
docs: build
	@tools/update-docs $(BUILD_DIR)/bin/kv38-cli-docs \
	  $(if $(wildcard $(BUILD_DIR)/bin/kv38-photos-docs),$(BUILD_DIR)/bin/kv38-photos-docs)

clean:
	rm -rf build build-ci build-sanitize build-tsan build-fuzz
