// The embedded PC itself, with small probes assembled here: interrupts through
// the vector table (RETF included), CF in the returned flags, key waits,
// the clock, what a hand-over is, a spinning guest, runs in slices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pcemu/embedded_pc.h"

namespace varno::pcemu {
namespace {

// Assembles `source` (bits 16, org `at`) and returns the bytes.
std::vector<std::uint8_t> Assemble(const std::string& source, std::uint32_t at = 0x7C00) {
  char dir[] = "/tmp/varno-probe-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  const std::string asm_path = std::string(dir) + "/p.asm", bin_path = std::string(dir) + "/p.bin";
  std::ofstream(asm_path) << "bits 16\norg " << at << "\n" << source << "\n";
  const std::string cmd = std::string(VARNO_NASM) + " -f bin -o " + bin_path + " " + asm_path;
  const int rc = std::system(cmd.c_str());
  std::ifstream in(bin_path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::remove(asm_path.c_str());
  std::remove(bin_path.c_str());
  rmdir(dir);
  if (rc != 0) throw std::runtime_error("nasm failed");
  return bytes;
}

Stop RunProbe(EmbeddedPc& pc, const std::string& source) {
  pc.Write(0x7C00, Assemble(source));
  pc.StopAt(0x7D00);
  pc.SetReg(UC_X86_REG_SP, 0x7000);
  pc.SetReg(UC_X86_REG_EFLAGS, 0x0202);
  return pc.Start(0, 0x7C00);
}

TEST(EmbeddedPc, HandlerInstalledByTheGuestRunsAndChains) {
  EmbeddedPc pc;
  pc.hard_disk.Sector(5)[0] = 0x5A;
  // an INT 13h filter that counts calls and chains to the BIOS
  const Stop stop = RunProbe(pc, R"(
      xor ax, ax
      mov ds, ax
      mov es, ax
      mov ax, [0x13*4]
      mov [old], ax
      mov ax, [0x13*4+2]
      mov [old+2], ax
      cli
      mov word [0x13*4], filter
      mov word [0x13*4+2], 0
      sti
      mov ax, 0x0201
      mov cx, 0x0006
      mov dx, 0x0080
      mov bx, 0x9000
      int 0x13
      setc [0x8000]
      mov [0x8001], ah
      mov ax, 0x0201
      mov cx, 0x0040          ; sector 0: invalid
      int 0x13
      setc [0x8002]
      mov [0x8003], ah
      jmp 0:0x7D00
  filter:
      inc byte [0x8010]
      pushf
      call far [old]
      retf 2                  ; keep the flags the BIOS returned
  old: dd 0
  )");
  const std::vector<std::string>& unknown = pc.trace.unknown_calls;
  ASSERT_EQ(stop, Stop::kAddress) << StopName(stop) << " " << (unknown.empty() ? "" : unknown.back());
  EXPECT_EQ(pc.Byte(0x9000), 0x5A);
  EXPECT_EQ(pc.Byte(0x8000), 0) << "CF clear after a good read";
  EXPECT_EQ(pc.Byte(0x8001), 0);
  EXPECT_EQ(pc.Byte(0x8002), 1) << "CF set after a bad read";
  EXPECT_EQ(pc.Byte(0x8003), 0x04);
  ASSERT_EQ(pc.trace.disk_calls.size(), 2u);
  EXPECT_EQ(pc.Byte(0x8010), 2) << "both calls went through the guest's handler";
}

TEST(EmbeddedPc, KeyWaitResumesWithTheKey) {
  EmbeddedPc pc;
  Stop stop = RunProbe(pc, R"(
      mov ah, 0x01
      int 0x16
      setz [0x8000]
      xor ah, ah
      int 0x16
      mov [0x8002], ax
      jmp 0:0x7D00
  )");
  ASSERT_EQ(stop, Stop::kIdle) << "the poll without key stops with idle_polls = 0";
  pc.limits.idle_polls = 1;
  stop = pc.Run();
  ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop);
  EXPECT_EQ(pc.Byte(0x8000), 1) << "ZF set: no key";
  pc.PushKey(keys::F(3));
  ASSERT_EQ(pc.Run(), Stop::kAddress);
  EXPECT_EQ(pc.Word(0x8002), 0x3D00);
}

TEST(EmbeddedPc, ClockWrapsAtMidnight) {
  EmbeddedPc pc;
  pc.SetTicks(0x1800B0 - 3);
  // wait for 5 changes of the low byte, then read INT 1Ah
  const Stop stop = RunProbe(pc, R"(
      xor ax, ax
      mov ds, ax
      mov cx, 5
  next:
      mov al, [0x46C]
  same:
      cmp al, [0x46C]
      je same
      loop next
      xor ah, ah
      int 0x1A
      mov [0x8000], dx
      mov [0x8002], cx
      mov [0x8004], al
      jmp 0:0x7D00
  )");
  ASSERT_EQ(stop, Stop::kAddress);
  EXPECT_EQ(pc.trace.ticks_elapsed, 5u) << "five waits of one tick each";
  EXPECT_EQ(pc.Dword(0x8000), 2u) << "0x1800AD + 5 wraps to 2";
  EXPECT_EQ(pc.Byte(0x8004), 1) << "midnight flag";
  EXPECT_EQ(pc.Byte(0x470), 0) << "cleared by the read";
}

// The keyboard controller and the BIOS intercept: a guest INT 09h handler
// that reads port 60h twice per interrupt, for three codes sent; then the
// BIOS's INT 09h with the intercept, over a guest INT 15h that drops 1Eh
// and turns 1Fh into 20h.
TEST(EmbeddedPc, KeyboardControllerAndIntercept) {
  const std::string twice = R"(
      xor ax, ax
      mov ds, ax
      mov di, 0x8000
      cli
      mov word [0x09*4], int09
      mov word [0x09*4+2], 0
      sti
      jmp 0:0x7D00            ; installed: the test sends the codes
      times 0x100 - ($ - $$) nop
  until_done:
      cmp di, 0x8006
      jb until_done
      jmp 0:0x7E00
  int09:
      in al, 0x60
      mov [di], al
      in al, 0x60
      mov [di+1], al
      add di, 2
      iret
  )";
  struct Case {
    bool next_on_read;
    std::vector<std::uint8_t> reads;
  };
  const Case cases[] = {
      {false, {0xE0, 0xE0, 0x48, 0x48, 0xC8, 0xC8}},  // latched: the same code twice
      {true, {0xE0, 0x48, 0xC8, 0xC8, 0xC8, 0xC8}},   // the next one; none left: the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_on_read);
    EmbeddedPc pc;
    pc.keyboard.next_byte_on_read = c.next_on_read;
    ASSERT_EQ(RunProbe(pc, twice), Stop::kAddress);
    pc.StopAt(0x7E00);
    pc.SendScanCodes({0xE0, 0x48, 0xC8});
    ASSERT_EQ(pc.Run(), Stop::kAddress);
    EXPECT_EQ(pc.Bytes(0x8000, 6), c.reads);
    EXPECT_EQ(pc.trace.port60_reads, 6);
  }

