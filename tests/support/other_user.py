"""Runs a test's program as another, unprivileged user, from a place that
user can reach.

Root passes every permission check, so a test that shows a refusal (a folder
the program may not write in) must run the program as someone else. That
user may not reach the build tree or the scratch folders: a clone inside a
private folder (mode 0700, as `mktemp -d` and many home folders are made)
hides everything under it, and so may a private $TMPDIR. The programs are
therefore copied into a fresh folder opened to that user, in the first
temporary place where the user can really run them, and the test puts its
files in that folder too.

    with OtherUser([IFDFLIP]) as other:     # raises Unreachable, with the reason
        subprocess.run([other.program(IFDFLIP), other.folder + "/f.tif"],
                       preexec_fn=other.become)

Only root can become another user; a test run by an ordinary user needs no
other one, since the permission checks already apply to it.
"""

import os
import pwd
import shutil
import subprocess
import tempfile


class Unreachable(Exception):
    """No user to become, or no place where that user can run the programs:
    the reason, for a test to report itself skipped with."""


class OtherUser:
    def __init__(self, programs, name="nobody", check_args=("--version",)):
        """Copies `programs` into a folder that `name` can reach, and checks
        that it can: the first program, run as that user with `check_args`,
        must exit with status 0."""
        if os.geteuid() != 0:
            raise Unreachable("only root can run a program as another user")
        try:
            entry = pwd.getpwnam(name)
        except KeyError:
            raise Unreachable(f"there is no user {name}") from None
        self.uid, self.gid, self.name = entry.pw_uid, entry.pw_gid, name
        self.folder = None
        tried = []
        for base in dict.fromkeys((tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm")):
            if not os.path.isdir(base):
                continue
            folder = tempfile.mkdtemp(prefix="other-user-", dir=base)
            os.chmod(folder, 0o755)
            for program in programs:
                shutil.copy(program, os.path.join(folder, os.path.basename(program)))
            try:
                check = subprocess.run([os.path.join(folder, os.path.basename(programs[0])), *check_args],
                                       preexec_fn=self.become, capture_output=True)
                failure = check.returncode and (f"exit status {check.returncode}: "
                                                + check.stderr.decode(errors="replace").strip()[:200])
            except (OSError, subprocess.SubprocessError) as error:  # e.g. no such user in this namespace
                failure = str(error)
            if not failure:
                self.folder = folder
                return
            shutil.rmtree(folder, ignore_errors=True)
            tried.append(f"{base} ({failure})")
        raise Unreachable(f"{name} cannot run a copy of {os.path.basename(programs[0])} in any of: "
                          + "; ".join(tried))

    def program(self, path):
        """The copy of the program at `path`."""
        return os.path.join(self.folder, os.path.basename(path))

    def become(self):
        """Makes the calling process that user, with no supplementary group
        left from root's; for subprocess's preexec_fn."""
        os.setgroups([])
        os.setgid(self.gid)
        os.setuid(self.uid)

    def close(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
