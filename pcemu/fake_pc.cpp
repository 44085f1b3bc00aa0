/*
 * Emulates a small PC around a 16-bit Unicorn CPU: memory, some I/O ports, two disks, a keyboard
 * and BIOS services in C++. The constructor points the interrupt vectors at IRET stubs; an INT
 * goes through the table in guest memory, and on reaching a stub HookStub runs the service before
 * the IRET executes. Services talk to the guest through registers, the flags saved on its stack
 * and the BIOS data area at 0400h, which is also working state for the C++ side. Run keeps the
 * engine going until a hook records a Stop, and a later Run continues from the CS:IP left behind.
 */
#include "pcemu/fake_pc.h"

#include "pcemu/unicorn_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace varno::pcemu {
namespace {

const UnicornApi& Uc() { return RequireUnicorn(); }

// A buffer word as INT 16h functions 00h and 01h give it: the grey keys'
// E0h (cursor block: AL, keypad Enter and "/": AH) as the basic keyboard
// had them.
std::uint16_t BasicKeyWord(std::uint16_t word) {
  // 4BE0h (cursor left) becomes 4B00h. A word with a zero high byte, 00E0h, stays as it is,
  // because there E0h is a character and not the mark of a grey key.
  if ((word & 0xFF) == 0xE0 && (word >> 8) != 0) return word & 0xFF00;
  // E00Dh becomes 1C0Dh and E02Fh becomes 352Fh; the low byte decides which main-block scan code
  // takes the place of E0h.
  if ((word >> 8) == 0xE0) return static_cast<std::uint16_t>(((word & 0xFF) == 0x0D ? 0x1C : 0x35) << 8 | (word & 0xFF));
  return word;
}

constexpr std::uint32_t kMemorySize = 0x110000;  // 1 MiB and the HMA
constexpr std::uint32_t kStubs = 0xF0000;        // F000:n is the stub of vector n
// The BIOS keyboard interrupt with the intercept: x86 code at F000:0100 that
// reads port 60h once, calls INT 15h AH=4Fh with the code in AL and CF = 1,
// and, when CF comes back set, has the key processed by the C++ service
// behind the stub of vector kKeyService (AL = the code it may have changed).
constexpr std::uint8_t kKeyService = 0xF1;
constexpr std::uint16_t kInterceptInt09 = 0x0100;
// The jnc distance of 6 covers pushf (1 byte) and the far call (5 bytes), so both must change
// together. pushf and the call leave flags, CS and IP on the stack just as an INT does, which the
// IRET in the stub needs. The code starts at offset 0100h, right after the 256 stubs and outside
// the range HookStub watches.
constexpr std::uint8_t kInterceptInt09Code[] = {
    0x50,                                // push ax
    0xE4, 0x60,                          // in   al, 60h
    0xB4, 0x4F,                          // mov  ah, 4Fh
    0xF9,                                // stc
    0xCD, 0x15,                          // int  15h
    0x73, 0x06,                          // jnc  .done
    0x9C,                                // pushf
    0x9A, kKeyService, 0x00, 0x00, 0xF0,  // call far F000:kKeyService
    0xB0, 0x20,                          // .done: mov al, 20h
    0xE6, 0x20,                          // out  20h, al (end of interrupt)
    0x58,                                // pop  ax
    0xCF,                                // iret
};
// INT 15h/C0h: the system configuration table at F000:E6F5; feature byte 1
// (offset 5) bit 4: INT 09h calls INT 15h/4Fh.
constexpr std::uint16_t kConfigTable = 0xE6F5;
// The first word is the length, 8, of the bytes after it. 70h already has bit 4 set, so the OR
// leaves 70h and just spells the bit out.
constexpr std::uint8_t kConfigTableBytes[] = {0x08, 0x00, 0xFC, 0x01, 0x00, 0x70 | 0x10, 0, 0, 0, 0};
// Timer ticks in 24 hours at about 18.2 per second; AdvanceTick wraps the count to 0 when it
// reaches this value.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint16_t kFlagCarry = 0x0001, kFlagZero = 0x0040, kFlagTrap = 0x0100,
                        kFlagInterrupt = 0x0200;

// The 16 colours of the EGA palette as the DAC holds them after a mode set.
constexpr std::uint8_t kDefaultDac[16][3] = {
    {0, 0, 0},   {0, 0, 42},  {0, 42, 0},  {0, 42, 42},  {42, 0, 0},  {42, 0, 42},
    {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Turns an engine error into an exception. It guards the set-up calls and the adding of hooks;
// plain memory and register access does not go through it.
void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string(what) + ": " + Uc().strerror(err));
}

}  // namespace

namespace keys {
// F1 gives 3Bh and F10 gives 44h, the run of scan codes that UsKeyWord accepts as function keys.
Key F(int n) { return Key{0x00, static_cast<std::uint8_t>(0x3A + n), {}}; }

Key Char(char c) {
  // Neighbouring keys of a row have consecutive scan codes, so the position in the string plus the
  // first code gives the scan code: "e" is at index 2 of the row that starts at 10h, hence 12h.
  static const struct { const char* chars; std::uint8_t first; } rows[] = {
      {"1234567890-=", 0x02}, {"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E},
      {"\\zxcvbnm,./", 0x2B}};
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto& row : rows) {
    // strchr also finds the terminating zero, so a zero character has to be ruled out. The ASCII
    // value keeps the case that was passed in, while the scan code is the same for both cases.
    if (const char* p = std::strchr(row.chars, lower); p && lower != 0)
      return Key{static_cast<std::uint8_t>(c),
                 static_cast<std::uint8_t>(row.first + (p - row.chars)), {}};
  }
  if (c == ' ') return keys::kSpace;
  // Characters outside the rows, such as "!", get scan code 0.
  return Key{static_cast<std::uint8_t>(c), 0x00, {}};
}
}  // namespace keys

const char* StopName(Stop stop) {
  switch (stop) {
    case Stop::kHandOver: return "hand-over at 7C00h";
    case Stop::kRestart: return "restart at FFFF:0000";
    case Stop::kKeyWait: return "waiting for a key";
    case Stop::kIdle: return "idle (no key)";
    case Stop::kAddress: return "stop address";
    case Stop::kHalt: return "HLT";
    case Stop::kFault: return "fault";
    case Stop::kServiceLimit: return "service limit";
    case Stop::kTimeout: return "timeout";
  }
  return "?";
}

// ---------------------------------------------------------------- disks

FakeDisk FakeDisk::HardDisk(unsigned cylinders, unsigned heads, unsigned sectors) {
  FakeDisk d;
  d.cylinders = cylinders;
  d.heads = heads;
  d.sectors = sectors;
  // Widening the first factor makes the whole product a size_t, so a large geometry does not
  // overflow unsigned arithmetic.
  d.bytes.assign(std::size_t{cylinders} * heads * sectors * 512, 0);
  return d;
}

FakeDisk FakeDisk::Floppy144() {
  FakeDisk d;
  d.cylinders = 80;
  d.heads = 2;
  d.sectors = 18;
  // 80 x 2 x 18 x 512 is 1,474,560 bytes.
  d.bytes.assign(std::size_t{80} * 2 * 18 * 512, 0);
  return d;
}

// Makes a disk whose sectors come from the callback when first needed. The sector count is
// separate from the geometry, so the LBA range may be larger than cylinders x heads x sectors.
FakeDisk FakeDisk::Behind(std::function<bool(std::uint64_t, std::uint8_t*)> read,
                          std::uint64_t sectors, unsigned cylinders, unsigned heads,
                          unsigned sectorsPerTrack) {
  FakeDisk d;
  d.backing = std::move(read);
  d.backing_sectors = sectors;
  d.cylinders = cylinders;
  d.heads = heads;
  d.sectors = sectorsPerTrack;
  return d;
}

// Gives direct access to one sector; changes made through the span stay in the disk. On a backed
// disk the sector is first copied into the overlay, so later reads see the copy and do not ask the
// callback again.
std::span<std::uint8_t> FakeDisk::Sector(std::uint64_t lba) {
  if (lba >= SectorCount()) throw std::out_of_range("sector beyond the disk");
  if (!backing) return {bytes.data() + lba * 512, 512};
  auto it = overlay.find(lba);
  if (it == overlay.end()) {
    // The callback fills a local array first, so a failed read leaves no overlay entry and the
    // next attempt asks the callback again.
    std::array<std::uint8_t, 512> sector{};
    if (!backing(lba, sector.data())) throw std::runtime_error("the disk cannot be read");
    it = overlay.emplace(lba, sector).first;
  }
  return it->second;
}

