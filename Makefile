# Front door: `make run` and `make test` install what is missing, build and go.
BUILD      ?= build
ASAN_BUILD ?= build-asan
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)
OPENSE_ROM := /usr/share/spectrum-roms/opense.rom

.PHONY: all deps configure build run test unit-asan bench clean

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

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
unit-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_WERROR=ON \
	  -DTOVREL_SANITIZE=ON -DTOVREL_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -L unit --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x $$b ] && $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
