#!/usr/bin/env python3
"""The program's command line and the refusals that come before anything is
drawn: every bad disk gives a clear message, a non-zero exit, and leaves the
image byte for byte as it was."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or (sys.argv.pop(1) if len(sys.argv) > 1 else "build/varno"))


def run(*args, cwd=None, env=None):
    full_env = dict(os.environ)
    full_env.pop("VARNO_DISK", None)
    full_env.pop("VARNO_FLOPPY", None)
    full_env.update(env or {})
    return subprocess.run([VARNO, *args], cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class CommandLineTest(unittest.TestCase):
    def test_help_and_version(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("--disk=PATH", r.stdout)
        self.assertIn("/FASTINST", r.stdout)
        r = run("--version")
        self.assertEqual((r.returncode, r.stdout.strip()), (0, "VARNO 6.3"))

    def test_bad_option_values(self):
        for args in (["--bios=ancient"], ["--geometry=1,2"], ["--geometry=100,300,63"], ["--disk"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith("varno: "), r.stderr)


class BadDiskTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def refuse(self, args, expect_in, env=None):
        r = run(*args, cwd=self.dir, env=env)
        self.assertNotEqual(r.returncode, 0, r.stderr)
        self.assertIn(expect_in.lower(), r.stderr.lower())
        self.assertNotIn("Traceback", r.stderr)
        return r

    def test_missing_path_is_not_created(self):
        path = os.path.join(self.dir, "nothere.img")
        self.refuse(["--disk=" + path], "does not exist")
        self.assertFalse(os.path.exists(path))
        self.refuse([], "does not exist", env={"VARNO_DISK": path})
        self.assertFalse(os.path.exists(path))

    def test_directory_and_truncated_image(self):
        self.refuse(["--disk=" + self.dir], "directory")
        short = os.path.join(self.dir, "short.img")
        with open(short, "wb") as f:
            f.write(b"\x33" * 1000)
        before = digest(short)
        self.refuse(["--disk=" + short], "short")
        self.assertEqual(digest(short), before)

    def test_no_terminal_leaves_the_image_alone(self):
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
            f.seek(0)
            f.write(os.urandom(512))  # a garbage MBR
        before = digest(image)
        self.refuse(["--disk=" + image], "terminal")
        self.assertEqual(digest(image), before)

    def test_default_image_is_created_sparse(self):
        r = run(cwd=self.dir)
        self.assertNotEqual(r.returncode, 0)  # no terminal here
        image = os.path.join(self.dir, "varno-disk.img")
        self.assertIn("created", r.stderr)
        st = os.stat(image)
        self.assertEqual(st.st_size, 2 << 30)
        self.assertLess(st.st_blocks * 512, 1 << 20)


if __name__ == "__main__":
    unittest.main()
