# The front door. `make run` builds and starts the program; `make test`
# installs what the tests need, builds and runs every test.

PROGRAM := integral_method_pryamoug
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages needed to build the program, and to build and test it: compiler and build tools,
# GoogleTest, libvterm (a real terminal emulator that reads the program's
# output in the terminal tests), tmux (a terminal that rewraps its lines, with a
# real bash in it, for the stop and width tests), clang with its runtime (the
# fuzzers), xmllint, rsvg-convert and libpng (the table command's plot tests), acl (an ACL on a
# replaced plot, set and read back), dpkg-dev and file (the package's
# dependencies, found by dpkg-shlibdeps), pkg-config (finds MPFR for the build
# and libvterm for the terminal tests), lintian (the package test holds the
# .deb to Debian's rules), man-db (the man pages read through man and groff
# in the POSIX locale, with no warning). MPFR is the table command's exact integral, GSL the
# quadrature its test cross-checks it with; the interactive program links
# neither. debootstrap makes the minimal roots of the fresh-machine check.
RUN_PACKAGES     := g++ cmake ninja-build pkg-config libmpfr-dev
PACKAGE_PACKAGES := $(RUN_PACKAGES) dpkg-dev file binutils
TEST_PACKAGES    := $(PACKAGE_PACKAGES) libgsl-dev libgtest-dev libvterm-dev tmux clang clang-format libxml2-utils librsvg2-bin libpng-dev acl lintian man-db
BENCH_PACKAGES   := libbenchmark-dev hyperfine
FRESH_PACKAGES   := debootstrap
# Both commands for Windows: mingw-w64's cross-compiler (POSIX threads) and
# what a first build of GMP and MPFR for it needs (the next list); for the
# tests GoogleTest's sources (built for Windows), Wine with the fonts of its
# console window, and Xvfb, the screen that window opens on.
#
# GMP and MPFR for the Windows build of the table command: DLLs cross-built
# from Debian's own source packages (tools/windows/big_number_libraries.sh,
# cached under ~/.cache), then checked under Wine against the Linux build.
# dpkg-dev fetches and unpacks the source packages (apt-get source) and
# debian-archive-keyring verifies their index; autoconf, automake, libtool and
# m4 run first, as Debian's rules run them; gcc builds GMP's table generators
# and g++ the check's Linux half; the mingw-w64 compilers (posix threads) and
# binutils build the DLLs and read their imports; libmpfr-dev says which
# versions the Linux build links (the Windows build takes the same) and links
# the check's Linux half, pkg-config finds it; wine64 runs the Windows half.
WINDOWS_LIBRARY_PACKAGES := dpkg-dev debian-archive-keyring autoconf automake libtool m4 gcc g++ \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  libmpfr-dev pkg-config wine wine64
WINDOWS_PACKAGES      := $(RUN_PACKAGES) g++-mingw-w64-x86-64-posix \
  $(filter-out wine wine64,$(WINDOWS_LIBRARY_PACKAGES))
WINDOWS_TEST_PACKAGES := $(WINDOWS_PACKAGES) googletest wine wine64 fonts-wine xvfb

# The clang runtime (libFuzzer, the sanitizers) for the clang installed: the
# release's unversioned package where it has one, else the one named after
# clang's major version (libclang-rt-14-dev on a release without it).
CLANG_RT_PACKAGE = $$( { dpkg -s libclang-rt-dev >/dev/null 2>&1 || \
  apt-cache policy libclang-rt-dev 2>/dev/null | grep -q 'Candidate: [0-9]'; } \
  && echo libclang-rt-dev || echo libclang-rt-$$(clang -dumpversion | cut -d. -f1)-dev )

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Without Recommends: the lists above name everything the build and the tests
# use (make fresh-check proves it on minimal roots), and Recommends brought
# libx265, libheif1, libx11-6 and libgd3 among dozens that nothing here uses.
define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

.PHONY: run build package test deps fresh-check stress asan-test tsan-test fuzz bench format format-check clean \
        windows windows-test

run: build
	./build/program/$(PROGRAM)

build:
	$(call install_missing,$(RUN_PACKAGES))
	@cmake --preset program >/dev/null
	cmake --build --preset program -j $(JOBS)

# Both commands for Windows, cross-built: build/windows/integral_method_pryamoug.exe,
# integral_method_pryamoug-table.exe with GMP's and MPFR's DLLs, and the zip for
# Windows users, build/windows/integral_method_pryamoug-*-windows-x64.zip.
windows:
	$(call install_missing,$(WINDOWS_PACKAGES))
	@cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target all package
	@ls build/windows/*.zip

# Its tests under Wine, in a build of their own (build/windows-test): the
# platform-neutral ones through CTest, then the typed sessions on Wine's
# console against the Linux build on a terminal, and its zip in a new prefix.
windows-test: deps
	$(call install_missing,$(WINDOWS_TEST_PACKAGES))
	cmake --preset windows-test
	cmake --build --preset windows-test -j $(JOBS) --target all package
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target test_windows_console test_windows_table
	tests/windows/run_windows_tests.sh build/windows-test build/release $(JOBS)

# A .deb of both commands and their man pages, in build/program/.
package:
	$(call install_missing,$(PACKAGE_PACKAGES))
	@cmake --preset program >/dev/null
	cmake --build --preset program -j $(JOBS) --target package
	@ls build/program/*.deb

deps:
	$(call install_missing,$(TEST_PACKAGES))
	$(call install_missing,$(CLANG_RT_PACKAGE))

test: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

# The README's steps on minimal Debian roots of this machine's release (as root
# and as a sudo user), then the package installed into another with apt and
# purged. Needs root (or sudo); logs in build/fresh/logs.
fresh-check:
	$(call install_missing,$(FRESH_PACKAGES))
	$(SUDO) tests/fresh/fresh_check.sh . build/fresh $(JOBS)

# Signals in a hurry while the workers compute: four hundred runs stopped,
# continued and terminated microseconds apart (make test runs a few dozen).
STRESS_RUNS ?= 400
stress: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target test_program_hostile integral_method_pryamoug
	IMP_STRESS_RUNS=$(STRESS_RUNS) build/release/tests/test_program_hostile \
	  --gtest_filter='*StopContinueTerminateWhileWorkersRun*'

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The tables computed on worker threads, under ThreadSanitizer.
tsan-test: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target test_program test_quadrature test_table_command
	ctest --preset tsan -j $(JOBS) -R '^(Program|ThreadedTable|Integral|Integrand|Count|Tabulat|TableCommand|Tables/ScreenDigits)'

# A short run of every fuzz target; FUZZ_SECONDS each.
FUZZ_SECONDS ?= 20
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	tests/fuzz/run_all.sh build/fuzz $(FUZZ_SECONDS)

bench: deps
	$(call install_missing,$(BENCH_PACKAGES))
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run_all.sh build/bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build

.PHONY: windows-libraries
windows-libraries:
	$(call install_missing,$(WINDOWS_LIBRARY_PACKAGES))
	@prefix=$$(JOBS=$(JOBS) tools/windows/big_number_libraries.sh) && \
	  echo "GMP and MPFR for Windows: $$prefix" && \
	  tests/windows/check_big_number_libraries.sh "$$prefix"
