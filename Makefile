# SPDX-License-Identifier: MIT
# make run      plays the part: in a window with a display, headless into $(OUT)/ without one
# make test     installs what is missing and runs the whole suite: a GCC build with warnings as
#               errors and every test; then the whole tree (benchmarks and fuzzers too) with clang
#               in Release, warnings as errors, under the address and undefined-behaviour
#               sanitizers, its unit tests and each fuzzer for a few seconds; then the web page
#               in Chromium, Firefox and WebKit
# make bench    builds and runs the benchmarks, then measures the player (CPU, presents) and each
#               headless output beside the plain run, for a few minutes
# make package  the .deb of the release build, in $(BUILD)/package/, its symbols in debug/ there
# make package-check  installs that .deb on a fresh Debian 12 (debootstrap), runs it and looks
#               for its menu entry, icons, metainfo and completions
# make fuzz     runs each fuzzer for FUZZ_SECONDS, keeping what it finds in build/fuzz/
# make web      builds the web page into build/web/ (any static server serves it); make test runs
#               its browser tests, make bench-web measures it (ENGINES=chromium,firefox,webkit)
# make matrix   GCC and clang in Debug, RelWithDebInfo and Release, every target, warnings as errors
#
# ARGS="..." passes further options to mazepart (make run ARGS="--start-order 25").

BUILD := build/release
CLANG := build/clang
BENCH := build/bench
FUZZ  := build/fuzz
JOBS  ?= $(shell nproc)
OUT   ?= out
ARGS  ?=
# Seconds for one test: a hang fails on its own instead of eating the CI budget.
TEST_TIMEOUT ?= 120
FUZZ_SECONDS ?= 300
FUZZERS := part_arguments command_line module
SNAPSHOTS ?= 22:63,25:32,26:32,27:32,28:32,29:32,31:8
MAZEPART := $(BUILD)/src/app/mazepart
# SDL's own leaks keep LeakSanitizer off in the unit tests; the fuzzers never reach SDL.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
FUZZ_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

GOLDEN := tests/app/golden/seed1.hashes
DOCS := docs

WEB_CMAKE := build/web-cmake
WEB       := build/web
WEB_TEST  := build/web-test
# emscripten's JavaScript optimizer needs Debian's node modules when node is not Debian's own.
WEB_ENV   := NODE_PATH=/usr/share/nodejs
WEB_NATIVE_TOOLS := asset_pack soundtrack_pack make_icons mazepart
# The browser engines the page is tested and measured in: chromium, firefox, webkit, or all.
ENGINES   ?= all

.PHONY: all deps-run deps-test deps-package build test test-release test-clang run golden bench \
	package package-check fuzz matrix format clean \
	deps-web web test-web bench-web

all: build

# What building and running need; make test adds the test tools (tools/install-deps.sh).
deps-run:
	@bash tools/install-deps.sh build run

deps-test:
	@bash tools/install-deps.sh build run test package

deps-package:
	@bash tools/install-deps.sh build run package

# Without the tests at first: make run needs no GoogleTest. make test turns them on.
$(BUILD)/build.ninja: | deps-run
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAZEPART_TESTS=OFF

build: deps-run $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target mazepart mazepart_doc

test: test-release test-clang test-web

test-release: deps-test $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DMAZEPART_TESTS=ON -DMAZEPART_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error --timeout $(TEST_TIMEOUT) -j $(JOBS)

# One clang build does three jobs: clang's warnings (front-end ones, the same at every -O) on
# every target, the sanitizer run of the unit tests, and the fuzzers, whose coverage it carries.
# Whole runs (label slow) are left to the GCC build: under the sanitizers they take minutes.
$(CLANG)/build.ninja: | deps-test
	cmake -S . -B $(CLANG) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
	  -DMAZEPART_WERROR=ON -DMAZEPART_SANITIZE=ON -DMAZEPART_FUZZ=ON -DMAZEPART_BENCH=ON

