#!/usr/bin/env python3
"""The program built without the embedded PC (as where unicorn's header is
missing: VARNO_EMBEDDED_PC=OFF) builds, lists a disk and says that the
preview and the boot check are not available; the program of the main build
does the same when the emulator library cannot be loaded at run time (the
rest of the suite runs with it).

usage: without_emulator_test.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


def image(directory):
    path = os.path.join(directory, "disk.img")
    with open(path, "wb") as f:
        f.truncate(32 << 20)
    subprocess.run(["sfdisk", "-q", path], input="label: dos\nstart=2048, size=8192, type=6\n",
                   text=True, check=True)
    return path


class WithoutTheEmulator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-no-emulator-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def check(self, varno, env=None):
        disk = image(self.dir)
        environment = dict(os.environ, **(env or {}))

        def listing():
            r = subprocess.run([varno, "--list", "--json", "--disk=" + disk],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=environment)
            self.assertEqual(r.returncode, 0, r.stderr)
            return json.loads(r.stdout)

        # Without the boot manager there is nothing to run: no PC is needed.
        plain = listing()
        self.assertEqual((plain["boot_check"]["available"], plain["boot_check"]["reaches"],
                          plain["boot_check"]["reason"]),
                         (True, "nothing", "the boot manager is not installed"))
        self.assertEqual([a["start"] for a in plain["areas"] if a["kind"] == "partition"], [2048])
        subprocess.run([varno, "--disk=" + disk, "--floppy=" + self.dir, "/FASTINST"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True,
                       env={k: v for k, v in environment.items() if k != "TERM"})
        installed = listing()
        self.assertTrue(installed["boot_manager"]["installed"])
        self.assertEqual(installed["boot_check"]["available"], False)
        self.assertEqual(installed["boot_check"]["reaches"], None)
        self.assertTrue(installed["boot_check"]["reason"])
        r = subprocess.run([varno, "--preview", "--disk=" + disk], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=environment)
        self.assertEqual(r.returncode, 1)
        self.assertIn("--preview is not available", r.stderr)

    def test_built_without_the_embedded_pc(self):
        build = os.path.join(self.dir, "build")
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DBUILD_TESTING=OFF",
                        "-DVARNO_EMBEDDED_PC=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j", str(min(8, os.cpu_count() or 2)),
                        "--target", "varno"], check=True, stdout=subprocess.DEVNULL)
        varno = os.path.join(build, "varno")
        self.assertNotIn("unicorn", subprocess.run(["ldd", varno], stdout=subprocess.PIPE,
                                                   text=True).stdout)
        self.check(varno)

    def test_run_without_the_emulator_library(self):
        varno = os.path.join(BUILD, "varno")
        self.assertNotIn("unicorn", subprocess.run(["ldd", varno], stdout=subprocess.PIPE,
                                                   text=True).stdout)
        self.check(varno, {"VARNO_UNICORN": os.path.join(self.dir, "libunicorn.so.2")})


if __name__ == "__main__":
    unittest.main()
