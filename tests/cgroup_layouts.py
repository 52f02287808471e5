"""Where judge runs, as far as cgroups go, for the tree tables: a cgroup of
the test's own on this machine (v1 or v2), and, on a cgroup v2 kernel of
the test's own (the guest that v2_guest.py boots), the layouts a systemd
host has, rebuilt by hand since the guest has no systemd: root in a login
session's scope, root alone in a delegated scope, an ordinary user alone in
a scope delegated to it, and the root cgroup of a machine without systemd.

A layout starts each judge where it belongs (start() before it, enter() in
its process before the exec), says what judge's limits line must say there,
and afterwards finds what judge left and tidies as the host would (systemd
removes a scope once it is empty).
"""
import os
import re
import signal
import subprocess

V1 = ["memory", "pids", "cpuacct", "freezer"]
NOBODY_UID = 65534
# What judge's limits line says when nothing holds a run's tree.
RLIMITS = "rlimits only (a tree of processes can pass the memory limit)"


def own_folder(controller):
    """This process's cgroup folder for a v1 controller ("" for v2), or None."""
    mount = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            head, tail = line.split(" - ")
            fields, rest = head.split(), tail.split()
            if (not controller and rest[0] == "cgroup2") or (
                    controller and rest[0] == "cgroup" and controller in rest[2].split(",")):
                mount = (fields[3], fields[4])
                break
    if not mount:
        return None
    with open("/proc/self/cgroup") as f:
        for line in f:
            num, names, path = line.rstrip("\n").split(":", 2)
            if (not controller and num == "0" and not names) or controller in names.split(","):
                if mount[0] != "/" and path.startswith(mount[0]):
                    path = path[len(mount[0]):]
                return mount[1] + ("" if path == "/" else path)
    return None


def cgroup_path(folder, controller=""):
    """The cgroup a folder is, as /proc/PID/cgroup names it, for the
    hierarchy of a v1 controller ("" for v2)."""
    with open("/proc/self/mountinfo") as f:
        for line in f:
            head, tail = line.split(" - ")
            fields, rest = head.split(), tail.split()
            if (not controller and rest[0] == "cgroup2") or (
                    controller and rest[0] == "cgroup" and controller in rest[2].split(",")):
                inside = folder[len(fields[4]):]
                return (fields[3].rstrip("/") + inside) or "/"
    return None


def run_line(folder, controller=""):
    """The line of a run's /proc/PID/cgroup that puts it in a run.N of a
    judge.PID made in `folder`."""
    prefix = r"\d+:" + re.escape(controller) + ":" if controller else "0::"
    return re.compile(prefix + re.escape(cgroup_path(folder, controller).rstrip("/")) +
                      r"/judge\.\d+/run\.\d+")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def words(path):
    try:
        with open(path) as f:
            return f.read().split()
    except OSError:
        return []


def below(folder):
    """Every cgroup below a folder."""
    found = []
    for root, dirs, _ in os.walk(folder):
        found += [os.path.join(root, d) for d in dirs]
    return found


def remove_tree(folder):
    """Ends everything in a v2 cgroup and removes it, as systemd stops a unit."""
    if not os.path.isdir(folder):
        return
    if os.path.exists(os.path.join(folder, "cgroup.kill")):
        write(os.path.join(folder, "cgroup.kill"), "1")
    for _ in range(1000):
        try:
            for root, dirs, _ in os.walk(folder, topdown=False):
                for d in dirs:
                    os.rmdir(os.path.join(root, d))
            os.rmdir(folder)
            return
        except OSError:
            subprocess.run(["sleep", "0.01"])
    raise RuntimeError(f"cannot remove {folder}")


def make(folder, controllers=(), owner=None):
    """A v2 cgroup handing `controllers` to its children, its files owned by
    `owner` where given (as systemd delegates a unit)."""
    os.makedirs(folder, exist_ok=True)
    if controllers:
        write(os.path.join(folder, "cgroup.subtree_control"),
              " ".join("+" + c for c in controllers))
    if owner is not None:
        for name in ["", "cgroup.procs", "cgroup.subtree_control", "cgroup.threads"]:
            os.chown(os.path.join(folder, name), owner, owner)
    return folder


def remedy(as_nobody):
    """The command judge's limits line gives for cgroups, before judge's own."""
    if os.path.exists("/run/systemd/system"):
        return ("systemd-run --user --scope -p Delegate=yes" if as_nobody
                else "systemd-run --scope -p Delegate=yes")
    return "sudo"