test-clang: deps-test $(CLANG)/build.ninja
	cmake --build $(CLANG) -j $(JOBS)
	cd $(CLANG) && $(SANITIZER_ENV) \
	  ctest --output-on-failure --no-tests=error --timeout $(TEST_TIMEOUT) -j $(JOBS) -LE slow

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(MAZEPART) $(ARGS); \
	else \
	  echo "No display: running headless on the virtual clock, snapshots into $(OUT)/"; \
	  $(MAZEPART) --headless --clock virtual --seed 1 --snapshot-at $(SNAPSHOTS) \
	    --out $(OUT) $(ARGS) && \
	  echo "Pictures: $(abspath $(OUT))/*.png (raw screen and palette in *.dump, sound in run.wav)"; \
	fi

# Renews the golden run that make test checks, and the pictures of it in docs/ (the metainfo's
# screenshots, the README's picture) as the build made them: only after looking at them.
golden: build
	$(MAZEPART) --headless --clock virtual --seed 1 --frame-hashes $(GOLDEN)
	cmake --build $(BUILD) -j $(JOBS) --target mazepart_data
	cp -R $(BUILD)/data/docs/. $(DOCS)/
	@echo "Renewed $(GOLDEN) and $(DOCS)/: review them (git diff --stat) before committing"

$(BENCH)/build.ninja: | deps-test
	cmake -S . -B $(BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAZEPART_BENCH=ON -DMAZEPART_TESTS=OFF

bench: deps-test $(BENCH)/build.ninja
	cmake --build $(BENCH) -j $(JOBS) --target mazepart_bench mazepart
	$(BENCH)/bench/mazepart_bench
	bash bench/player_bench.sh $(BENCH)/src/app/mazepart
	python3 bench/outputs_bench.py $(BENCH)/src/app/mazepart

deps-web:
	@bash tools/install-deps.sh build run web

# The build-time tools run on this computer: the native build's.
$(WEB_CMAKE)/build.ninja: | deps-web $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(WEB_NATIVE_TOOLS)
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_CMAKE) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DMAZEPART_NATIVE_TOOLS=$(abspath $(BUILD))/tools -DMAZEPART_WEB_OUT=$(abspath $(WEB))

web: deps-web $(WEB_CMAKE)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(WEB_NATIVE_TOOLS)
	$(WEB_ENV) cmake --build $(WEB_CMAKE) -j $(JOBS)

# Each engine of ENGINES loads the page from a server on 127.0.0.1 (WebKit on an Xvfb of its own,
# the sound into a PulseAudio null sink); screenshots go to $(WEB_TEST)/ENGINE/. The tests need
# the test set's Xvfb and ImageMagick too.
test-web: web build
	@bash tools/install-deps.sh test
	python3 tests/web/browser_test.py --web $(WEB) --mazepart $(MAZEPART) --golden $(GOLDEN) \
	  --out $(WEB_TEST) --engines $(ENGINES)
	python3 tests/web/webapp_test.py --web $(WEB) --out $(WEB_TEST)/app

# The page's figures beside the native program's, measured in turns.
bench-web: web deps-test $(BENCH)/build.ninja
	cmake --build $(BENCH) -j $(JOBS) --target mazepart_bench
	python3 bench/web_figures.py --web $(WEB) --native-bench $(BENCH)/bench/mazepart_bench \
	  --engines $(ENGINES)

package: deps-package build
	cd $(BUILD) && cpack
	@ls $(BUILD)/package/*.deb
	@echo "Its debugging symbols: $(BUILD)/package/debug/ (gdb -iex 'set debug-file-directory ...')"

package-check: package
	@bash tools/install-deps.sh package-check
	bash tools/package-check.sh $(BUILD)/package build/package-check

# The clang build's fuzzers, one after the other; a failing input is left in $(FUZZ)/NAME/.
fuzz: deps-test $(CLANG)/build.ninja
	cmake --build $(CLANG) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	@for name in $(FUZZERS); do \
	  echo "== fuzz_$$name for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_ENV) sh fuzz/run_fuzzer.sh $(CLANG)/fuzz/fuzz_$$name $$name $(FUZZ)/$$name \
	    $(FUZZ_SECONDS) || exit 1; \
	done

matrix: deps-test
	bash tools/build-matrix.sh $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
