# The build lives in build/; CMake does the work, this file only gives it short names.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all run test bench soak format clean configure

all: configure
	cmake --build $(BUILD) --target tasklab -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

run: all
	./$(BUILD)/tasklab $(ARGS)

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) --target bench -j $(JOBS)

soak: configure
	cmake --build $(BUILD) --target soak -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
