// The embedded PC: a PC of 1 MiB under unicorn (16-bit real mode) with a
// small BIOS written in C++: text screen, disks as bytes, a key queue, the
// tick counter, the BIOS data area, speaker, VGA registers and a
// parallel-port loopback plug. The preview and the boot check run the boot
// track in it; the boot tests run the boot images in it.
//
// Interrupts are dispatched the real-mode way: every vector of the table
// at 0000:0000 points to a one-byte IRET stub at F000:n; an INT pushes
// FLAGS, CS, IP and jumps through the vector, so handlers installed by the
// guest run. When the stub of vector n is reached, the C++ service for n
// runs and sets CF/ZF in the FLAGS image on the stack before the IRET.
//
// A run ends at an event: the hand-over to a sector the boot code read, at
// 0000:7C00 (Boot()), a restart at FFFF:0000, a key wait with an empty queue, an
// idle menu (INT 16h/01h without a key), an address the caller asked for, a
// HLT, or an unhandled interrupt; and, when the caller asks for them, at the
// end of a slice of guest time and when the guest spins, so that the
// program gets control back whatever the guest does.
//
// Guest time is counted in instructions, one translated block at a time
// (a block hook, not one per instruction): the timer ticks, slices end and
// hardware interrupts are taken between blocks. A guest that runs the same
// block over and over, a block that only reads, with its registers
// unchanged, waits for something
// from outside (the clock, an interrupt) or for ever: the clock then moves
// on to the next tick at once, or the run stops so that the caller can let
// real time pass (Timer::skip_spin).
//
// The machine in files: this core (memory, registers, the clock, the
// ports' dispatch, running); disk_drive (the drives), bios_disk (INT 13h),
// bios_video (INT 10h, the text screen and the VGA ports), bios_keyboard
// (INT 16h, INT 09h and port 60h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "pcemu/bios_disk.h"
#include "pcemu/bios_keyboard.h"
#include "pcemu/bios_video.h"
#include "pcemu/disk_drive.h"

namespace varno::pcemu {

struct UnicornApi;

struct IoAccess {
  bool out = false;
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  bool interrupts_enabled = false;
};

enum class Stop {
  kHandOver,   // first instruction at linear 7C00h after the start
  kRestart,    // first instruction at FFFF:0000
  kKeyWait,    // INT 16h/00h with an empty key queue
  kIdle,       // INT 16h/01h found no key more often than allowed
  kAddress,    // one of the addresses given to StopAt()
  kHalt,       // HLT executed
  kFault,      // interrupt without a service, or an emulator error
  kServiceLimit,  // more BIOS calls than limits.max_services
  kTimeout,    // limits.timeout_us of real time passed
  kSlice,      // limits.slice instructions ran; Run() goes on
  kSpin,       // the guest spins (without Timer::skip_spin); Run() goes on
};
const char* StopName(Stop stop);

struct RunLimits {
  int idle_polls = 0;        // answered INT 16h/01h without key before kIdle
  long max_services = 200000;  // BIOS calls per run before kServiceLimit
  std::uint64_t timeout_us = 20'000'000;  // real time per run (0: none)
  std::uint64_t slice = 0;   // instructions per run before kSlice (0: no slices)
};

// The BIOS timer: 0000:046C counts one tick per instructions_per_tick
// instructions, wrapping to 0 at 1800B0h and setting the midnight flag at
// 0470h. With `interrupt`, every tick raises INT 08h (whose BIOS part only
// IRETs; the count itself is kept by the PC). A guest that spins moves the
// clock on to the next tick at once with skip_spin; without, its run stops
// with Stop::kSpin (the caller lets the time pass and calls Run() again).
struct Timer {
  long instructions_per_tick = 5000;
  bool interrupt = false;
  bool skip_spin = true;
};

// A loopback plug on the parallel port.
struct Plug {
  bool attached = false;
  std::uint16_t base = 0x378;      // ports it answers at (base, base + 1)
  std::uint8_t lines = 0;          // status bits 4..7 it drives (0..15)
};

// Callbacks, all optional.
struct Hooks {
  std::function<void(EmbeddedPc&)> on_tick;                 // after each tick
  std::function<void(EmbeddedPc&, std::uint8_t)> on_service;  // before each BIOS service (vector)
  std::function<void(EmbeddedPc&)> on_idle_poll;            // each INT 16h/01h without key
  // before every block of code the guest runs (linear address, size in
  // bytes), the BIOS stubs included; the IP the PC reports there may still
  // be that of a block before
  std::function<void(EmbeddedPc&, std::uint32_t, std::uint32_t)> on_block;
  // before every instruction the guest executes (linear address; a REP
  // iteration counts as one), the BIOS stubs included. Set before the run
  // that is to see it: it costs a call per instruction, and with it the
  // clock counts instruction by instruction and a spinning guest is not
  // told apart.
  std::function<void(EmbeddedPc&, std::uint32_t)> on_instruction;
};

// What happened since power-on. The boot check and the preview read the
// disk calls, the unknown calls and the instruction count; the rest is
// recorded for the tests.
struct Trace {
  std::vector<DiskCall> disk_calls;
  // at a hand-over: the read (of disk_calls) whose first sector was started
  std::optional<std::size_t> handed_over_read;
  std::vector<std::string> unknown_calls;  // services the BIOS does not know
  std::uint64_t instructions = 0;          // executed (a REP iteration counts as one)
  std::uint64_t ticks_elapsed = 0;         // ticks (monotonic)
  std::uint64_t spins = 0;                 // spinning guests seen (each one tick, or a kSpin)
  std::uint32_t spin_address = 0;          // the block the guest last spun in
  std::uint32_t last_stop_address = 0;
  std::vector<IoAccess> io;
  std::vector<VideoCall> video_calls;
  std::vector<ColourWrite> colour_writes;
  std::vector<GlyphLoad> glyph_loads;
  std::string teletype;                    // every character through 0Eh
  int bells = 0;
  int clicks = 0;                          // changes of bit 1 written to port 61h
  int mode_sets = 0;
  int rom_font_loads = 0;                  // INT 10h/1104h
  int port60_reads = 0;
  int bios_keyboard_calls = 0;             // keys the INT 09h service processed
  int keyboard_full = 0;                   // keys lost to a full buffer
};

class EmbeddedPc {
 public:
  EmbeddedPc();
  // With this first hard disk instead of the default one (no 32 MiB of
  // zeros made only to be replaced).
  explicit EmbeddedPc(DiskDrive hardDisk);
  // With these drives.
  EmbeddedPc(DiskDrive hardDisk, DiskDrive floppyDrive);
  ~EmbeddedPc();
  EmbeddedPc(const EmbeddedPc&) = delete;
  EmbeddedPc& operator=(const EmbeddedPc&) = delete;

