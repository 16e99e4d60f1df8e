#!/usr/bin/env python3
# The sweep of bench/copies_keep_streams.sh: every valid PDF file on the
# machine and variants made from it go through every whole copy the facade
# makes, by an old and a new build, and each copy must keep every stream
# qpdf reads in its input, byte for byte.
#
#   copies_keep_streams.py OLD_BUILD NEW_BUILD WORK_DIR [LIMIT]
#
# Inputs: every *.pdf below / (not /proc, /sys, /work, nor the temporary
# folders, which hold other programs' files as they are being written) that
# `qpdf --check` accepts without a warning, the first LIMIT of them by path
# when a limit is given; and made from each (each taken where qpdf reads it,
# warnings allowed):
#   objstm     qpdf --object-streams=generate
#   qdf        qpdf --qdf
#   linearized qpdf --linearize
#   offset     a classic-table rewrite (qpdf --object-streams=disable) with
#              the entry of its largest stream moved 3 bytes back or 2 forward
#   blanks     the same rewrite with 5 or 20 blanks (in turn) added before
#              every "endstream", its table made anew
#   trailer    the same rewrite with its trailer grown past 3,000 bytes by
#              a string of tabs and brackets (which copies write escaped)
#   updated    the same rewrite with an update appended that writes the
#              catalog anew
#   damaged    each file of more than one section (the originals that have
#              them, the linearized and the updated files) once for each
#              section, whose trailer or cross-reference stream dictionary
#              has an array left open where its Prev stands (else its Root,
#              Index or Size), the bytes of every other place kept: qpdf
#              rebuilds the table, and a copy must be refused (409), never
#              written from the sections before the break
#   noeof      the classic rewrite and the object-stream file without their
#              last "%%EOF"
#   unreached  the classic rewrite with an update appended (a
#              cross-reference stream) that adds an object stream whose data
#              do not inflate, holding an object nothing refers to: qpdf
#              copies it with a warning, and so must every copy
#   checksum   the object-stream file with the zlib checksum of every object
#              stream made wrong, which qpdf does not check: every copy
#              must be written whole
# Copies, through the drivers of each build's bench folder:
#   save      facade_da save: DAOpenFileReadOnly, DASaveAsFile
#   crypt     pdf_crypt: EncryptFile (AES-256) then DecryptFile of its output
#   extract   pdf_files extract IN 1-999999: ExtractFilePages of every page
#   merge     pdf_files merge: MergeFiles of the input and a one-page file
# Every copy keeps the objects' numbers of its input (the merge's input goes
# first). A stream of the input (any but a cross-reference stream) is kept
# when the copy holds a stream of its number whose data qpdf reads as the
# input's, byte for byte as stored (the table also counts the streams lost
# so whose data decode alike); the extraction needs only the streams the
# pages reach. A copy answered as written that lacks one has lost it; a
# refused copy (an error code) has lost nothing. Prints per build a table of
# the copies and their losses, one of the refusals and losses of each kind of
# input, the copies refused of an input whose every object the copy refers
# to reads (any kind but damaged: every file there is read whole by qpdf),
# then where the two builds differ. Exit code 0 when the new build lost
# nothing and refused no such copy, 1 when it did, 3 when the sweep itself
# failed.
import base64
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys

QPDF_TIMEOUT = 600
COPY_TIMEOUT = 600
COPIES = ["save", "crypt", "extract", "merge"]
REFERENCE = re.compile(r"^(\d+) (\d+) R$")
# How many inputs are made, read and copied at once (FOLIO_SWEEP_JOBS, 1 by
# default): every step is a process of its own.
JOBS = max(1, int(os.environ.get("FOLIO_SWEEP_JOBS", "1")))
# The kinds of input copied (FOLIO_SWEEP_KINDS, names split by commas), all
# by default.
KINDS = {kind for kind in os.environ.get("FOLIO_SWEEP_KINDS", "").split(",") if kind}


def in_parallel(work, items):
    """work(item) of every item, in the order of items."""
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        return list(pool.map(work, items))


