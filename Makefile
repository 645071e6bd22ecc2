# Entry points. The build itself is CMake's: build/ holds everything.
#   make        build the firmware image and the virtual board
#   make run    build, then run the image on the virtual board for 1 s of virtual time
#   make test   build, then run every test, then each fuzzer for FUZZ_SECONDS
#   make test-sanitize  the tests again, built with AddressSanitizer and UBSan
#   make fuzz   only the fuzzers (clang, libFuzzer) for FUZZ_SECONDS each
#   make bench  speed figures of the virtual board
#   make flash  program a connected EK-TM4C1294XL with OpenOCD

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

.PHONY: all deps configure run test test-sanitize fuzz bench flash clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

run: all
	$(SIM) $(ELF) --for 1s --vcd $(BUILD)/trace.vcd --uart0-log $(BUILD)/uart0.log

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz

test-sanitize: deps
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DTM4C_FUZZ=ON -DTM4C_FUZZ_SECONDS=$(FUZZ_SECONDS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target elf_loader_fuzz uart_rx_fuzz gdb_packet_fuzz
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

bench: all
	$(BUILD)/tests/bench $(ELF)

flash: all
	@scripts/install-deps.sh openocd
	openocd -f board/ek-tm4c1294xl.cfg -c "program $(ELF) verify reset exit"

clean:
	rm -rf $(BUILD)
