# Front door for newcomers and CI.  Every target configures its own build tree.
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
# Extra CMake settings for every build tree, e.g. CMAKE_ARGS=-DQUIB_WERROR=ON.
CMAKE_ARGS ?=

.PHONY: all build clang-build test install demo asan-test fuzz bench format format-check clean

all: build

build:
	cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build build -j $(JOBS)

# The same build with clang, in its own tree.
clang-build:
	CXX=clang++ CC=clang cmake -S . -B build-clang $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build build-clang -j $(JOBS)

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

# The programs (stripped), man pages and bash completion under PREFIX; DESTDIR stages them.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

demo: build
	./demo/run-demo build

asan-test:
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz:
	CXX=clang++ CC=clang cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_FUZZ=ON $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS)
	./fuzz/run-all build-fuzz $(FUZZ_SECONDS)

bench: build
	./bench/run-all build

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming the places, when a file differs from what `make format` would make of it.
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build build-clang build-asan build-fuzz
