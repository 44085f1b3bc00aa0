// A PC of 1 MiB under unicorn (16-bit real mode) with a small BIOS written
// in C++: text screen, disks as bytes, a key queue, the tick counter, the
// BIOS data area, speaker, VGA registers and a parallel-port loopback plug.
//
// Interrupts are dispatched the real-mode way: every vector of the table
// at 0000:0000 points to a one-byte IRET stub at F000:n; an INT pushes
// FLAGS, CS, IP and jumps through the vector, so handlers installed by the
// guest run. When the stub of vector n is reached, the C++ service for n
// runs and sets CF/ZF in the FLAGS image on the stack before the IRET.
//
// A run ends at an event, never after a number of instructions: the
// hand-over to 0000:7C00, a restart at FFFF:0000, a key wait with an empty
// queue, an idle menu (INT 16h/01h without a key), an address the test
// asked for, a HLT, or an unhandled interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

namespace varno::pcemu {

// One key as INT 16h/00h delivers it. When shift_flags is set, 0000:0417
// takes that value at the moment the key is read (Scroll Lock = 10h).
struct Key {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  std::optional<std::uint8_t> shift_flags;
};

namespace keys {
inline constexpr Key kEnter{0x0D, 0x1C, {}};
inline constexpr Key kSpace{0x20, 0x39, {}};
inline constexpr Key kEsc{0x1B, 0x01, {}};
inline constexpr Key kUp{0x00, 0x48, {}};
inline constexpr Key kDown{0x00, 0x50, {}};
inline constexpr Key kF9{0x00, 0x43, {}};
inline constexpr Key kF10{0x00, 0x44, {}};
Key F(int n);          // F1..F10
Key Char(char c);      // printable ASCII with its scan code (US layout)
}  // namespace keys

// A disk of bytes addressed by CHS or LBA: the bytes in memory, or a disk
// behind a reader (copy on write): a sector is read from `backing` when it
// is first touched and kept in `overlay`, where the guest's writes stay.
struct FakeDisk {
  std::vector<std::uint8_t> bytes;
  unsigned cylinders = 0, heads = 0, sectors = 0;
  bool present = true;
  std::function<bool(std::uint64_t lba, std::uint8_t* sector)> backing;
  std::uint64_t backing_sectors = 0;
  std::map<std::uint64_t, std::array<std::uint8_t, 512>> overlay;
  std::set<std::uint64_t> written;  // sectors the guest wrote (behind a reader)

  static FakeDisk HardDisk(unsigned cylinders = 64, unsigned heads = 16, unsigned sectors = 63);
  static FakeDisk Floppy144();
  // The copy-on-write view of a disk of `sectors` sectors read by `read`.
  static FakeDisk Behind(std::function<bool(std::uint64_t, std::uint8_t*)> read,
                         std::uint64_t sectors, unsigned cylinders, unsigned heads,
                         unsigned sectorsPerTrack);

