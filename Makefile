# The two commands a new user types: `make run` and `make test`. Both set up a fresh Debian
# machine first (scripts/install-deps.sh is idempotent).
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# How long each libFuzzer target runs in `make fuzz-smoke` (CI), in seconds.
FUZZ_SECONDS ?= 10
# The test programs whose threads (workers, frame thread, sound thread, save thread) run under
# ThreadSanitizer.
TSAN_TESTS ?= core_tests graphics_layers_tests graphics_present_tests sound_tests save_tests
JOBS       ?= $(shell nproc)
GAME       ?= games/demo
CMAKE_FLAGS ?=

.PHONY: all deps configure build asan tsan test test-normal test-asan test-tsan fuzz-smoke run bench format clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j$(JOBS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTALVEN_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The tests that open real windows on a private X server run with the leak checker off: the
# system's session-bus client and the OpenGL driver that SDL loads there keep buffers the leak
# checker reports (the driver is unloaded by then, so its frames cannot be suppressed by name).
# Every other check of ASan and UBSan still runs on them.
WINDOW_TESTS := Xvfb|WindowCloseTest|DrawnBox
test-asan: asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -E '$(WINDOW_TESTS)'
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -R '$(WINDOW_TESTS)'

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEN_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_TESTS) talven

test-tsan: tsan
	@for t in $(TSAN_TESTS); do \
	  echo "== ThreadSanitizer: $$t"; \
	  (cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./tests/$$t) || exit 1; \
	done

# The normal build's tests, then the same tests under ASan+UBSan, then the threaded tests under
# ThreadSanitizer.
test: test-normal test-asan test-tsan

# Every libFuzzer target (clang, ASan and UBSan) for FUZZ_SECONDS from its seeds in fuzz/corpus;
# CI runs this after the tests. A long run of one target, on one core:
#   build-fuzz/fuzz/gif_fuzz -max_total_time=600 build-fuzz/fuzz/work/gif_fuzz fuzz/corpus/gif_fuzz
fuzz-smoke: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTALVEN_FUZZ=ON -DTALVEN_TESTS=OFF \
	  -DTALVEN_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all
	cd $(FUZZ_BUILD) && ctest --output-on-failure -L fuzz -j$(JOBS)

# Compiles the demo game and runs it; without a display it runs headless for a few seconds and
# writes a screenshot to out/demo.png. Builds only what the run needs (the player, its window
# module, the tools, the demo's pictures and sounds), not the test programs.
run: configure
	cmake --build $(BUILD) -j$(JOBS) --target demo_run_parts
	scripts/run-demo.sh $(BUILD) $(GAME)

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTALVEN_BENCH=ON -DTALVEN_TESTS=OFF >/dev/null
	cmake --build $(BUILD)-bench -j$(JOBS)
	@for b in $(BUILD)-bench/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; \
	done

format:
	find src tools tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BUILD)-bench
