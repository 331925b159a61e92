# make run   plays the part (a window with a display, the headless recorder without one)
# make test  builds everything with warnings as errors and runs the whole suite, sanitizers included
# make bench builds and runs the benchmarks

BUILD := build/release
ASAN  := build/asan
BENCH := build/bench
JOBS  ?= $(shell nproc)
OUT   ?= out

.PHONY: all deps build test test-release test-asan run bench format clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: test-release test-asan

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN)/build.ninja: | deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAZEPART_SANITIZE=ON

test-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -LE slow

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/src/app/mazepart; \
	else \
	  echo "No display: recording headless into $(OUT)/"; \
	  $(BUILD)/src/app/mazepart --headless --clock virtual --seed 1 \
	    --snapshot-at 22:63,25:32,26:32,27:32,28:32,29:32,31:8 --out $(OUT) && \
	  echo "Pictures written to $(OUT)/"; \
	fi

$(BENCH)/build.ninja: | deps
	cmake -S . -B $(BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAZEPART_BENCH=ON -DMAZEPART_TESTS=OFF

bench: deps $(BENCH)/build.ninja
	cmake --build $(BENCH) -j $(JOBS) --target mazepart_bench
	$(BENCH)/bench/mazepart_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