  std::uint64_t SectorCount() const { return backing ? backing_sectors : bytes.size() / 512; }
  std::span<std::uint8_t> Sector(std::uint64_t lba);  // LBA from 0
  std::span<std::uint8_t> Chs(unsigned c, unsigned h, unsigned s);
  std::uint64_t Lba(unsigned c, unsigned h, unsigned s) const;
  // count sectors from lba, to or from memory; false when the reader fails
  bool Load(std::uint64_t lba, unsigned count, std::uint8_t* to);
  bool Store(std::uint64_t lba, unsigned count, const std::uint8_t* from);
};

// One INT 13h call as the fake BIOS saw it.
struct DiskCall {
  std::uint8_t function = 0;
  std::uint8_t drive = 0;
  std::uint8_t count = 0;     // AL for 02h/03h, packet count for 42h
  std::uint16_t cx = 0, dx = 0;
  std::uint16_t buffer_segment = 0, buffer_offset = 0;
  std::uint64_t lba = 0;      // 42h: from the packet; 02h/03h: from CHS
  std::uint8_t status = 0;    // AH returned
  bool carry = false;
};

// Makes calls fail: the next `times` calls (or every call when times < 0)
// of `function` on `drive` return CF = 1 and AH = status.
struct DiskFault {
  std::uint8_t drive = 0x80;
  std::uint8_t function = 0x02;
  std::uint8_t status = 0x01;
  int times = 1;
  // when set, only calls that address this sector (LBA from 0) fail
  std::optional<std::uint64_t> lba;
};

inline DiskFault Fail(std::uint8_t drive, std::uint8_t function, std::uint8_t status, int times) {
  DiskFault f;
  f.drive = drive;
  f.function = function;
  f.status = status;
  f.times = times;
  return f;
}

struct IoAccess {
  bool out = false;
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  bool interrupts_enabled = false;
};

struct VideoCall {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

struct ColourWrite {
  std::uint8_t reg = 0, red = 0, green = 0, blue = 0;
};

struct GlyphLoad {
  std::uint8_t first = 0;
  std::uint16_t count = 0;
  std::uint8_t block = 0;
  std::uint8_t height = 0;
  std::vector<std::uint8_t> bits;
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
  kTimeout,    // safety net only
};
const char* StopName(Stop stop);

struct RunLimits {
  int idle_polls = 0;        // answered INT 16h/01h without key before kIdle
  long max_services = 200000;  // BIOS calls per run before kServiceLimit
  std::uint64_t timeout_us = 20'000'000;
};

class FakePc {
 public:
  FakePc();
  // With this first hard disk instead of the default one (no 32 MiB of
  // zeros made only to be replaced).
  explicit FakePc(FakeDisk hardDisk);
  ~FakePc();
  FakePc(const FakePc&) = delete;
  FakePc& operator=(const FakePc&) = delete;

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

  // ---- machine parts the test sets up ----
  FakeDisk hard_disk = FakeDisk::HardDisk();
  FakeDisk floppy = FakeDisk::Floppy144();
  bool extensions = true;            // INT 13h/41h on drive 80h
  std::uint8_t extension_version = 0x30;
  bool extension_check_broken = false;  // 41h: carry clear but BX left at 55AAh
  std::vector<DiskFault> faults;
  std::deque<Key> key_queue;
  bool mono_adapter = false;         // INT 10h/00h cannot leave mode 7
  struct Plug {
    bool attached = false;
    std::uint16_t base = 0x378;      // ports it answers at (base, base + 1)
    std::uint8_t lines = 0;          // status bits 4..7 it drives (0..15)
  } plug;
  RunLimits limits;
  // INT 16h reads the BIOS keyboard buffer at 0040:001E (filled by INT 09h
  // from port 60h) instead of key_queue: keys typed as scan codes, through
  // a keyboard driver the guest installed.
  bool keys_from_bios_buffer = false;

