# Entry points. The build itself is CMake's: build/ holds everything.
#   make        build the firmware image and the virtual board
#   make run    build, then run the image on the virtual board for 1 s of virtual time
#   make test   build, then run every test
#   make bench  speed figures of the virtual board
#   make flash  program a connected EK-TM4C1294XL with OpenOCD

BUILD   := build
JOBS    ?= $(shell nproc)
ELF     := $(BUILD)/firmware/fixture.elf
SIM     := $(BUILD)/sim/tm4c-sim

.PHONY: all deps configure run test bench flash clean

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

bench: all
	$(BUILD)/tests/bench $(ELF)

flash: all
	@scripts/install-deps.sh openocd
	openocd -f board/ek-tm4c1294xl.cfg -c "program $(ELF) verify reset exit"

clean:
	rm -rf $(BUILD)
