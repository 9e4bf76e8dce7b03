#!/bin/sh
# Clang's thread-safety analysis over the program's sources, with the flags of a configured
# build (its compile_commands.json): a read or write of data that state_lock guards, or a call
# of a function that needs it, without the lock held is an error. It only parses.
#   scripts/check-thread-safety.sh [--self-test] [BUILD_DIR]   (default build/dev)
# --self-test plants a call and a read without the lock and fails unless both are refused
# (and the same code holding the lock is accepted).
set -eu
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PY'
import concurrent.futures, json, os, shlex, subprocess, sys, tempfile

args = sys.argv[1:]
self_test = "--self-test" in args
args = [a for a in args if a != "--self-test"]
build = args[0] if args else "build/dev"
source = os.path.abspath("src") + os.sep
entries = [e for e in json.load(open(os.path.join(build, "compile_commands.json")))
           if os.path.abspath(e["file"]).startswith(source)]


def check(entry, file=None):
    """Runs the analysis on `file` (default: the entry's own) with the entry's flags."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    flags, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word not in ("-c", entry["file"]) and not word.startswith("-W"):
            flags.append(word)
    # Clang 14 loses the object behind a local reference to a guarded record (`const Session&
    # session = context.session;`): it then asks for a lock named without its object, which
    # no hold can match. The two checks that do so are left out; reading or writing guarded
    # data and calling what needs the lock, without holding it, stay errors.
    command = ["clang++", *flags, "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety",
               "-Wno-thread-safety-precise", "-Wno-thread-safety-reference", "-ferror-limit=0",
               file or entry["file"]]
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return done.returncode, done.stderr


PLANTED = """
#include "bridge/host_object.h"
#include "foundation/thread_safety.h"
namespace fernwalk {
std::string planted_call(AppContext& context) { %s return host_object(context); }
int planted_read(AppContext& context) { %s return context.settings.OverlaySize; }
}
"""

if self_test:
    entry = next(e for e in entries if e["file"].endswith("src/bridge/host_object.cpp"))
    hold = "LockGuard lock(context.state.state_lock);"
    with tempfile.TemporaryDirectory() as folder:
        results = []
        for body in ("", hold):
            path = os.path.join(folder, "planted.cpp")
            with open(path, "w") as f:
                f.write(PLANTED % (body, body))
            results.append(check(entry, path))
    (code, errors), (held_code, held_errors) = results
    refused = errors.count("requires holding mutex 'context.state.state_lock'")
    if code == 0 or refused != 2 or held_code != 0:
        sys.stderr.write(errors + held_errors)
        sys.exit("thread-safety self-test: the planted call and read without the lock were not "
                 "both refused, or the same code holding it was not accepted")
    print("thread-safety self-test: a call and a read without state_lock are refused")
    sys.exit(0)

failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 2)) as pool:
    for code, errors in pool.map(check, entries):
        if code:
            failed += 1
            sys.stderr.write(errors)
if failed:
    sys.exit("thread-safety check: %d of %d files refused" % (failed, len(entries)))
print("thread-safety check: %d files, state_lock held wherever it must be" % len(entries))
PY