def run(args, timeout):
    try:
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def qpdf_reads(path, warnings_allowed):
    done = run(["qpdf", "--check", path], QPDF_TIMEOUT)
    return done is not None and (done.returncode == 0 or (warnings_allowed and done.returncode == 3))


def find_inputs(limit):
    skipped = {"/proc", "/sys", "/work", "/tmp", "/var/tmp", "/dev", "/run"}
    tmp = os.environ.get("TMPDIR")
    if tmp:
        skipped.add(os.path.realpath(tmp))
    found = []
    for root, dirs, files in os.walk("/", followlinks=False):
        dirs[:] = sorted(d for d in dirs if os.path.join(root, d) not in skipped)
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.lower().endswith(".pdf") and os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    found.sort()
    inputs = []
    for path in found:
        if limit is not None and len(inputs) >= limit:
            break
        if qpdf_reads(path, False):
            inputs.append(path)
    return inputs


# ---------------------------------------------------------------- variants


def classic_table(data):
    """The objects (number, generation, offset) of a file of one classic table, or None."""
    at = data.rfind(b"startxref")
    if at < 0:
        return None
    match = re.match(rb"startxref\s+(\d+)", data[at:])
    if not match:
        return None
    pos = int(match.group(1))
    if data[pos : pos + 4] != b"xref":
        return None
    entries = []
    i = pos + 4
    while True:
        head = re.match(rb"\s*(\d+) (\d+)[ \t]*\r?\n", data[i:])
        if not head:
            break
        first, count = int(head.group(1)), int(head.group(2))
        i += head.end()
        for k in range(count):
            line = data[i : i + 20]
            if line[17:18] == b"n":
                entries.append((first + k, int(line[11:16]), int(line[0:10])))
            i += 20
    trailer = data.find(b"trailer", i)
    if trailer < 0:
        return None
    return pos, entries, trailer


def object_chunks(path):
    """The bytes of a file of one classic table, where its table and trailer
    start, and its objects (number, generation, start, end) in file order,
    each running to the next; None for another file."""
    data = open(path, "rb").read()
    table = classic_table(data)
    if not table:
        return None
    pos, entries, trailer = table
    ordered = sorted(entries, key=lambda e: e[2])
    ends = [e[2] for e in ordered[1:]] + [pos]
    return data, pos, trailer, [(n, g, start, end) for (n, g, start), end in zip(ordered, ends)]


def offset_variant(classic, out, back):
    """The file with the entry of its largest stream moved a few bytes."""
    read = object_chunks(classic)
    if not read:
        return False
    data, pos, _, chunks = read
    streams = [c for c in chunks if b"endstream" in data[c[2] : c[3]]]
    if not streams:
        return False
    offset = max(streams, key=lambda c: c[3] - c[2])[2]
    entry = re.compile(rb"%010d \d{5} n" % offset).search(data, pos)
    if not entry:
        return False
    moved = offset - 3 if back else offset + 2
    open(out, "wb").write(data[: entry.start()] + b"%010d" % moved + data[entry.start() + 10 :])
    return True


def blanks_variant(classic, out):
    """The file with 5 or 20 blanks (in turn) before every "endstream", its table made anew."""
    read = object_chunks(classic)
    if not read:
        return False
    data, pos, trailer, chunks = read
    pieces = [data[: chunks[0][2]] if chunks else data[:pos]]
    offsets = {}
    size = len(pieces[0])
    turn = 0
    for number, generation, start, end in chunks:
        chunk = data[start:end]
        keyword = chunk.rfind(b"endstream")
        if keyword > 0:
            chunk = chunk[:keyword] + b" " * (5 if turn % 2 == 0 else 20) + chunk[keyword:]
            turn += 1
        offsets[number] = (generation, size)
        pieces.append(chunk)
        size += len(chunk)
    if not turn:
        return False
    highest = max(offsets)
    xref = [b"xref\n0 %d\n0000000000 65535 f \n" % (highest + 1)]
    for number in range(1, highest + 1):
        if number in offsets:
            xref.append(b"%010d %05d n \n" % (offsets[number][1], offsets[number][0]))
        else:
            xref.append(b"0000000000 00000 f \n")
    tail = data[trailer:]
    tail = tail[: tail.rfind(b"startxref")] + b"startxref\n%d\n%%%%EOF\n" % size
    open(out, "wb").write(b"".join(pieces) + b"".join(xref) + tail)
    return True