// The caller must have checked the range: the copy from the byte array has no bounds check of its
// own. Handle1302 and Handle1342 compare LBA plus count with SectorCount before they get here.
bool FakeDisk::Load(std::uint64_t lba, unsigned count, std::uint8_t* to) {
  if (!backing) {
    std::copy_n(bytes.begin() + lba * 512, std::size_t{count} * 512, to);
    return true;
  }
  // A callback failure is a runtime_error and becomes false. out_of_range is a logic_error and
  // passes through this handler. Sectors copied before the failure remain in the target.
  try {
    for (unsigned i = 0; i < count; ++i) std::copy_n(Sector(lba + i).begin(), 512, to + 512 * i);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

// Writes to a backed disk stay in the overlay and do not reach the callback's source; the set of
// written sectors records which ones were stored. The range must have been checked, as for Load.
bool FakeDisk::Store(std::uint64_t lba, unsigned count, const std::uint8_t* from) {
  if (!backing) {
    std::copy_n(from, std::size_t{count} * 512, bytes.begin() + lba * 512);
    return true;
  }
  for (unsigned i = 0; i < count; ++i) {
    // The whole sector is replaced, so operator[] may create the entry without reading the old
    // contents from the backing.
    std::copy_n(from + 512 * i, 512, overlay[lba + i].begin());
    written.insert(lba + i);
  }
  return true;
}

// On the 1.44 MB floppy, cylinder 0, head 1, sector 1 is (0 x 2 + 1) x 18 + 0 = 18. Sectors count
// from 1; s = 0 would wrap around in the unsigned subtraction, so callers rule it out first.
std::uint64_t FakeDisk::Lba(unsigned c, unsigned h, unsigned s) const {
  return (std::uint64_t{c} * heads + h) * sectors + (s - 1);
}

std::span<std::uint8_t> FakeDisk::Chs(unsigned c, unsigned h, unsigned s) {
  return Sector(Lba(c, h, s));
}

// ---------------------------------------------------------------- set-up

FakePc::FakePc() : FakePc(FakeDisk::HardDisk()) {}

FakePc::FakePc(FakeDisk hardDisk) : hard_disk(std::move(hardDisk)) {
  Check(Uc().open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
  Check(Uc().mem_map(uc_, 0, kMemorySize, UC_PROT_ALL), "uc_mem_map");

  // interrupt table and IRET stubs
  for (unsigned v = 0; v < 256; ++v) {
    // A vector is an offset word followed by a segment word. INT 13h has its entry at 004Ch,
    // holding 0013h and F000h, which is linear F0013h.
    SetWord(v * 4, static_cast<std::uint16_t>(v));
    SetWord(v * 4 + 2, 0xF000);
    // The stub is a lone IRET. HookStub fires before it executes, so the service's results are in
    // place by the time the guest gets control back.
    SetByte(kStubs + v, 0xCF);
  }
  SetByte(0xFFFF0, 0xF4);  // reset vector: HLT (a restart stops before it)
  Write(kStubs + kInterceptInt09, kInterceptInt09Code);
  Write(kStubs + kConfigTable, kConfigTableBytes);

  // BIOS data area
  SetWord(0x400, 0x03F8);
  // LPT1's base port. InPort and OutPort read this word on each access, so a guest that changes it
  // moves the printer port, and 0 takes the port away.
  SetWord(0x408, 0x0378);
  SetWord(0x410, 0x0021);  // one floppy, 80 x 25 colour
  SetWord(0x413, 640);
  // Head and tail of the keyboard buffer, as offsets from segment 0040h. Equal values mean that it
  // is empty.
  SetWord(0x41A, 0x001E);
  SetWord(0x41C, 0x001E);
  SetByte(0x449, 0x03);
  SetWord(0x44A, 80);
  SetWord(0x44C, 0x1000);
  SetByte(0x460, 0x07);
  SetByte(0x461, 0x06);
  SetWord(0x463, 0x03D4);
  SetByte(0x475, 1);
  // Start and end of the buffer ring: 3Eh - 1Eh = 32 bytes, or 16 words. One slot stays free to
  // tell full from empty, which leaves room for 15 keys.
  SetWord(0x480, 0x001E);
  SetWord(0x482, 0x003E);
  SetByte(0x484, 24);
  SetByte(0x485, 16);
  for (int i = 0; i < 16; ++i) std::memcpy(palette[i], kDefaultDac[i], 3);
  attr_regs[0x10] = 0x0C;
  attr_regs[0x13] = 0x08;
  for (int i = 0; i < 16; ++i) attr_regs[i] = static_cast<std::uint8_t>(i);

  // what the BIOS left on the screen
  for (std::uint32_t i = 0; i < 0x4000; ++i) SetWord(0xB8000 + 2 * i, 0x0720);
  const char banner[] = "Fake BIOS 1.0";
  // Character bytes are at even addresses; the step of 2 leaves the attributes set by the fill
  // above.
  for (std::size_t i = 0; banner[i]; ++i) SetByte(0xB8000 + 2 * i, banner[i]);
  // The cursor goes to row 1, below the banner.
  SetByte(0x451, 1);

  // The handle is reused for all the hooks and then dropped, since none of them is removed before
  // the engine is closed. A range with begin 1 above end 0 is Unicorn's way to say all addresses.
  uc_hook h;
  Check(Uc().hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&HookIntr), this, 1, 0),
        "hook intr");
  // Limited to the 256 stub bytes, so HookStub can turn an address straight into a vector number.
  Check(Uc().hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookStub), this, kStubs,
                    kStubs + 0xFF),
        "hook stubs");
  Check(Uc().hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&HookIn), this, 1, 0,
                    UC_X86_INS_IN),
        "hook in");
  Check(Uc().hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&HookOut), this, 1, 0,
                    UC_X86_INS_OUT),
        "hook out");
  // The timer: one tick every instructions_per_tick instructions. (A memory
  // hook on 046Ch cannot do it in unicorn 2.0.1: UC_HOOK_MEM_READ breaks
  // RETF in 16-bit mode, UC_HOOK_MEM_READ_AFTER fires only once per page.)
  Check(Uc().hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookInstruction), this, 1, 0),
        "hook instructions");
  // These two are present from the start; HookStopAddress gives them stop reasons of their own.
  StopAt(0x7C00);
  StopAt(0xFFFF0);
}

FakePc::~FakePc() {
  if (uc_) Uc().close(uc_);
}

// The set lets an address get one engine hook however often it is asked for. The address is
// linear, so 07C0:0000 and 0000:7C00 are the same stop.
void FakePc::StopAt(std::uint32_t linear) {
  if (!stop_addresses_.insert(linear).second) return;
  uc_hook h;
  Check(Uc().hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookStopAddress), this,
                    linear, linear),
        "hook stop address");
}

// ---------------------------------------------------------------- memory, registers

std::uint8_t FakePc::Byte(std::uint32_t at) const {
  // The result of the read is not checked: an address outside the mapped memory gives 0. Run
  // depends on this when it looks at the byte before the current instruction.
  std::uint8_t v = 0;
  Uc().mem_read(uc_, at, &v, 1);
  return v;
}

// Built from two byte reads, low byte first, so an odd address works as well.
std::uint16_t FakePc::Word(std::uint32_t at) const {
  return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
}

std::uint32_t FakePc::Dword(std::uint32_t at) const {
  return Word(at) | std::uint32_t{Word(at + 2)} << 16;
}

std::vector<std::uint8_t> FakePc::Bytes(std::uint32_t at, std::size_t n) const {
  std::vector<std::uint8_t> v(n);
  if (n) Uc().mem_read(uc_, at, v.data(), n);
  return v;
}

void FakePc::SetByte(std::uint32_t at, std::uint8_t v) { Uc().mem_write(uc_, at, &v, 1); }

void FakePc::SetWord(std::uint32_t at, std::uint16_t v) {
  SetByte(at, v & 0xFF);
  SetByte(at + 1, v >> 8);
}

// Writes a block and drops the engine's translated code for that range. Without this, a sector
// loaded over code that has already run could execute as the old instructions. The end address
// passed is exclusive.
void FakePc::Write(std::uint32_t at, std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  Uc().mem_write(uc_, at, data.data(), data.size());
  Uc().ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), std::uint64_t{at},
           std::uint64_t{at + data.size()});
}