  // ---- memory (linear addresses) ----
  std::uint8_t Byte(std::uint32_t at) const;
  std::uint16_t Word(std::uint32_t at) const;
  std::uint32_t Dword(std::uint32_t at) const;
  std::vector<std::uint8_t> Bytes(std::uint32_t at, std::size_t n) const;
  void SetByte(std::uint32_t at, std::uint8_t v);
  void SetWord(std::uint32_t at, std::uint16_t v);
  // writes and drops translated code of the range
  void Write(std::uint32_t at, std::span<const std::uint8_t> data);

  // ---- registers ----
  std::uint32_t Reg(uc_x86_reg reg) const;
  void SetReg(uc_x86_reg reg, std::uint32_t value);
  std::uint32_t Linear() const;  // CS * 16 + IP
  bool InterruptsEnabled() const;
  void SetAH(std::uint8_t v);
  void SetAL(std::uint8_t v);

  // ---- text screen (page 0 of the segment the video mode implies) ----
  std::uint32_t ScreenBase() const;
  std::uint8_t Char(int row, int col) const;
  std::uint8_t Attr(int row, int col) const;
  std::string Text(int row, int col, int n) const;  // characters only, CP437
  std::vector<std::uint8_t> Screen() const;          // 4000 bytes
  std::string Dump() const;                          // 25 lines, for messages

  // ---- the machine's parts ----
  DiskDrive hard_disk = DiskDrive::HardDisk();
  DiskDrive floppy = DiskDrive::Floppy144();
  DiskBios disk_bios;
  Video video;
  KeyboardState keyboard;
  Plug plug;
  Timer timer;
  RunLimits limits;
  Hooks hooks;
  Trace trace;

  // ---- the keyboard ----
  void PushKey(Key key) { keyboard.queue.push_back(key); }
  void PushKeys(std::initializer_list<Key> ks) {
    for (const Key& k : ks) keyboard.queue.push_back(k);
  }
  // Queues the codes at the keyboard controller and raises INT 09h for each.
  void SendScanCodes(std::initializer_list<std::uint8_t> codes);
  // The BIOS keyboard intercept, as SeaBIOS and the Bochs BIOS have it:
  // INT 09h (x86 code in the BIOS segment) reads port 60h once, calls
  // INT 15h AH=4Fh with the code in AL and CF = 1, processes AL as the
  // INT 09h service does only when CF comes back set, and ends the
  // interrupt (OUT 20h, 20h); INT 15h/C0h then reports the intercept in
  // feature byte 1, bit 4. Call before the boot (it points the INT 09h
  // vector at that code).
  void EnableKeyboardIntercept();
  // the words waiting in the BIOS keyboard buffer, head to tail; Drain()
  // empties it (head = tail = start)
  std::vector<std::uint16_t> KeyboardBuffer() const;
  void DrainKeyboardBuffer();