def rlimits_line(reason, as_nobody):
    """The limits line where nothing holds the tree, as a pattern: why, then
    the command that gives judge cgroups, ending in judge's own."""
    return re.compile(re.escape(f"{RLIMITS}: ") + reason + re.escape(
        f"; for a cgroup per run: {remedy(as_nobody)} ") + r"\S*judge .*")


class HostCgroup:
    """A cgroup of the test's own on this machine that bounds memory and
    processes, as root: v1 in each hierarchy judge uses; v2 below the nearest
    cgroup above the test's that hands its children memory and pids, itself
    handing them on (a process enters its child `host`). Where none can be
    made (not root, no hierarchy), folders is empty and nothing bounds."""

    def __init__(self, name, memory=8 << 30, processes=5000):
        self.folders, self.version = [], None
        if os.geteuid() != 0:
            return
        if all(own_folder(c) for c in V1):
            for c in V1:
                path = os.path.join(own_folder(c), name)
                os.mkdir(path)
                self.folders.append(path)
            write(os.path.join(self.folders[0], "memory.limit_in_bytes"), str(memory))
            write(os.path.join(self.folders[1], "pids.max"), str(processes))
            self.version = "v1"
            return
        own = own_folder("")
        if not own:
            return
        above = own
        while "memory" not in words(os.path.join(above, "cgroup.subtree_control")) or \
                "pids" not in words(os.path.join(above, "cgroup.subtree_control")):
            if above == "/sys/fs/cgroup" or os.path.dirname(above) == above:
                return
            above = os.path.dirname(above)
        path = os.path.join(above, name)
        os.mkdir(path)
        self.folders, self.version = [path], "v2"
        write(os.path.join(path, "memory.max"), str(memory))
        write(os.path.join(path, "pids.max"), str(processes))
        offered = words(os.path.join(path, "cgroup.controllers"))
        make(path, [c for c in ["cpu", "memory", "pids"] if c in offered])
        os.mkdir(os.path.join(path, "host"))

    def enter(self):
        for folder in self.folders:
            write(os.path.join(folder, "host" if self.version == "v2" else "", "cgroup.procs"),
                  "0")

    def left(self):
        """The cgroups below the test's: what judge left."""
        return [f for folder in self.folders for f in below(folder)
                if f != os.path.join(folder, "host")]

    def remove(self):
        for folder in self.folders:
            if self.version == "v2":
                remove_tree(folder)
                continue
            for root, dirs, _ in os.walk(folder, topdown=False):
                for d in dirs:
                    os.rmdir(os.path.join(root, d))
            os.rmdir(folder)


class Layout:
    """Where each judge starts. `users`: as whom the rows run (False: this
    user, True: nobody); `shared`: the cgroup folder in which several
    judges' judge.PID meet, for the rows on a killed judge, or None."""
    name = "here"
    users = [False]
    shared = None

    def __init__(self, host=None):
        self.host = host

    def start(self):
        pass

    def enter(self, as_nobody):
        if self.host:
            self.host.enter()

    def after(self):
        """What the judge that just ended left; tidies what the host would."""
        return self.host.left() if self.host else []

    def holder(self, as_nobody):
        """The limits line judge must print: words, a pattern, or None where
        the test cannot know (no cgroup of its own: what judge finds)."""
        return None

    def runs_in(self):
        """The line of /proc/PID/cgroup of a run of the judge that ran last
        (where cgroups hold it)."""
        return None

    def at_end(self):
        """Every cgroup judges left, once the tables are done."""
        return self.after()

    def remove(self):
        if self.host:
            self.host.remove()


class HostV1(Layout):
    """This machine's v1 hierarchies, as root: judge in the test's cgroup."""
    name = "cgroup v1"

    def __init__(self, host):
        super().__init__(host)
        self.users = [False, True]
        self.shared = host.folders

    def holder(self, as_nobody):
        if not as_nobody:
            return "cgroup v1"
        return rlimits_line(re.escape(f"cannot make {self.host.folders[0]}/judge.") +
                            r"\d+: Permission denied", True)

    def runs_in(self):
        return run_line(self.host.folders[0], "memory")