def long_trailer_variant(classic, out):
    """The file with its trailer grown past 3,000 bytes by an entry of tabs and
    brackets, which a copy writes escaped, to some 4,800 bytes."""
    read = object_chunks(classic)
    if not read:
        return False
    data, _, trailer, _ = read
    opening = data.find(b"<<", trailer)
    if opening < 0:
        return False
    padding = b" /Padding (" + b"x\t(y)" * 600 + b") "
    open(out, "wb").write(data[: opening + 2] + padding + data[opening + 2 :])
    return True


def dictionary_end(data, start):
    """Where the dictionary that opens at start ends (past its ">>"), strings
    and hexadecimal strings passed over; None when it does not close."""
    depth, i = 0, start
    while i < len(data):
        if data.startswith(b"<<", i):
            depth, i = depth + 1, i + 2
        elif data.startswith(b">>", i):
            depth, i = depth - 1, i + 2
            if depth == 0:
                return i
        elif data[i : i + 1] == b"<":
            close = data.find(b">", i)
            if close < 0:
                return None
            i = close + 1
        elif data[i : i + 1] == b"(":
            level, i = 1, i + 1
            while i < len(data) and level:
                if data[i : i + 1] == b"\\":
                    i += 1
                elif data[i : i + 1] == b"(":
                    level += 1
                elif data[i : i + 1] == b")":
                    level -= 1
                i += 1
        else:
            i += 1
    return None


def section_dictionaries(data):
    """The trailer or cross-reference stream dictionary (start, end) of every
    section of the chain from the last startxref, newest first; None where
    the chain cannot be followed."""
    found = []
    match = re.search(rb"startxref\s+(\d+)\s*(%%EOF\s*)?$", data[-1100:])
    if not match:
        return None
    pos, seen = int(match.group(1)), set()
    while pos not in seen and 0 <= pos < len(data):
        seen.add(pos)
        if data.startswith(b"xref", pos):
            keyword = data.find(b"trailer", pos)
            start = data.find(b"<<", keyword) if keyword >= 0 else -1
        else:
            head = re.match(rb"\d+\s+\d+\s+obj\s*", data[pos : pos + 64])
            start = pos + head.end() if head and data.startswith(b"<<", pos + head.end()) else -1
        end = dictionary_end(data, start) if start >= 0 else None
        if end is None:
            return None
        found.append((start, end))
        prev = re.search(rb"/Prev\s+(\d+)", data[start:end])
        if not prev:
            return found
        pos = int(prev.group(1))
    return None


def damaged_variants(path, stem):
    """One file for each section of a file of more than one, its dictionary
    given an array left open where its Prev (else its Root, Index or Size)
    stands: "/Prev" becomes "[Prev", so that every byte keeps its place."""
    data = open(path, "rb").read()
    dictionaries = section_dictionaries(data)
    made = []
    if not dictionaries or len(dictionaries) < 2:
        return made
    for number, (start, end) in enumerate(dictionaries):
        for key in (b"/Prev", b"/Root", b"/Index", b"/Size"):
            at = data.find(key, start, end)
            if at >= 0:
                out = "%s-%d.pdf" % (stem, number)
                open(out, "wb").write(data[:at] + b"[" + data[at + 1 :])
                made.append(out)
                break
    return made


def qpdf_trailer(path):
    done = run(["qpdf", "--show-object=trailer", path], QPDF_TIMEOUT)
    return done.stdout.decode("latin-1") if done is not None and done.returncode in (0, 3) else ""


def update_base(classic):
    """What an update appended to a file of one classic table starts from:
    its bytes, its trailer as qpdf shows it, the trailer's Root and Size
    matches and the table; None where one is missing."""
    data = open(classic, "rb").read()
    trailer = qpdf_trailer(classic)
    root = re.search(r"/Root (\d+) (\d+) R", trailer)
    size = re.search(r"/Size (\d+)", trailer)
    table = classic_table(data)
    if not root or not size or not table:
        return None
    return data, trailer, root, size, table


