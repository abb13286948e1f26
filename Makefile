# Thin wrapper over CMake. `make check SANITIZE=address,undefined` builds and
# tests in a build folder of its own, build-sanitize/; `SANITIZE=thread` in
# build-sanitize-thread/. `TESTS=REGEX` runs only the tests whose names match.
SHELL := /bin/bash
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZE ?=
TESTS ?=
# `make check COMPILER=clang++ BUILD_TYPE=Debug` builds and tests in build-clang/.
COMPILER ?=
BUILD_TYPE ?=
# `BENCH=ON` also builds the benchmarks in that build folder.
BENCH ?=

CMAKE_FLAGS := -DCMAKE_INSTALL_PREFIX=$(PREFIX)
ifneq ($(CI),)
CMAKE_FLAGS += -DTAGSMITH_WERROR=ON
endif
ifeq ($(SANITIZE),)
BUILD := build
else
comma := ,
BUILD := build-sanitize$(if $(filter address$(comma)undefined,$(SANITIZE)),,-$(subst $(comma),-,$(SANITIZE)))
CMAKE_FLAGS += -DTAGSMITH_SANITIZE=$(SANITIZE) -DCMAKE_BUILD_TYPE=Debug
endif
ifneq ($(COMPILER),)
BUILD := $(BUILD)-$(subst +,,$(notdir $(COMPILER)))
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=$(COMPILER)
endif
ifneq ($(BUILD_TYPE),)
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
endif
ifneq ($(BENCH),)
CMAKE_FLAGS += -DTAGSMITH_BUILD_BENCH=$(BENCH)
endif

FUZZ_SECONDS ?= 60

.PHONY: all deps configure demo check lint bench bench-build fuzz fuzz-smoke fuzz-regress install uninstall deb clean format

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

demo: deps all
	@scripts/demo $(BUILD)

check: deps all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(if $(TESTS),-R '$(TESTS)')

# The code checks of CI, short of its tests: the format, the include layers,
# the starts of threads, the diagnostics channel, the results interface and
# clang-tidy over a clang++ build in build-clang/, which it makes first.
lint: deps
	scripts/check-format
	scripts/check-layers
	scripts/check-threads
	scripts/check-diagnostics
	scripts/check-results
	$(MAKE) all COMPILER=clang++ BUILD_TYPE=Debug
	scripts/check-tidy build-clang $(JOBS)

# The benchmarks, built (Release, in build-bench/) but not run: CI builds them
# so that they keep compiling.
bench-build: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAGSMITH_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)

# Every benchmark, each to the end; fails when any of them failed (a run that
# went wrong, or for some a target missed: HACKING.md says which).
bench: bench-build
	@failed=""; \
	for b in build-bench/*_bench; do \
	  [ -x "$$b" ] || continue; \
	  "$$b" || failed="$$failed $$(basename $$b)"; \
	done; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed" >&2; exit 1; fi

# libFuzzer targets, built with clang in build-fuzz/, seeds made by a script.
fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAGSMITH_BUILD_FUZZ=ON -DTAGSMITH_BUILD_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	scripts/make-fuzz-seeds build-fuzz/seeds build-fuzz

# Each target over its seeds only: a regression check quick enough for CI.
fuzz-regress: fuzz
	@for f in build-fuzz/*_fuzzer; do \
	  name=$$(basename $$f); echo "fuzz-regress: $$name"; \
	  $$f -runs=0 build-fuzz/seeds/$$name >/dev/null 2>build-fuzz/$$name.log || \
	    { cat build-fuzz/$$name.log; exit 1; }; \
	done

# Each target for FUZZ_SECONDS, keeping what it finds in build-fuzz/corpus.
fuzz-smoke: fuzz
	@for f in build-fuzz/*_fuzzer; do \
	  name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name; \
	  echo "fuzz-smoke: $$name for $(FUZZ_SECONDS) s"; \
	  dict=build-fuzz/seeds/$$name.dict; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -close_fd_mask=3 \
	    $$( [ -f $$dict ] && echo -dict=$$dict ) \
	    build-fuzz/corpus/$$name build-fuzz/seeds/$$name 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# `make install PREFIX=/usr/local DESTDIR=` puts the program, its manual page
# and its completions under $(DESTDIR)$(PREFIX); `make uninstall` with the same
# PREFIX and DESTDIR removes exactly those files again: it installs into an
# empty folder to learn the list.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall: configure
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	{ DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" >/dev/null || \
	  { echo "uninstall: run make first" >&2; exit 1; }; } && \
	(cd "$$stage" && find . ! -type d | sed 's|^\./|/|' | sort) | while read -r file; do \
	  if [ -e "$(DESTDIR)$$file" ] || [ -L "$(DESTDIR)$$file" ]; then \
	    rm -f "$(DESTDIR)$$file" && echo "-- Removed: $(DESTDIR)$$file"; \
	  fi; \
	done; \
	rmdir "$(DESTDIR)$(PREFIX)/share/doc/tagsmith" 2>/dev/null; true

# `make deb` builds build/deb/tagsmith_VERSION_ARCH.deb for /usr in a build
# folder of its own (no tests) and prints what the package holds.
DEB_BUILD := build/deb
deb: deps
	@cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DTAGSMITH_BUILD_TESTS=OFF >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@for deb in $(DEB_BUILD)/*.deb; do echo "$$deb:"; dpkg-deb --contents "$$deb"; done

clean:
	rm -rf build build-sanitize build-sanitize-* build-bench build-fuzz build-clang

format:
	clang-format-14 -i $$(git ls-files '*.cc' '*.h')
