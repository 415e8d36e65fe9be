# The build lives in build/; CMake does the work, this file only gives it short names.
# `make` and `make run` need a C++20 compiler, CMake and make, and install nothing. `make test`,
# `make soak` and `make bench` first bring what they need (scripts/install-test-deps; with
# OPTIONAL=skip only the required tools, the other tests skipping), then configure the tests.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
OPTIONAL ?=

WEB_BUILD ?= $(BUILD)/web-build
WEB_DIR ?= $(abspath $(BUILD))/web
PORT ?= 8000

.PHONY: all run test bench bench-renderer soak trace-demo format format-check clean configure configure-tests web
.PHONY: serve

# The standard run of the README's picture: 30 virtual seconds, the output thread stopped from 5 s
# to 12.5 s, two more ticks for each search slice from 20 s, and Esc at 28 s.
TRACE_DEMO = --seconds 30 --seed 1 --keys "5s:F2 12.5s:F2 20s:2 20s:2 28s:Esc" --args "1 0"

all: configure
	cmake --build $(BUILD) --target tasklab tasklab-trace -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

# Configured again each time: the tools just installed are then found.
configure-tests:
	scripts/install-test-deps $(if $(filter skip,$(OPTIONAL)),--skip-optional )$(BUILD)
	cmake -S . -B $(BUILD) -DTASKLAB_TESTS=ON -DTASKLAB_WERROR=ON >/dev/null
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

run: all
	./$(BUILD)/tasklab $(ARGS)

test: configure-tests
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure-tests
	cmake --build $(BUILD) --target bench -j $(JOBS)

bench-renderer: configure-tests
	cmake --build $(BUILD) --target bench_renderer -j $(JOBS)

soak: configure-tests
	cmake --build $(BUILD) --target soak -j $(JOBS)

# The standard run drawn into trace/ (trace.json, timeline.svg, summary.txt); the picture is also
# kept as docs/timeline.svg, which the README shows.
trace-demo: configure
	cmake --build $(BUILD) --target tasklab-trace -j $(JOBS)
	./$(BUILD)/tasklab-trace $(TRACE_DEMO) --out trace
	cp trace/timeline.svg docs/timeline.svg

# The browser PC's page, built with Debian's emscripten into $(WEB_DIR).
web:
	@command -v emcmake >/dev/null 2>&1 || { echo "make web needs Debian's emscripten and node-acorn (apt-get install emscripten node-acorn)"; exit 1; }
	@test -f $(WEB_BUILD)/CMakeCache.txt || NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DTASKLAB_WEB_DIR=$(WEB_DIR)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

# Serves the page on this machine only; http.server prints the address.
serve: web
	@echo "tasklab: http://127.0.0.1:$(PORT)/?1+0"
	python3 -u -m http.server --bind 127.0.0.1 --directory $(WEB_DIR) $(PORT)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails, naming each place, where a tracked source differs from what `make format` would make of
# it. CI runs it. Another version of clang-format breaks some lines otherwise, so it must be 14.
format-check:
	@command -v clang-format >/dev/null 2>&1 || { echo "make format-check needs clang-format 14 (apt-get install clang-format)"; exit 1; }
	@clang-format --version | grep -q ' version 14\.' || { echo "make format-check needs clang-format 14, the version the sources are formatted with; this one is: $$(clang-format --version)"; exit 1; }
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
