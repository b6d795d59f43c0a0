#!/usr/bin/python3
"""Wake-ups at rest: how often the server, and the application, run while nothing happens.

    make bench-idle
    /usr/bin/python3 bench/idle/idle_wakeups.py --ftpserve build/default/tools/ftpserve/ftpserve \
        [--app build/default/app/pellicor-ftp-server] [--seconds 60] [--settle 45] [--why]

A receiver waits for hours between photos, often on a laptop's battery; while it waits it should
not run at all. A process that runs only when something happens is scheduled only then: so the
count of its threads' context switches (voluntary + involuntary, from /proc/PID/task/*/status)
over a quiet minute is the number of times it woke. The goal is 0.

Measured, each in network namespaces of its own (a veth pair, the computer's end eth0 at
10.1.0.1/24; nothing connects):
  - ftpserve receiving on eth0;
  - with --app, the application (on an Xvfb display of its own, with a private session bus that
    holds nothing but it: no tray host, so its window opens at launch; no Secret Service, so the
    password comes from the old preferences key; no system bus), first with receiving off, then
    with receiving switched on at launch ("startOnLaunch"). Its configuration lives in a temporary
    home.
Each waits --settle seconds after the start (45 by default: idle pool threads end after 30), then counts for --seconds. It prints, per process,
the wake-ups of every thread (by name) and the total. With --why it also traces the process with
strace for as long again, after the count (the tracer's own stops are switches), and prints, per
thread, the waiting calls it returned from (poll, futex, read...) with their time-outs, which tells
which timer fires.

Must run as root (network namespaces). Everything it starts is stopped, by its process id, and
everything it made is removed, also on Ctrl-C or SIGTERM.
"""

import argparse
import collections
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SERVER = "10.1.0.1"
OTHER_END = "10.1.0.2"
START_LIMIT = 20.0  # seconds a program may take to start


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def stopProcess(process, signalNumber=signal.SIGTERM):
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            process.send_signal(signalNumber)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


class Network:
    """A namespace for the program, its eth0 joined by a veth pair to a second one that stays quiet."""

    def __init__(self, tag, cleanup):
        self.name, self.peer = f"{tag}-pc", f"{tag}-cam"
        for name in (self.name, self.peer):
            run("ip", "netns", "add", name)
            cleanup.callback(subprocess.run, ["ip", "netns", "delete", name], capture_output=True)
            run("ip", "-n", name, "link", "set", "lo", "up")
        run("ip", "-n", self.name, "link", "add", "eth0", "type", "veth", "peer", "name", "cam0", "netns", self.peer)
        run("ip", "-n", self.name, "addr", "add", f"{SERVER}/24", "dev", "eth0")
        run("ip", "-n", self.peer, "addr", "add", f"{OTHER_END}/24", "dev", "cam0")
        run("ip", "-n", self.name, "link", "set", "eth0", "up")
        run("ip", "-n", self.peer, "link", "set", "cam0", "up")

    def command(self, *command):
        # `ip netns exec` runs the program in place: the process is the program (unshare too).
        # The server rightly wakes when the mount table changes (the folder's drive may have
        # gone); a mount table of its own keeps mounts elsewhere on the machine from counting.
        return ["ip", "netns", "exec", self.name, "unshare", "--mount", "--propagation", "private", *command]


# Counting.

def threadSwitches(pid):
    """{thread id: (name, voluntary + involuntary switches)} of every live thread of the process."""
    result = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            status = (task / "status").read_text()
        except OSError:
            continue  # ended meanwhile
        fields = dict(line.split(":\t", 1) for line in status.splitlines() if ":\t" in line)
        switches = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
        result[int(task.name)] = (fields["Name"].strip(), switches)
    return result


def wakeUps(pid, seconds):
    """Switches of each thread over `seconds`: {name: count}, and the threads that ended or started."""
    before = threadSwitches(pid)
    time.sleep(seconds)
    after = threadSwitches(pid)
    counts = collections.Counter()
    for tid, (name, switches) in after.items():
        counts[f"{name} ({tid})" if tid != pid else f"{name} (main)"] += switches - before.get(tid, (name, 0))[1]
    ended = [f"{name} ({tid})" for tid, (name, _) in before.items() if tid not in after]
    started = [f"{after[tid][0]} ({tid})" for tid in after if tid not in before]
    return counts, ended, started


