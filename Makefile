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

.PHONY: all deps configure demo check bench install uninstall deb clean format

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
	rm -rf build build-sanitize build-bench

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
