"""What keeps a user's files safe: the marker that says a folder or zip is
an earlier export of this task, the refusal to touch anything else, and
moving a finished export into place in one step."""
import os
import zipfile

from export import Refusal

# In every package this export writes, and in its zip: a plain file name
# that the open format's verifiers and the systems' importers accept.
MARKER = "kelmo-task-export.txt"


def marker_text(task):
    return f"a package of the task {task['name']}, written by scripts/export-package\n"


def write_marker(folder, task):
    with open(os.path.join(folder, MARKER), "w") as f:
        f.write(marker_text(task))


def ours(path, task):
    """Whether path (a folder or a zip) is an earlier export of this task."""
    try:
        if os.path.isdir(path) and not os.path.islink(path):
            with open(os.path.join(path, MARKER)) as f:
                return f.read() == marker_text(task)
        if os.path.isfile(path) and zipfile.is_zipfile(path):
            with zipfile.ZipFile(path) as z:
                return z.read(MARKER).decode() == marker_text(task)
    except (OSError, KeyError, UnicodeDecodeError, zipfile.BadZipFile):
        pass
    return False


def may_replace(paths, force, task):
    for path in paths:
        if not os.path.lexists(path):
            continue
        if not force:
            raise Refusal(f"{path} exists; nothing was written (--force replaces an earlier "
                          "export of this task)")
        if not ours(path, task):
            raise Refusal(f"{path} exists and is not an earlier export of this task; nothing "
                          "was written")


def put_in_place(moves, work):
    """Moves each (new, path) into place; an earlier export at path goes
    into work (which the caller removes) only when its successor is whole."""
    for new, path in moves:
        old = os.path.join(work, "old-" + os.path.basename(path))
        if os.path.lexists(path):
            os.rename(path, old)
        try:
            os.rename(new, path)
        except OSError:
            if os.path.lexists(old):
                os.rename(old, path)
            raise