  void PushKey(Key key) { key_queue.push_back(key); }
  void PushKeys(std::initializer_list<Key> ks) { for (const Key& k : ks) key_queue.push_back(k); }
  // The BIOS timer: 0000:046C counts one tick per this many instructions,
  // wrapping to 0 at 1800B0h and setting the midnight flag at 0470h.
  long instructions_per_tick = 5000;
  void SetTicks(std::uint32_t ticks);
  std::uint32_t Ticks() const;
  // Hardware interrupts: a raised vector is taken before the next
  // instruction that runs with IF = 1 (pushed FLAGS, CS, IP, through the
  // vector table, so a handler the guest installed runs). With
  // timer_interrupt, every tick raises INT 08h (whose BIOS part only IRETs;
  // the count itself is kept by the fake).
  void RaiseInterrupt(std::uint8_t vector) { pending_interrupts_.push_back(vector); }
  // Takes a hardware interrupt at once, where the PC stopped: at a key wait
  // (the BIOS waits with interrupts on), the key's INT 09h runs and then the
  // wait looks at the keyboard buffer again.
  void TakeInterrupt(std::uint8_t vector) { Dispatch(vector); }
  bool timer_interrupt = false;
  std::uint8_t port60 = 0;           // what IN 60h reads (keyboard data)
  // The keyboard controller. SendScanCodes() queues codes in
  // keyboard_bytes and raises INT 09h for each. Latched (the default): the
  // next code is put into port60 as its interrupt is taken, and IN 60h
  // reads port60 as often as it is read. With keyboard_next_byte_on_read,
  // as QEMU's controller does, every IN 60h takes the next queued code into
  // port60 (with none left it reads the last one again), so a second read
  // within one interrupt gets the following code.
  bool keyboard_next_byte_on_read = false;
  std::deque<std::uint8_t> keyboard_bytes;
  int port60_reads = 0;
  void SendScanCodes(std::initializer_list<std::uint8_t> codes);
  // The BIOS keyboard intercept, as SeaBIOS and the Bochs BIOS have it:
  // INT 09h (x86 code in the BIOS segment) reads port 60h once, calls
  // INT 15h AH=4Fh with the code in AL and CF = 1, processes AL as below
  // only when CF comes back set, and ends the interrupt (OUT 20h, 20h);
  // INT 15h/C0h then reports the intercept in feature byte 1, bit 4. Call
  // before the boot (it points the INT 09h vector at that code).
  void EnableKeyboardIntercept();
  bool keyboard_intercept = false;
  // The BIOS keeps the shift keys itself: Shift (2Ah, 36h), left Ctrl and
  // Alt (1Dh, 38h) and, behind E0h, right Ctrl and Alt set and clear their
  // bits at 0417h, 0418h and 0496h (press and release).
  bool bios_tracks_modifiers = false;
  // The BIOS keyboard interrupt (the INT 09h service): reads port 60h;
  // E0h/E1h set the prefix bits at 0496h, which the next code clears;
  // Num Lock and Caps Lock presses toggle their bits at 0417h; any other
  // make code puts the word bios_key_word gives (US layout by default, 0 =
  // none) at the tail of the buffer at 0040:001E; a full buffer is counted
  // in keyboard_full (the BIOS would beep). Release codes store nothing.
  std::function<std::uint16_t(FakePc&, std::uint8_t scan)> bios_key_word;
  static std::uint16_t UsKeyWord(std::uint8_t scan, std::uint8_t shift_flags, bool prefix_e0);
  int bios_keyboard_calls = 0;
  int keyboard_full = 0;
  // the words waiting in the BIOS keyboard buffer, head to tail; Drain()
  // empties it (head = tail = start)
  std::vector<std::uint16_t> KeyboardBuffer() const;
  void DrainKeyboardBuffer();
  // callbacks, all optional
  std::function<void(FakePc&)> on_tick;                 // after each tick
  std::function<void(FakePc&, std::uint8_t)> on_service;  // before each BIOS service (vector)
  std::function<void(FakePc&)> on_idle_poll;            // each INT 16h/01h without key
  // before every instruction the guest executes (linear address; a REP
  // iteration counts as one), the BIOS stubs included
  std::function<void(FakePc&, std::uint32_t)> on_instruction;
  // from now on every memory write of the guest's instructions (linear
  // address, size in bytes); the fake BIOS's own writes are not reported
  void WatchWrites(std::function<void(FakePc&, std::uint32_t, int)> fn);

  // ---- what happened ----
  std::vector<DiskCall> disk_calls;
  std::vector<IoAccess> io;
  std::vector<VideoCall> video_calls;
  std::vector<ColourWrite> colour_writes;
  std::vector<GlyphLoad> glyph_loads;
  std::vector<std::string> unknown_calls;  // services the fake does not know
  std::string teletype;                    // every character through 0Eh
  int bells = 0;
  int clicks = 0;                          // changes of bit 1 written to port 61h
  int mode_sets = 0;
  std::uint64_t ticks_elapsed = 0;         // ticks since power-on (monotonic)
  std::uint64_t instructions = 0;          // executed since power-on (a REP
                                           // iteration counts as one)
  int idle_polls_seen = 0;                 // in the current run
  std::uint32_t last_stop_address = 0;

