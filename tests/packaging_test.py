#!/usr/bin/env python3
"""The program as it is installed: the manual page renders, `cmake --install`
puts the files where GNUInstallDirs says, the Debian package built by CPack
holds them, names its dependencies and passes lintian, the bash completion
offers what the program takes, and a configuration without tests needs
neither GoogleTest nor unicorn.

usage: packaging_test.py SOURCE_DIR BUILD_DIR [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1))
BUILD = os.path.abspath(sys.argv.pop(1))


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=600, **kw)


def cache_value(name):
    """A value of the build's CMakeCache.txt ("" when missing)."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return ""


# What the package and an installation hold, below the prefix.
INSTALLED = ["sbin/varno", "share/man/man8/varno.8.gz", "share/doc/varno/copyright",
             "share/doc/varno/changelog.gz", "share/bash-completion/completions/varno",
             "share/locale/de/LC_MESSAGES/varno.mo"]


def debian_source(path):
    """"SOURCE (= VERSION)" of the Debian package that holds path; None when
    no package does (or there is no dpkg-query)."""
    if not shutil.which("dpkg-query") or not os.path.exists(path):
        return None
    owner = run("dpkg-query", "-S", os.path.realpath(path))
    if owner.returncode != 0:
        return None
    package = owner.stdout.split(":")[0].split(",")[0].strip()
    r = run("dpkg-query", "-W", "-f=${source:Package} (= ${source:Version})", package)
    return r.stdout.strip() if r.returncode == 0 else None


