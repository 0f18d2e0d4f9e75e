#!/usr/bin/python3
"""Writes a benchmark payload: the same bytes for the same kind and seed, on any machine.

    gen_payload.py KIND OUTDIR [--seed N]     KIND: apps | big | tiny | pe
    gen_payload.py nsis-uninstall DIR         prints NSIS Delete/RMDir lines for the tree

apps  about 2,000 files, 150 MB, in a folder tree: text (prose, source code, markup),
      structured binary (record tables, code-like byte idioms, string tables, padding) and
      about 15 % incompressible bytes (stand-ins for images and archives).
big   ten 40 MB files, each a mix of the same three kinds in 256 KiB to 2 MiB segments.
tiny  40 files, about 1 MB: the smoke run.
pe    real 32-bit Windows programs and DLLs, about 120 MB, copied from this machine: the
      mingw-w64 runtime DLLs (gcc's i686-w64-mingw32 folder, the posix flavour) and Wine's own
      i386 programs and DLLs, by name, until 120 MB are reached. The bytes depend on the
      installed package versions (the stamp names the files and sizes), not on the seed.

Every file draws from its own generator seeded by (seed, kind, index), so the files can be
written by several processes and still come out identical. Incompressible bytes come from
SHAKE-256, which is fast and the same everywhere.
"""
import hashlib
import itertools
import math
import multiprocessing
import os
import random
import struct
import sys

MB = 1000 * 1000

KINDS = {
    # files, total bytes, largest file, share of text / binary / random by bytes
    "apps": dict(files=2000, total=150 * MB, largest=12 * MB, mix=(0.45, 0.40, 0.15)),
    "tiny": dict(files=40, total=1 * MB, largest=200 * 1000, mix=(0.45, 0.40, 0.15)),
}
BIG_FILES = 10
BIG_SIZE = 40 * MB
BIG_MIX = (0.35, 0.45, 0.20)

TEXT_EXT = ["txt", "md", "xml", "html", "js", "css", "json", "ini", "py", "h", "cpp", "lua"]
CODE_EXT = {"js", "css", "json", "py", "h", "cpp", "lua", "xml", "html"}
BIN_EXT = ["dll", "dat", "bin", "res", "pak", "db", "idx", "exe"]
RAND_EXT = ["png", "jpg", "zip", "ogg", "woff2", "cab"]


def rng_for(seed, *parts):
    h = hashlib.sha256(repr((seed,) + parts).encode()).digest()
    return random.Random(int.from_bytes(h[:8], "little"))


class Vocabulary:
    """Zipf-weighted words and code tokens shared by every text file of a payload."""

    def __init__(self, seed):
        r = rng_for(seed, "vocabulary")
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        letter_w = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4,
                    2.4, 2.2, 2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1]
        words = set()
        while len(words) < 20000:
            n = max(1, min(14, int(r.gauss(6.5, 2.5))))
            words.add("".join(r.choices(letters, letter_w, k=n)))
        self.words = sorted(words)
        r.shuffle(self.words)
        self.word_cw = list(itertools.accumulate(1.0 / (i + 1) ** 1.05 for i in range(len(self.words))))
        keywords = ["if", "else", "return", "for", "while", "const", "let", "var", "function",
                    "class", "struct", "int", "void", "auto", "static", "true", "false", "null",
                    "self", "this", "new", "delete", "import", "from", "def", "end", "local"]
        idents = set()
        while len(idents) < 6000:
            a, b = r.choice(self.words[:3000]), r.choice(self.words[:3000])
            style = r.randrange(3)
            idents.add(a + b.capitalize() if style == 0 else a + "_" + b if style == 1 else a.capitalize() + b.capitalize())
        self.tokens = keywords + sorted(idents)
        r.shuffle(self.tokens)
        self.token_cw = list(itertools.accumulate(1.0 / (i + 1) ** 0.95 for i in range(len(self.tokens))))
        self.prose_seps = [" "] * 60 + [", "] * 4 + [". "] * 4 + [".\n"] * 2 + ["\n"] * 6 + ["\n\n"]
        self.code_seps = ([" "] * 20 + ["("] * 4 + [")"] * 3 + [", "] * 3 + ["."] * 4 + [" = "] * 3
                          + [";\n    "] * 3 + [";\n        "] * 2 + [";\n"] * 2 + [" {\n    "]
                          + ["\n}\n"] + ["->"] + ["::"] + [" + "] + [" == "] + ["[", "]"])

    def text(self, r, n, code):
        avg = 7.5 if code else 8.0
        k = int(n / avg * 1.1) + 16
        if code:
            words = r.choices(self.tokens, cum_weights=self.token_cw, k=k)
            seps = r.choices(self.code_seps, k=k)
        else:
            words = r.choices(self.words, cum_weights=self.word_cw, k=k)
            seps = r.choices(self.prose_seps, k=k)
        out = "".join(itertools.chain.from_iterable(zip(words, seps))).encode()
        while len(out) < n:
            out += self.text(r, n - len(out), code)
        return out[:n]


def random_bytes(seed, tag, n):
    return hashlib.shake_256(repr((seed, tag)).encode()).digest(n) if n else b""


