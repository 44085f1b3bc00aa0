#!/usr/bin/env python3
"""Benchmark: time from QEMU's hand-over to the boot menu on screen.

Boots a disk whose track 0 is composed from the built images in
qemu-system-i386 (real-time TCG, no -icount), several runs, and prints the
median of
  - QEMU start -> hand-over (the boot-manager MBR has arrived at 0000:7C00),
  - hand-over  -> the menu with all four entry names on screen,
with graphic effects off (the installed option byte 04h) and on (14h).
The hand-over is seen by polling 0000:7C00 over QMP, the menu by polling
B8000h; both polls take well under a millisecond. Prints figures only.

  bench_boot.py [--runs N] [--mbr mbr.bin --screen screen.bin --main main.bin]
Image paths default to VARNO_BM_MBR / VARNO_BM_SCREEN / VARNO_BM_MAIN, then to
build-qemu/bootmgr/ and build/bootmgr/ of this checkout.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bootdisk  # noqa: E402
from qemuharness import QemuVm  # noqa: E402


def find_images(args):
    paths = [args.mbr or os.environ.get("VARNO_BM_MBR"),
             args.screen or os.environ.get("VARNO_BM_SCREEN"),
             args.main or os.environ.get("VARNO_BM_MAIN")]
    root = os.path.dirname(os.path.dirname(HERE))
    for build in ("build-qemu", "build"):
        for i, name in enumerate(("mbr.bin", "screen.bin", "main.bin")):
            cand = os.path.join(root, build, "bootmgr", name)
            if not paths[i] and os.path.exists(cand):
                paths[i] = cand
    if not all(paths):
        sys.exit("boot images not found; pass --mbr/--screen/--main")
    data = []
    for p in paths:
        with open(p, "rb") as f:
            data.append(f.read())
    return bootdisk.BootImages(*data), paths


def one_run(images, options):
    import test_bootmgr as tb
    d = tempfile.mkdtemp(prefix="varno-bench-")
    try:
        img, installed = tb.make_disk(d, [0x06, 0x07, 0x0B, 0x83], active=0,
                                      options=options, images=images)
        head = installed[:18]
        vm = QemuVm(disk=img, start=False)
        with vm:
            vm.start()
            t0 = vm.t_start
            vm.wait_until(lambda: vm.read_mem(0x7C00, 18) == head, interval=0,
                          what="the MBR at 7C00h")
            t_hand = time.monotonic()
            vm.wait_until(lambda: tb.menu_complete(vm.screen()), interval=0,
                          what="the menu")
            t_menu = time.monotonic()
        return t_hand - t0, t_menu - t_hand
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--mbr")
    ap.add_argument("--screen")
    ap.add_argument("--main")
    args = ap.parse_args()
    images, paths = find_images(args)
    print("images: %s" % ", ".join(paths))
    print("sizes: MBR template %d/440, screen block %d/3646, main image %d/3584 bytes "
          "(%d free)" % (len(images.template), len(images.screen), len(images.main),
                         3584 - len(images.main)))
    for label, options in (("effects off (option byte 04h)", 0x04),
                           ("effects on  (option byte 14h)", 0x14)):
        boot, menu = [], []
        for _ in range(args.runs):
            b, m = one_run(images, options)
            boot.append(b)
            menu.append(m)
        print("%s, %d runs: QEMU start -> 7C00h median %.1f ms; "
              "7C00h -> menu on screen median %.1f ms (min %.1f, max %.1f)"
              % (label, args.runs, 1000 * statistics.median(boot),
                 1000 * statistics.median(menu), 1000 * min(menu), 1000 * max(menu)))


if __name__ == "__main__":
    main()