  EmbeddedPc pc;
  pc.EnableKeyboardIntercept();
  pc.keyboard.next_byte_on_read = true;
  ASSERT_EQ(RunProbe(pc, R"(
      xor ax, ax
      mov ds, ax
      mov ah, 0xC0
      int 0x15
      mov [0x8000], bx
      mov [0x8002], es
      setc [0x8004]
      cli
      mov ax, [0x15*4]
      mov [old], ax
      mov ax, [0x15*4+2]
      mov [old+2], ax
      mov word [0x15*4], int15
      mov word [0x15*4+2], 0
      sti
      jmp 0:0x7D00            ; hooked: the test sends the codes
      times 0x100 - ($ - $$) nop
  until_done:
      cmp byte [0x8010], 3
      jb until_done
      jmp 0:0x7E00
  int15:
      cmp ah, 0x4F
      jne chain
      inc byte [0x8010]
      cmp al, 0x1E
      je drop
      cmp al, 0x1F
      jne keep
      mov al, 0x20
  keep:
      stc
      retf 2
  drop:
      clc
      retf 2
  chain:
      jmp far [cs:old]
  old: dd 0
  )"), Stop::kAddress);
  pc.StopAt(0x7E00);
  pc.SendScanCodes({0x1E, 0x1F, 0x10});
  const Stop stop = pc.Run();
  ASSERT_EQ(stop, Stop::kAddress) << StopName(stop);
  EXPECT_EQ(pc.Byte(0x8004), 0) << "INT 15h/C0h answers";
  const std::uint32_t table = pc.Word(0x8002) * 16u + pc.Word(0x8000);
  EXPECT_EQ(pc.Byte(table + 5) & 0x10, 0x10) << "feature byte 1: the intercept";
  EXPECT_EQ(pc.KeyboardBuffer(), (std::vector<std::uint16_t>{0x2064, 0x1071}))
      << "1Eh dropped, 1Fh taken as 20h (d), 10h (q)";
  EXPECT_EQ(pc.trace.port60_reads, 3) << "each code read once, by the BIOS";
  int eois = 0;
  for (const IoAccess& a : pc.trace.io) eois += a.out && a.port == 0x20 && a.value == 0x20;
  EXPECT_EQ(eois, 3) << "the BIOS ends each interrupt";
}

TEST(EmbeddedPc, HardwareInterruptsReachTheGuestsHandler) {
  EmbeddedPc pc;
  pc.timer.interrupt = true;
  pc.timer.instructions_per_tick = 50;
  // an INT 08h handler that counts; the main loop waits for 3 counts with
  // interrupts enabled, then for one tick with them disabled
  const Stop stop = RunProbe(pc, R"(
      xor ax, ax
      mov ds, ax
      cli
      mov word [0x08*4], handler
      mov word [0x08*4+2], 0
      sti
  wait3:
      cmp byte [0x8000], 3
      jb wait3
      cli
      mov al, [0x46C]
  same:
      cmp al, [0x46C]
      je same
      mov bl, [0x8000]
      mov [0x8001], bl
      sti
      nop
      nop
      jmp 0:0x7D00
  handler:
      inc byte [0x8000]
      iret
  )");
  ASSERT_EQ(stop, Stop::kAddress) << StopName(stop);
  EXPECT_EQ(pc.Byte(0x8001), 3) << "no interrupt while IF = 0";
  EXPECT_GE(pc.Byte(0x8000), 4) << "the one raised during CLI comes after STI";
}

TEST(EmbeddedPc, TeletypeAndScreen) {
  EmbeddedPc pc;
  const Stop stop = RunProbe(pc, R"(
      mov ax, 0x0003
      int 0x10
      mov si, text
  more:
      lodsb
      test al, al
      jz done
      mov ah, 0x0E
      int 0x10
      jmp more
  done:
      jmp 0:0x7D00
  text: db "ab", 13, 10, "c", 7, 0
  )");
  ASSERT_EQ(stop, Stop::kAddress);
  EXPECT_EQ(pc.Text(0, 0, 2), "ab");
  EXPECT_EQ(pc.Text(1, 0, 2), "c ");
  EXPECT_EQ(pc.Attr(1, 0), 0x07);
  EXPECT_EQ(pc.trace.bells, 1);
  EXPECT_EQ(pc.trace.teletype, "ab\r\nc\a");
  EXPECT_EQ(pc.trace.mode_sets, 1);
}

// A probe at 9000h (out of the way of what it puts at 7C00h), started
// there; the run ends at 7D00h.
Stop RunProbeAt9000(EmbeddedPc& pc, const std::string& source) {
  pc.Write(0x9000, Assemble(source, 0x9000));
  pc.StopAt(0x7D00);
  pc.SetReg(UC_X86_REG_SP, 0x7000);
  pc.SetReg(UC_X86_REG_EFLAGS, 0x0202);
  return pc.Start(0, 0x9000);
}

// The boot code hands over when it jumps to 7C00h with a sector there that
// it read; the code the BIOS loaded, or a sector changed after the read, is
// no hand-over: the PC goes on running it.
TEST(EmbeddedPc, AHandOverIsAJumpToASectorTheBootCodeRead) {
  // Sector 6 (LBA 5): code that leaves for 7D00h, then the byte 5Ah.
  std::vector<std::uint8_t> started = Assemble("jmp 0:0x7D00");
  started.resize(512);
  started[0x100] = 0x5A;
  started[510] = 0x55;
  started[511] = 0xAA;
  const std::string read = R"(
      xor ax, ax
      mov ds, ax
      mov es, ax
      mov ax, 0x0201
      mov cx, 0x0006
      mov dx, 0x0080
      mov bx, BUFFER
      int 0x13
  )";
  const std::string copy = R"(
      mov si, 0x9800
      mov di, 0x7C00
      mov cx, 256
      rep movsw
  )";
  struct Case {
    const char* what;
    std::string probe;
    Stop stop;
  };
  const Case cases[] = {
      {"read to 7C00h", "BUFFER equ 0x7C00\n" + read + "jmp 0:0x7C00", Stop::kHandOver},
      {"read elsewhere, copied to 7C00h", "BUFFER equ 0x9800\n" + read + copy + "jmp 0:0x7C00",
       Stop::kHandOver},
      {"copied and changed", "BUFFER equ 0x9800\n" + read + copy +
                                 "inc byte [0x7D00]\njmp 0:0x7C00", Stop::kAddress},
      {"a copy of what was not read", copy + "jmp 0:0x7C00", Stop::kAddress},
  };
  for (const Case& c : cases) {
    EmbeddedPc pc;
    std::copy(started.begin(), started.end(), pc.hard_disk.Sector(5).begin());
    pc.Write(0x9800, started);  // the same bytes, not read by the boot code
    const Stop stop = RunProbeAt9000(pc, c.probe);
    EXPECT_EQ(stop, c.stop) << c.what << ": " << StopName(stop);
    EXPECT_EQ(pc.Linear(), c.stop == Stop::kHandOver ? 0x7C00u : 0x7D00u) << c.what;
    if (c.stop == Stop::kHandOver) {
      ASSERT_TRUE(pc.trace.handed_over_read) << c.what;
      EXPECT_EQ(pc.trace.disk_calls.at(*pc.trace.handed_over_read).lba, 5u) << c.what;
    }
  }