def updated_variant(classic, out):
    """The file with an update appended that writes its catalog anew."""
    base = update_base(classic)
    if not base:
        return False
    data, trailer, root, size, table = base
    done = run(["qpdf", "--show-object=%s,%s" % root.groups(), classic], QPDF_TIMEOUT)
    if done is None or done.returncode != 0 or not done.stdout.startswith(b"<<"):
        return False
    catalog = b"<< /FolioUpdated true " + done.stdout.strip()[2:]
    at = len(data)
    update = b"%s %s obj\n%s\nendobj\n" % (root.group(1).encode(), root.group(2).encode(), catalog)
    xref = at + len(update)
    keys = "/Size %s /Root %s %s R /Prev %d" % (size.group(1), root.group(1), root.group(2), table[0])
    info = re.search(r"/Info \d+ \d+ R", trailer)
    if info:
        keys += " " + info.group(0)
    update += b"xref\n0 1\n0000000000 65535 f \n%s 1\n%010d %05d n \n" % (root.group(1).encode(), at, int(root.group(2)))
    update += b"trailer\n<< %s >>\nstartxref\n%d\n%%%%EOF\n" % (keys.encode(), xref)
    open(out, "wb").write(data + update)
    return True


def noeof_variant(path, out):
    """The file without its last "%%EOF"."""
    data = open(path, "rb").read()
    at = data.rfind(b"%%EOF")
    if at < 0 or data[at + 5 :].strip():
        return False
    open(out, "wb").write(data[:at])
    return True


def unreached_variant(classic, out):
    """The file with an update (a cross-reference stream) that adds an object
    stream whose data do not inflate, holding an object nothing refers to."""
    base = update_base(classic)
    if not base:
        return False
    data, _, root, size, table = base
    held = int(size.group(1))
    stream, xref_number = held + 1, held + 2
    update = b""
    stream_at = len(data)
    junk = b"these bytes are no zlib data"
    update += b"%d 0 obj\n<< /Type /ObjStm /N 1 /First 6 /Filter /FlateDecode /Length %d >>\nstream\n" % (
        stream,
        len(junk),
    )
    update += junk + b"\nendstream\nendobj\n"
    xref_at = len(data) + len(update)
    rows = struct.pack(">BIH", 2, stream, 0) + struct.pack(">BIH", 1, stream_at, 0) + struct.pack(">BIH", 1, xref_at, 0)
    keys = "/Type /XRef /Size %d /W [1 4 2] /Index [%d 3] %s /Prev %d /Length %d" % (
        xref_number + 1,
        held,
        root.group(0),
        table[0],
        len(rows),
    )
    update += b"%d 0 obj\n<< %s >>\nstream\n" % (xref_number, keys.encode()) + rows + b"\nendstream\nendobj\n"
    update += b"startxref\n%d\n%%%%EOF\n" % xref_at
    open(out, "wb").write(data + update)
    return True


def checksum_variant(path, out):
    """The file with the zlib checksum of every object stream made wrong."""
    done = run(["qpdf", "--show-xref", path], QPDF_TIMEOUT)
    if done is None or done.returncode != 0:
        return False
    listing = done.stdout.decode("latin-1")
    offsets = {int(n): int(o) for n, o in re.findall(r"^(\d+)/\d+: uncompressed; offset = (\d+)$", listing, re.M)}
    streams = {int(n) for n in re.findall(r"compressed; stream = (\d+)", listing)}
    data = bytearray(open(path, "rb").read())
    changed = False
    for number in streams:
        if number not in offsets:
            continue
        head = re.match(rb"\d+\s+\d+\s+obj\s*(<<.*?>>)\s*stream\r?\n", bytes(data[offsets[number] : offsets[number] + 4096]), re.S)
        length = re.search(rb"/Length (\d+)(?! \d+ R)", head.group(1)) if head else None
        if not head or not length or b"/FlateDecode" not in head.group(1):
            continue
        end = offsets[number] + head.end() + int(length.group(1))
        for i in range(end - 4, end):
            data[i] ^= 0xFF
        changed = True
    if changed:
        open(out, "wb").write(bytes(data))
    return changed