// The 64-bit variable has room for whatever width the engine writes. All registers but EFLAGS are
// cut to 16 bits.
std::uint32_t FakePc::Reg(uc_x86_reg reg) const {
  std::uint64_t v = 0;
  Uc().reg_read(uc_, reg, &v);
  if (reg == UC_X86_REG_EFLAGS) return static_cast<std::uint32_t>(v);
  return static_cast<std::uint32_t>(v & 0xFFFF);
}

void FakePc::SetReg(uc_x86_reg reg, std::uint32_t value) {
  std::uint64_t v = value;
  Uc().reg_write(uc_, reg, &v);
}

// The sum is not wrapped at 1 MiB: FFFF:0010 gives 100000h, which lies in the mapped high memory
// area.
std::uint32_t FakePc::Linear() const { return Reg(UC_X86_REG_CS) * 16 + Reg(UC_X86_REG_IP); }

bool FakePc::InterruptsEnabled() const { return Reg(UC_X86_REG_EFLAGS) & kFlagInterrupt; }

// Replaces the high half and keeps AL: AX = 0201h with v = 04h gives 0401h.
void FakePc::SetAH(std::uint8_t v) {
  SetReg(UC_X86_REG_AX, static_cast<std::uint16_t>(R(UC_X86_REG_AX) & 0x00FF) | v << 8);
}

void FakePc::SetAL(std::uint8_t v) {
  SetReg(UC_X86_REG_AX, static_cast<std::uint16_t>(R(UC_X86_REG_AX) & 0xFF00) | v);
}

// Changes the carry flag in the flags word saved on the guest's stack, not in the CPU, because the
// stub's IRET reloads the flags from there. From SS:SP upwards the frame holds IP, CS and FLAGS,
// hence SP + 4. It is valid just while a service runs at its stub, before the IRET pops the frame.
void FakePc::SetCarry(bool on) {
  const std::uint32_t at = R(UC_X86_REG_SS) * 16 + static_cast<std::uint16_t>(R(UC_X86_REG_SP) + 4);
  const std::uint16_t f = Word(at);
  SetWord(at, on ? (f | kFlagCarry) : (f & ~kFlagCarry));
}

// Works on the same saved flags word as SetCarry. INT 16h functions 01h and 11h use it to report
// whether a key is waiting.
void FakePc::SetZero(bool on) {
  const std::uint32_t at = R(UC_X86_REG_SS) * 16 + static_cast<std::uint16_t>(R(UC_X86_REG_SP) + 4);
  const std::uint16_t f = Word(at);
  SetWord(at, on ? (f | kFlagZero) : (f & ~kFlagZero));
}

// ---------------------------------------------------------------- screen

std::uint32_t FakePc::ScreenBase() const { return Byte(0x449) == 7 ? 0xB0000 : 0xB8000; }

// Takes 80 columns of two bytes each: row 1, column 2 is at offset 160 + 4 = 164, and its
// attribute is at 165.
std::uint8_t FakePc::Char(int row, int col) const {
  return Byte(ScreenBase() + 160 * row + 2 * col);
}

std::uint8_t FakePc::Attr(int row, int col) const {
  return Byte(ScreenBase() + 160 * row + 2 * col + 1);
}

std::string FakePc::Text(int row, int col, int n) const {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(Char(row, col + i)));
  return s;
}

// 80 x 25 cells of two bytes make 4000.
std::vector<std::uint8_t> FakePc::Screen() const { return Bytes(ScreenBase(), 4000); }

std::string FakePc::Dump() const {
  std::string s;
  for (int r = 0; r < 25; ++r) {
    char head[8];
    std::snprintf(head, sizeof head, "%2d|", r);
    s += head;
    for (int c = 0; c < 80; ++c) {
      const std::uint8_t ch = Char(r, c);
      // Zero bytes show as blanks and other codes outside printable ASCII as "#", so the dump
      // stays plain text with aligned columns.
      s.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0 ? ' ' : '#');
    }
    s += "|\n";
  }
  return s;
}

// ---------------------------------------------------------------- clock

void FakePc::SetTicks(std::uint32_t ticks) {
  SetWord(0x46C, ticks & 0xFFFF);
  SetWord(0x46E, ticks >> 16);
}

std::uint32_t FakePc::Ticks() const { return Dword(0x46C); }

// Counts on from the value in guest memory, so a clock set by the guest or by SetTicks is
// respected. 1800AFh is followed by 0, with the midnight flag at 0470h set until INT 1Ah clears
// it. ticks_elapsed does not wrap. The callback comes last and sees the new time.
void FakePc::AdvanceTick() {
  std::uint32_t t = Ticks() + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    SetByte(0x470, 1);
  }
  SetTicks(t);
  ++ticks_elapsed;
  if (on_tick) on_tick(*this);
}

// ---------------------------------------------------------------- running

Stop FakePc::Boot(std::uint16_t cs) {
  // Throws if the disk has no sectors, before any register has been changed.
  const auto sector = hard_disk.Sector(0);
  Write(0x7C00, sector);
  // DL = 80h tells the boot sector which drive it came from.
  SetReg(UC_X86_REG_DX, 0x0080);
  SetReg(UC_X86_REG_SS, 0x0000);
  // The stack grows down from just below the BIOS data area at 0400h, through the upper end of the
  // vector table.
  SetReg(UC_X86_REG_SP, 0x03FE);
  SetReg(UC_X86_REG_DS, 0x0040);
  SetReg(UC_X86_REG_ES, 0x0000);
  // Interrupts enabled; bit 1 of the flags is set on every x86.
  SetReg(UC_X86_REG_EFLAGS, 0x0202);
  // With CS = 07C0h the offset must be 0 to reach linear 7C00h; the usual CS = 0 takes offset
  // 7C00h.
  return Start(cs, cs == 0x07C0 ? 0x0000 : 0x7C00);
}

Stop FakePc::Start(std::uint16_t cs, std::uint16_t ip) {
  SetReg(UC_X86_REG_CS, cs);
  SetReg(UC_X86_REG_IP, ip);
  booted_ = true;
  return Run();
}

// Continues from the current CS:IP until something stops the machine. The counts for idle polls
// and services start again, so their limits hold per call. When the last run ended inside a
// service at its stub, CS:IP is still there and the service is tried again, which is how a key
// supplied after kKeyWait reaches the waiting INT 16h.
Stop FakePc::Run() {
  stop_.reset();
  idle_polls_seen = 0;
  services_ = 0;
  // The start may itself be a stop address, as 7C00h is for Boot. HookStopAddress lets its first
  // arrival there pass; otherwise the run would end before its first instruction.
  resume_address_ = Linear();
  resume_skipped_ = false;
  uc_err err;
  for (;;) {
    // The end address lies far beyond the mapped memory, so reaching it does not end the run. The
    // timeout applies to this call, so it starts anew after a redirect.
    err = Uc().emu_start(uc_, Linear(), 0xFFFFFFFF, limits.timeout_us, 0);
    // Without a redirect the engine stopped for good. With one, HookInstruction has already pushed
    // an interrupt frame, and the handler's address is loaded here, between two emu_start calls.
    if (!redirect_ || err != UC_ERR_OK) break;
    SetReg(UC_X86_REG_CS, redirect_->first);
    SetReg(UC_X86_REG_IP, redirect_->second);
    redirect_.reset();
    // Tested after the registers are set, so that a stop arriving together with an interrupt
    // leaves CS:IP at the handler and the next Run enters it.
    if (stop_) break;
  }
  if (stop_) return *stop_;
  if (err != UC_ERR_OK) {
    char where[32];
    std::snprintf(where, sizeof where, " at %05X", Linear());
    unknown_calls.push_back(std::string("emulator error: ") + Uc().strerror(err) + where);
    return Stop::kFault;
  }
  // The engine returned without an error or a recorded reason. After a HLT, IP is already past the
  // one-byte opcode F4h: a HLT at 7C10h leaves 7C11h. Anything else counts as the timeout.
  if (Byte(Linear() - 1) == 0xF4) return Stop::kHalt;
  return Stop::kTimeout;
}

// Records the reason and asks the engine to stop. Run returns the last reason stored.
void FakePc::Halt(Stop why) {
  stop_ = why;
  Uc().emu_stop(uc_);
}

void FakePc::HookIntr(uc_engine*, std::uint32_t intno, void* self) {
  static_cast<FakePc*>(self)->Dispatch(static_cast<std::uint8_t>(intno));
}

