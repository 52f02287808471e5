"""The statement, from its one LaTeX source, as HTML (by pandoc) and as PDF
(by pdflatex), each with the samples after the output section and before
the notes that explain them, and the title the only top heading."""
import os
import re
import shutil
import subprocess
import tempfile

from export import Refusal

# (program, Debian package, what it makes)
PANDOC = ("pandoc", "pandoc", "the HTML statement")
PDFLATEX = ("pdflatex", "texlive-latex-base", "the PDF statement")
# The samples go in before this heading, or at the end when there is none.
NOTES = "\\section*{Notes}"
LANGUAGE = "en"
# The source's \problemname, as each output shows it.
PDF_PREAMBLE = r"""\documentclass[a4paper,11pt]{article}
\usepackage[utf8]{inputenc}
\usepackage{amsmath}
\pagestyle{empty}
\newcommand{\problemname}[1]{\begin{center}{\LARGE\bfseries #1}\end{center}}
\begin{document}
"""


def check_program(program):
    if shutil.which(program[0]) is None:
        raise Refusal(f"{program[0]} is missing; it makes {program[2]}: install the Debian "
                      f"package {program[1]}")


def _with_samples(tex, samples):
    """The source with a section per sample input and output put before the
    notes."""
    blocks = []
    for n, (inp, ans) in enumerate(samples, 1):
        for title, data in ((f"Sample Input {n}", inp), (f"Sample Output {n}", ans)):
            text = data.decode().replace("\r", "")
            blocks.append(f"\\section*{{{title}}}\n\\begin{{verbatim}}\n{text}\\end{{verbatim}}\n")
    at = tex.find(NOTES)
    at = len(tex) if at < 0 else at
    return tex[:at] + "\n".join(blocks) + "\n" + tex[at:]


SECTION = re.compile(r"\\section\*\{([^}]*)\}")
PROBLEM_NAME = re.compile(r"\\problemname\{[^}]*\}")


def sections(tex, names):
    """The source cut at its \\section* headings: {"legend": the text before
    the first, names[title]: each section's text}, for the formats that keep
    a statement's sections apart (Polygon's)."""
    parts = SECTION.split(PROBLEM_NAME.sub("", tex, count=1))
    found = {"legend": parts[0].strip()}
    for title, text in zip(parts[1::2], parts[2::2]):
        if title not in names:
            raise Refusal(f"the statement's section \"{title}\" has no place among Polygon's "
                          f"sections ({', '.join(names)})")
        found[names[title]] = text.strip()
    return found


def read_source(path):
    with open(path) as f:
        return f.read()


def html(tex, samples, title, out):
    """The statement as one HTML page: the title its only <h1>, every
    section one level below."""
    body = _with_samples(tex, samples)
    p = subprocess.run([PANDOC[0], "--from", "latex", "--to", "html5", "--standalone",
                        "--shift-heading-level-by=1", "--metadata", f"title={title}",
                        "--metadata", f"lang={LANGUAGE}", "--output", out],
                       input="\\newcommand{\\problemname}[1]{}\n" + body, text=True,
                       capture_output=True)
    if p.returncode != 0:
        raise Refusal(f"{PANDOC[0]} failed on the statement: {p.stderr.strip()}")


def pdf(tex, samples, out):
    """The statement as a PDF, typeset by pdflatex from the same source."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "statement.tex"), "w") as f:
            f.write(PDF_PREAMBLE + _with_samples(tex, samples) + "\n\\end{document}\n")
        p = subprocess.run([PDFLATEX[0], "-interaction=nonstopmode", "-halt-on-error",
                            "statement.tex"], cwd=work, capture_output=True, text=True,
                           errors="replace")
        if p.returncode != 0:
            tail = "\n".join(p.stdout.strip().splitlines()[-8:])
            raise Refusal(f"{PDFLATEX[0]} failed on the statement:\n{tail}")
        shutil.copyfile(os.path.join(work, "statement.pdf"), out)