  // VGA state
  std::uint8_t misc_output = 0x67;
  std::uint8_t seq_index = 0;
  std::uint8_t seq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
  std::uint8_t attr_regs[0x15] = {};
  std::uint8_t palette[256][3] = {};
  std::uint8_t font_select = 0;            // INT 10h/1103h BL
  int rom_font_loads = 0;                  // INT 10h/1104h
  std::uint8_t port61 = 0x30;

  // ---- running ----
  // stop before executing code at this linear address (add before the code
  // there is executed for the first time)
  void StopAt(std::uint32_t linear);
  // runs `fn` before the instruction at this linear address, every time
  // (add before the code there is executed for the first time)
  void OnExecute(std::uint32_t linear, std::function<void(FakePc&)> fn);
  // loads LBA 0 of the hard disk to 0000:7C00 and starts it, DL = 80h,
  // at cs:ip = 0000:7C00 or 07C0:0000
  Stop Boot(std::uint16_t cs = 0x0000);
  // starts at cs:ip with the registers as set
  Stop Start(std::uint16_t cs, std::uint16_t ip);
  // goes on from where the last run stopped
  Stop Run();
  // ends the current run from a callback with Stop::kFault
  void Abort() { Halt(Stop::kFault); }

 private:
  enum class Service { kDone, kBlock, kStop };
  static void HookIntr(uc_engine* uc, std::uint32_t intno, void* self);
  static void HookStub(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void HookStopAddress(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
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
  void AdvanceTick();
  std::uint8_t InPort(std::uint16_t port);
  void OutPort(std::uint16_t port, std::uint8_t value);

  // register helpers for services
  std::uint16_t R(uc_x86_reg reg) const { return static_cast<std::uint16_t>(Reg(reg)); }
  std::uint8_t AH() const { return R(UC_X86_REG_AX) >> 8; }
  std::uint8_t AL() const { return R(UC_X86_REG_AX) & 0xFF; }
  void SetCarry(bool on);  // in the FLAGS image on the stack
  void SetZero(bool on);

  Service Interrupt(std::uint8_t vector);
  // INT 10h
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
  // INT 13h
  Service Handle13();
  void Handle1300(FakeDisk* disk);
  void Handle1302(FakeDisk* disk, bool write);
  void Handle1308(FakeDisk* disk);
  void Handle1341(FakeDisk* disk);
  void Handle1342(FakeDisk* disk, bool write);
  void Handle1348(FakeDisk* disk);
  bool Faulted(DiskCall& call);
  // the sectors of a read or write between the disk and guest memory
  bool Transfer(FakeDisk& disk, const DiskCall& call, bool write);
  void DiskResult(DiskCall& call, std::uint8_t status);
  // INT 16h
  Service Handle16();
  Service Handle1600();
  Service Handle1601();
  void Handle1602();
  void DeliverShift(const Key& key);
  // INT 09h: reads port 60h and processes the code (ProcessKey)
  void Handle09();
  void ProcessKey(std::uint8_t code);
  void TrackModifier(std::uint8_t code, bool prefix_e0);
  // INT 1Ah
  void Handle1A00();
  void Handle1A01();

  uc_engine* uc_ = nullptr;
  std::set<std::uint32_t> stop_addresses_;
  std::deque<std::uint8_t> pending_interrupts_;
  // CS:IP to go on at after a hardware interrupt taken in a code hook
  // (unicorn 2.0.1 ignores a new CS:IP written there; the run restarts)
  std::optional<std::pair<std::uint16_t, std::uint16_t>> redirect_;
  std::vector<std::pair<std::uint32_t, std::function<void(FakePc&)>>> on_execute_;
  std::function<void(FakePc&, std::uint32_t, int)> on_write_;
  std::optional<Stop> stop_;
  std::uint32_t resume_address_ = 0;
  bool resume_skipped_ = false;
  bool booted_ = false;
  long services_ = 0;
  long since_tick_ = 0;
  std::uint8_t lpt_data_ = 0;
  std::uint8_t attr_index_ = 0;
  bool attr_flip_ = false;
  std::uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  int dac_component_ = 0;
  bool retrace_ = false;
};

}  // namespace varno::pcemu