class Scopes(Layout):
    """Each judge alone in a scope of its own below `parent`, made for it
    and removed after it, as systemd-run --scope -p Delegate=yes does;
    with `owner`, delegated to that user (systemd-run --user)."""

    def __init__(self, name, parent, owner=None, host=None):
        super().__init__(host)
        self.name, self.parent, self.owner = name, parent, owner
        self.users = [True] if owner is not None else [False, True]
        self.count = 0
        self.scope = None

    def start(self):
        self.count += 1
        self.scope = make(os.path.join(self.parent, f"run-u{self.count}.scope"), owner=self.owner)

    def enter(self, as_nobody):
        write(os.path.join(self.scope, "cgroup.procs"), "0")

    def after(self):
        # judge goes back where it started and undoes what it enabled.
        left = below(self.scope)
        control = words(os.path.join(self.scope, "cgroup.subtree_control"))
        if control:
            left.append(f"{self.scope}/cgroup.subtree_control: {' '.join(control)}")
        remove_tree(self.scope)
        return left

    def at_end(self):
        return [f for f in below(self.parent) if not self.host or f not in self.host.folders
                and f != os.path.join(self.host.folders[0], "host")]

    def holder(self, as_nobody):
        if not as_nobody or self.owner is not None:
            return "cgroup v2"
        return rlimits_line(re.escape(f"judge's cgroup {self.scope} is not delegated to it, and it "
                                      f"may not make cgroups in {self.parent} (Permission denied)"),
                            True)

    def runs_in(self):
        return run_line(self.scope)


class Session(Layout):
    """Root in a login session's scope, which the session's shell shares
    (as with sudo): judge's cgroups go in the user's slice."""
    name = "session"

    def __init__(self, root):
        super().__init__()
        self.users = [False, True]
        self.slice = make(os.path.join(root, "user.slice/user-1000.slice"),
                          ["cpu", "io", "memory", "pids"])
        self.scope = make(os.path.join(self.slice, "session-1.scope"))
        self.shared = [self.slice]
        self.shell = subprocess.Popen(["sleep", "100000"])
        write(os.path.join(self.scope, "cgroup.procs"), str(self.shell.pid))

    def enter(self, as_nobody):
        write(os.path.join(self.scope, "cgroup.procs"), "0")

    def after(self):
        return [f for f in below(self.slice) if f != self.scope]

    def holder(self, as_nobody):
        if not as_nobody:
            return "cgroup v2"
        return rlimits_line(re.escape(f"judge's cgroup {self.scope} is not delegated to it, and it "
                                      f"may not make cgroups in {self.slice} (Permission denied)"),
                            True)

    def runs_in(self):
        return run_line(self.slice)

    def remove(self):
        self.shell.kill()
        self.shell.wait()


class Root(Layout):
    """The root cgroup of a machine or container without systemd: its
    controllers available, none enabled."""
    name = "root"

    def __init__(self, root):
        super().__init__()
        self.root = root
        self.users = [False, True]
        self.shared = [root]

    def after(self):
        return below(self.root)

    def holder(self, as_nobody):
        if not as_nobody:
            return "cgroup v2"
        return rlimits_line(re.escape(f"judge's cgroup {self.root} is not delegated to it, and no "
                                      "cgroup above it hands its children memory and pids"), True)

    def runs_in(self):
        return run_line(self.root)


def host_layout(name):
    """The layout of this machine: the test's own cgroup, v1 or v2; without
    one, judge runs where the test does."""
    host = HostCgroup(name)
    if host.version == "v1":
        return HostV1(host)
    if host.version == "v2":
        return Scopes("delegated scopes", host.folders[0], host=host)
    return Layout(host)


def guest_layout(name, root="/sys/fs/cgroup"):
    """A systemd host's layout on the guest's cgroup v2, by hand."""
    every = ["cpu", "io", "memory", "pids"]
    if name == "session":
        make(root, every)
        make(os.path.join(root, "user.slice"), every)
        return Session(root)
    if name == "delegated":
        make(root, every)
        return Scopes("delegated", make(os.path.join(root, "system.slice"), every))
    if name == "user":
        # The user's manager is delegated memory and pids, as systemd does by
        # default, and hands them to its slices.
        make(root, every)
        make(os.path.join(root, "user.slice"), every)
        user = make(os.path.join(root, f"user.slice/user-{NOBODY_UID}.slice"), every)
        manager = make(os.path.join(user, f"user@{NOBODY_UID}.service"), owner=NOBODY_UID)
        make(manager, ["memory", "pids"])
        apps = make(os.path.join(manager, "app.slice"), ["memory", "pids"], owner=NOBODY_UID)
        return Scopes("user", apps, owner=NOBODY_UID)
    if name == "root":
        return Root(root)
    raise SystemExit(f"unknown layout {name}")