// Does what the CPU does on an interrupt: pushes flags, CS and IP, then clears IF and TF. The
// pushed flags are the old ones, so IRET turns interrupts on again if they were on. The returned
// CS:IP comes from the vector table in guest memory, so a handler installed by the guest is called
// in place of the stub. SP is 16 bits wide and wraps within the segment.
std::pair<std::uint16_t, std::uint16_t> FakePc::PushInterruptFrame(std::uint8_t vector) {
  const std::uint16_t flags = static_cast<std::uint16_t>(Reg(UC_X86_REG_EFLAGS));
  const std::uint16_t cs = R(UC_X86_REG_CS), ip = R(UC_X86_REG_IP), ss = R(UC_X86_REG_SS);
  std::uint16_t sp = R(UC_X86_REG_SP);
  sp -= 2;
  SetWord(ss * 16 + sp, flags);
  sp -= 2;
  SetWord(ss * 16 + sp, cs);
  sp -= 2;
  SetWord(ss * 16 + sp, ip);
  SetReg(UC_X86_REG_SP, sp);
  SetReg(UC_X86_REG_EFLAGS, flags & ~(kFlagInterrupt | kFlagTrap));
  return {Word(vector * 4 + 2), Word(vector * 4)};
}

// Enters the handler of an INT by setting CS:IP directly. With an untouched vector this leads to
// F000:vector and so to HookStub.
void FakePc::Dispatch(std::uint8_t vector) {
  const auto [cs, ip] = PushInterruptFrame(vector);
  SetReg(UC_X86_REG_CS, cs);
  SetReg(UC_X86_REG_IP, ip);
}

// Runs the C++ service for a stub about to execute. Address F0013h gives vector 13h. A guest
// handler that chains to the old vector arrives here too, whether by INT or by pushf and a far
// call.
void FakePc::HookStub(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  const auto vector = static_cast<std::uint8_t>(address - kStubs);
  // Checked before the service does anything, so a run stopped by the limit can go on with this
  // same service.
  if (++pc->services_ > pc->limits.max_services) {
    pc->Halt(Stop::kServiceLimit);
    return;
  }
  if (pc->on_service) pc->on_service(*pc, vector);
  switch (pc->Interrupt(vector)) {
    case Service::kDone: break;
    // A blocking service has consumed nothing, and the IRET has not run, so the next Run asks it
    // again.
    case Service::kBlock: pc->Halt(Stop::kKeyWait); break;
    case Service::kStop: break;  // the service has set the reason
  }
}

void FakePc::HookStopAddress(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  // Excuses just one arrival at the address where this run began. Coming back to it later in the
  // same run is a stop.
  if (address == pc->resume_address_ && !pc->resume_skipped_) {
    pc->resume_skipped_ = true;
    return;
  }
  pc->last_stop_address = static_cast<std::uint32_t>(address);
  pc->Halt(address == 0x7C00    ? Stop::kHandOver
           : address == 0xFFFF0 ? Stop::kRestart
                                : Stop::kAddress);
}

// Called before each instruction. It first delivers a waiting interrupt, if IF allows one, and
// otherwise counts the instruction and drives the clock.
void FakePc::HookInstruction(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  if (!pc->pending_interrupts_.empty() && pc->InterruptsEnabled()) {
    const std::uint8_t vector = pc->pending_interrupts_.front();
    pc->pending_interrupts_.pop_front();
    // a latched controller puts the next code into port 60h as it raises
    // the interrupt for it
    if (vector == 0x09 && !pc->keyboard_next_byte_on_read && !pc->keyboard_bytes.empty()) {
      pc->port60 = pc->keyboard_bytes.front();
      pc->keyboard_bytes.pop_front();
    }
    // the instruction here runs after the handler's IRET
    pc->redirect_ = pc->PushInterruptFrame(vector);
    // The instruction has not executed, so it is not counted here; it comes by again after the
    // handler returns and is counted then.
    Uc().emu_stop(pc->uc_);
    return;
  }
  if (pc->on_instruction) pc->on_instruction(*pc, static_cast<std::uint32_t>(address));
  ++pc->instructions;
  // The clock follows executed instructions and not real time, so the same run gives the same tick
  // count on a fast or a slow host.
  if (++pc->since_tick_ >= pc->instructions_per_tick) {
    pc->since_tick_ = 0;
    pc->AdvanceTick();
    // The count at 046Ch has already been advanced, and the stub of vector 08h leaves it alone, so
    // a tick is not counted twice. The interrupt exists for handlers the guest has hooked to it.
    if (pc->timer_interrupt) pc->RaiseInterrupt(0x08);
  }
}

void FakePc::OnExecute(std::uint32_t linear, std::function<void(FakePc&)> fn) {
  on_execute_.emplace_back(linear, std::move(fn));
  uc_hook h;
  Check(Uc().hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookExecute), this, linear,
                    linear),
        "hook execute");
}

// A later call swaps the function and keeps the engine hook that is already in place. The hook
// sees the guest's own writes; what the C++ side stores with mem_write does not pass through it.
void FakePc::WatchWrites(std::function<void(FakePc&, std::uint32_t, int)> fn) {
  const bool first = !on_write_;
  on_write_ = std::move(fn);
  if (!first) return;
  uc_hook h;
  Check(Uc().hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&HookWrite), this, 1, 0),
        "hook writes");
}

void FakePc::HookWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t,
                       void* self) {
  auto* pc = static_cast<FakePc*>(self);
  if (pc->on_write_) pc->on_write_(*pc, static_cast<std::uint32_t>(address), size);
}

void FakePc::HookExecute(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  for (auto& [at, fn] : pc->on_execute_)
    if (at == address) fn(*pc);
}

// ---------------------------------------------------------------- ports

std::uint32_t FakePc::HookIn(uc_engine*, std::uint32_t port, int size, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  std::uint32_t v = pc->InPort(static_cast<std::uint16_t>(port));
  // A word access is two byte accesses to neighbouring ports, the lower port first, so side
  // effects and log entries come in that order.
  if (size >= 2) v |= std::uint32_t{pc->InPort(static_cast<std::uint16_t>(port + 1))} << 8;
  return v;
}

void FakePc::HookOut(uc_engine*, std::uint32_t port, int size, std::uint32_t value, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  // The low byte goes first, which makes the index and data idiom work: writing 0302h to port 3C4h
  // selects sequencer register 2 and then stores 3 in it through port 3C5h.
  pc->OutPort(static_cast<std::uint16_t>(port), value & 0xFF);
  if (size >= 2) pc->OutPort(static_cast<std::uint16_t>(port + 1), (value >> 8) & 0xFF);
}

// Computes the value of a port read, applies the read's side effects and logs it. The plug is
// looked at first and so wins where its base equals the LPT1 port. A port without a case reads
// FFh.
std::uint8_t FakePc::InPort(std::uint16_t port) {
  std::uint8_t v = 0xFF;
  const std::uint16_t lpt = Word(0x408);
  if (plug.attached && port == plug.base) {
    v = lpt_data_;
  } else if (plug.attached && port == plug.base + 1) {
    // The plug's four lines appear in bits 4 to 7, and data bit 0 comes back in bit 3. With lines
    // = 5 and an odd data byte the result is 50h | 08h | 07h = 5Fh.
    v = static_cast<std::uint8_t>((plug.lines & 0x0F) << 4 | (lpt_data_ & 1) << 3 | 0x07);
  } else if (lpt != 0 && port == lpt) {
    v = lpt_data_;
  } else if (lpt != 0 && port == lpt + 1) {
    v = 0xDF;  // a port with nothing plugged in
  } else {
    switch (port) {
      case 0x61: v = port61; break;
      case 0x60:
        // In this mode a read fetches the next scan code. Otherwise the byte was latched when the
        // interrupt was delivered, and repeated reads return the same code. With no codes left,
        // the last one is repeated in both modes.
        if (keyboard_next_byte_on_read && !keyboard_bytes.empty()) {
          port60 = keyboard_bytes.front();
          keyboard_bytes.pop_front();
        }
        v = port60;
        ++port60_reads;
        break;
      case 0x3CC: v = misc_output; break;
      case 0x3C4: v = seq_index; break;
      case 0x3C5: v = seq_index < 5 ? seq[seq_index] : 0; break;
      case 0x3C1: v = attr_index_ < 0x15 ? attr_regs[attr_index_] : 0; break;
      case 0x3DA:
        // Reading this status port also resets the attribute controller, so that the next write to
        // 3C0h is taken as an index.
        attr_flip_ = false;
        // The retrace bits flip on each read, so a guest loop that waits for either state ends
        // after at most two reads.
        retrace_ = !retrace_;
        v = retrace_ ? 0x09 : 0x00;
        break;
      case 0x3C9:
        v = palette[dac_read_index_][dac_component_];
        // Three reads return red, green and blue, and then the next colour follows. Reads and
        // writes share this counter, and an index write to 3C7h or 3C8h resets it.
        if (++dac_component_ == 3) {
          dac_component_ = 0;
          ++dac_read_index_;
        }
        break;
      default: break;
    }
  }
  io.push_back({false, port, v, InterruptsEnabled()});
  return v;
}

