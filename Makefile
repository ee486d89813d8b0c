# The two everyday commands:
#   make run    builds the program and runs it in its default configuration
#   make test   builds everything and runs all tests
# Both install the Debian packages they need first (scripts/deps.sh).

BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_FUZZ ?= build-fuzz
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc)
CONFIG     ?= system/config.kv7
KV7SIM_PORT ?= 20000

.PHONY: all deps configure build run test test-sanitize test-tsan fuzz bench clean

all: build

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The default configuration talks to kv7sim, the simulated unit, on
# loopback: it runs in the background for as long as kv7 does. The help
# archive and manuals the build writes are in $(BUILD)/system/pdf; the
# default menus kv7.men are read from system/.
# The simulated unit of `make run`: besides the analyser, a stimulus
# generator in slot 2 whose counter sees a 5 kHz signal, and a 1 MiB
# emulation module in slot 3 for the EPROM simulator.
KV7SIM_UNIT ?= --stg 2:0x11 --counter-hz 5000 --emu 3:254:0:1024

run: build
	@line=$${TMPDIR:-/tmp}/kv7-serial-$$$$; \
	./$(BUILD)/kv7sim --port $(KV7SIM_PORT) $(KV7SIM_UNIT) --serial $$line:echo & sim=$$!; \
	KV7SIMPORT=$(KV7SIM_PORT) KV7SYS=$(abspath system)/ KV7SYSFCC=$(abspath $(BUILD))/system/ \
	KV7HELP=$(abspath $(BUILD))/system/pdf KV7SERIAL=$$line \
	./$(BUILD)/kv7 -c $(CONFIG); rc=$$?; \
	kill $$sim 2>/dev/null; wait $$sim 2>/dev/null; rm -f $$line; exit $$rc

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --no-tests=error

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV7_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ctest --test-dir $(BUILD_SAN) -j $(JOBS) --output-on-failure --no-tests=error

# The threaded tests built with ThreadSanitizer: the thread layer, the TCP
# server and its sockets, the logger, the USB link, the help search's
# worker threads. Only their test programs are built, and each runs only
# those tests.
TSAN_TESTS := test_host:Threads.*:Clock.*:SerialServiceTest.* \
              test_remote:TcpServer.*:TcpSocket.*:Logger.*:LogToArea.* \
              test_link:UsbLinkTest.*:UsbStreamTest.*:UsbStartTest.* \
              test_help:SearchBlockScan.*
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV7_TSAN=ON -DKV7_BENCH=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(foreach t,$(TSAN_TESTS),$(firstword $(subst :, ,$(t))))
	@set -e; for t in $(TSAN_TESTS); do \
	  program=$${t%%:*}; filter=$${t#*:}; \
	  echo "== $$program $$filter"; \
	  KV7_SOURCE_DIR=$(CURDIR) TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ./$(BUILD_TSAN)/tests/$$program --gtest_filter="$$filter" --gtest_brief=1; \
	done

# The libFuzzer targets of fuzz/, built with clang and run within one budget
# of FUZZ_BUDGET seconds (default 600) shared among them (scripts/fuzz.sh).
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV7_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_all
	BUILD_FUZZ=$(BUILD_FUZZ) bash scripts/fuzz.sh

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_TSAN)
