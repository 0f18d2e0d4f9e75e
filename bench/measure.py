#!/usr/bin/python3
"""Runs one command and prints what it cost:

    measure.py [--cwd DIR] -- COMMAND...
    -> "wall=<s> maxrss_kb=<kB> tree_peak_kb=<kB> procs=<n> exit=<code>"

wall          wall-clock seconds from fork to exit (time.perf_counter).
maxrss_kb     the kernel's high-water mark of resident memory for the command's process and
              every descendant it waited for (wait4's ru_maxrss): exact, no sampling. Under Wine
              the installer runs inside the process that `wine` execs into, so this is the
              installer's own peak, Wine's DLLs included.
tree_peak_kb  the largest sum of VmRSS over the command's live process tree, sampled from /proc
              (every 10 ms at first, every 100 ms after two seconds): catches helper processes that run beside it.
anon_peak_kb  the largest sum of RssAnon (private memory: heaps, buffers) over the tree, and
file_peak_kb  the largest sum of RssFile (pages of mapped files: DLLs, the program's own
              image), sampled alike: where the resident memory is.
procs         how many distinct processes the sampling saw in the tree.

The persistent wineserver is not a descendant and is not counted: it serves both installers
alike (registry, handles) and is the same process before and after.
"""
import os
import sys
import time


def children(pid):
    kids = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                kids.extend(int(x) for x in f.read().split())
    except OSError:
        pass
    return kids


def rss_kb(pid):
    """VmRSS, RssAnon and RssFile of a process, in kB."""
    out = [0, 0, 0]
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                for i, key in enumerate(("VmRSS:", "RssAnon:", "RssFile:")):
                    if line.startswith(key):
                        out[i] = int(line.split()[1])
    except OSError:
        pass
    return out


def main(argv):
    cwd = None
    if argv[:1] == ["--cwd"]:
        cwd, argv = argv[1], argv[2:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            if cwd:
                os.chdir(cwd)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    seen = set()
    peak = anon = mapped = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        tree, todo = [], [pid]
        while todo:
            p = todo.pop()
            tree.append(p)
            todo.extend(children(p))
        seen.update(tree)
        sizes = [rss_kb(p) for p in tree]
        peak = max(peak, sum(x[0] for x in sizes))
        anon = max(anon, sum(x[1] for x in sizes))
        mapped = max(mapped, sum(x[2] for x in sizes))
        # Dense at first (short runs), sparse later: the sampler must not compete with
        # what it measures.
        time.sleep(min(0.1, 0.01 + (time.perf_counter() - start) / 20))
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    print("wall=%.3f maxrss_kb=%d tree_peak_kb=%d anon_peak_kb=%d file_peak_kb=%d procs=%d exit=%d"
          % (wall, usage.ru_maxrss, peak, anon, mapped, len(seen), code))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
