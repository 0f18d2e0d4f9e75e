#!/usr/bin/python3
"""Prints the benchmark table from run.sh's results file.

    report.py RESULTS.tsv RUNS PRESET DICT_MB

Each results line is: payload, side (nsis, ours, ref, floor, payload), metric, value.
Times and memory show the median with the spread seen (min–max) over the rounds.
"""
import collections
import statistics
import subprocess
import sys

MB = 1e6


def nsis_version():
    try:
        return subprocess.run(["makensis", "-VERSION"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "?"


def main(argv):
    path, runs, preset, dict_mb = argv
    data = collections.defaultdict(list)
    order = []
    for line in open(path):
        payload, side, metric, value = line.rstrip("\n").split("\t", 3)
        if payload not in order:
            order.append(payload)
        data[payload, side, metric].append(value)

    def nums(p, side, metric):
        return [float(v) for v in data.get((p, side, metric), [])]

    def cell(values, fmt, spread=True, missing="pending"):
        if not values:
            return None, missing
        m = statistics.median(values)
        text = fmt(m)
        if spread and len(values) > 1:
            text += " (%s–%s)" % (fmt(min(values)).split()[0], fmt(max(values)).split()[0])
        return m, text

    sec = lambda v: "%.2f s" % v
    mbytes = lambda v: "%.1f MB" % (v / MB)
    kbytes = lambda v: "%.0f KB" % (v / 1e3)
    kib = lambda v: "%.1f MB" % (v * 1024 / MB)
    rate = lambda v: "%.1f MB/s" % v

    print("Brevandor Setup against NSIS %s, under Wine; %s round(s) per side; xz preset %s, "
          "NSIS /SOLID lzma with a %s MB dictionary" % (nsis_version(), runs, preset, dict_mb))
    for p in order:
        files = int(nums(p, "payload", "files")[0])
        total = nums(p, "payload", "bytes")[0]
        print()
        print("payload %s: %d files, %.1f MB" % (p, files, total / MB))
        half = nums(p, "payload", "half_bytes")
        rows = [
            ("installer size", "size_bytes", mbytes, False),
            ("engine (stub) size", "engine_bytes", kbytes, False),
            ("  without its resources (pictures)", "engine_bare_bytes", kbytes, False),
            ("build time", "build_s", sec, True),
            ("builder peak memory", "build_rss_kb", kib, True),
            ("  on half the payload (%.1f MB)" % (half[0] / MB if half else 0), "build_half_rss_kb", kib, True),
            ("install wall time (median)", "install_s", sec, True),
            ("install peak memory", "install_rss_kb", kib, True),
            ("  of it private (sampled)", "install_anon_kb", kib, True),
            ("  of it mapped files (sampled)", "install_file_kb", kib, True),
            ("uninstall wall time (median)", "uninstall_s", sec, True),
            ("uninstall peak memory", "uninstall_rss_kb", kib, True),
        ]
        table = [("", "NSIS", "ours", "ours ÷ NSIS")]
        for label, metric, fmt, spread in rows:
            n, ntext = cell(nums(p, "nsis", metric), fmt, spread, "-")
            o, otext = cell(nums(p, "ours", metric), fmt, spread)
            ratio = "%.2f" % (o / n) if n and o is not None else "pending" if o is None and n else "-"
            table.append((label, ntext, otext, ratio))
        n, _ = cell(nums(p, "nsis", "install_s"), sec)
        o, _ = cell(nums(p, "ours", "install_s"), sec)
        table.append(("install throughput", rate(total / MB / n) if n else "-",
                      rate(total / MB / o) if o else "pending",
                      "%.2f" % (n / o) if n and o else "pending"))
        widths = [max(len(r[i]) for r in table) for i in range(4)]
        for r in table:
            print("  " + "  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
        if data.get((p, "nsis", "build_kept")):
            print("  (NSIS build time: measured when the kept NSIS installer was built)")
        pending = data.get((p, "ours", "pending"))
        if pending:
            print("  ours pending: " + pending[0])
        print("  reference on this machine:")
        xz_bytes = nums(p, "ref", "xz_bytes")
        _, xz = cell(nums(p, "ref", "xz_dc_mbps"), rate)
        _, cp = cell(nums(p, "ref", "copy_mbps"), rate)
        print("    xz -dc, the payload as one stream at preset %s (%.1f MB): %s"
              % (preset, xz_bytes[0] / MB if xz_bytes else 0, xz))
        _, wxz = cell(nums(p, "ref", "wine_xz_mbps"), rate)
        print("    the same stream decoded under Wine by the engine's liblzma (32-bit): %s" % wxz)
        print("    plain copy of the uncompressed tree (cp -r): %s" % cp)
        _, ft = cell(nums(p, "floor", "install_s"), sec)
        _, fm = cell(nums(p, "floor", "install_rss_kb"), kib)
        print("    Wine floor (an empty 32-bit GUI program): %s, %s" % (ft, fm))
        st, stext = cell(nums(p, "store", "install_s"), sec)
        print("    Wine write floor (the NSIS installer storing the files uncompressed): %s%s"
              % (stext, ", %.1f MB/s" % (total / MB / st) if st else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
