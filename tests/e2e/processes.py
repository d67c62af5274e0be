"""What the end-to-end scripts share: ending the processes they started, each in a process group
of its own, and the failure a case ends with."""

import os
import signal
import subprocess


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def end_groups(processes):
    """Ends the process group of each Popen (started with start_new_session), the last started
    first: asked to end, then killed after 5 s. What a process left running in its group (the
    session bus's launcher and registry) is killed last."""
    for p in reversed(processes):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for p in reversed(processes):
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    for p in processes:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
