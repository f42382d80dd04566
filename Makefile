# Front door of the build: `make` builds build/lorq, `make check` runs every
# test in a normal and a sanitizer build. CMake and Ninja do the real work.

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= ^(Parallel|Traverse|LargeFile|Repository)\.|^Utf8\.(SeveralFilesAgreeAcrossThreads|LargeFileInPartsAgreesWithOneThread)$$
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=

# Debian packages: BUILD_PACKAGES build the program (`make`), TEST_PACKAGES
# add what `make check` needs (strace injects write errors into the output
# tests; git is the oracle of the ignore-file tests). `deps` and `test-deps`
# install the missing ones.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config libpcre2-dev
TEST_PACKAGES  := libgtest-dev groff-base strace python3 git

.PHONY: all deps test-deps check check-clang format-check tidy bench fuzz \
        install uninstall clean deb

# -Werror in the tested builds: `make check WERROR=ON` (CI does).
WERROR ?= OFF

all: deps $(BUILD)/build.ninja
	ninja -C $(BUILD) -j $(JOBS) lorq

deps:
	@sh tools/install-deps $(BUILD_PACKAGES)

test-deps: deps
	@sh tools/install-deps $(TEST_PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# One tested build: $(call tested_build,DIRECTORY,CMAKE ARGUMENTS) configures
# DIRECTORY with the tests, builds everything and runs every test.
define tested_build
	cmake -S . -B $(1) -G Ninja -DLORQ_TESTS=ON -DLORQ_WERROR=$(WERROR) $(2)
	ninja -C $(1) -j $(JOBS)
	cd $(1) && ctest --output-on-failure -j $(JOBS)
endef

# The normal build (RelWithDebInfo defines NDEBUG: no assertions), the
# sanitizer build (Debug: assertions on) and the thread sanitizer build, which
# runs only the search tests that start threads (the differential tests of
# the pool and of a large file in parts, the tree and several-file cases,
# which run again with -j8, the repository view's shared ignore scopes, and
# the same under C.UTF-8). Another tested build is one more line here.
check: test-deps
	$(call tested_build,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	$(call tested_build,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DLORQ_SANITIZE=ON)
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DLORQ_TESTS=ON -DLORQ_WERROR=$(WERROR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORQ_TSAN=ON
	ninja -C $(TSAN_BUILD) -j $(JOBS) lorq test_search
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The tests built by clang as well (CI runs it after `check`).
CLANG_BUILD ?= build-clang
check-clang: test-deps
	@sh tools/install-deps clang
	$(call tested_build,$(CLANG_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# The tracked C++ sources against .clang-format.
format-check:
	@sh tools/install-deps clang-format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# clang-tidy with the checks of .clang-tidy over the program's own sources,
# compiled as the sanitizer build compiles them, assertions included (run
# `check` first).
tidy:
	@sh tools/install-deps clang-tidy
	run-clang-tidy -quiet -j $(JOBS) -p $(ASAN_BUILD) '$(CURDIR)/(src|lib)/'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(CLANG_BUILD)

# Coverage-guided fuzzing with clang: every target runs FUZZ_SECONDS.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: test-deps
	@sh tools/install-deps clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DLORQ_FUZZ=ON -DLORQ_SANITIZE=ON
	ninja -C $(FUZZ_BUILD) -j $(JOBS)
	@set -e; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$${f##*/fuzz_}; corpus=$(FUZZ_BUILD)/corpus/$$name; \
	  mkdir -p "$$corpus" tests/fixtures/fuzz/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_BUILD)/crash-$$name- \
	    "$$corpus" tests/fixtures/fuzz/$$name; \
	done

# Benchmarks (not part of `make check`; see bench/README.md): builds lorq and
# the micro-benchmarks in their own build directory, builds the read() floor
# program, and times the workloads with bench/run. BENCH_ARGS goes to
# bench/run, e.g. make bench BENCH_ARGS='--only literal --runs 20'.
BENCH_BUILD    ?= build-bench
LORQ_SHARED    ?= ../shared
BENCH_ARGS     ?=
BENCH_PACKAGES := hyperfine time xz-utils
bench: deps
	@sh tools/install-deps libbenchmark-dev $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORQ_BENCH=ON
	ninja -C $(BENCH_BUILD) -j $(JOBS) lorq lorq_benchmarks
	cc -O3 -pthread -o $(BENCH_BUILD)/limit $(LORQ_SHARED)/bench/limit.c
	LORQ_SHARED=$(abspath $(LORQ_SHARED)) bench/run --lorq $(BENCH_BUILD)/lorq \
	  --limit $(BENCH_BUILD)/limit $(BENCH_ARGS)

# Installation under $(DESTDIR)$(PREFIX): the program, its manual page and its
# bash completion, and elorq and florq as links to the program and its page
# (the program chooses -E or -F by the name it was invoked by). `install` builds first; `install-files` only copies what
# $(BUILD) holds (the tests use it on the build under test).
BINDIR  = $(PREFIX)/bin
MAN1DIR = $(PREFIX)/share/man/man1
COMPDIR = $(PREFIX)/share/bash-completion/completions
.PHONY: install-files
install: all
	@$(MAKE) --no-print-directory install-files
install-files:
	install -d "$(DESTDIR)$(BINDIR)" "$(DESTDIR)$(MAN1DIR)" "$(DESTDIR)$(COMPDIR)"
	install -m 755 "$(BUILD)/lorq" "$(DESTDIR)$(BINDIR)/lorq"
	install -m 644 doc/lorq.1 "$(DESTDIR)$(MAN1DIR)/lorq.1"
	install -m 644 completion/lorq.bash "$(DESTDIR)$(COMPDIR)/lorq"
	for name in elorq florq; do \
	  ln -sf lorq "$(DESTDIR)$(BINDIR)/$$name" && \
	  ln -sf lorq.1 "$(DESTDIR)$(MAN1DIR)/$$name.1" || exit 1; \
	done
uninstall:
	rm -f "$(DESTDIR)$(BINDIR)/lorq" "$(DESTDIR)$(MAN1DIR)/lorq.1" "$(DESTDIR)$(COMPDIR)/lorq"
	for name in elorq florq; do \
	  rm -f "$(DESTDIR)$(BINDIR)/$$name" "$(DESTDIR)$(MAN1DIR)/$$name.1"; \
	done

# The Debian package: `make deb` writes lorq_VERSION_ARCH.deb (with the source
# package and the .changes) into DEB_OUT, by default beside the source tree,
# and has lintian check it. The build runs on a copy of the tracked files;
# DEB_BUILD_OPTIONS=nocheck leaves out the test suite and its packages.
DEB_OUT      ?= ..
DEB_PACKAGES := build-essential debhelper dpkg-dev lintian
deb: $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),deps,test-deps)
	@sh tools/install-deps $(DEB_PACKAGES)
	JOBS=$(JOBS) sh tools/build-deb --lint "$(DEB_OUT)"
