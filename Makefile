# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

CORPUS ?= $(CURDIR)/../shared/corpus

.PHONY: all bootstrap build test run demo sanitize sweep clean format

all: build

bootstrap:
	@./tools/bootstrap.sh

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cmake --build $(BUILD) --target demo

test: build demo
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build demo
	$(BUILD)/host/sonavel --ms0 demo/ms0

sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DSONAVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# Every corpus file rendered in the sanitizer build (report: build-sanitize/sweep-report.md).
sweep:
	./tools/sweep/sweep.sh "$(CORPUS)" "$(CURDIR)/build-sanitize"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-sanitize
