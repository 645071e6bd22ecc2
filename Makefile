# Entry points. The build itself is CMake's: build/ holds everything.
#   make        build the firmware image, the virtual board and fixture-check (nothing else)
#   make run    the same, then run the image on the virtual board for 1 s of virtual time
#   make test   build everything, then run every test, then each fuzzer for FUZZ_SECONDS
#   make test-sanitize  the tests again, built with AddressSanitizer and UBSan
#   make fuzz   only the fuzzers (clang, libFuzzer) for FUZZ_SECONDS each
#   make bench  speed figures of the virtual board (the compute benchmark beside QEMU's
#               mps2-an386 when qemu-system-arm is installed), BENCH_SCENARIO (5s) of each hostile line
#   make bench-soak  the same with ten virtual minutes of each hostile line (about 2 min)
#   make flash  program a connected EK-TM4C1294XL with OpenOCD
#   make FIXTURE_OG=ON  the image built with -Og for debugging (OFF: back to -Os)
# Each target first installs the Debian packages it needs (scripts/install-deps.sh GROUP).

BUILD   := build
JOBS    ?= $(shell nproc)
ELF     := $(BUILD)/firmware/fixture.elf
SIM     := $(BUILD)/sim/tm4c-sim

# Second and third builds of the host side. The firmware is never built with
# sanitizers: it is the ARM image, rebuilt as it is in each build directory.
SANITIZE_BUILD := $(BUILD)/sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
FUZZ_BUILD     := $(BUILD)/fuzz
FUZZ_FLAGS     := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
FUZZ_SECONDS   ?= 20

BENCH_SCENARIO ?= 5s

.PHONY: all deps configure run test build-tests test-sanitize fuzz bench bench-soak flash clean

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target tm4c-sim fixture-check firmware

deps:
	@scripts/install-deps.sh run

# FIXTURE_OG=ON builds the image with -Og for source-level debugging (locals
# visible); FIXTURE_OG=OFF goes back to the shipped -Os image. Kept in build/.
configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@$(if $(FIXTURE_OG),cmake -S . -B $(BUILD) -DFIXTURE_OG=$(FIXTURE_OG) >/dev/null)

run: all
	$(SIM) $(ELF) --for 1s --vcd $(BUILD)/trace.vcd --uart0-log $(BUILD)/uart0.log

# Configured again, so a build directory made by `make run` finds GoogleTest.
build-tests: configure
	@scripts/install-deps.sh test
	@cmake -S . -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz

test-sanitize:
	@scripts/install-deps.sh test
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

fuzz:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DTM4C_FUZZ=ON -DTM4C_FUZZ_SECONDS=$(FUZZ_SECONDS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target elf_loader_fuzz uart_rx_fuzz gdb_packet_fuzz
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

bench: configure
	@scripts/install-deps.sh bench
	cmake --build $(BUILD) -j $(JOBS) --target bench firmware tm4c-sim
	$(BUILD)/tests/bench $(ELF) $(BENCH_SCENARIO)

bench-soak:
	@$(MAKE) --no-print-directory bench BENCH_SCENARIO=10min

flash: all
	@scripts/install-deps.sh flash
	@scripts/flash.sh $(ELF) $(BUILD)/openocd.log

clean:
	rm -rf $(BUILD)
