#!/usr/bin/env python3
"""The program as it is installed: the manual page renders, `cmake --install`
puts the files where GNUInstallDirs says, the Debian package built by CPack
holds them and names its dependencies, and a configuration without tests
needs neither GoogleTest nor unicorn.

usage: packaging_test.py SOURCE_DIR BUILD_DIR [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1))
BUILD = os.path.abspath(sys.argv.pop(1))


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=600, **kw)


class Packaging(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="varno-packaging-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_manual_page_renders(self):
        if not shutil.which("man"):
            self.skipTest("man missing")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        r = run("man", "--warnings", "-l", os.path.join(SOURCE, "doc", "varno.8"), env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "", "groff warnings")
        for text in ("VARNO(8)", "NAME", "SYNOPSIS", "OPTIONS", "START WORDS", "SAFETY",
                     "EXIT STATUS", "--disk=PATH", "--floppy=PATH", "--geometry=C,H,S",
                     "--read-only", "--list", "--json", "/FASTINST", "drive 80h", "Drive A:",
                     "VARNO_DISK", "A partition device such as /dev/sdb1 is refused"):
            self.assertIn(text, " ".join(r.stdout.split()))

    def test_install_into_a_prefix(self):
        prefix = os.path.join(self.tmp, "prefix")
        r = run("cmake", "--install", BUILD, "--prefix", prefix)
        self.assertEqual(r.returncode, 0, r.stderr)
        files = sorted(os.path.relpath(os.path.join(d, f), prefix)
                       for d, _, fs in os.walk(prefix) for f in fs)
        self.assertIn("sbin/varno", files)
        self.assertTrue(any(f.startswith("share/man/man8/varno.8") for f in files), files)
        self.assertIn("share/doc/varno/LICENSE", files)
        self.assertTrue(os.access(os.path.join(prefix, "sbin/varno"), os.X_OK))
        r = run(os.path.join(prefix, "sbin/varno"), "--version")
        self.assertEqual(r.stdout.strip(), "VARNO 6.3")

    def test_debian_package(self):
        for tool in ("cpack", "dpkg-deb"):
            if not shutil.which(tool):
                self.skipTest(tool + " missing")
        out = os.path.join(self.tmp, "deb")
        r = run("cpack", "-G", "DEB", "-B", out, cwd=BUILD)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(debs, ["varno_6.3_amd64.deb"] if os.uname().machine == "x86_64"
                         else debs)
        deb = os.path.join(out, debs[0])
        listing = run("dpkg-deb", "-c", deb).stdout
        for path in ("./usr/sbin/varno", "./usr/share/man/man8/varno.8.gz",
                     "./usr/share/doc/varno/LICENSE"):
            self.assertIn(path, listing)
        fields = run("dpkg-deb", "-f", deb, "Package", "Depends", "Recommends", "Section").stdout
        self.assertIn("Package: varno", fields)
        self.assertRegex(fields, r"Depends: .*libfinal0 \(>= 0\.8")
        self.assertIn("Recommends: mtools", fields)
        self.assertIn("Section: admin", fields)
        # apt takes it as it is (a simulation: nothing is installed).
        if shutil.which("apt-get"):
            r = run("apt-get", "install", "-s", deb)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("Inst varno (6.3", r.stdout)

    def test_demo_disk(self):
        for tool in ("sfdisk", "mkfs.fat", "mkfs.ext4", "mcopy"):
            if not shutil.which(tool):
                self.skipTest(tool + " missing")
        r = run("bash", os.path.join(SOURCE, "tools", "demo.sh"), "--disk-only", self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        disk = os.path.join(self.tmp, "demo-disk.img")
        r = run(os.path.join(BUILD, "varno"), "--list", "--json", "--disk=" + disk)
        self.assertEqual(r.returncode, 0, r.stderr)
        import json
        parts = [a for a in json.loads(r.stdout)["areas"] if a["kind"] == "partition"]
        self.assertEqual([(p["slot"], p["type"], p["active"]) for p in parts],
                         [(1, 0x06, True), (2, 0x83, False), (3, 0x0C, False)])
        # Real file systems in them: FAT with a file, ext4, FAT32.
        r = run("mdir", "-i", "%s@@%d" % (disk, parts[0]["start"] * 512), "::",
                env=dict(os.environ, MTOOLSRC="/dev/null"))
        self.assertIn("README   TXT", r.stdout)
        with open(disk, "rb") as f:
            f.seek(parts[1]["start"] * 512 + 1024 + 56)
            self.assertEqual(f.read(2), b"\x53\xef", "ext4 superblock magic")
            f.seek(parts[2]["start"] * 512 + 82)
            self.assertEqual(f.read(8), b"FAT32   ")
        self.assertTrue(os.path.exists(os.path.join(self.tmp, "demo-floppy.img")))

    def test_toolkit_without_a_replaced_step_is_refused(self):
        """The configuration stops, naming the step, when the toolkit's
        headers no longer declare one of the three detection steps the
        program replaces: here a copy of the found toolkit's headers with
        that step renamed."""
        if not shutil.which("pkg-config"):
            self.skipTest("pkg-config missing")
        includedir = run("pkg-config", "--variable=includedir", "finalcut").stdout.strip()
        version = run("pkg-config", "--modversion", "finalcut").stdout.strip()
        libs = run("pkg-config", "--libs", "finalcut").stdout.strip()
        project = os.path.join(self.tmp, "project")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(check CXX)\n"
                    "include(%s/cmake/FinalCut.cmake)\n" % SOURCE)
        for step in ("parseAnswerbackMsg", "parseSecDA", "determineMaxColor"):
            with self.subTest(step=step):
                toolkit = os.path.join(self.tmp, step)
                shutil.copytree(os.path.join(includedir, "final"),
                                os.path.join(toolkit, "include", "final"))
                header = os.path.join(toolkit, "include", "final", "output", "tty",
                                      "ftermdetection.h")
                with open(header) as f:
                    text = f.read()
                self.assertIn(step + " (", text)
                with open(header, "w") as f:
                    f.write(text.replace(step + " (", step + "Renamed ("))
                os.makedirs(os.path.join(toolkit, "pkgconfig"))
                with open(os.path.join(toolkit, "pkgconfig", "finalcut.pc"), "w") as f:
                    f.write("Name: finalcut\nDescription: changed\nVersion: %s\n"
                            "Libs: %s\nCflags: -I%s/include\n" % (version, libs, toolkit))
                r = run("cmake", "-S", project, "-B", os.path.join(toolkit, "build"),
                        env=dict(os.environ, PKG_CONFIG_PATH=os.path.join(toolkit, "pkgconfig")))
                self.assertNotEqual(r.returncode, 0, r.stdout)
                message = " ".join(r.stderr.split())
                self.assertIn("FINAL CUT %s" % version, message)
                self.assertIn("no longer declares FTermDetection::{%s}" % step, message)

    def test_configure_without_tests(self):
        build = os.path.join(self.tmp, "build")
        r = run("cmake", "-S", SOURCE, "-B", build, "-DBUILD_TESTING=OFF",
                "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        self.assertNotIn("UNICORN_LIBRARY", cache)
        self.assertNotIn("GTest_DIR", cache)
        self.assertIn("FINALCUT_VERSION:INTERNAL=", cache)  # found through pkg-config
        self.assertFalse(os.path.exists(os.path.join(build, "tests")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
