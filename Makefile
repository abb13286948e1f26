# Thin wrapper over CMake. `make check SANITIZE=address,undefined` builds and
# tests in a build folder of its own.
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZE ?=

CMAKE_FLAGS := -DCMAKE_INSTALL_PREFIX=$(PREFIX)
ifneq ($(CI),)
CMAKE_FLAGS += -DTAGSMITH_WERROR=ON
endif
ifeq ($(SANITIZE),)
BUILD := build
else
BUILD := build-sanitize
CMAKE_FLAGS += -DTAGSMITH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
endif

.PHONY: all deps configure demo check bench install uninstall clean format

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

demo: deps all
	@scripts/demo $(BUILD)

check: deps all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAGSMITH_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

install: all
	cmake --install $(BUILD) --prefix $(PREFIX) $(if $(DESTDIR),,)
	@true

uninstall:
	@if [ -f $(BUILD)/install_manifest.txt ]; then xargs rm -f < $(BUILD)/install_manifest.txt; fi

clean:
	rm -rf build build-sanitize build-bench

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