  // Sector 1 that jumps to itself (EB FE, the signature kept): the BIOS's
  // load is no read of the boot code; it loops as a real PC would.
  EmbeddedPc pc;
  auto sector1 = pc.hard_disk.Sector(0);
  sector1[0] = 0xEB;
  sector1[1] = 0xFE;
  sector1[510] = 0x55;
  sector1[511] = 0xAA;
  pc.limits.slice = 20000;
  EXPECT_EQ(pc.Boot(), Stop::kSlice);
  EXPECT_EQ(pc.Linear(), 0x7C00u);
  EXPECT_GT(pc.trace.spins, 0u);
  EXPECT_FALSE(pc.trace.handed_over_read);
}

// A guest that runs one block over and over with nothing changing waits
// for the clock (or for ever): the clock moves on to the next tick at once,
// or, without skip_spin, the run hands the PC back. A loop that counts, in
// a register or in memory, is no spin.
TEST(EmbeddedPc, ASpinningGuestMovesTheClockOnOrHandsTheRunBack) {
  const std::string waitTick = R"(
      xor ax, ax
      mov ds, ax
      mov al, [0x46C]
  same:
      cmp al, [0x46C]
      je same
      jmp 0:0x7D00
  )";
  {
    EmbeddedPc pc;
    ASSERT_EQ(RunProbe(pc, waitTick), Stop::kAddress);
    EXPECT_EQ(pc.trace.ticks_elapsed, 1u);
    EXPECT_EQ(pc.trace.spins, 1u);
    EXPECT_LT(pc.trace.instructions, 100u) << "not a tick's worth of spinning";
  }
  {
    EmbeddedPc pc;
    pc.timer.skip_spin = false;
    ASSERT_EQ(RunProbe(pc, waitTick), Stop::kSpin);
    const std::uint32_t loop = pc.Linear();
    EXPECT_EQ(pc.trace.ticks_elapsed, 0u);
    EXPECT_EQ(pc.Run(), Stop::kSpin) << "still waiting";
    EXPECT_EQ(pc.Linear(), loop);
    pc.SetTicks(1);  // as the caller does when the time has passed
    EXPECT_EQ(pc.Run(), Stop::kAddress);
  }
  const char* counting[] = {
      "mov cx, 20000\n l: loop l\n jmp 0:0x7D00",
      "xor ax, ax\n mov ds, ax\n mov word [0x8000], 12000\n"
      " l: dec word [0x8000]\n jnz l\n jmp 0:0x7D00",
      "xor ax, ax\n mov ds, ax\n mov word [0x8000], 0\n"
      " l: add word [0x8000], 3\n cmp word [0x8000], 30000\n jb l\n jmp 0:0x7D00",
  };
  for (const char* probe : counting) {
    EmbeddedPc pc;
    pc.timer.skip_spin = false;
    ASSERT_EQ(RunProbe(pc, probe), Stop::kAddress) << probe;
    EXPECT_EQ(pc.trace.spins, 0u) << probe;
    EXPECT_EQ(pc.trace.ticks_elapsed, pc.trace.instructions / 5000) << probe;
  }
}