def traced(pid, seconds):
    """strace's record of every thread of the process over `seconds` (after the count, since the
    tracer's stops are context switches themselves)."""
    with tempfile.NamedTemporaryFile(prefix="idle-trace-", suffix=".txt") as record:
        tracer = subprocess.Popen(["strace", "-f", "-tt", "-o", record.name, "-p", str(pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        stopProcess(tracer, signal.SIGINT)
        return Path(record.name).read_text(errors="replace")


# The time-out argument of each waiting call, as strace writes it.
TIMEOUTS = {
    "poll": re.compile(r", (-?\d+)\)\s*="),
    "epoll_wait": re.compile(r", (-?\d+)\)\s*="),
    "epoll_pwait": re.compile(r", (-?\d+), [^,]*, \d+\)\s*="),
    "ppoll": re.compile(r"\], \d+, (\{[^}]*\}|NULL),"),
    "futex": re.compile(r"(\{tv_sec=[^}]*\})"),
    "clock_nanosleep": re.compile(r"(\{tv_sec=[^}]*\})"),
    "nanosleep": re.compile(r"(\{tv_sec=[^}]*\})"),
}


def summariseTrace(trace, names):
    """Per thread: each waiting call it returned from, with its time-out, and how often."""
    calls = collections.defaultdict(collections.Counter)
    line = re.compile(r"^(\d+)\s+[\d:.]+\s+(.*)$")
    unfinished = {}
    for text in trace.splitlines():
        match = line.match(text)
        if not match:
            continue
        tid, rest = int(match[1]), match[2]
        if "<detached ...>" in rest:  # still waiting when the trace ended
            continue
        if rest.endswith("<unfinished ...>"):
            unfinished[tid] = rest[: -len("<unfinished ...>")]
            continue
        resumed = re.match(r"<\.\.\. (\w+) resumed>(.*)$", rest)
        if resumed:
            rest = unfinished.pop(tid, resumed[1] + "(") + resumed[2]
        call = re.match(r"(\w+)\(", rest)
        if not call or call[1] not in (*TIMEOUTS, "read", "recvmsg", "accept", "accept4", "select", "pselect6"):
            continue
        timeout = TIMEOUTS.get(call[1])
        found = timeout.search(rest) if timeout else None
        result = rest.rsplit("=", 1)[-1].strip() if "=" in rest else "?"
        kind = f"{call[1]}, time-out {found[1]}" if found else call[1]
        calls[names.get(tid, str(tid))][f"{kind} -> {result[:40]}"] += 1
    return calls


def report(title, counts, ended, started, seconds):
    total = sum(counts.values())
    print(f"\n{title}: {total} wake-ups in {seconds:g} s ({total / seconds:.2f}/s)")
    for name, count in counts.most_common():
        if count:
            print(f"  {count:6d}  {name}")
    if ended or started:
        print(f"  threads that ended meanwhile: {ended or 'none'}; started: {started or 'none'}")


def explain(pid, seconds):
    """What the threads of the process returned from while traced (--why)."""
    names = threadNames(pid)
    calls = summariseTrace(traced(pid, seconds), names)
    print(f"  traced for another {seconds:g} s, the calls each thread returned from:")
    if not calls:
        print("    none")
    for thread, kinds in calls.items():
        print(f"    {thread}:")
        for kind, count in kinds.most_common(8):
            print(f"      {count:6d}  {kind}")


def threadNames(pid):
    return {tid: (name if tid != pid else f"{name} (main)") for tid, (name, _) in threadSwitches(pid).items()}


# The programs.

def measureFtpserve(options, tag, work, cleanup):
    network = Network(f"{tag}s", cleanup)
    folder = work / "ftpserve"
    folder.mkdir()
    process = subprocess.Popen(
        network.command(options.ftpserve, "--interface", "eth0", "--port", "2121", "--folder", str(folder),
                        "--user", "camera", "--password", "idle bench"),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    cleanup.callback(stopProcess, process)
    first = process.stdout.readline()
    if '"listening"' not in first:
        sys.exit(f"ftpserve did not start: {first!r}")
    time.sleep(options.settle)
    counts, ended, started = wakeUps(process.pid, options.seconds)
    report("ftpserve, receiving, idle", counts, ended, started, options.seconds)
    if options.why:
        explain(process.pid, options.seconds)
    process.stdin.write("stop\n")
    process.stdin.flush()
    process.wait(10)


def startXvfb(cleanup):
    reader, writer = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1024x24", "-nolisten",
                                "tcp", "-noreset"], pass_fds=[writer], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(writer)
    cleanup.callback(stopProcess, process)
    with os.fdopen(reader) as numbers:
        number = numbers.readline().strip()
    if not number.isdigit():
        sys.exit("Xvfb did not start")
    return f":{number}"


def startBus(work, cleanup):
    """A session bus with no service directories: nothing is activated, only the application is on it.
    Its socket is a file (an abstract one would belong to this network namespace, not the program's)."""
    configuration, socket = work / "bus.conf", work / f"bus-{len(list(work.glob('bus-*')))}"
    configuration.write_text("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=SOCKET</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""".replace("SOCKET", str(socket)))
    process = subprocess.Popen(["dbus-daemon", f"--config-file={configuration}", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    cleanup.callback(stopProcess, process)
    address = process.stdout.readline().strip()
    if not address:
        sys.exit("dbus-daemon did not start")
    return address


def measureApplication(options, tag, work, cleanup, receiving):
    label = "on" if receiving else "off"
    network = Network(f"{tag}{label[:2]}", cleanup)
    home = work / f"home-{label}"
    (home / "config" / "pellicor").mkdir(parents=True)
    (home / "runtime").mkdir(mode=0o700)
    photos = home / "Photos"
    photos.mkdir()
    (home / "config" / "pellicor" / "ftp-server.conf").write_text(
        f"[General]\ninterface=eth0\nport=2121\nusername=camera\npassword=idle bench\n"
        f"startOnLaunch={'true' if receiving else 'false'}\nfolderBookmark={photos}\n")
    display = startXvfb(cleanup)
    environment = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=startBus(work, cleanup),
                       DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={home / 'no-bus'}", XDG_CONFIG_HOME=str(home / "config"),
                       XDG_RUNTIME_DIR=str(home / "runtime"), HOME=str(home), QT_QPA_PLATFORM="xcb",
                       LANG="C.UTF-8")
    environment.pop("XDG_CURRENT_DESKTOP", None)
    output = open(home / "output.txt", "wb")
    cleanup.callback(output.close)
    process = subprocess.Popen(network.command(options.app), env=environment, stdin=subprocess.DEVNULL,
                               stdout=output, stderr=subprocess.STDOUT)
    cleanup.callback(stopProcess, process)
    if receiving:
        # Receiving: the port is listened on inside the program's namespace.
        deadline = time.monotonic() + START_LIMIT
        while ":2121" not in run("ip", "netns", "exec", network.name, "ss", "-Hltn"):
            if time.monotonic() > deadline or process.poll() is not None:
                said = (home / "output.txt").read_text(errors="replace").strip().splitlines()[-10:]
                sys.exit("the application did not start receiving; it said:\n  " + "\n  ".join(said))
            time.sleep(0.2)
    time.sleep(options.settle)
    if process.poll() is not None:
        sys.exit(f"the application ended ({process.returncode})")
    counts, ended, started = wakeUps(process.pid, options.seconds)
    report(f"application, receiving {label}, window open, idle", counts, ended, started, options.seconds)
    if options.why:
        explain(process.pid, options.seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--app", help="the application's program; measured too when given")
    parser.add_argument("--seconds", type=float, default=60.0, help="how long to count")
    parser.add_argument("--settle", type=float, default=45.0,
                        help="wait after the start before counting (past the 30 s after which idle pool threads end)")
    parser.add_argument("--why", action="store_true", help="also trace with strace, to see which timers fire")
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: network namespaces")
    for program in [options.ftpserve] + ([options.app] if options.app else []):
        if not os.access(program, os.X_OK):
            sys.exit(f"no program at {program}")
    options.ftpserve = os.path.abspath(options.ftpserve)
    if options.app:
        options.app = os.path.abspath(options.app)
        for tool in ("Xvfb", "dbus-daemon"):
            if not shutil.which(tool):
                sys.exit(f"{tool} is needed for --app")
    if options.why and not shutil.which("strace"):
        sys.exit("strace is needed for --why")

    def terminate(number, frame):
        raise KeyboardInterrupt(f"signal {number}")

    signal.signal(signal.SIGTERM, terminate)
    signal.signal(signal.SIGHUP, terminate)
    tag = f"idle{os.getpid()}"
    try:
        with contextlib.ExitStack() as cleanup:
            work = Path(tempfile.mkdtemp(prefix=f"{tag}-"))
            cleanup.callback(shutil.rmtree, work, ignore_errors=True)
            print(f"wake-ups at rest: counted over {options.seconds:g} s after {options.settle:g} s; "
                  f"load average {os.getloadavg()[0]:.1f}")
            measureFtpserve(options, tag, work, cleanup)
            if options.app:
                measureApplication(options, tag, work, cleanup, receiving=False)
                measureApplication(options, tag, work, cleanup, receiving=True)
    except KeyboardInterrupt:
        log("interrupted; everything it made is removed")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