class Binary:
    """Byte layouts of executables and data files: record tables, code-like idioms, UTF-16
    string tables, zero padding."""

    def __init__(self, seed, vocab):
        r = rng_for(seed, "binary")
        self.idioms = []
        for _ in range(1500):
            k = r.choice([1, 2, 2, 3, 3, 3, 4, 5, 6, 7])
            self.idioms.append(bytes(r.choices(range(256), k=k)))
        # Addresses and immediates recur in real code: a small set of them does here too.
        for _ in range(800):
            self.idioms.append(struct.pack("<I", 0x00400000 + r.randrange(0, 1 << 20) * 4))
        self.idiom_cw = list(itertools.accumulate(1.0 / (i + 1) ** 0.9 for i in range(len(self.idioms))))
        self.words = vocab.words[:4000]
        self.record = struct.Struct("<IHHIf")
        self.floats = [0.0, 1.0, 0.5, 2.0, -1.0, 0.25, 100.0, 3.5, 0.125, 10.0]

    def table(self, r, n):
        count = n // self.record.size + 1
        base = r.randrange(1 << 20)
        off = r.randrange(1 << 16)
        types = r.choices(range(16), k=count)
        deltas = r.choices([4, 8, 8, 16, 16, 16, 32, 64, 128, 4096], k=count)
        vals = r.choices(self.floats, k=count)
        flags = r.choices([0, 0, 0, 1, 2, 3, 0x10, 0x8000], k=count)
        parts = []
        pack = self.record.pack
        for i in range(count):
            off += deltas[i]
            parts.append(pack(base + i, types[i], flags[i], off & 0xFFFFFFFF, vals[i]))
        return b"".join(parts)[:n]

    def code(self, r, n):
        k = n // 3 + 8
        out = b"".join(r.choices(self.idioms, cum_weights=self.idiom_cw, k=k))
        while len(out) < n:
            out += self.code(r, n - len(out))
        return out[:n]

    def strings(self, r, n):
        out = b""
        while len(out) < n:
            words = r.choices(self.words, k=n // 12 + 4)
            out += ("\0".join(words) + "\0").encode("utf-16-le")
        return out[:n]

    def file(self, r, n):
        parts = []
        left = n
        while left > 0:
            kind = r.choices(("code", "table", "strings", "pad"), (5, 3, 1, 1))[0]
            size = min(left, int(r.expovariate(1 / 24000)) + 64)
            if kind == "pad":
                parts.append(b"\0" * size)
            else:
                parts.append(getattr(self, kind)(r, size))
            left -= size
        return b"".join(parts)


def plan_apps(seed, shape):
    r = rng_for(seed, "plan")
    top = ["bin", "lib", "plugins", "share", "resources", "locale", "docs", "data", "tools", "themes"]
    folders = list(top)
    while len(folders) < 120:
        parent = r.choice(folders)
        if parent.count("/") >= 3:
            continue
        name = r.choice(["core", "net", "ui", "img", "fonts", "en", "de", "fr", "ja", "icons",
                         "modules", "extra", "help", "schemas", "templates", "scripts", "media",
                         "cache", "gfx", "audio", "v2", "legacy", "common", "x86"]) + str(r.randrange(10))
        path = parent + "/" + name
        if path not in folders:
            folders.append(path)
    n = shape["files"]
    raw = [r.lognormvariate(0, 1.7) for _ in range(n)]
    scale = shape["total"] / sum(raw)
    sizes = [min(shape["largest"], int(x * scale)) for x in raw]
    # Clamping the largest files lost bytes; spread them over the rest to keep the total.
    short = shape["total"] - sum(sizes)
    room = [i for i, s in enumerate(sizes) if s < shape["largest"] // 2]
    for i in room:
        add = short * sizes[i] // max(1, sum(sizes[j] for j in room))
        sizes[i] += add
    sizes[room[0]] += shape["total"] - sum(sizes)
    for i in r.sample(range(n), 3):
        sizes[room[0]] += sizes[i]
        sizes[i] = 0  # a few empty files, as real products have
    # Types by bytes: give each file to the type that is furthest behind its share.
    target = [shape["total"] * m for m in shape["mix"]]
    have = [0, 0, 0]
    order = list(range(n))
    r.shuffle(order)
    order.sort(key=lambda i: -sizes[i])
    types = [0] * n
    for i in order:
        t = max(range(3), key=lambda k: (target[k] - have[k]) / target[k])
        types[i] = t
        have[t] += sizes[i]
    entries = []
    names = set()
    for i in range(n):
        ext = r.choice((TEXT_EXT, BIN_EXT, RAND_EXT)[types[i]])
        while True:
            stem = r.choice(["app", "main", "core", "util", "data", "res", "lib", "mod", "img",
                             "str", "cfg", "help", "view", "net", "page", "font", "icon", "part"])
            name = "%s/%s%d.%s" % (r.choice(folders), stem, r.randrange(100000), ext)
            if name not in names:
                names.add(name)
                break
        entries.append((name, sizes[i], [(types[i], sizes[i])]))
    return entries


def plan_big(seed):
    r = rng_for(seed, "plan-big")
    entries = []
    for i in range(BIG_FILES):
        segments = []
        left = BIG_SIZE
        while left > 0:
            size = min(left, r.randrange(256 * 1024, 2 * 1024 * 1024))
            segments.append((r.choices((0, 1, 2), BIG_MIX)[0], size))
            left -= size
        entries.append(("pack%02d.dat" % i, BIG_SIZE, segments))
    return entries


_state = {}


def _init(seed):
    vocab = Vocabulary(seed)
    _state.update(seed=seed, vocab=vocab, binary=Binary(seed, vocab))


def _write(job):
    index, outdir, name, size, segments = job
    seed = _state["seed"]
    r = rng_for(seed, "file", name)
    parts = []
    for j, (t, n) in enumerate(segments):
        if t == 0:
            ext = name.rsplit(".", 1)[-1]
            parts.append(_state["vocab"].text(r, n, ext in CODE_EXT or ext == "dat" and j % 2))
        elif t == 1:
            parts.append(_state["binary"].file(r, n))
        else:
            parts.append(random_bytes(seed, (name, j), n))
    data = b"".join(parts)
    assert len(data) == size, (name, len(data), size)
    path = os.path.join(outdir, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return size


def generate(kind, outdir, seed):
    entries = plan_big(seed) if kind == "big" else plan_apps(seed, KINDS[kind])
    os.makedirs(outdir, exist_ok=True)
    jobs = [(i, outdir, name, size, segs) for i, (name, size, segs) in enumerate(entries)]
    # Largest first, so that two workers finish together.
    jobs.sort(key=lambda j: -j[3])
    workers = max(1, min(2, os.cpu_count() or 1))
    with multiprocessing.Pool(workers, initializer=_init, initargs=(seed,)) as pool:
        total = sum(pool.imap_unordered(_write, jobs, chunksize=4))
    return len(entries), total


PE_SOURCES = [
    ("runtime", "/usr/lib/gcc/i686-w64-mingw32", lambda p: "-posix/" in p or "-posix" not in p and "-win32" not in p),
    ("wine", "/usr/lib/i386-linux-gnu/wine/i386-windows", lambda p: True),
]
PE_TOTAL = 120 * MB


def plan_pe():
    """(stored name, source path, size) of the real PE files, in a fixed order."""
    picked, total = [], 0
    for folder, root, keep in PE_SOURCES:
        found = []
        for d, _, names in os.walk(root):
            for n in names:
                path = os.path.join(d, n)
                if not n.lower().endswith((".dll", ".exe")) or not keep(path) or os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    if f.read(2) != b"MZ":
                        continue
                found.append((n, path))
        seen = set()
        for n, path in sorted(found):
            if n in seen:
                continue
            seen.add(n)
            size = os.path.getsize(path)
            if total + size > PE_TOTAL:
                continue
            picked.append(("%s/%s" % (folder, n), path, size))
            total += size
    return picked


def generate_pe(outdir):
    import shutil
    entries = plan_pe()
    for name, path, _ in entries:
        target = os.path.join(outdir, *name.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
    return len(entries), sum(e[2] for e in entries)


def nsis_uninstall(root):
    """Delete lines for every file, then RMDir for every folder, deepest first: the NSIS
    uninstaller removes exactly what it installed, as ours does from its file list."""
    files, dirs = [], []
    for d, subdirs, names in os.walk(root):
        rel = os.path.relpath(d, root)
        if rel != ".":
            dirs.append(rel)
        for n in names:
            files.append(os.path.normpath(os.path.join(rel, n)))
    for f in sorted(files):
        print('Delete "$INSTDIR\\%s"' % f.replace("/", "\\"))
    for d in sorted(dirs, key=lambda p: (-p.count("/"), p)):
        print('RMDir "$INSTDIR\\%s"' % d.replace("/", "\\"))


def main(argv):
    if len(argv) == 2 and argv[0] == "nsis-uninstall":
        nsis_uninstall(argv[1])
        return 0
    seed = 20261212
    if len(argv) == 4 and argv[2] == "--seed":
        seed = int(argv[3])
        argv = argv[:2]
    if len(argv) != 2 or argv[0] not in ("apps", "big", "tiny", "pe"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    kind, outdir = argv
    stamp = outdir.rstrip("/") + ".stamp"
    want = "%s seed=%d v1\n" % (kind, seed)
    if kind == "pe":
        listing = "".join("%s %d\n" % (name, size) for name, _, size in plan_pe())
        want = "pe %s v1\n" % hashlib.sha256(listing.encode()).hexdigest()
    if os.path.isdir(outdir) and os.path.exists(stamp) and open(stamp).read() == want:
        return 0
    if os.path.exists(stamp):
        os.remove(stamp)
    if os.path.isdir(outdir):
        import shutil
        shutil.rmtree(outdir)
    count, total = generate_pe(outdir) if kind == "pe" else generate(kind, outdir, seed)
    with open(stamp, "w") as f:
        f.write(want)
    print("payload %s: %d files, %.1f MB in %s" % (kind, count, total / MB, outdir), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