  // ---- the clock and interrupts ----
  void SetTicks(std::uint32_t ticks);
  std::uint32_t Ticks() const;
  // Hardware interrupts: a raised vector is taken before the next
  // instruction that runs with IF = 1 (pushed FLAGS, CS, IP, through the
  // vector table, so a handler the guest installed runs).
  void RaiseInterrupt(std::uint8_t vector) { pending_interrupts_.push_back(vector); }
  // Takes a hardware interrupt at once, where the PC stopped: at a key wait
  // (the BIOS waits with interrupts on), the key's INT 09h runs and then the
  // wait looks at the keyboard buffer again.
  void TakeInterrupt(std::uint8_t vector) { Dispatch(vector); }

  // ---- running ----
  // stop before executing code at this linear address (add before the code
  // there is executed for the first time)
  void StopAt(std::uint32_t linear);
  // runs `fn` before the instruction at this linear address, every time
  // (add before the code there is executed for the first time)
  void OnExecute(std::uint32_t linear, std::function<void(EmbeddedPc&)> fn);
  // from now on every memory write of the guest's instructions (linear
  // address, size in bytes); the BIOS's own writes are not reported
  void WatchWrites(std::function<void(EmbeddedPc&, std::uint32_t, int)> fn);
  // loads LBA 0 of the hard disk to 0000:7C00 and starts it, DL = 80h,
  // at cs:ip = 0000:7C00 or 07C0:0000. The boot code hands over when it
  // jumps to 7C00h with a sector there that it read (INT 13h, read there
  // or copied there); its first instruction, and a jump to 7C00h with
  // anything else there, are none.
  Stop Boot(std::uint16_t cs = 0x0000);
  // starts at cs:ip with the registers as set
  Stop Start(std::uint16_t cs, std::uint16_t ip);
  // goes on from where the last run stopped
  Stop Run();
  // ends the current run from a callback with Stop::kFault
  void Abort() { Halt(Stop::kFault); }

 private:
  enum class Service { kDone, kBlock, kStop };
  // The BIOS segment F000h, linear: the stub of vector n at F000:n, the
  // keyboard intercept's code, the configuration table.
  static constexpr std::uint32_t kBiosSegment = 0xF0000;
  // The vector whose stub runs the INT 09h service for the intercept's code.
  static constexpr std::uint8_t kKeyService = 0xF1;

  // the emulator, its memory and hooks, the BIOS's tables and the screen
  void PowerOn();

