"""judge's report and page as a jury reads them: --report FILE's JSON, from
the same judgement as the matrix on the terminal (every cell's code, every
solution's verdict), and --html FILE's page, self-contained, rendered by a
real browser (Debian's chromium, headless): the page as the browser built
it (its DOM, dumped) holds the matrix the JSON holds, and the picture it
draws (a screenshot, through netpbm's pngtopnm) shows each verdict's colour
exactly where the judgement has that verdict. A page that the browser
reads otherwise than it was meant, or that draws no colours, fails.

    python3 judge_report_cases.py BUILD_DIR
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import Table, script

# Three tests; the floor-division sample gets a wrong answer on the second
# and third. A test name HTML would take for markup, which the page must
# show as text.
TESTS = {"a.in": b"5 4 3 1\n", "b.in": b"7 5 3 2\n", "c<i>&d.in": b"6 4 5 2\n"}
LIMITS = ["--time-limit", "0.2", "--memory-limit", "64", "--output-limit", "1"]
CELL_PIXELS = 2000


def judge(build, *args, tmp):
    p = subprocess.run([os.path.join(build, "judge"), *args], capture_output=True, timeout=300,
                       env={**os.environ, "TMPDIR": tmp})
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def solutions(build, top):
    """A folder of every verdict: two solutions named alike in two folders
    (one filed wrongly), a compile error, and one of each limit."""
    folder = os.path.join(top, "solutions")
    samples = os.path.join(build, "samples")
    for verdict, name in [("accepted", "tiles32"), ("wrong_answer", "floor_division"),
                          ("time_limit_exceeded", "count_forever"),
                          ("run_time_error", "abort_on_input")]:
        os.makedirs(os.path.join(folder, verdict), exist_ok=True)
        shutil.copy(os.path.join(samples, verdict, name), os.path.join(folder, verdict, name))
    shutil.copy(os.path.join(samples, "accepted", "tiles32"),
                os.path.join(folder, "wrong_answer", "tiles32"))
    with open(os.path.join(folder, "accepted", "broken.cc"), "w") as f:
        f.write("int main() { return undeclared; }\n")
    os.makedirs(os.path.join(folder, "output_limit_exceeded"))
    script(os.path.join(folder, "output_limit_exceeded"), "yes", "exec yes 54\n")
    os.makedirs(os.path.join(folder, "memory_limit_exceeded"))
    script(os.path.join(folder, "memory_limit_exceeded"), "hog",
           "chunks = []\nwhile True:\n    chunks.append(bytearray(1 << 20))\n",
           interpreter="/usr/bin/python3")
    for d, _, _ in os.walk(folder):
        os.chmod(d, 0o755)
    return folder


def terminal_matrix(out):
    """{column head: [cell code, ...]} from the printed matrix."""
    lines = [line for line in out.splitlines() if not line.startswith(("sandbox:", "limits:"))]
    heads = lines[0].split()[1:]
    cells = {h: [] for h in heads}
    for line in lines[1:1 + len(TESTS)]:
        for h, code in zip(heads, line.split()[1::2]):
            cells[h].append(code)
    return cells


class Page(html.parser.HTMLParser):
    """What a page holds: its tags, and the matrix's heads and cells (each
    cell's classes, text and bar widths) and the solutions table's rows."""

    def __init__(self):
        super().__init__()
        self.tags, self.heads, self.rows, self.summary = [], [], [], []
        self.where = []  # the open table, section, row and cell
        self.text = None
        self.bars = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append((tag, a))
        if tag == "table":
            self.where = [a.get("id")]
        elif tag in ("thead", "tbody") and self.where:
            self.where[1:] = [tag]
        elif tag == "tr" and self.where == ["matrix", "tbody"]:
            self.rows.append([])
        elif tag == "tr" and self.where == ["solutions", "tbody"]:
            self.summary.append([])
        elif tag in ("td", "th") and self.where[:1] in (["matrix"], ["solutions"]):
            self.text, self.bars, self.cell_class = "", [], a.get("class", "")
        elif tag == "span" and "fill" in a.get("class", "").split() and self.text is not None:
            self.bars.append(float(re.match(r"width:([\d.]+)%", a["style"])[1]))

    def handle_endtag(self, tag):
        if tag == "table":
            self.where = []
        if tag in ("td", "th") and self.text is not None:
            if self.where == ["matrix", "thead"]:
                self.heads.append(self.text)
            elif self.where == ["matrix", "tbody"]:
                self.rows[-1].append((self.cell_class, self.text, self.bars))
            elif self.where == ["solutions", "tbody"]:
                self.summary[-1].append((self.cell_class, self.text))
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def chromium(page, *args):
    """Runs Debian's chromium, headless, on `page`, with a fresh profile and
    nothing that reaches for the network; returns its standard output."""
    browser = shutil.which("chromium")
    profile = tempfile.mkdtemp()
    argv = [browser, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", *args, "file://" + page]
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")  # its own sandbox refuses to run as root
    try:
        p = subprocess.run(argv, capture_output=True, timeout=120,
                           env={**os.environ, "HOME": profile})
    finally:
        shutil.rmtree(profile)
    return p.returncode, p.stdout


def colours_of(ppm):
    """{(r, g, b): pixels} of a binary PPM picture."""
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height = int(m[1]), int(m[2])
    data = ppm[m.end():m.end() + 3 * width * height]
    counts = {}
    for i in range(0, len(data), 3):
        key = data[i:i + 3]
        counts[key] = counts.get(key, 0) + 1
    return {tuple(k): v for k, v in counts.items()}, (width, height)


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def report_cases(t, build, top, tmp):
    tests = os.path.join(top, "tests")
    os.makedirs(tests)
    for name, content in TESTS.items():
        with open(os.path.join(tests, name), "wb") as f:
            f.write(content)
    folder = solutions(build, top)
    report, page = os.path.join(top, "report.json"), os.path.join(top, "page.html")
    status, out, err = judge(build, "--tests", tests, *LIMITS, "--report", report, "--html", page,
                             "--solutions", folder, tmp=tmp)
    t.check("judged with --report and --html", status == 1 and os.path.isfile(report) and
            os.path.isfile(page) and not os.listdir(tmp), f"{status} {out} {err}")
    j = json.load(open(report))

    # The JSON: the limits judged under, the tests, every run.
    t.check("the report's limits", j["limits"]["time_seconds"] == 0.2 and
            j["limits"]["memory_mib"] == 64 and j["limits"]["output_mib"] == 1 and
            j["limits"]["time_limit_exceeded_seconds"] == 0.4 and
            j["limits"]["time_safety_margin"] == 2 and j["limits"]["processes"] == 64,
            j["limits"])
    t.check("the report's tests", [x["name"] for x in j["tests"]] == ["a", "b", "c<i>&d"], j["tests"])
    by_name = {s["name"]: s for s in j["solutions"]}
    want = {"accepted/broken.cc": ("compile error", False),
            "accepted/tiles32": ("accepted", True),
            "memory_limit_exceeded/hog": ("memory limit exceeded", True),
            "output_limit_exceeded/yes": ("output limit exceeded", True),
            "run_time_error/abort_on_input": ("runtime error", True),
            "time_limit_exceeded/count_forever": ("time limit exceeded", True),
            "wrong_answer/floor_division": ("wrong answer", True),
            "wrong_answer/tiles32": ("accepted", False)}
    t.check("each solution's verdict against its folder", {
        n: (s["verdict"], s["as_expected"]) for n, s in by_name.items()} == want and
        j["all_well"] is False, by_name.keys())
    floor = by_name["wrong_answer/floor_division"]
    t.check("a wrong answer's run: the checker's words and both lines",
            [r["verdict"] for r in floor["runs"]] == ["accepted", "wrong answer", "wrong answer"]
            and floor["runs"][1]["checker"] == ["0", "Incorrect output.", "28", "10"] and
            (floor["runs"][1]["expected"], floor["runs"][1]["received"]) == ("28", "10") and
            floor["score"] == 10 and floor["full_score"] == 30 and floor["tests_passed"] == 1,
            floor)
    abort = by_name["run_time_error/abort_on_input"]["runs"][0]
    t.check("a runtime error's run: its signal", abort["code"] == "RTE(SIGABRT)" and
            abort["why"] == "SIGABRT" and abort["end"] == "SIGABRT" and abort["checker"] == [],
            abort)
    broken = by_name["accepted/broken.cc"]
    t.check("a compile error: its lines, no run", broken["compile_errors"] and all(
        r["code"] == "CE" and r["cpu_seconds"] is None for r in broken["runs"]) and any(
        n["solution"] == "accepted/broken.cc" and n["what"] == "compile error" for n in j["notes"]),
        broken)
    t.check("every run's times and memory", all(
        isinstance(r["cpu_seconds"], float) and isinstance(r["memory_kib"], int) and
        r["wall_seconds"] >= 0 for s in j["solutions"] if not s["compile_errors"]
        for r in s["runs"]), "")
    t.check("the proposed time limit", j["proposed_time_limit"]["outcome"] in (
        "proposed", "unconfirmed", "impossible") and "wrong_answer/tiles32" in (
        j["proposed_time_limit"]["why"] or ""), j["proposed_time_limit"])

    # The terminal and the JSON: one judgement. Two solutions named alike
    # get a column each, headed by their whole names.
    cells = terminal_matrix(out)
    heads = {s["name"]: s["name"] if s["name"].endswith("/tiles32") else s["name"].split("/")[1]
             for s in j["solutions"]}
    t.check("the matrix's cells are the report's", sorted(cells) == sorted(heads.values()) and all(
        cells[heads[s["name"]]] == [r["code"] for r in s["runs"]] for s in j["solutions"]),
        f"{cells}\n{out}")

    # The page: nothing it needs from elsewhere, no script.
    text = open(page, encoding="utf-8").read()
    t.check("the page is self-contained", not re.search(
        r"<script|<link|<img|<iframe|src=|href=|url\(|@import", text, re.I), text[:300])

    # The page as chromium builds it: the matrix and the solutions as the
    # report has them.
    if not shutil.which("chromium"):
        t.check("chromium to render the page", False,
                "chromium is not installed (Debian package chromium; .ci/install installs it)")
        return
    status, dom = chromium(page, "--dump-dom")
    p = Page()
    p.feed(dom.decode("utf-8", errors="replace"))
    t.check("chromium reads the page", status == 0 and p.rows, f"{status} {dom[:300]!r}")
    t.check("the page's heads", p.heads[1:] == [s["name"] for s in j["solutions"]], p.heads)
    scale = j["limits"]["time_seconds"] * j["limits"]["time_safety_margin"]
    cells_right = len(p.rows) == len(TESTS)
    for row, test in zip(p.rows, j["tests"]):
        cells_right = cells_right and row[0][1] == test["name"] and len(row) == 1 + len(
            j["solutions"])
        for (cls, content, bars), s in zip(row[1:], j["solutions"]):
            r = next(r for r in s["runs"] if r["test"] == test["name"])
            v = r["code"].split("(")[0]
            cells_right = cells_right and f"v-{v}" in cls.split() and content.startswith(r["code"])
            if r["cpu_seconds"] is not None:
                # The page shows hundredths of the time the report gives in
                # thousandths.
                shown = float(content.split()[-1])
                cells_right = cells_right and abs(shown - r["cpu_seconds"]) <= 0.0051 and len(
                    bars) == 1 and abs(bars[0] - min(100, 100 * r["cpu_seconds"] / scale)) < 0.6
            else:
                cells_right = cells_right and not bars
    t.check("the page's cells: verdict, time, bar", cells_right, p.rows)
    t.check("the page's solutions", [
        (row[0][1], row[2][1], row[3][1]) for row in p.summary] == [
        (s["name"], s["verdict"], "as expected" if s["as_expected"] else "MISMATCH")
        for s in j["solutions"]], p.summary)

    # The picture: each verdict's colour where, and only where, the
    # judgement has that verdict; more cells, more of it.
    shot = os.path.join(top, "page.png")
    status, _ = chromium(page, "--hide-scrollbars", "--window-size=1600,1400",
                         f"--screenshot={shot}")
    colours = dict(re.findall(r"\.v-(\w+)\{background:(#[0-9a-f]{6})\}", text))
    t.check("the page's colours", sorted(colours) == ["CE", "MLE", "OK", "OLE", "RTE", "TLE", "WA"],
            colours)
    ppm = subprocess.run(["pngtopnm", shot], capture_output=True, timeout=60).stdout \
        if status == 0 and os.path.isfile(shot) else b""
    if not ppm:
        t.check("chromium draws the page", False, f"{status}")
        return
    pixels, size = colours_of(ppm)
    count = {v: sum(r["code"].split("(")[0] == v for s in j["solutions"] for r in s["runs"])
             for v in colours}
    area = {v: pixels.get(rgb(c), 0) for v, c in colours.items()}
    t.check("the screenshot's size", size == (1600, 1400), size)
    t.check("each verdict's colour drawn where the judgement has it",
            all((area[v] > 0) == (count[v] > 0) for v in colours), f"{area} {count}")
    # A cell is 10.5em wide and two lines high, some 150 by 40 pixels, of
    # which its text and bar cover less than half: each cell draws at least
    # CELL_PIXELS of its colour, beyond the legend's and the solutions'.
    t.check("each cell drawn in its verdict's colour", all(
        area[v] >= CELL_PIXELS * count[v] for v in colours), f"{area} {count}")
    t.check("more cells of a verdict, more of its colour", all(
        area[a] > area[b] for a in colours for b in colours if count[a] >= 2 * count[b] > 0),
        f"{area} {count}")

    # One solution: a report of it alone, no folder to hold it to; its page
    # draws the colour of its one verdict and no other. It sleeps before it
    # answers: its wall time is not its CPU time.
    sleeper = script(top, "sleeper", "import sys, time\ntime.sleep(0.5)\n"
                     "a, b, c, d = map(int, sys.stdin.read().split())\nup = lambda x: -(-x // d)\n"
                     "print(2 * up(a) * up(c) + 2 * up(b) * up(c))\n", interpreter="/usr/bin/python3")
    status, out, err = judge(build, "--tests", tests, "--report", report, "--html", page,
                             sleeper, tmp=tmp)
    one = json.load(open(report))
    t.check("one solution's report", status == 0 and [
        (s["name"], s["folder"], s["as_expected"], s["verdict"]) for s in one["solutions"]] == [
        ("sleeper", None, None, "accepted")] and one["proposed_time_limit"] is None and
        one["all_well"] is True, f"{status} {out} {err}")
    t.check("a run's wall time apart from its CPU time", all(
        r["wall_seconds"] >= 0.5 and r["cpu_seconds"] < 0.2 for r in one["solutions"][0]["runs"]),
        one["solutions"][0]["runs"])
    status, _ = chromium(page, "--hide-scrollbars", "--window-size=1600,1400",
                         f"--screenshot={shot}")
    ppm = subprocess.run(["pngtopnm", shot], capture_output=True, timeout=60).stdout
    pixels, _ = colours_of(ppm) if ppm else ({}, None)
    area = {v: pixels.get(rgb(c), 0) for v, c in colours.items()}
    t.check("one verdict, one colour", area.get("OK", 0) > 0 and not any(
        area[v] for v in colours if v != "OK"), area)

    # A report that cannot be written is found before anything runs.
    ran = os.path.join(top, "ran")
    spy = script(top, "spy", f"touch {ran}; echo 54\n")
    for option in ["--report", "--html"]:
        for target, why in [(os.path.join(top, "none", "r"), "No such file or directory"),
                            (tests, "it is a folder")]:
            status, out, err = judge(build, "--tests", tests, option, target, spy, tmp=tmp)
            t.check(f"{option} {why}", status == 2 and f"judge: {option}: cannot write" in err and
                    why in err and not os.path.exists(ran) and not os.listdir(tmp),
                    f"{status} {out} {err}")


def main():
    build = os.path.abspath(sys.argv[1])
    t = Table("judge_report")
    top = tempfile.mkdtemp(prefix="judge_report.")
    os.chmod(top, 0o755)
    tmp = os.path.join(top, "tmp")
    os.mkdir(tmp)
    try:
        report_cases(t, build, top, tmp)
    finally:
        shutil.rmtree(top)
    t.finish()


if __name__ == "__main__":
    main()
