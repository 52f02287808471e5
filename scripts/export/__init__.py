"""The problem-package export: one module per contest system's format, and
the pieces they share (the task's sources, the statement, the zip, the
rules that keep a user's files safe)."""


class Refusal(Exception):
    """What the export will not do, said to the user; exit status 2."""