class Packaging(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="varno-packaging-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_manual_page_renders(self):
        if not shutil.which("man"):
            self.skipTest("man missing")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        r = run("man", "--warnings", "--nh", "--nj", "-l", os.path.join(SOURCE, "doc", "varno.8"), env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "", "groff warnings")
        for text in ("VARNO(8)", "NAME", "SYNOPSIS", "OPTIONS", "START WORDS", "SAFETY",
                     "EXIT STATUS", "--disk=PATH", "--floppy=PATH", "--geometry=C,H,S",
                     "--read-only", "--list", "--json", "/FASTINST", "drive 80h", "Drive A:",
                     "VARNO_DISK", "A partition device such as /dev/sdb1 is refused",
                     "KEYS", "F1", "F6", "F10", "Ctrl+C", "FILES", "BOOTRACK.(!)",
                     "varno-disk.img", "BUGS", "SEE ALSO", "cfdisk(8)", "sfdisk(8)", "fdisk(8)",
                     "lsblk(8)", "partx(8)", "\\ufffd", "write error",
                     "administrator login was cancelled", "Catalogue name", "--dump",
                     "--apply=FILE", "--no-act", "--password-fd=N", "SCRIPT FORMAT",
                     "boot-manager: installed"):
            self.assertIn(text, " ".join(r.stdout.split()))

    def test_install_into_a_prefix(self):
        prefix = os.path.join(self.tmp, "prefix")
        r = run("cmake", "--install", BUILD, "--prefix", prefix)
        self.assertEqual(r.returncode, 0, r.stderr)
        files = sorted(os.path.relpath(os.path.join(d, f), prefix)
                       for d, _, fs in os.walk(prefix) for f in fs)
        for path in INSTALLED:
            self.assertIn(path, files)
        self.assertTrue(os.access(os.path.join(prefix, "sbin/varno"), os.X_OK))
        r = run(os.path.join(prefix, "sbin/varno"), "--version")
        self.assertEqual(r.stdout.splitlines()[0], "VARNO 6.3")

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
        for path in INSTALLED:
            self.assertIn("./usr/" + path + "\n", listing)
        fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Recommends",
                     "Section").stdout
        self.assertIn("Package: varno", fields)
        self.assertRegex(fields, r"Depends: .*libblkid1")
        self.assertIn("Recommends: mtools", fields)
        self.assertIn("Section: admin", fields)
        version = re.search(r"^Version: (\S+)$", fields, re.M).group(1)

        # The changelog's newest entry is this version; the copyright is in
        # the machine-readable format.
        unpacked = os.path.join(self.tmp, "unpacked")
        self.assertEqual(run("dpkg-deb", "-x", deb, unpacked).returncode, 0)
        doc = os.path.join(unpacked, "usr/share/doc/varno")
        r = run("gzip", "-dc", os.path.join(doc, "changelog.gz"))
        self.assertRegex(r.stdout.splitlines()[0], r"^varno \(%s\) " % re.escape(version))
        with open(os.path.join(doc, "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: GPL-3+", copyright)

        # The toolkit and the C++ runtime are linked into the program: it
        # loads neither, the package depends on neither, and it names the
        # Debian sources of their static libraries in Built-Using.
        program = os.path.join(unpacked, "usr/sbin/varno")
        needed = re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-d", program).stdout)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([n for n in needed if re.match(r"lib(final|stdc\+\+|gcc_s)\.", n)], [])
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout
        self.assertNotRegex(depends, r"libfinal|libstdc\+\+|libgcc")
        # A loader that reads packed relocations (DT_RELR) is glibc 2.36's:
        # the package asks for it where the program has them.
        if "GLIBC_ABI_DT_RELR" in run("readelf", "-V", program).stdout:
            wanted = [tuple(int(n) for n in v.split(".")[:2])
                      for v in re.findall(r"libc6 \(>= ([0-9.]+)", depends)]
            self.assertGreaterEqual(max(wanted, default=(0, 0)), (2, 36), depends)
        libdir = run("pkg-config", "--variable=libdir", "finalcut").stdout.strip()
        cxx_runtime = run(cache_value("CMAKE_CXX_COMPILER"), "-print-file-name=libstdc++.a").stdout
        sources = [debian_source(path) for path in (os.path.join(libdir, "libfinal.a"),
                                                    cxx_runtime.strip())]
        built_using = run("dpkg-deb", "-f", deb, "Built-Using").stdout.strip()
        expected = ", ".join(source for source in sources if source)
        self.assertEqual(built_using, expected)
        if shutil.which("dpkg-query") and sources[0] is None:
            print("the toolkit is no Debian package's: no Built-Using for it", file=sys.stderr)

        # Debian's checker: no error, no warning, and none of its hardening
        # notes (PIE, stack protector, fortified calls, RELRO, BIND_NOW).
        if shutil.which("lintian"):
            r = run("lintian", "--display-info", deb)
            tags = [l for l in r.stdout.splitlines() if re.match(r"^[EWI]: ", l)]
            self.assertEqual([t for t in tags if t[0] in "EW"], [], r.stdout + r.stderr)
            self.assertEqual([t for t in tags if " hardening-" in t], [], r.stdout)
        else:
            print("lintian missing: the package was not checked", file=sys.stderr)

        self.assertRegex(run("dpkg-deb", "-f", deb, "Recommends").stdout,
                         r"libunicorn2t64 \| libunicorn2\b")

        # apt takes it as it is, when the toolkit it depends on comes from a
        # Debian package: a simulation, also where the package is installed
        # already (then as a reinstallation), or with VARNO_PACKAGING_INSTALL=1
        # (CI's Debian 13 root, a machine of its own) a real installation,
        # used and purged again.
        if shutil.which("apt-get") and shutil.which("dpkg-shlibdeps"):
            r = run("apt-get", "install", "-s", "--reinstall", deb)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertRegex(r.stdout, r"Inst varno (\[[^]]*\] )?\(6\.3")
            if os.environ.get("VARNO_PACKAGING_INSTALL") == "1":
                self.install_and_purge(deb)

    def install_and_purge(self, deb):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        self.addCleanup(run, "apt-get", "purge", "-y", "-q", "varno", env=env)
        r = run("apt-get", "install", "-y", "-q", "--reinstall", "--no-install-recommends",
                deb, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        status = run("dpkg-query", "-W", "-f=${Status} ${Version}", "varno").stdout
        self.assertEqual(status, "install ok installed 6.3")
        r = run("/usr/sbin/varno", "--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[0], "VARNO 6.3")
        image = os.path.join(self.tmp, "installed.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        r = run("sfdisk", "-q", image, input="label: dos\n2048,32768,0c,*\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("/usr/sbin/varno", "--list", "--json", "--disk=" + image)
        self.assertEqual(r.returncode, 0, r.stderr)
        import json
        parts = [a for a in json.loads(r.stdout)["areas"] if a["kind"] == "partition"]
        self.assertEqual([(p["slot"], p["start"], p["type"], p["active"]) for p in parts],
                         [(1, 2048, 0x0C, True)])
        r = run("apt-get", "purge", "-y", "-q", "varno", env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertFalse(os.path.exists("/usr/sbin/varno"))

    def test_bash_completion(self):
        """The completion offers every long option of --help, the values of
        --bios, files for --disk and for the disk by name, and the start
        words; with "=" as a word of its own (bash's default) and without."""
        if not shutil.which("bash"):
            self.skipTest("bash missing")
        script = os.path.join(SOURCE, "doc", "varno.bash-completion")
        open(os.path.join(self.tmp, "vm.img"), "w").close()
        os.mkdir(os.path.join(self.tmp, "floppy"))
        # The machine's disks as lsblk lists the whole ones (-d: no
        # partitions): a stand-in that answers only that question.
        tools = os.path.join(self.tmp, "bin")
        os.mkdir(tools)
        with open(os.path.join(tools, "lsblk"), "w") as f:
            f.write('#!/bin/sh\n[ "$*" = "-dpno NAME" ] && printf "/dev/zzda\\n/dev/zzdb\\n" '
                    '|| echo /dev/zzda1\n')
        os.chmod(os.path.join(tools, "lsblk"), 0o755)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))

        def complete(*words):
            r = run("bash", "--norc", "-c",
                    'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _varno; '
                    'printf "%s\\n" "${COMPREPLY[@]}"', script, "varno", *words, cwd=self.tmp,
                    env=env)
            self.assertEqual(r.stderr, "")
            return sorted(l for l in r.stdout.splitlines() if l)

        usage = run(os.path.join(BUILD, "varno"), "--help",
                    env=dict(os.environ, LANG="C.UTF-8", LC_ALL="", LANGUAGE="")).stdout
        long_options = set(re.findall(r"(--[a-z][a-z-]*=?)", usage))
        self.assertGreaterEqual(len(long_options), 9, usage)
        self.assertLessEqual(long_options, set(complete("--")))
        cases = [
            (["--bi"], ["--bios="]),
            (["--bios", "="], ["modern", "no-extensions", "outdated"]),
            (["--bios", "=", "no"], ["no-extensions"]),
            (["--bios=o"], ["--bios=outdated"]),
            (["--disk", "=", "v"], ["vm.img"]),
            (["--disk", "v"], ["vm.img"]),
            (["--floppy=fl"], ["--floppy=floppy"]),
            (["--geometry", "="], []),
            (["--list", "--j"], ["--json"]),
            (["--app"], ["--apply="]),
            (["--apply", "=", "v"], ["vm.img"]),
            (["--apply=", "vm.img", "--no"], ["--no-act"]),
            (["--apply", "-"], ["-"]),
            (["--password-fd", "="], []),
            (["/FA"], ["/FASTINST"]),
            (["vm"], ["vm.img"]),
            (["--", "--l"], []),
            (["/dev/zz"], ["/dev/zzda", "/dev/zzdb"]),
            (["--disk", "=", "/dev/zzd"], ["/dev/zzda", "/dev/zzdb"]),
            (["--disk=/dev/zzdb"], ["--disk=/dev/zzdb"]),
            (["--list", "/dev/zz"], ["/dev/zzda", "/dev/zzdb"]),
            (["--floppy=/dev/zz"], []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words), expected)

    def test_readme_names_the_packages(self):
        """The README's package lists are those tools/deps.sh installs, and
        the recommends those of the Debian package."""
        with open(os.path.join(SOURCE, "tools", "deps.sh")) as f:
            deps = f.read()
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = " ".join(f.read().split())
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            recommends = re.search(r'CPACK_DEBIAN_PACKAGE_RECOMMENDS "([^"]+)"', f.read()).group(1)
        for name in ("program", "tests"):
            listed = re.search(r"^%s=\((.*?)\)" % name, deps, re.S | re.M).group(1)
            packages = " ".join(re.sub(r"#.*", "", listed).split())
            self.assertGreater(len(packages.split()), 5, name)
            self.assertIn("`%s`" % packages, readme, name)
        self.assertIn("recommends `%s`" % recommends, readme)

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

    def test_toolkit_without_its_static_library_is_refused(self):
        """The program links the toolkit's static library: a toolkit whose
        library folder has none stops the configuration with a message that
        says what is missing, instead of a link that fails later."""
        if not shutil.which("pkg-config"):
            self.skipTest("pkg-config missing")
        includedir = run("pkg-config", "--variable=includedir", "finalcut").stdout.strip()
        version = run("pkg-config", "--modversion", "finalcut").stdout.strip()
        libs = run("pkg-config", "--libs", "finalcut").stdout.strip()
        libdir = os.path.join(self.tmp, "lib")  # holds no libfinal.a
        os.makedirs(os.path.join(libdir, "pkgconfig"))
        with open(os.path.join(libdir, "pkgconfig", "finalcut.pc"), "w") as f:
            f.write("libdir=%s\nName: finalcut\nDescription: shared only\nVersion: %s\n"
                    "Libs: %s\nCflags: -I%s\n" % (libdir, version, libs, includedir))
        project = os.path.join(self.tmp, "project")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(check CXX)\n"
                    "include(%s/cmake/FinalCut.cmake)\n" % SOURCE)
        r = run("cmake", "-S", project, "-B", os.path.join(self.tmp, "build"),
                env=dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig")))
        self.assertNotEqual(r.returncode, 0, r.stdout)
        message = " ".join(r.stderr.split())
        self.assertIn("FINAL CUT %s" % version, message)
        self.assertIn("has no static library (libfinal.a) in '%s'" % libdir, message)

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