def make_variants(path, index, folder):
    """The files of one input: its own and those made from it that qpdf reads."""
    made = [("original", path)]
    stem = os.path.join(folder, "%04d" % index)
    for name, options in (
        ("objstm", ["--object-streams=generate"]),
        ("qdf", ["--qdf"]),
        ("linearized", ["--linearize"]),
    ):
        out = "%s-%s.pdf" % (stem, name)
        done = run(["qpdf"] + options + [path, out], QPDF_TIMEOUT)
        if done is not None and done.returncode in (0, 3) and qpdf_reads(out, True):
            made.append((name, out))
    classic = stem + "-classic.pdf"
    done = run(["qpdf", "--object-streams=disable", path, classic], QPDF_TIMEOUT)
    if done is not None and done.returncode in (0, 3):
        for kind, make, warnings in (
            ("offset", lambda out: offset_variant(classic, out, index % 2 == 0), True),
            ("blanks", lambda out: blanks_variant(classic, out), True),
            ("trailer", lambda out: long_trailer_variant(classic, out), True),
            ("updated", lambda out: updated_variant(classic, out), False),
            ("noeof", lambda out: noeof_variant(classic, out), True),
            ("unreached", lambda out: unreached_variant(classic, out), True),
        ):
            out = "%s-%s.pdf" % (stem, kind)
            if make(out) and qpdf_reads(out, warnings):
                made.append((kind, out))
        os.remove(classic)
    kinds = dict(made)
    if "objstm" in kinds:
        for kind, make in (("noeof", noeof_variant), ("checksum", checksum_variant)):
            out = "%s-%s-objstm.pdf" % (stem, kind)
            if make(kinds["objstm"], out) and qpdf_reads(out, True):
                made.append((kind, out))
    for kind in ("original", "linearized", "updated"):
        if kind in kinds:
            for out in damaged_variants(kinds[kind], "%s-damaged-%s" % (stem, kind)):
                if qpdf_reads(out, True):
                    made.append(("damaged", out))
    return made


# ------------------------------------------------------------ qpdf's reading


def qpdf_objects(path, decode, password=""):
    """Number -> (stream data digest or None, /Type, the value) as qpdf reads the file; None when it cannot."""
    args = ["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages", "--json-stream-data=inline"]
    args += ["--decode-level=" + decode, "--password=" + password, path]
    done = run(args, QPDF_TIMEOUT)
    if done is None or done.returncode not in (0, 3):
        return None, []
    try:
        shown = json.loads(done.stdout)
    except ValueError:
        return None, []
    objects = {}
    for key, value in shown["qpdf"][1].items():
        if not key.startswith("obj:"):
            continue
        number = int(key[4:].split()[0])
        if "stream" in value:
            stream = value["stream"]
            data = base64.b64decode(stream.get("data") or "")
            objects[number] = (hashlib.sha1(data).hexdigest(), stream.get("dict", {}).get("/Type"), stream.get("dict"))
        else:
            objects[number] = (None, None, value.get("value"))
    pages = []
    for page in shown.get("pages", []):
        match = REFERENCE.match(page.get("object", ""))
        if match:
            pages.append(int(match.group(1)))
    return objects, pages


def reached_from(objects, starts):
    """The numbers the pages reach, through every reference but Parent."""
    seen = set()
    pending = list(starts)
    while pending:
        number = pending.pop()
        if number in seen or number not in objects:
            continue
        seen.add(number)
        values = [objects[number][2]]
        while values:
            value = values.pop()
            if isinstance(value, dict):
                values.extend(v for k, v in value.items() if k != "/Parent")
            elif isinstance(value, list):
                values.extend(value)
            elif isinstance(value, str):
                match = REFERENCE.match(value)
                if match:
                    pending.append(int(match.group(1)))
    return seen


