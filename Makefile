SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

# make run    - install missing build packages (as root), build groupwarden, groupwarden-cli
#               and rldump, and run the whole agent in the groupwarden host on its built-in
#               in-memory switch scenario (its fast-trace files go to $(BUILD))
# make test   - install missing build packages (as root), build, and run every test
# make sanitize - the same tests built with clang under ASan and UBSan
# make fuzz   - build the libFuzzer targets with clang (every library instrumented for
#               coverage) and run each for FUZZ_SECONDS, printing the coverage reached
# make bench  - build and run the benchmarks
# make bench-anchor ANCHOR=path - bench_core and an outside speed anchor alternately, pinned,
#               several rounds, as median per-round ratios (ANCHOR_ARGS, e.g. --rounds 8
#               --cpus 13,14); without ANCHOR only our own figures
# make bench-lab - (root) the agent on packet sockets in a network namespace against the
#               Linux bridge's own snooping on the same frames; prints the table
#               (BENCH_LAB_ARGS, e.g. --quick or --cpus 10,11,12:13:14)
# make lab    - (root) groupwarden on a Linux bridge in network namespaces with kernel hosts,
#               left running to try groupwarden-cli (docs/lab.md); make lab-down removes it;
#               PAIR=1: two groupwarden switches as an MLAG pair with their peer channel

BUILD        ?= build
SAN_BUILD    ?= build-san
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS         ?= $(shell nproc)
PACKAGES      = cmake ninja-build g++ clang libclang-rt-14-dev python3 libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev \
                libmnl-dev pkg-config nftables iproute2 libyaml-cpp-dev

.PHONY: deps configure build run test sanitize fuzz bench bench-anchor bench-lab lab lab-down clean

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else echo "missing packages:$$missing (run as root to install them)"; fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target groupwarden-bin groupwarden-cli rldump groupwarden-sim
	RAPILOGDIR=$(abspath $(BUILD)) $(BUILD)/bin/groupwarden --scenario $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize: deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGW_SANITIZE=ON -DGW_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGW_SANITIZE=ON -DGW_FUZZ=ON -DGW_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@set -e; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; log=$(FUZZ_BUILD)/$$name.log; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_BUILD)/corpus/$$name $$( [ -d $$corpus ] && echo $$corpus ) >$$log 2>&1 \
	    || { tail -n 60 $$log; exit 1; }; \
	  tail -n 6 $$log; \
	  edges=$$(sed -nE 's/.*Loaded [0-9]+ modules +\(([0-9]+) inline 8-bit counters\).*/\1/p' $$log | head -n 1); \
	  done=$$(grep -E '^#[0-9]+[[:space:]]+DONE' $$log | tail -n 1 | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/' || true); \
	  set -- $$done; \
	  echo "== $$name coverage: $${1:-?} of $${edges:-?} instrumented edges, $${2:-?} features"; \
	done

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && $$b; done

bench-anchor: configure
	cmake --build $(BUILD) -j $(JOBS) --target bench_core
	python3 bench/anchor-compare.py --bench $(BUILD)/bench/bench_core $(if $(ANCHOR),--anchor $(ANCHOR)) $(ANCHOR_ARGS)

bench-lab: configure
	cmake --build $(BUILD) -j $(JOBS) --target gw-lab-sender gw-lab-agent groupwarden-bin groupwarden-cli
	python3 bench/lab/bench-lab.py --build $(BUILD) $(BENCH_LAB_ARGS)

lab: configure
	cmake --build $(BUILD) -j $(JOBS) --target groupwarden-bin groupwarden-cli gw-mcast
	$(if $(PAIR),lab/gw-lab-pair,lab/gw-lab) up --build $(BUILD)

lab-down:
	$(if $(PAIR),lab/gw-lab-pair,lab/gw-lab) down

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
