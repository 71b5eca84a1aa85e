# brimtal: the commands the README gives.
#   make test       install what is needed, build with every core, run all tests
#   make test-asan  the same with AddressSanitizer + UndefinedBehaviorSanitizer
#   make bench      build and run the benchmarks under bench/
#   make run        build and run brimtal (not yet: the browser does not exist)

JOBS     ?= $(shell nproc)
# Warnings are errors in CI (which sets CI=true).
WERROR   ?= $(if $(CI),ON,OFF)
CMAKE_ARGS = -G Ninja -DBRIMTAL_WERROR=$(WERROR)

.PHONY: all setup build test test-asan bench run clean format

all: build

setup:
	./scripts/setup

build: setup
	cmake -S . -B build $(CMAKE_ARGS)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B build-asan $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Debug -DBRIMTAL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench: setup
	cmake -S . -B build-bench $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Release -DBRIMTAL_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

run: build
	@echo "brimtal: the browser itself is not built yet; 'make test' runs what exists." >&2
	@exit 1

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-bench
