"""Scratch folders of the shell's tests: each is named by the process that
made it, so that a later run removes those of runs that were killed before
they could remove their own."""
import os
import shutil
import tempfile


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def stale(prefix, path):
    """Whether path is named for a run whose process has ended."""
    name = os.path.basename(path)
    pid = name[len(prefix):].split("-")[0]
    return name.startswith(prefix) and pid.isdigit() and not alive(int(pid))


def clear_stale(prefix):
    """Removes the folders of earlier runs that were killed before they could."""
    for name in os.listdir(tempfile.gettempdir()):
        if stale(prefix, name):
            shutil.rmtree(os.path.join(tempfile.gettempdir(), name), ignore_errors=True)


def scratch(prefix):
    """A folder of this run, named by its process so a later run can clear it."""
    return tempfile.mkdtemp(prefix=f"{prefix}{os.getpid()}-")