void FakePc::OutPort(std::uint16_t port, std::uint8_t value) {
  // Logged before the port acts, so the interrupt state and the value are those of the write
  // itself.
  io.push_back({true, port, value, InterruptsEnabled()});
  const std::uint16_t lpt = Word(0x408);
  if ((plug.attached && port == plug.base) || (lpt != 0 && port == lpt)) {
    lpt_data_ = value;
    return;
  }
  switch (port) {
    case 0x61:
      // Counts changes of the speaker data bit in either direction: 0, 2, 0 written after a port
      // value of 0 makes two clicks.
      if ((value ^ port61) & 0x02) ++clicks;
      port61 = value;
      break;
    case 0x3C2: misc_output = value; break;
    case 0x3C4: seq_index = value; break;
    case 0x3C5:
      if (seq_index < 5) seq[seq_index] = value;
      break;
    case 0x3C0:
      // Port 3C0h takes an index and a value in turn. The index is cut to 5 bits, and a value for
      // an index of 15h or above is dropped, but the turn still changes.
      if (!attr_flip_) {
        attr_index_ = value & 0x1F;
      } else if (attr_index_ < 0x15) {
        attr_regs[attr_index_] = value;
      }
      attr_flip_ = !attr_flip_;
      break;
    case 0x3C7:
      dac_read_index_ = value;
      dac_component_ = 0;
      break;
    case 0x3C8:
      dac_write_index_ = value;
      dac_component_ = 0;
      break;
    case 0x3C9:
      palette[dac_write_index_][dac_component_] = value & 0x3F;
      // A colour is logged once its blue part has arrived; a sequence broken off earlier changes
      // the palette without a log entry.
      if (++dac_component_ == 3) {
        const auto* p = palette[dac_write_index_];
        colour_writes.push_back({dac_write_index_, p[0], p[1], p[2]});
        dac_component_ = 0;
        ++dac_write_index_;
      }
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- BIOS services

FakePc::Service FakePc::Interrupt(std::uint8_t vector) {
  char name[48];
  switch (vector) {
    case 0x10: return Handle10();
    case 0x11: SetReg(UC_X86_REG_AX, Word(0x410)); return Service::kDone;
    case 0x12: SetReg(UC_X86_REG_AX, Word(0x413)); return Service::kDone;
    case 0x13: return Handle13();
    case 0x15:
      if (AH() == 0xC0 && keyboard_intercept) {
        SetReg(UC_X86_REG_ES, 0xF000);
        SetReg(UC_X86_REG_BX, kConfigTable);
        SetAH(0x00);
        SetCarry(false);
        return Service::kDone;
      }
      // The answer for an unsupported function. For AH = 4Fh it is also what lets a key through:
      // carry set and AL unchanged make the intercept code call the key service.
      SetAH(0x86);
      SetCarry(true);
      return Service::kDone;
    // Reached by the far call in the intercept code. AL holds the scan code, possibly altered by a
    // guest's INT 15h handler.
    case kKeyService:
      ProcessKey(AL());
      return Service::kDone;
    case 0x16: return Handle16();
    case 0x1A:
      if (AH() == 0x00) {
        Handle1A00();
      } else if (AH() == 0x01) {
        Handle1A01();
      } else {
        SetCarry(true);
      }
      return Service::kDone;
    case 0x09:
      Handle09();
      return Service::kDone;
    case 0x08: case 0x1C: case 0x70:
      return Service::kDone;
    // A vector without a service ends the run as a fault, with the call logged. CS:IP stays at the
    // stub.
    default:
      std::snprintf(name, sizeof name, "INT %02Xh AX=%04X (no service)", vector, R(UC_X86_REG_AX));
      unknown_calls.push_back(name);
      Halt(Stop::kFault);
      return Service::kStop;
  }
}

// INT 10h ------------------------------------------------------------------

FakePc::Service FakePc::Handle10() {
  // Logged with the registers as the guest passed them, before a handler changes any.
  video_calls.push_back({R(UC_X86_REG_AX), R(UC_X86_REG_BX), R(UC_X86_REG_CX), R(UC_X86_REG_DX)});
  switch (AH()) {
    case 0x00: Handle1000(); break;
    case 0x01: Handle1001(); break;
    case 0x02: Handle1002(); break;
    case 0x03: Handle1003(); break;
    case 0x08: Handle1008(); break;
    case 0x09: Handle1009(); break;
    case 0x0E: Handle100E(); break;
    case 0x0F: Handle100F(); break;
    case 0x10: Handle1010(); break;
    case 0x11: Handle1011(); break;
    case 0x12: Handle1012(); break;
    case 0x1A: Handle101A(); break;
    // An unknown video function is logged and the run goes on with the registers unchanged, unlike
    // an unknown vector, which stops the machine.
    default: {
      char name[40];
      std::snprintf(name, sizeof name, "INT 10h AX=%04X", R(UC_X86_REG_AX));
      unknown_calls.push_back(name);
    }
  }
  return Service::kDone;
}

void FakePc::SetMode(std::uint8_t mode, bool clear) {
  if (mono_adapter) mode = 7;
  ++mode_sets;
  // The mode has to be stored before the clearing below, because ScreenBase picks B0000h or B8000h
  // from this byte.
  SetByte(0x449, mode);
  SetWord(0x44A, (mode == 0 || mode == 1) ? 40 : 80);
  SetWord(0x450, 0);
  SetByte(0x460, 0x07);
  SetByte(0x461, 0x06);
  if (clear) {
    std::vector<std::uint8_t> blank(0x8000);
    for (std::size_t i = 0; i < blank.size(); i += 2) {
      blank[i] = 0x20;
      blank[i + 1] = 0x07;
    }
    Write(ScreenBase(), blank);
  }
  // a mode set reloads the font, the palette and the cell width
  misc_output = 0x67;
  const std::uint8_t seq_default[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
  std::memcpy(seq, seq_default, sizeof seq);
  for (int i = 0; i < 16; ++i) {
    std::memcpy(palette[i], kDefaultDac[i], 3);
    attr_regs[i] = static_cast<std::uint8_t>(i);
  }
  attr_regs[0x13] = 0x08;
  font_select = 0;
}

// Bit 7 of AL asks to keep the screen contents: AL = 83h sets mode 3 without clearing.
void FakePc::Handle1000() { SetMode(AL() & 0x7F, !(AL() & 0x80)); }

void FakePc::Handle1001() {
  const std::uint16_t cx = R(UC_X86_REG_CX);
  SetByte(0x460, cx & 0xFF);
  SetByte(0x461, cx >> 8);
}

void FakePc::Handle1002() {
  const std::uint16_t dx = R(UC_X86_REG_DX);
  SetByte(0x450, dx & 0xFF);
  SetByte(0x451, dx >> 8);
}

void FakePc::Handle1003() {
  SetReg(UC_X86_REG_DX, Byte(0x451) << 8 | Byte(0x450));
  SetReg(UC_X86_REG_CX, Byte(0x461) << 8 | Byte(0x460));
}

void FakePc::Handle1008() {
  const int row = Byte(0x451), col = Byte(0x450);
  SetReg(UC_X86_REG_AX, Attr(row, col) << 8 | Char(row, col));
}

void FakePc::Handle1009() {
  const int row = Byte(0x451), col = Byte(0x450);
  const std::uint8_t attr = R(UC_X86_REG_BX) & 0xFF;
  const std::uint32_t at = ScreenBase() + 160 * row + 2 * col;
  // Writes CX cells from the cursor on without moving it, and stops at the end of the 4000-byte
  // page: from row 24, column 79 just one cell is written.
  for (std::uint32_t i = 0; i < R(UC_X86_REG_CX) && at + 2 * i < ScreenBase() + 4000; ++i) {
    SetByte(at + 2 * i, AL());
    SetByte(at + 2 * i + 1, attr);
  }
}

// Prints at the cursor and moves it, and scrolls at the bottom. Characters take over the attribute
// already in the cell. A bell returns at once with the cursor unmoved, and a backspace moves left
// without erasing.
void FakePc::Teletype(std::uint8_t ch) {
  teletype.push_back(static_cast<char>(ch));
  int row = Byte(0x451), col = Byte(0x450);
  const int cols = Word(0x44A);
  switch (ch) {
    case 0x07: ++bells; return;
    case 0x08: if (col > 0) --col; break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
      SetByte(ScreenBase() + 2 * (row * cols + col), ch);
      if (++col >= cols) {
        col = 0;
        ++row;
      }
  }
  if (row >= 25) {
    // With 80 columns this takes the 3840 bytes of rows 1 to 24, adds one blank row of 160 bytes
    // and writes the 4000 bytes back from row 0.
    std::vector<std::uint8_t> page = Bytes(ScreenBase() + 2 * cols, 2 * cols * 24);
    for (int i = 0; i < cols; ++i) {
      page.push_back(0x20);
      page.push_back(0x07);
    }
    Write(ScreenBase(), page);
    row = 24;
  }
  SetByte(0x450, static_cast<std::uint8_t>(col));
  SetByte(0x451, static_cast<std::uint8_t>(row));
}

void FakePc::Handle100E() { Teletype(AL()); }

void FakePc::Handle100F() {
  SetReg(UC_X86_REG_AX, Word(0x44A) << 8 | Byte(0x449));
  // BH = 0 reports display page 0; BL is kept.
  SetReg(UC_X86_REG_BX, R(UC_X86_REG_BX) & 0x00FF);
}

void FakePc::Handle1010() {
  const std::uint16_t bx = R(UC_X86_REG_BX), cx = R(UC_X86_REG_CX), dx = R(UC_X86_REG_DX);
  switch (AL()) {
    case 0x00:  // one attribute register
      if ((bx & 0xFF) < 0x15) attr_regs[bx & 0xFF] = bx >> 8;
      break;
    case 0x10: {  // write one DAC register
      auto* p = palette[bx & 0xFF];
      // Red comes in DH, green in CH and blue in CL, cut to the DAC's 6 bits.
      p[0] = (dx >> 8) & 0x3F;
      p[1] = (cx >> 8) & 0x3F;
      p[2] = cx & 0x3F;
      colour_writes.push_back({static_cast<std::uint8_t>(bx & 0xFF), p[0], p[1], p[2]});
      break;
    }
    case 0x15: {  // read one DAC register
      const auto* p = palette[bx & 0xFF];
      SetReg(UC_X86_REG_DX, (dx & 0x00FF) | p[0] << 8);
      SetReg(UC_X86_REG_CX, p[1] << 8 | p[2]);
      break;
    }
    default: {
      char name[40];
      std::snprintf(name, sizeof name, "INT 10h AX=%04X", R(UC_X86_REG_AX));
      unknown_calls.push_back(name);
    }
  }
}

void FakePc::Handle1011() {
  const std::uint16_t bx = R(UC_X86_REG_BX);
  switch (AL()) {
    case 0x00:
    case 0x10: {  // load user glyphs from ES:BP
      GlyphLoad g;
      g.first = R(UC_X86_REG_DX) & 0xFF;
      g.count = R(UC_X86_REG_CX);
      g.block = bx & 0xFF;
      g.height = bx >> 8;
      // One byte per glyph line: 256 glyphs of height 16 are 4096 bytes. They are copied now, so
      // the guest may reuse its buffer afterwards.
      g.bits = Bytes(R(UC_X86_REG_ES) * 16 + R(UC_X86_REG_BP), std::size_t{g.count} * g.height);
      glyph_loads.push_back(std::move(g));
      break;
    }
    case 0x03: font_select = bx & 0xFF; break;
    case 0x04:
    case 0x14: ++rom_font_loads; break;
    default: {
      char name[40];
      std::snprintf(name, sizeof name, "INT 10h AX=%04X", R(UC_X86_REG_AX));
      unknown_calls.push_back(name);
    }
  }
}

void FakePc::Handle1012() {
  // BL = 10h asks for adapter information; other subfunctions leave the registers as they are.
  if ((R(UC_X86_REG_BX) & 0xFF) == 0x10) {
    SetReg(UC_X86_REG_BX, 0x0003);
    SetReg(UC_X86_REG_CX, 0x0009);
  }
}

void FakePc::Handle101A() {
  if (AL() == 0x00) {
    // AL = 1Ah tells the guest that the function exists; BL then names the display, 07h for mono
    // or 08h for colour.
    SetAL(0x1A);
    SetReg(UC_X86_REG_BX, mono_adapter ? 0x0007 : 0x0008);
  }
}

// INT 13h ------------------------------------------------------------------

FakePc::Service FakePc::Handle13() {
  // Drives other than 80h and 00h give a null disk, which the handlers answer with an error status
  // after looking for an injected fault.
  const std::uint8_t drive = R(UC_X86_REG_DX) & 0xFF;
  FakeDisk* disk = drive == 0x80 ? &hard_disk : drive == 0x00 ? &floppy : nullptr;
  switch (AH()) {
    case 0x00: Handle1300(disk); break;
    case 0x02: Handle1302(disk, false); break;
    case 0x03: Handle1302(disk, true); break;
    case 0x08: Handle1308(disk); break;
    case 0x41: Handle1341(disk); break;
    case 0x42: Handle1342(disk, false); break;
    case 0x43: Handle1342(disk, true); break;
    case 0x48: Handle1348(disk); break;
    default: {
      DiskCall call;
      call.function = AH();
      call.drive = drive;
      char name[40];
      std::snprintf(name, sizeof name, "INT 13h AX=%04X", R(UC_X86_REG_AX));
      unknown_calls.push_back(name);
      DiskResult(call, 0x01);
    }
  }
  return Service::kDone;
}

// Looks for an injected fault that matches the drive, the function and, if given, the sector. The
// first match answers the call through DiskResult, so the handler must return at once. A count of
// 0 is used up, a positive one goes down with each hit, and a negative one stays in force. The
// fields of the call must be filled in beforehand, as they are compared and logged.
bool FakePc::Faulted(DiskCall& call) {
  for (DiskFault& f : faults) {
    if (f.times == 0 || f.drive != call.drive || f.function != call.function) continue;
    if (f.lba && *f.lba != call.lba) continue;
    if (f.times > 0) --f.times;
    DiskResult(call, f.status);
    return true;
  }
  return false;
}

// Finishes a disk call: status in AH, carry set for any status but 0, and an entry in the log. A
// failed CHS read or write also reports 0 sectors in AL.
void FakePc::DiskResult(DiskCall& call, std::uint8_t status) {
  call.status = status;
  call.carry = status != 0;
  SetAH(status);
  if (status != 0 && (call.function == 0x02 || call.function == 0x03)) SetAL(0);
  SetCarry(status != 0);
  disk_calls.push_back(call);
}

void FakePc::Handle1300(FakeDisk* disk) {
  DiskCall call;
  call.function = 0x00;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  DiskResult(call, disk ? 0x00 : 0x01);
}

void FakePc::Handle1302(FakeDisk* disk, bool write) {
  DiskCall call;
  call.function = write ? 0x03 : 0x02;
  call.count = AL();
  call.cx = R(UC_X86_REG_CX);
  call.dx = R(UC_X86_REG_DX);
  call.drive = call.dx & 0xFF;
  call.buffer_segment = R(UC_X86_REG_ES);
  call.buffer_offset = R(UC_X86_REG_BX);
  // CH holds the low 8 bits of the cylinder, and bits 6 and 7 of CL are its bits 8 and 9. CX =
  // 41C1h gives cylinder 41h + 300h = 341h and sector 1.
  const unsigned c = (call.cx >> 8) | (call.cx & 0xC0) << 2;
  const unsigned s = call.cx & 0x3F;
  const unsigned h = call.dx >> 8;
  if (disk && s >= 1) call.lba = disk->Lba(c, h, s);
  // Faults come before the checks below, so they can also be injected for a drive without a disk
  // or for a bad address.
  if (Faulted(call)) return;
  if (!disk) return DiskResult(call, 0x01);
  if (!disk->present) return DiskResult(call, 0x80);
  if (call.count == 0) return DiskResult(call, 0x01);
  // The first sector must fit the geometry and the last one must lie on the disk; Transfer relies
  // on the second condition. A transfer may run on across a track or cylinder boundary.
  if (s == 0 || s > disk->sectors || h >= disk->heads || c >= disk->cylinders ||
      call.lba + call.count > disk->SectorCount())
    return DiskResult(call, 0x04);
  if (!Transfer(*disk, call, write)) return DiskResult(call, 0x20);
  DiskResult(call, 0x00);
  SetAL(call.count);
}

void FakePc::Handle1308(FakeDisk* disk) {
  DiskCall call;
  call.function = 0x08;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  if (!disk) return DiskResult(call, 0x01);
  const unsigned maxc = disk->cylinders - 1;
  // The reverse of the packing in Handle1302. For 1024 cylinders of 63 sectors the highest
  // cylinder is 3FFh, so CH = FFh and CL = C0h | 3Fh = FFh.
  SetReg(UC_X86_REG_CX, (maxc & 0xFF) << 8 | (maxc >> 2 & 0xC0) | disk->sectors);
  // DH is the highest head number, not the count; DL reports one drive.
  SetReg(UC_X86_REG_DX, (disk->heads - 1) << 8 | 1);
  if (disk == &floppy) SetReg(UC_X86_REG_BX, 0x0004);
  DiskResult(call, 0x00);
  SetAL(0);
}

void FakePc::Handle1341(FakeDisk* disk) {
  DiskCall call;
  call.function = 0x41;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  if (disk == &hard_disk && extension_check_broken) {
    DiskResult(call, extension_version);
    // DiskResult takes the nonzero version in AH for an error and sets carry, so carry has to be
    // cleared after it. BX and CX stay unchanged on this path.
    SetCarry(false);
    return;
  }
  if (disk == &hard_disk && extensions && R(UC_X86_REG_BX) == 0x55AA) {
    // The swapped signature in BX and the clear carry tell the guest that the extensions exist. As
    // above, carry must be cleared after DiskResult, because AH holds the version.
    SetReg(UC_X86_REG_BX, 0xAA55);
    SetReg(UC_X86_REG_CX, 0x0001);
    DiskResult(call, extension_version);
    SetCarry(false);
    call.status = extension_version;
    return;
  }
  DiskResult(call, 0x01);
}

void FakePc::Handle1342(FakeDisk* disk, bool write) {
  DiskCall call;
  call.function = write ? 0x43 : 0x42;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  // The disk address packet is at DS:SI: its size at 0, the count at 2, buffer offset and segment
  // at 4 and 6, and a 64-bit LBA at 8.
  const std::uint32_t packet = R(UC_X86_REG_DS) * 16u + R(UC_X86_REG_SI);
  call.count = static_cast<std::uint8_t>(Word(packet + 2));
  call.buffer_offset = Word(packet + 4);
  call.buffer_segment = Word(packet + 6);
  call.lba = Dword(packet + 8) | std::uint64_t{Dword(packet + 12)} << 32;
  if (Faulted(call)) return;
  // Extended access is for the hard disk alone and needs a packet of at least 16 bytes, enough to
  // contain the LBA.
  if (disk != &hard_disk || !extensions || Byte(packet) < 0x10) return DiskResult(call, 0x01);
  if (call.lba + call.count > disk->SectorCount()) return DiskResult(call, 0x04);
  if (!Transfer(*disk, call, write)) return DiskResult(call, 0x20);
  DiskResult(call, 0x00);
}

// Moves the sectors between the disk and the guest buffer; the caller has checked the range. A
// read goes through a temporary buffer, so a failure leaves guest memory untouched, and then
// through Write, so that loaded code is translated afresh.
bool FakePc::Transfer(FakeDisk& disk, const DiskCall& call, bool write) {
  const std::uint32_t at = call.buffer_segment * 16u + call.buffer_offset;
  const std::size_t n = std::size_t{call.count} * 512;
  if (write) return disk.Store(call.lba, call.count, Bytes(at, n).data());
  std::vector<std::uint8_t> data(n);
  if (!disk.Load(call.lba, call.count, data.data())) return false;
  Write(at, data);
  return true;
}

void FakePc::Handle1348(FakeDisk* disk) {
  DiskCall call;
  call.function = 0x48;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  if (disk != &hard_disk || !extensions) return DiskResult(call, 0x01);
  const std::uint32_t at = R(UC_X86_REG_DS) * 16u + R(UC_X86_REG_SI);
  // The result is 26 bytes long: its last field, the sector size, is the word at offset 24.
  SetWord(at, 0x1A);
  SetWord(at + 2, 0x0002);
  SetWord(at + 4, disk->cylinders & 0xFFFF);
  SetWord(at + 6, disk->cylinders >> 16);
  SetWord(at + 8, disk->heads);
  SetWord(at + 10, 0);
  SetWord(at + 12, disk->sectors);
  SetWord(at + 14, 0);
  const std::uint64_t total = disk->SectorCount();
  // The 64-bit total is stored as four words, the lowest first.
  for (int i = 0; i < 4; ++i) SetWord(at + 16 + 2 * i, (total >> (16 * i)) & 0xFFFF);
  SetWord(at + 24, 512);
  DiskResult(call, 0x00);
}

// INT 16h ------------------------------------------------------------------

FakePc::Service FakePc::Handle16() {
  switch (AH()) {
    case 0x00:
    case 0x10: return Handle1600();
    case 0x01:
    case 0x11: return Handle1601();
    case 0x02:
    case 0x12: Handle1602(); return Service::kDone;
    default: {
      char name[40];
      std::snprintf(name, sizeof name, "INT 16h AX=%04X", R(UC_X86_REG_AX));
      unknown_calls.push_back(name);
      return Service::kDone;
    }
  }
}

// Sets the shift state when a key is delivered, so that INT 16h function 02h agrees with the key
// just seen. A key without flags leaves the state as it was.
void FakePc::DeliverShift(const Key& key) {
  if (key.shift_flags) SetByte(0x417, *key.shift_flags);
}

// Takes a key from one of two sources: the ring in the BIOS data area, which ProcessKey fills, or
// the key queue on the C++ side. With no key it returns kBlock and changes nothing, so the call
// can be repeated.
FakePc::Service FakePc::Handle1600() {
  if (keys_from_bios_buffer) {
    const std::vector<std::uint16_t> words = KeyboardBuffer();
    if (words.empty()) return Service::kBlock;
    // The head moves one word on and from the end back to the start: with the default ring, 3Ch +
    // 2 = 3Eh becomes 1Eh.
    std::uint16_t head = static_cast<std::uint16_t>(Word(0x41A) + 2);
    if (head == Word(0x482)) head = Word(0x480);
    SetWord(0x41A, head);
    SetReg(UC_X86_REG_AX, BasicKeyWord(words.front()));
    return Service::kDone;
  }
  if (key_queue.empty()) return Service::kBlock;
  const Key key = key_queue.front();
  key_queue.pop_front();
  DeliverShift(key);
  SetReg(UC_X86_REG_AX, key.scan << 8 | key.ascii);
  return Service::kDone;
}

// Reports a waiting key with the zero flag clear and leaves it in its source, so the next
// Handle1600 returns the same key.
FakePc::Service FakePc::Handle1601() {
  if (keys_from_bios_buffer) {
    const std::vector<std::uint16_t> words = KeyboardBuffer();
    if (!words.empty()) {
      SetReg(UC_X86_REG_AX, BasicKeyWord(words.front()));
      SetZero(false);
      return Service::kDone;
    }
  }
  // In buffer mode this point is reached just when the ring is empty; the C++ queue is then
  // ignored even if it holds keys.
  if (key_queue.empty() || keys_from_bios_buffer) {
    // Ends a run that does nothing but poll. The count covers the whole run and is not reset when
    // a key arrives. CS:IP stays at the stub, so the next Run repeats the poll with a fresh count.
    if (idle_polls_seen >= limits.idle_polls) {
      Halt(Stop::kIdle);
      return Service::kStop;
    }
    ++idle_polls_seen;
    // Keys that the callback supplies are found by the next poll; this one still reports none.
    if (on_idle_poll) on_idle_poll(*this);
    SetZero(true);
    return Service::kDone;
  }
  const Key& key = key_queue.front();
  DeliverShift(key);
  SetReg(UC_X86_REG_AX, key.scan << 8 | key.ascii);
  SetZero(false);
  return Service::kDone;
}

void FakePc::Handle1602() { SetAL(Byte(0x417)); }

// INT 09h ------------------------------------------------------------------

std::uint16_t FakePc::UsKeyWord(std::uint8_t scan, std::uint8_t shift_flags, bool prefix_e0) {
  // As in keys::Char, the index into the row plus its first code is the scan code; both strings of
  // a row must therefore have the same length.
  static const struct { std::uint8_t first; const char* plain; const char* shifted; } rows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  const std::uint16_t high = static_cast<std::uint16_t>(scan << 8);
  if (prefix_e0) return high | 0xE0;                    // cursor block, grey keys
  if (scan == 0x56) return high | ((shift_flags & 0x03) ? '|' : '\\');
  if (scan == 0x39) return high | ' ';
  if (scan == 0x1C) return high | 0x0D;                  // Enter
  if (scan == 0x01) return high | 0x1B;                  // Escape
  if (scan == 0x0E) return high | 0x08;                  // Backspace
  if (scan == 0x0F) return high | 0x09;                  // Tab
  if (scan == 0x53) return (shift_flags & 0x20) ? high | '.' : high;  // Num Lock
  if (scan >= 0x3B && scan <= 0x44) return high;         // F1..F10
  if (scan == 0x52) return high;                         // Insert
  for (const auto& row : rows) {
    const std::size_t n = std::strlen(row.plain);
    if (scan < row.first || scan >= row.first + n) continue;
    const char plain = row.plain[scan - row.first];
    if (shift_flags & 0x08) return high;                 // Alt: scan code only
    if (shift_flags & 0x04) {                            // Ctrl: letters, Ctrl+2
      // Ctrl and a letter give the control code: "c" is 63h, and 63h & 1Fh = 03h, so the word is
      // 2E03h.
      if (plain >= 'a' && plain <= 'z') return high | (plain & 0x1F);
      // Ctrl+2 gives 0300h. Other digits and signs give 0, which ProcessKey takes as no key.
      return scan == 0x03 ? high : 0;
    }
    bool upper = (shift_flags & 0x03) != 0;
    // Caps Lock reverses Shift for letters alone. With flags 42h (Caps Lock and left Shift) scan
    // code 1Eh gives 1E61h, a small "a".
    if (plain >= 'a' && plain <= 'z' && (shift_flags & 0x40)) upper = !upper;
    return high | static_cast<std::uint8_t>(upper ? row.shifted[scan - row.first] : plain);
  }
  return 0;
}

void FakePc::EnableKeyboardIntercept() {
  keyboard_intercept = true;
  // Writes just the offset of vector 09h; the segment is the F000h set by the constructor. A
  // handler the guest installs later saves this address and can chain to it.
  SetWord(0x09 * 4, kInterceptInt09);
}

// Queues the codes with one INT 09h request per code, so a key with an E0h prefix takes two
// interrupts, as on a real keyboard.
void FakePc::SendScanCodes(std::initializer_list<std::uint8_t> codes) {
  for (std::uint8_t code : codes) {
    keyboard_bytes.push_back(code);
    RaiseInterrupt(0x09);
  }
}

// The way in without the intercept: reading through InPort counts and logs the access like a read
// by guest code.
void FakePc::Handle09() { ProcessKey(InPort(0x60)); }

// Updates the shift state for a Shift, Ctrl or Alt code; bit 7 marks a release. Left Ctrl and Alt
// are kept at 0418h, the right ones, which come with an E0h prefix, at 0496h.
void FakePc::TrackModifier(std::uint8_t code, bool prefix_e0) {
  const bool release = code & 0x80;
  const std::uint8_t key = code & 0x7F;
  std::uint8_t flags2 = Byte(0x418), flags3 = Byte(0x496);
  auto set = [release](std::uint8_t& flags, std::uint8_t bit) {
    flags = static_cast<std::uint8_t>(release ? flags & ~bit : flags | bit);
  };
  std::uint8_t shift = Byte(0x417);
  if (key == 0x2A || key == 0x36) {
    if (!prefix_e0) set(shift, key == 0x2A ? 0x02 : 0x01);  // E0h 2Ah: a fake shift
  } else if (key == 0x1D) {
    set(prefix_e0 ? flags3 : flags2, prefix_e0 ? 0x04 : 0x01);
  } else {
    set(prefix_e0 ? flags3 : flags2, prefix_e0 ? 0x08 : 0x02);
  }
  // Ctrl and Alt in the main flags are worked out from both sides, so releasing left Ctrl while
  // right Ctrl is held keeps Ctrl on.
  shift = static_cast<std::uint8_t>((shift & ~0x0C) | ((flags2 & 0x01) || (flags3 & 0x04) ? 0x04 : 0) |
                                    ((flags2 & 0x02) || (flags3 & 0x08) ? 0x08 : 0));
  SetByte(0x417, shift);
  SetByte(0x418, flags2);
  SetByte(0x496, flags3);
}

// Handles one scan code as the BIOS does: prefixes, modifiers, releases, lock keys, and at last a
// word for the ring. The prefix is remembered in guest memory between two calls, because its
// second code comes with an interrupt of its own.
void FakePc::ProcessKey(std::uint8_t code) {
  ++bios_keyboard_calls;
  const std::uint8_t flags3 = Byte(0x496);
  if (code == 0xE0 || code == 0xE1) {
    SetByte(0x496, static_cast<std::uint8_t>((flags3 & ~0x03) | (code == 0xE0 ? 0x02 : 0x01)));
    return;
  }
  // A prefix applies to one code. It is cleared here before TrackModifier reads this byte and
  // writes it back; flags3 still holds the old value for the tests below.
  SetByte(0x496, flags3 & ~0x03);
  const std::uint8_t key = code & 0x7F;
  if (bios_tracks_modifiers && (key == 0x2A || key == 0x36 || key == 0x1D || key == 0x38)) {
    TrackModifier(code, (flags3 & 0x02) != 0);
    return;
  }
  if (code & 0x80) return;
  const std::uint8_t flags = Byte(0x417);
  if (code == 0x45 || code == 0x3A) {
    SetByte(0x417, flags ^ (code == 0x45 ? 0x20 : 0x40));
    return;
  }
  // The callback, if there is one, replaces the US layout; in both cases a word of 0 puts nothing
  // into the buffer.
  const std::uint16_t word = bios_key_word ? bios_key_word(*this, code)
                                           : UsKeyWord(code, flags, (flags3 & 0x02) != 0);
  if (word == 0) return;
  const std::uint16_t tail = Word(0x41C);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next == Word(0x482)) next = Word(0x480);
  // The ring is full when the tail would catch up with the head, since equal pointers mean empty.
  // The key is dropped and counted.
  if (next == Word(0x41A)) {
    ++keyboard_full;
    return;
  }
  SetWord(0x400 + tail, word);
  SetWord(0x41C, next);
}

std::vector<std::uint16_t> FakePc::KeyboardBuffer() const {
  std::vector<std::uint16_t> words;
  std::uint16_t at = Word(0x41A);
  const std::uint16_t tail = Word(0x41C), start = Word(0x480), end = Word(0x482);
  // The pointers are in guest memory and may hold any value; the guard ends the walk after 64
  // words if the tail is not met.
  for (int guard = 0; at != tail && guard < 64; ++guard) {
    words.push_back(Word(0x400 + at));
    at = static_cast<std::uint16_t>(at + 2);
    if (at == end) at = start;
  }
  return words;
}

void FakePc::DrainKeyboardBuffer() {
  SetWord(0x41A, Word(0x480));
  SetWord(0x41C, Word(0x480));
}

// INT 1Ah ------------------------------------------------------------------

void FakePc::Handle1A00() {
  const std::uint32_t t = Ticks();
  SetReg(UC_X86_REG_CX, t >> 16);
  SetReg(UC_X86_REG_DX, t & 0xFFFF);
  // The midnight flag is handed over once: it is read into AL and then cleared, so the next call
  // returns 0 until the clock wraps again.
  SetAL(Byte(0x470));
  SetByte(0x470, 0);
}

void FakePc::Handle1A01() {
  SetTicks(R(UC_X86_REG_CX) << 16 | R(UC_X86_REG_DX));
  SetByte(0x470, 0);
}

}  // namespace varno::pcemu