// Runs in slices of any size end where the run without slices ends, with
// the same instructions counted and the same memory (a slice may end in a
// string instruction, and right before a stop address).
TEST(EmbeddedPc, SlicesHandTheRunBackAndLoseNothing) {
  const std::string probe = R"(
      xor ax, ax
      mov ds, ax
      mov es, ax
      mov cx, 50
  count:
      inc word [0x8000]
      loop count
      mov di, 0x8100
      mov al, 0x77
      mov cx, 40
      rep stosb
      jmp 0:0x7D00
  )";
  EmbeddedPc whole;
  ASSERT_EQ(RunProbe(whole, probe), Stop::kAddress);
  ASSERT_EQ(whole.Word(0x8000), 50);
  for (const std::uint64_t slice : {1, 2, 3, 5, 7, 13, 64}) {
    EmbeddedPc pc;
    pc.limits.slice = slice;
    Stop stop = RunProbe(pc, probe);
    int slices = 0;
    for (; stop == Stop::kSlice && slices < 10000; ++slices) stop = pc.Run();
    EXPECT_EQ(stop, Stop::kAddress) << slice;
    // a slice ends at the first block after `slice` instructions (no block
    // of the probe holds more than four)
    EXPECT_GE(slices, static_cast<int>(whole.trace.instructions / (slice + 4)) - 1) << slice;
    EXPECT_EQ(pc.trace.instructions, whole.trace.instructions) << slice;
    EXPECT_EQ(pc.Bytes(0x8000, 0x130), whole.Bytes(0x8000, 0x130)) << slice;
  }
}

}  // namespace
}  // namespace varno::pcemu
