# brimtal: shortcuts for the commands the README gives (which need no make).
#   make test       scripts/test: install what is needed, build, run all tests
#   make test-asan  scripts/test asan: the same under AddressSanitizer + UBSan
#   make run        scripts/run: build the programs (no tests), run brimtal
#   make bench      build and run the benchmarks under bench/
#   make format     clang-format every C++ file

JOBS ?= $(shell nproc)
export BRIMTAL_JOBS = $(JOBS)
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: all setup build test test-asan bench run clean format

all: build

setup:
	./scripts/setup

build: setup
	cmake -S . -B build -G Ninja -DBRIMTAL_WERROR=$(WERROR)
	cmake --build build -j $(JOBS)

test:
	./scripts/test

test-asan:
	./scripts/test asan

run:
	./scripts/run

bench: setup
	cmake -S . -B build-bench -G Ninja -DBRIMTAL_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=Release -DBRIMTAL_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

format: setup
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-bench