class Input:
    def __init__(self, name, kind, path):
        self.name, self.kind, self.path = name, kind, path
        self.raw, pages = qpdf_objects(path, "none")
        self.ok = self.raw is not None
        if not self.ok:
            return
        # Cross-reference streams describe the file, not its content.
        self.streams = sorted(n for n, (digest, kind_, _) in self.raw.items() if digest and kind_ != "/XRef")
        reached = reached_from(self.raw, pages)
        self.page_streams = [n for n in self.streams if n in reached]
        self._decoded = None

    def decoded(self):
        """The objects with their streams decoded, read when first asked."""
        if self._decoded is None:
            self._decoded = qpdf_objects(self.path, "generalized")[0] or {}
        return self._decoded


def lost_streams(source, numbers, output):
    """The streams of Numbers a written copy does not hold byte for byte (all of
    them when qpdf cannot read it), and how many of those decode alike (read
    decoded only where some are lost)."""
    raw, _ = qpdf_objects(output, "none")
    if raw is None:
        return list(numbers), 0
    lost = [n for n in numbers if n not in raw or raw[n][0] != source.raw[n][0]]
    if not lost:
        return lost, 0
    decoded = qpdf_objects(output, "generalized")[0] or {}
    ours = source.decoded()
    alike = sum(1 for n in lost if n in decoded and n in ours and decoded[n][0] == ours[n][0])
    return lost, alike


# ------------------------------------------------------------------- copies


def partner_file(folder):
    path = os.path.join(folder, "partner.pdf")
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(bodies):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += b"xref\n0 4\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    open(path, "wb").write(bytes(out))
    return path


def make_copy(build, copy, source, output, folder, partner):
    """'written', or 'refused N' with the driver's exit code."""
    bench = os.path.join(build, "bench")
    if copy == "save":
        steps = [[os.path.join(bench, "facade_da"), "save", source, output]]
    elif copy == "crypt":
        encrypted = os.path.join(folder, "encrypted.pdf")
        steps = [
            [os.path.join(bench, "pdf_crypt"), "encrypt", source, encrypted, "3", "user", "owner"],
            [os.path.join(bench, "pdf_crypt"), "decrypt", encrypted, output, "owner"],
        ]
    elif copy == "extract":
        steps = [[os.path.join(bench, "pdf_files"), "extract", source, "1-999999", output]]
    else:
        steps = [[os.path.join(bench, "pdf_files"), "merge", output, source, partner]]
    for step in steps:
        done = run(step, COPY_TIMEOUT)
        if done is None:
            return "timeout"
        if done.returncode != 0:
            return "refused %d" % done.returncode
    return "written" if os.path.exists(output) else "no file"


def sweep(build, inputs, folder, partner):
    """(input name, kind, copy) -> (outcome, lost stream numbers)."""

    def copies_of(numbered):
        index, source = numbered
        # Each input's copies are made in a folder of their own.
        own = os.path.join(folder, "copies-%d" % index)
        os.makedirs(own, exist_ok=True)
        output = os.path.join(own, "copy.pdf")
        results = {}
        for copy in COPIES:
            for leftover in (output, os.path.join(own, "encrypted.pdf")):
                if os.path.exists(leftover):
                    os.remove(leftover)
            outcome = make_copy(build, copy, source.path, output, own, partner)
            needed = source.page_streams if copy == "extract" else source.streams
            lost, alike = [], 0
            if outcome == "written":
                lost, alike = lost_streams(source, needed, output)
            results[(source.name, source.kind, copy, source.path)] = (outcome, lost, len(needed), alike)
        shutil.rmtree(own)
        return results

    results = {}
    for part in in_parallel(copies_of, list(enumerate(inputs))):
        results.update(part)
    return results


