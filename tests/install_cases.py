"""The installation as a user meets it: `cmake --install` into a prefix, the
tree moved elsewhere with the source and build folders out of reach, the
installed judge run from a clean folder; then the Debian package: its
control fields, its files, and lintian.

    python3 install_cases.py SOURCE_DIR BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

from harness import Table, run

PROGRAMS = ["checker", "checker-cms", "checker-icpc", "checker-testlib", "generate-input",
            "judge", "kelmo", "validate-input"]


def expected_tree(source):
    """Every file an installation holds, relative to its prefix."""
    files = [f"bin/{p}" for p in PROGRAMS]
    files += ["libexec/kelmo-task/judge-launch", "share/kelmo-task/task.yaml",
              "share/doc/kelmo-task/README.md", "share/doc/kelmo-task/copyright",
              "share/doc/kelmo-task/changelog.gz", "share/lintian/overrides/kelmo-task"]
    files += [f"share/kelmo-task/tests/{n}" for n in os.listdir(os.path.join(source, "task/tests"))]
    files += [f"share/doc/kelmo-task/{n}" for n in os.listdir(os.path.join(source, "docs"))
              if n.endswith(".md")]
    for verdict in os.listdir(os.path.join(source, "task/samples")):
        files += [f"share/kelmo-task/samples/{verdict}/{n}"
                  for n in os.listdir(os.path.join(source, "task/samples", verdict))]
    files += [f"share/man/man1/{n}.1.gz" for n in
              ["checker", "checker-adapters", "checker-cms", "checker-icpc", "checker-testlib",
               "generate-input", "judge", "kelmo", "validate-input"]]
    return sorted(files)


def tree(prefix):
    return sorted(os.path.relpath(os.path.join(d, f), prefix)
                  for d, _, fs in os.walk(prefix) for f in fs)


def moved_libexec(source, build, t):
    """A build configured with another CMAKE_INSTALL_LIBEXECDIR: its
    installed judge still finds its launcher (the sandbox needs it) and the
    bundled task."""
    top = tempfile.mkdtemp()
    os.chmod(top, 0o755)
    other = os.path.join(top, "build")
    status, _, err = run(["cmake", "-S", source, "-B", other, "-DCMAKE_INSTALL_LIBEXECDIR=lib",
                          "-DTASK_WERROR=ON"], timeout=300)
    t.check("configure with CMAKE_INSTALL_LIBEXECDIR=lib", status == 0, err.decode()[-2000:])
    targets = ["kelmo", "checker", "checker-icpc", "checker-testlib", "checker-cms",
               "validate-input", "generate-input", "judge-installed", "judge-launch", "man_pages",
               "package_docs"]
    status, _, err = run(["cmake", "--build", other, "-j4", "--target", *targets], timeout=1200)
    t.check("build for install", status == 0, err.decode()[-2000:])
    prefix = os.path.join(top, "prefix")
    status, _, err = run(["cmake", "--install", other, "--prefix", prefix], timeout=120)
    t.check("install with libexec in lib", status == 0 and os.path.isfile(
        os.path.join(prefix, "lib/kelmo-task/judge-launch")) and not os.path.exists(
        os.path.join(prefix, "libexec")), err.decode()[-2000:])
    solution = os.path.join(top, "tiles32")
    shutil.copy(os.path.join(build, "samples/accepted/tiles32"), solution)
    clean = tempfile.mkdtemp()
    p = subprocess.run([os.path.join(prefix, "bin/judge"), "--sandbox", solution], cwd=clean,
                       env={"PATH": "/usr/bin:/bin", "TMPDIR": clean}, capture_output=True,
                       timeout=120)
    lines = p.stdout.decode(errors="replace").splitlines()
    t.check("its judge in the sandbox", p.returncode == 0 and lines[:1] == ["sandbox: bubblewrap"],
            f"{p.returncode} {lines} {p.stderr!r}")
    shutil.rmtree(top)
    shutil.rmtree(clean)


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    t = Table("install")
    top = tempfile.mkdtemp()
    os.chmod(top, 0o755)
    prefix = os.path.join(top, "prefix")
    status, _, err = run(["cmake", "--install", build, "--prefix", prefix], timeout=120)
    t.check("cmake --install", status == 0, err.decode(errors="replace"))
    t.check("the installed tree", tree(prefix) == expected_tree(source),
            f"extra {set(tree(prefix)) - set(expected_tree(source))} "
            f"missing {set(expected_tree(source)) - set(tree(prefix))}")

    # Every page as man -l reads it, in the build tree and installed: the
    # adapters' names lead to their shared page, with nothing man cannot
    # follow.
    for folder in (os.path.join(build, "man"), os.path.join(prefix, "share/man/man1")):
        for page in sorted(os.listdir(folder)):
            p = subprocess.run(["man", "-l", os.path.join(folder, page)], capture_output=True,
                               env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80"}, timeout=60)
            # The shared page is named for the adapters it describes.
            name = {"checker-adapters": "checker-icpc"}.get(page.split(".")[0], page.split(".")[0])
            t.check(f"man -l {os.path.relpath(folder, top if folder.startswith(top) else build)}/"
                    f"{page}", p.returncode == 0 and not p.stderr and
                    name.encode() in p.stdout.split(b"SYNOPSIS")[0], f"{p.returncode} {p.stderr!r}")

    # Elsewhere, run from a clean folder: nothing may come from the source
    # or the build folder. The solution is a copy of the accepted sample.
    moved = os.path.join(top, "elsewhere")
    shutil.copytree(prefix, moved, symlinks=True)
    shutil.rmtree(prefix)
    solution = os.path.join(top, "tiles32")
    shutil.copy(os.path.join(build, "samples/accepted/tiles32"), solution)
    clean = tempfile.mkdtemp()
    env = {"PATH": "/usr/bin:/bin", "TMPDIR": clean}
    p = subprocess.run([os.path.join(moved, "bin/judge"), solution], cwd=clean, env=env,
                       capture_output=True, timeout=120)
    lines = p.stdout.decode(errors="replace").splitlines()
    n = len(os.listdir(os.path.join(source, "task/tests")))
    # The sandbox and limits lines, a line per test, the score.
    t.check("installed judge on the installed tests", p.returncode == 0 and
            lines[-1] == f"score: {10 * n}/{10 * n}  accepted  {n}/{n} tests passed" and len(lines) == n + 3,
            f"{p.returncode} {lines} {p.stderr!r}")
    # With bubblewrap installed, the installed judge finds its launcher and
    # sandboxes the solution.
    if shutil.which("bwrap", path=env["PATH"]):
        t.check("installed judge sandboxes", lines[:1] == ["sandbox: bubblewrap"],
                f"{lines[:1]} {p.stderr!r}")
    else:
        print("SKIP installed judge sandboxes: bwrap is not installed (Debian package bubblewrap)")
    for program in PROGRAMS:
        with open(os.path.join(moved, "bin", program), "rb") as f:
            t.check(f"no source path in {program}", source.encode() not in f.read(), "")

    # A broken installation: the bundled task gone.
    shutil.move(os.path.join(moved, "share/kelmo-task"), os.path.join(top, "gone"))
    p = subprocess.run([os.path.join(moved, "bin/judge"), solution], cwd=clean, env=env,
                       capture_output=True, timeout=60)
    t.check("bundled task missing", p.returncode == 2 and
            os.path.join(moved, "share/kelmo-task").encode() in p.stderr, repr(p.stderr))

    # The Debian package, made apart from the build folder.
    packages = os.path.join(top, "packages")
    status, _, err = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                          "-B", packages], timeout=600)
    debs = [f for f in os.listdir(packages) if f.endswith(".deb")] if status == 0 else []
    t.check("cpack -G DEB", len(debs) == 1, err.decode(errors="replace")[-2000:])
    if debs:
        deb = os.path.join(packages, debs[0])
        fields = {}
        for line in subprocess.run(["dpkg-deb", "-f", deb], capture_output=True,
                                   text=True).stdout.splitlines():
            if not line.startswith(" ") and ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                              text=True).stdout.strip()
        t.check("control fields", fields.get("Package") == "kelmo-task" and
                fields.get("Architecture") == arch and fields.get("Section") == "devel" and
                fields.get("Recommends") == "bubblewrap" and
                fields.get("Suggests") == "gcc, g++, python3" and "<" in fields.get("Maintainer", "")
                and "Depends" not in fields  # every program static, as installing.md says
                and fields.get("Version", "").startswith("1.") and
                debs[0] == f"kelmo-task_{fields['Version']}_{arch}.deb", str(fields))
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True).stdout
        names = subprocess.run(["tar", "-t"], input=listing, capture_output=True).stdout.decode()
        files = sorted(n[len("./usr/"):] for n in names.splitlines()
                       if n.startswith("./usr/") and not n.endswith("/"))
        t.check("the package's files", files == expected_tree(source),
                f"extra {set(files) - set(expected_tree(source))} "
                f"missing {set(expected_tree(source)) - set(files)}")
        if shutil.which("lintian"):
            # lintian's own scratch files go with the test's folder.
            p = subprocess.run(["lintian", "--fail-on", "error,warning", deb],
                               capture_output=True, text=True, timeout=600,
                               env={**os.environ, "TMPDIR": top})
            t.check("lintian: no error, no warning", p.returncode == 0, p.stdout + p.stderr)
        else:
            print("SKIP lintian: not installed")
    shutil.rmtree(top)
    shutil.rmtree(clean)
    moved_libexec(source, build, t)
    t.finish()


if __name__ == "__main__":
    main()
