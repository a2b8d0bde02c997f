# Settings for running anything built with NMPASAL_SANITIZE: every finding ends the process with a
# report, leaks included. Sourced by ./test and scripts/fuzz.sh.
_san_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# intercept_tls_get_addr=0: the leak checker's tracking of dynamic thread-local blocks misreads
# this glibc's and now and then scans a range that is not there, crashing its tracer at exit
# ("Tracer caught signal 11") after a test has passed; without it those blocks are not scanned.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:detect_odr_violation=2:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$_san_root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
unset _san_root