def table(title, results):
    print(title)
    print(
        "  %-8s %6s %8s %8s %9s %7s %14s %11s"
        % ("copy", "inputs", "written", "refused", "streams", "lost", "decode alike", "inputs lost")
    )
    for copy in COPIES:
        rows = [r for (n, k, c, p), r in results.items() if c == copy]
        written = sum(1 for r in rows if r[0] == "written")
        checked = sum(r[2] for r in rows if r[0] == "written")
        lost = sum(len(r[1]) for r in rows)
        alike = sum(r[3] for r in rows)
        inputs = sum(1 for r in rows if r[1])
        print(
            "  %-8s %6d %8d %8d %9d %7d %14d %11d"
            % (copy, len(rows), written, len(rows) - written, checked, lost, alike, inputs)
        )
    return sum(len(r[1]) for r in results.values())


# Inputs whose copies may be refused: a broken chain of sections is refused
# by design. An object stream whose checksum is wrong holds every object its
# data inflate to, as qpdf reads it, so its copies must be written whole.
REFUSABLE = {"damaged"}


def kind_table(title, results):
    """Per kind of input: copies, written, refused, streams lost; answers the
    copies refused of the kinds outside REFUSABLE."""
    print(title + ", by kind of input")
    print("  %-10s %7s %8s %8s %7s" % ("kind", "copies", "written", "refused", "lost"))
    refused = []
    for kind in sorted({k for (n, k, c, p) in results}):
        rows = [(key, r) for key, r in results.items() if key[1] == kind]
        written = sum(1 for key, r in rows if r[0] == "written")
        lost = sum(len(r[1]) for key, r in rows)
        print("  %-10s %7d %8d %8d %7d" % (kind, len(rows), written, len(rows) - written, lost))
        if kind not in REFUSABLE:
            refused += [key for key, r in rows if r[0] != "written"]
    return refused


def main():
    old_build, new_build, folder = sys.argv[1:4]
    limit = int(sys.argv[4]) if len(sys.argv) > 4 else None
    print("finding the PDF files qpdf accepts ...", flush=True)
    originals = find_inputs(limit)
    made = in_parallel(lambda numbered: make_variants(numbered[1], numbered[0], folder), list(enumerate(originals)))
    wanted = [(path, kind, out) for path, files in zip(originals, made) for kind, out in files if not KINDS or kind in KINDS]
    read = in_parallel(lambda item: Input(*item), wanted)
    inputs = [source for source in read if source.ok]
    kinds = {}
    for source in inputs:
        kinds[source.kind] = kinds.get(source.kind, 0) + 1
    print(
        "%d files, %d inputs (%s), %d streams"
        % (
            len(originals),
            len(inputs),
            ", ".join("%s %d" % item for item in sorted(kinds.items())),
            sum(len(s.streams) for s in inputs),
        ),
        flush=True,
    )
    partner = partner_file(folder)
    old = sweep(old_build, inputs, folder, partner)
    new = sweep(new_build, inputs, folder, partner)
    table("OLD " + old_build, old)
    new_lost = table("NEW " + new_build, new)
    kind_table("OLD", old)
    new_refused = kind_table("NEW", new)
    differences = [key for key in old if (old[key][0], old[key][1]) != (new[key][0], new[key][1])]
    print("differences between OLD and NEW: %d" % len(differences))
    describe = lambda r: r[0] + (", %d of %d streams lost" % (len(r[1]), r[2]) if r[1] else "")
    for key in sorted(differences):
        name, kind, copy, path = key
        print("  %s [%s %s] %s: OLD %s; NEW %s" % (name, kind, os.path.basename(path), copy, describe(old[key]), describe(new[key])))
    losses = [key for key in new if new[key][1]]
    if losses:
        print("NEW lost streams in %d copies:" % len(losses))
        for key in sorted(losses):
            name, kind, copy, path = key
            print("  %s [%s %s] %s: objects %s" % (name, kind, os.path.basename(path), copy, " ".join(map(str, new[key][1][:20]))))
    if new_refused:
        print("NEW refused %d copies of inputs it must copy:" % len(new_refused))
        for key in sorted(new_refused):
            name, kind, copy, path = key
            print("  %s [%s %s] %s: %s" % (name, kind, os.path.basename(path), copy, new[key][0]))
    return 1 if new_lost or new_refused else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # a failure of the sweep itself, not a loss
        print("the sweep failed: %r" % error, file=sys.stderr)
        sys.exit(3)