  static void HookIntr(uc_engine* uc, std::uint32_t intno, void* self);
  static void HookStub(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void HookStopAddress(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void HookBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void HookInstruction(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void HookExecute(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void HookWrite(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                        std::int64_t value, void* self);
  static std::uint32_t HookIn(uc_engine* uc, std::uint32_t port, int size, void* self);
  static void HookOut(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* self);

  // pushes FLAGS, CS, IP, clears IF and TF; returns the vector's CS:IP
  std::pair<std::uint16_t, std::uint16_t> PushInterruptFrame(std::uint8_t vector);
  void Dispatch(std::uint8_t vector);
  void Halt(Stop why);
  // a hardware interrupt due before the code at the current address: its
  // frame is pushed and the run restarts at its handler
  bool TakePendingInterrupt(std::uint32_t address);
  // with the instruction hook, which comes after the other code hooks: the
  // interrupt due is taken before them, as between blocks
  bool InterruptFirst(std::uint32_t address);
  // the run stopped before the code at `address`: when a block starts
  // there, it has not run
  void NotRun(std::uint32_t address);
  void OnBlock(std::uint32_t address, std::uint32_t size);
  void OnInstruction(std::uint32_t address);
  // whether the limits of real time and of the slice end the run here
  bool RunLimitReached(std::uint64_t steps);
  // instructions of the translated block at `address`
  unsigned BlockInstructions(std::uint32_t address, std::uint32_t size);
  // whether the guest spins in the block at `address`: it runs it again and
  // again, the block only reads, and its registers do not change
  bool Spinning(std::uint32_t address, std::uint32_t size);
  void Count(std::uint64_t instructions);
  // the read that brought the sector now at 7C00h, if one did
  std::optional<std::size_t> ReadAtBootAddress() const;
  void AdvanceTick();
  std::uint8_t InPort(std::uint16_t port);
  void OutPort(std::uint16_t port, std::uint8_t value);

  // register helpers for services
  std::uint16_t R(uc_x86_reg reg) const { return static_cast<std::uint16_t>(Reg(reg)); }
  std::uint8_t AH() const { return R(UC_X86_REG_AX) >> 8; }
  std::uint8_t AL() const { return R(UC_X86_REG_AX) & 0xFF; }
  void SetCarry(bool on);  // in the FLAGS image on the stack
  void SetZero(bool on);
  // records "INT <vector>h AX=<ax>" and what follows among the unknown calls
  void UnknownCall(std::uint8_t vector, const char* what = "");

  Service Interrupt(std::uint8_t vector);
  // INT 10h and the VGA ports (bios_video.cpp)
  Service Handle10();
  void Handle1000();
  void Handle1001();
  void Handle1002();
  void Handle1003();
  void Handle1008();
  void Handle1009();
  void Handle100E();
  void Handle100F();
  void Handle1010();
  void Handle1011();
  void Handle1012();
  void Handle101A();
  void SetMode(std::uint8_t mode, bool clear);
  void Teletype(std::uint8_t ch);
  std::uint8_t VgaIn(std::uint16_t port);  // FFh for a port that is no VGA's
  void VgaOut(std::uint16_t port, std::uint8_t value);
  // INT 13h (bios_disk.cpp)
  Service Handle13();
  void Handle1300(DiskDrive* disk);
  void Handle1302(DiskDrive* disk, bool write);
  void Handle1308(DiskDrive* disk);
  void Handle1341(DiskDrive* disk);
  void Handle1342(DiskDrive* disk, bool write);
  void Handle1348(DiskDrive* disk);
  bool Faulted(DiskCall& call);
  // the sectors of a read or write between the disk and guest memory
  bool Transfer(DiskDrive& disk, const DiskCall& call, bool write);
  void DiskResult(DiskCall& call, std::uint8_t status);
  // INT 16h, INT 15h, INT 09h and port 60h (bios_keyboard.cpp)
  void InstallKeyboardBios();  // the intercept's code and the configuration table
  Service Handle16();
  Service Handle1600();
  Service Handle1601();
  void Handle1602();
  void DeliverShift(const Key& key);
  void Handle15();
  // INT 09h: reads port 60h and processes the code (ProcessKey)
  void Handle09();
  void ProcessKey(std::uint8_t code);
  void TrackModifier(std::uint8_t code, bool prefix_e0);
  std::uint8_t KeyboardDataIn();
  // a latched controller puts the next code into port 60h as it raises
  // the interrupt for it
  void LatchScanCode();
  // INT 1Ah
  void Handle1A00();
  void Handle1A01();

  // A block's instructions, as the emulator translated it.
  struct BlockSize {
    std::uint32_t address = ~0u, size = 0;
    unsigned instructions = 0;
  };
  // A block the guest has entered again and again: whether it may write,
  // and its registers at the entry before.
  struct SpinWatch {
    std::uint32_t address = ~0u;
    int entries = 0;
    bool writes = false;
    std::array<std::uint32_t, 12> registers{};
  };

  const UnicornApi* api_ = nullptr;  // the emulator library's entry points
  uc_engine* uc_ = nullptr;
  bool per_instruction_ = false;  // the instruction hook is in
  std::array<BlockSize, 512> block_sizes_{};
  SpinWatch spin_;
  // the block entered last, its instructions not counted yet
  std::uint32_t block_address_ = 0;
  unsigned block_pending_ = 0;
  bool stopped_before_block_ = false;  // the run stopped before it
  std::uint64_t run_instructions_ = 0;  // in the current run
  std::uint64_t run_steps_ = 0;         // blocks (or instructions) in the current run
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  // The first sector of each read since the last hand-over (a digest) and
  // the read's place among the disk calls, the latest last.
  struct SectorRead {
    std::uint64_t digest = 0;
    std::size_t call = 0;
  };
  std::deque<SectorRead> sectors_read_;
  std::set<std::uint32_t> stop_addresses_;
  std::deque<std::uint8_t> pending_interrupts_;
  // CS:IP to go on at after a hardware interrupt taken in a hook
  // (unicorn 2.0.1 ignores a new CS:IP written there; the run restarts)
  std::optional<std::pair<std::uint16_t, std::uint16_t>> redirect_;
  std::vector<std::pair<std::uint32_t, std::function<void(EmbeddedPc&)>>> on_execute_;
  std::function<void(EmbeddedPc&, std::uint32_t, int)> on_write_;
  std::optional<Stop> stop_;
  // the stop address Run() goes on from, whose stop is not taken again
  std::optional<std::uint32_t> resume_address_;
  bool resume_skipped_ = false;
  bool booted_ = false;
  long services_ = 0;
  long since_tick_ = 0;
  int idle_polls_seen_ = 0;  // in the current run
  std::uint8_t lpt_data_ = 0;
  std::uint8_t port61_ = 0x30;
};

}  // namespace varno::pcemu
