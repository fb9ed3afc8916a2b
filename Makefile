# Front door: `make run` and `make test` install what is missing, build and go.
BUILD      ?= build
ASAN_BUILD ?= build-asan
CLANG_BUILD ?= build-clang
WEB_BUILD  ?= build-web
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)
OPENSE_ROM := /usr/share/spectrum-roms/opense.rom

.PHONY: all deps configure build run test unit-asan unit-clang bench clean fuzz soak install \
        web test-web bench-web

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_WERROR=ON $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The free OpenSE BASIC ROM serves as the 48K ROM found beside the executable.
$(BUILD)/roms/spectrum-48.rom: | configure
	@mkdir -p $(BUILD)/roms
	@ln -sf $(OPENSE_ROM) $@

run: build $(BUILD)/roms/spectrum-48.rom
	$(BUILD)/tovrel

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory unit-asan
	@$(MAKE) --no-print-directory unit-clang

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
unit-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_WERROR=ON \
	  -DTOVREL_SANITIZE=ON -DTOVREL_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/lsan.supp) \
	  ctest --test-dir $(ASAN_BUILD) -L unit --output-on-failure -j $(JOBS)

# The core and its unit tests once more, compiled by clang 19 (the compiler of a
# WebAssembly build) with every warning an error.
unit-clang: deps
	@cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DTOVREL_APP=OFF -DTOVREL_BENCH=OFF \
	  $(CMAKE_ARGS) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) -L unit --output-on-failure -j $(JOBS)

# The web page in $(WEB_BUILD)/: tovrel.wasm (the core for WebAssembly), the
# page's files and the OpenSE BASIC ROM, to be served as static files.
web:
	@scripts/install-deps --web
	@cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVREL_WERROR=ON \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/wasm32-wasi.cmake) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(WEB_BUILD) -j $(JOBS)

# The core's unit tests as WebAssembly under node's WASI, then the page in
# headless Chromium against tovrel-run's pictures.
test-web: build web
	ctest --test-dir $(WEB_BUILD) --output-on-failure -j $(JOBS)
	WEB_BUILD=$(abspath $(WEB_BUILD)) TOVREL_RUN=$(abspath $(BUILD))/tovrel-run node --test tests/web/page_test.mjs tests/web/pacing_test.mjs

# tick_bench's cases as WebAssembly under node beside the native ones: µs per
# frame and the ratio wasm / native.
bench-web: build web
	@node bench/web/ratio.mjs $(BUILD)/bench/tick_bench $(WEB_BUILD)/bench/web/tick_bench.wasm \
	  $(abspath $(WEB_BUILD)/tests/web/fixtures)

# Programs, desktop entry, file types, icons, AppStream data and manual pages under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x $$b ] && $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(WEB_BUILD)

# The window under Xvfb runs a BASIC loop for SOAK_MINUTES while its memory is watched.
SOAK_MINUTES ?= 30
soak: build
	@tests/e2e/soak.sh $(BUILD)/tovrel $(OPENSE_ROM) $(SOAK_MINUTES)

# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, FUZZ_SECONDS per target.
# New inputs gather in $(FUZZ_BUILD)/corpus/<target>, crashes in $(FUZZ_BUILD)/artifacts.
# clang 14 needs its own copy of <expected> (see tests/fuzz/expected-shim.py).
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := tape sna z80 prg archive d64 roms config launch state symbols disassemble
FUZZ_FLAGS   := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
                -fno-omit-frame-pointer -isystem $(abspath $(FUZZ_BUILD))/shim

fuzz: deps
	@python3 tests/fuzz/expected-shim.py "$$(echo '#include <version>' | clang++ -std=c++2b -x c++ -M - \
	  | grep -o '/[^ ]*/c++/[0-9]*/version' | sed 's/version$$/expected/')" $(FUZZ_BUILD)/shim
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOVREL_APP=OFF -DTOVREL_BENCH=OFF -DTOVREL_LIBFUZZER=ON -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" $(CMAKE_ARGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t 2>$(FUZZ_BUILD)/$$t.log \
	    || { tail -n 60 $(FUZZ_BUILD)/$$t.log; exit 1; }; \
	  grep -E 'DONE|stat::number_of_executed_units' $(FUZZ_BUILD)/$$t.log; \
	done
