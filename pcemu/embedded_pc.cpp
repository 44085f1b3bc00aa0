#include "pcemu/embedded_pc.h"

#include "pcemu/unicorn_api.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace varno::pcemu {
namespace {

constexpr std::uint32_t kMemorySize = 0x110000;  // 1 MiB and the HMA
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint32_t kLowMemory = 0x500;       // the vector table and the BIOS data area
constexpr std::uint32_t kColourText = 0xB8000, kTextBytes = 0x8000;
// A block entered this often in a row is looked at; unchanged registers at
// the entry after that make it a spin (when it only reads).
constexpr int kSpinLook = 4;
// The real time of a run is looked at every this many blocks.
constexpr std::uint64_t kClockLook = 1024;
constexpr std::uint16_t kFlagCarry = 0x0001, kFlagZero = 0x0040, kFlagTrap = 0x0100,
                        kFlagInterrupt = 0x0200;

// Whether the code only compares, tests, reads memory into registers,
// reads ports and jumps: whatever it does again with the same registers
// it does the same way, until something outside changes what it reads.
bool OnlyReads(std::span<const std::uint8_t> code) {
  const std::size_t n = code.size();
  // the length of the 16-bit ModRM operand at `at` (with its displacement)
  auto modrm = [&](std::size_t at) -> std::size_t {
    if (at >= n) return n + 1;  // past the end
    const int mod = code[at] >> 6, rm = code[at] & 7;
    return 1 + (mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 6) ? 2 : 0);
  };
  std::size_t i = 0;
  while (i < n) {
    while (i < n && (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E))
      ++i;  // segment prefixes
    if (i >= n) return false;
    const std::uint8_t op = code[i++];
    const int reg = i < n ? (code[i] >> 3) & 7 : -1;
    std::size_t length = 0;
    if ((op >= 0x38 && op <= 0x3B) || op == 0x84 || op == 0x85 || op == 0x8A || op == 0x8B)
      length = modrm(i);  // cmp, test, mov into a register
    else if ((op == 0x80 || op == 0x81 || op == 0x83) && reg == 7)
      length = modrm(i) + (op == 0x81 ? 2 : 1);  // cmp r/m, imm
    else if ((op == 0xF6 || op == 0xF7) && reg == 0)
      length = modrm(i) + (op == 0xF7 ? 2 : 1);  // test r/m, imm
    else if (op == 0x3C || op == 0xA8 || op == 0xE4 || op == 0xE5 || (op >= 0x70 && op <= 0x7F) ||
             op == 0xEB)
      length = 1;  // cmp/test al, imm8; in from a port; short jumps
    else if (op == 0x3D || op == 0xA9 || op == 0xA0 || op == 0xA1 || op == 0xE9)
      length = 2;  // cmp/test ax, imm16; mov al/ax, [address]; near jump
    else if (op == 0x0F && reg != -1 && code[i] >= 0x80 && code[i] <= 0x8F)
      length = 3;  // near conditional jump
    else if (op == 0xF3 && reg != -1 && code[i] == 0x90)
      length = 1;  // pause
    else if (!(op == 0x90 || op == 0xEC || op == 0xED || (op >= 0xF8 && op <= 0xFB)))
      return false;  // (nop, in from DX, the carry and interrupt flags)
    if (length > n - i) return false;
    i += length;
  }
  return true;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string(what) + ": " + RequireUnicorn().strerror(err));
}

}  // namespace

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
    case Stop::kSlice: return "slice";
    case Stop::kSpin: return "spin";
  }
  return "?";
}

// ---------------------------------------------------------------- set-up

EmbeddedPc::EmbeddedPc() : EmbeddedPc(DiskDrive::HardDisk()) {}

EmbeddedPc::EmbeddedPc(DiskDrive hardDisk) : hard_disk(std::move(hardDisk)) { PowerOn(); }

EmbeddedPc::EmbeddedPc(DiskDrive hardDisk, DiskDrive floppyDrive)
    : hard_disk(std::move(hardDisk)), floppy(std::move(floppyDrive)) {
  PowerOn();
}

void EmbeddedPc::PowerOn() {
  api_ = &RequireUnicorn();
  Check(api_->open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
  Check(api_->mem_map(uc_, 0, kMemorySize, UC_PROT_ALL), "uc_mem_map");

  // The interrupt table and the BIOS data area, put together here and
  // written at once: each write into the emulator's memory costs some 350
  // instructions of its own, whatever its length.
  std::vector<std::uint8_t> low(kLowMemory, 0);
  auto word = [&low](std::uint32_t at, std::uint16_t v) {
    low[at] = v & 0xFF;
    low[at + 1] = v >> 8;
  };
  for (unsigned v = 0; v < 256; ++v) {
    word(v * 4, static_cast<std::uint16_t>(v));
    word(v * 4 + 2, 0xF000);
  }
  word(0x400, 0x03F8);
  word(0x408, 0x0378);
  word(0x410, 0x0021);  // one floppy, 80 x 25 colour
  word(0x413, 640);
  word(0x41A, 0x001E);
  word(0x41C, 0x001E);
  low[0x449] = 0x03;
  word(0x44A, 80);
  word(0x44C, 0x1000);
  low[0x451] = 1;  // the cursor below the banner
  low[0x460] = 0x07;
  low[0x461] = 0x06;
  word(0x463, 0x03D4);
  low[0x475] = 1;
  word(0x480, 0x001E);
  word(0x482, 0x003E);
  low[0x484] = 24;
  low[0x485] = 16;
  Write(0, low);
  // the IRET stubs; the reset vector: HLT (a restart stops before it)
  Write(kBiosSegment, std::vector<std::uint8_t>(256, 0xCF));
  SetByte(0xFFFF0, 0xF4);
  InstallKeyboardBios();
  video.LoadModeDefaults();
  video.attr_regs[0x10] = 0x0C;

  // what the BIOS left on the screen
  std::vector<std::uint8_t> screen(kTextBytes);
  for (std::size_t i = 0; i < screen.size(); i += 2) {
    screen[i] = ' ';
    screen[i + 1] = 0x07;
  }
  const char banner[] = "Fake BIOS 1.0";
  for (std::size_t i = 0; banner[i]; ++i) screen[2 * i] = static_cast<std::uint8_t>(banner[i]);
  Write(kColourText, screen);

  uc_hook h;
  Check(api_->hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&HookIntr), this, 1, 0),
        "hook intr");
  Check(api_->hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookStub), this,
                      kBiosSegment, kBiosSegment + 0xFF),
        "hook stubs");
  Check(api_->hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&HookIn), this, 1, 0,
                    UC_X86_INS_IN),
        "hook in");
  Check(api_->hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&HookOut), this, 1, 0,
                    UC_X86_INS_OUT),
        "hook out");
  // The timer: one tick every timer.instructions_per_tick instructions,
  // counted block by block. (A memory hook on 046Ch cannot do it in
  // unicorn 2.0.1: UC_HOOK_MEM_READ breaks RETF in 16-bit mode,
  // UC_HOOK_MEM_READ_AFTER fires only once per page.)
  Check(api_->hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&HookBlock), this, 1, 0),
        "hook blocks");
  StopAt(0x7C00);
  StopAt(0xFFFF0);
}

EmbeddedPc::~EmbeddedPc() {
  if (uc_) api_->close(uc_);
}

void EmbeddedPc::StopAt(std::uint32_t linear) {
  if (!stop_addresses_.insert(linear).second) return;
  uc_hook h;
  Check(api_->hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookStopAddress), this,
                    linear, linear),
        "hook stop address");
}

// ---------------------------------------------------------------- memory, registers

std::uint8_t EmbeddedPc::Byte(std::uint32_t at) const {
  std::uint8_t v = 0;
  api_->mem_read(uc_, at, &v, 1);
  return v;
}

std::uint16_t EmbeddedPc::Word(std::uint32_t at) const {
  return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
}

std::uint32_t EmbeddedPc::Dword(std::uint32_t at) const {
  return Word(at) | std::uint32_t{Word(at + 2)} << 16;
}

std::vector<std::uint8_t> EmbeddedPc::Bytes(std::uint32_t at, std::size_t n) const {
  std::vector<std::uint8_t> v(n);
  if (n) api_->mem_read(uc_, at, v.data(), n);
  return v;
}

void EmbeddedPc::SetByte(std::uint32_t at, std::uint8_t v) { api_->mem_write(uc_, at, &v, 1); }

void EmbeddedPc::SetWord(std::uint32_t at, std::uint16_t v) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v & 0xFF),
                                 static_cast<std::uint8_t>(v >> 8)};
  api_->mem_write(uc_, at, bytes, 2);
}

void EmbeddedPc::Write(std::uint32_t at, std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  api_->mem_write(uc_, at, data.data(), data.size());
  api_->ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), std::uint64_t{at},
           std::uint64_t{at + data.size()});
  block_sizes_.fill({});  // code there may have changed
}

std::uint32_t EmbeddedPc::Reg(uc_x86_reg reg) const {
  std::uint64_t v = 0;
  api_->reg_read(uc_, reg, &v);
  if (reg == UC_X86_REG_EFLAGS) return static_cast<std::uint32_t>(v);
  return static_cast<std::uint32_t>(v & 0xFFFF);
}

void EmbeddedPc::SetReg(uc_x86_reg reg, std::uint32_t value) {
  std::uint64_t v = value;
  api_->reg_write(uc_, reg, &v);
}

std::uint32_t EmbeddedPc::Linear() const { return Reg(UC_X86_REG_CS) * 16 + Reg(UC_X86_REG_IP); }

bool EmbeddedPc::InterruptsEnabled() const { return Reg(UC_X86_REG_EFLAGS) & kFlagInterrupt; }

void EmbeddedPc::SetAH(std::uint8_t v) {
  SetReg(UC_X86_REG_AX, static_cast<std::uint16_t>(R(UC_X86_REG_AX) & 0x00FF) | v << 8);
}

void EmbeddedPc::SetAL(std::uint8_t v) {
  SetReg(UC_X86_REG_AX, static_cast<std::uint16_t>(R(UC_X86_REG_AX) & 0xFF00) | v);
}

void EmbeddedPc::SetCarry(bool on) {
  const std::uint32_t at = R(UC_X86_REG_SS) * 16 + static_cast<std::uint16_t>(R(UC_X86_REG_SP) + 4);
  const std::uint16_t f = Word(at);
  SetWord(at, on ? (f | kFlagCarry) : (f & ~kFlagCarry));
}

void EmbeddedPc::SetZero(bool on) {
  const std::uint32_t at = R(UC_X86_REG_SS) * 16 + static_cast<std::uint16_t>(R(UC_X86_REG_SP) + 4);
  const std::uint16_t f = Word(at);
  SetWord(at, on ? (f | kFlagZero) : (f & ~kFlagZero));
}

// ---------------------------------------------------------------- clock

void EmbeddedPc::SetTicks(std::uint32_t ticks) {
  SetWord(0x46C, ticks & 0xFFFF);
  SetWord(0x46E, ticks >> 16);
}

std::uint32_t EmbeddedPc::Ticks() const { return Dword(0x46C); }

void EmbeddedPc::AdvanceTick() {
  std::uint32_t t = Ticks() + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    SetByte(0x470, 1);
  }
  SetTicks(t);
  ++trace.ticks_elapsed;
  if (hooks.on_tick) hooks.on_tick(*this);
}

// ---------------------------------------------------------------- running

Stop EmbeddedPc::Boot(std::uint16_t cs) {
  const auto sector = hard_disk.Sector(0);
  Write(0x7C00, sector);
  SetReg(UC_X86_REG_DX, 0x0080);
  SetReg(UC_X86_REG_SS, 0x0000);
  SetReg(UC_X86_REG_SP, 0x03FE);
  SetReg(UC_X86_REG_DS, 0x0040);
  SetReg(UC_X86_REG_ES, 0x0000);
  SetReg(UC_X86_REG_EFLAGS, 0x0202);
  return Start(cs, cs == 0x07C0 ? 0x0000 : 0x7C00);
}

Stop EmbeddedPc::Start(std::uint16_t cs, std::uint16_t ip) {
  SetReg(UC_X86_REG_CS, cs);
  SetReg(UC_X86_REG_IP, ip);
  booted_ = true;
  return Run();
}

Stop EmbeddedPc::Run() {
  stop_.reset();
  idle_polls_seen_ = 0;
  services_ = 0;
  // A run that stopped before a block (a slice, a spin, the clock) has
  // not passed the stop address there yet; any other goes on past the one
  // it stopped at.
  resume_address_ = stopped_before_block_ ? std::nullopt : std::optional(Linear());
  resume_skipped_ = false;
  stopped_before_block_ = false;
  block_pending_ = 0;
  run_instructions_ = 0;
  run_steps_ = 0;
  deadline_.reset();
  if (limits.timeout_us != 0)
    deadline_ = std::chrono::steady_clock::now() + std::chrono::microseconds(limits.timeout_us);
  if (hooks.on_instruction && !per_instruction_) {
    uc_hook h;
    Check(api_->hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookInstruction), this, 1,
                        0),
          "hook instructions");
    api_->ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));  // translated without it
    per_instruction_ = true;
  }
  uc_err err;
  for (;;) {
    err = api_->emu_start(uc_, Linear(), 0xFFFFFFFF, 0, 0);
    if (!redirect_ || err != UC_ERR_OK) break;
    SetReg(UC_X86_REG_CS, redirect_->first);
    SetReg(UC_X86_REG_IP, redirect_->second);
    redirect_.reset();
    if (stop_) break;
  }
  // The block entered last ran, unless the run stopped before it; then the
  // emulator's IP may be that of a block before (see TakePendingInterrupt).
  const std::optional<Stop> stopped = stop_;
  if (stopped_before_block_)
    SetReg(UC_X86_REG_IP, block_address_ - Reg(UC_X86_REG_CS) * 16);
  else
    Count(block_pending_);
  block_pending_ = 0;
  if (stopped) return *stopped;
  if (err != UC_ERR_OK) {
    char where[32];
    std::snprintf(where, sizeof where, " at %05X", Linear());
    trace.unknown_calls.push_back(std::string("emulator error: ") + api_->strerror(err) + where);
    return Stop::kFault;
  }
  if (Byte(Linear() - 1) == 0xF4) return Stop::kHalt;
  return Stop::kTimeout;
}

void EmbeddedPc::Halt(Stop why) {
  stop_ = why;
  api_->emu_stop(uc_);
}

void EmbeddedPc::HookIntr(uc_engine*, std::uint32_t intno, void* self) {
  static_cast<EmbeddedPc*>(self)->Dispatch(static_cast<std::uint8_t>(intno));
}

std::pair<std::uint16_t, std::uint16_t> EmbeddedPc::PushInterruptFrame(std::uint8_t vector) {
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

void EmbeddedPc::Dispatch(std::uint8_t vector) {
  const auto [cs, ip] = PushInterruptFrame(vector);
  SetReg(UC_X86_REG_CS, cs);
  SetReg(UC_X86_REG_IP, ip);
}

void EmbeddedPc::HookStub(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<EmbeddedPc*>(self);
  const auto vector = static_cast<std::uint8_t>(address - kBiosSegment);
  if (++pc->services_ > pc->limits.max_services) {
    pc->Halt(Stop::kServiceLimit);
    pc->NotRun(static_cast<std::uint32_t>(address));
    return;
  }
  if (pc->hooks.on_service) pc->hooks.on_service(*pc, vector);
  switch (pc->Interrupt(vector)) {
    case Service::kDone: break;
    case Service::kBlock: pc->Halt(Stop::kKeyWait); break;
    case Service::kStop: break;  // the service has set the reason
  }
  if (pc->stop_) pc->NotRun(static_cast<std::uint32_t>(address));  // the IRET waits
}

void EmbeddedPc::HookStopAddress(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<EmbeddedPc*>(self);
  if (pc->InterruptFirst(static_cast<std::uint32_t>(address))) return;
  if (address == pc->resume_address_ && !pc->resume_skipped_) {
    pc->resume_skipped_ = true;
    return;
  }
  if (address == 0x7C00) {
    // a hand-over only to a sector the boot code read
    const std::optional<std::size_t> read = pc->ReadAtBootAddress();
    if (!read) return;
    pc->trace.handed_over_read = read;
    pc->sectors_read_.clear();
  }
  pc->trace.last_stop_address = static_cast<std::uint32_t>(address);
  pc->Halt(address == 0x7C00    ? Stop::kHandOver
           : address == 0xFFFF0 ? Stop::kRestart
                                : Stop::kAddress);
  pc->NotRun(static_cast<std::uint32_t>(address));
}

bool EmbeddedPc::InterruptFirst(std::uint32_t address) {
  return per_instruction_ && TakePendingInterrupt(address);
}

void EmbeddedPc::NotRun(std::uint32_t address) {
  if (address == block_address_) block_pending_ = 0;
}

bool EmbeddedPc::TakePendingInterrupt(std::uint32_t address) {
  if (pending_interrupts_.empty() || !InterruptsEnabled()) return false;
  const std::uint8_t vector = pending_interrupts_.front();
  pending_interrupts_.pop_front();
  if (vector == 0x09) LatchScanCode();
  // The code here runs after the handler's IRET. (In a block hook the
  // emulator's IP may still be that of a block before: from one block to
  // the next it keeps it only where the code leaves the block.)
  SetReg(UC_X86_REG_IP, address - Reg(UC_X86_REG_CS) * 16);
  redirect_ = PushInterruptFrame(vector);
  api_->emu_stop(uc_);
  return true;
}

void EmbeddedPc::Count(std::uint64_t instructions) {
  trace.instructions += instructions;
  run_instructions_ += instructions;
  since_tick_ += static_cast<long>(instructions);
  if (since_tick_ >= timer.instructions_per_tick) {
    since_tick_ = std::min(since_tick_ - timer.instructions_per_tick, timer.instructions_per_tick - 1);
    AdvanceTick();
    if (timer.interrupt) RaiseInterrupt(0x08);
  }
}

bool EmbeddedPc::RunLimitReached(std::uint64_t steps) {
  if (limits.slice != 0 && run_instructions_ >= limits.slice) {
    Halt(Stop::kSlice);
    return true;
  }
  if (deadline_ && steps % kClockLook == 0 && std::chrono::steady_clock::now() > *deadline_) {
    Halt(Stop::kTimeout);
    return true;
  }
  return false;
}

unsigned EmbeddedPc::BlockInstructions(std::uint32_t address, std::uint32_t size) {
  BlockSize& known = block_sizes_[(address ^ address >> 9) % block_sizes_.size()];
  if (known.address == address && known.size == size) return known.instructions;
  uc_tb tb{};
  const uc_err err =
      api_->ctl(uc_, UC_CTL_READ_WRITE(UC_CTL_TB_REQUEST_CACHE, 2), std::uint64_t{address}, &tb);
  known = {address, size, err == UC_ERR_OK && tb.icount != 0 ? tb.icount : 1u};
  return known.instructions;
}

bool EmbeddedPc::Spinning(std::uint32_t address, std::uint32_t size) {
  if (address != spin_.address) {
    spin_ = SpinWatch{};
    spin_.address = address;
    return false;
  }
  if (spin_.writes || ++spin_.entries < kSpinLook) return false;
  // A block that may write (memory, the stack, a port) is no spin, however
  // often it runs: it may count in memory.
  if (spin_.entries == kSpinLook && !OnlyReads(Bytes(address, size))) {
    spin_.writes = true;
    return false;
  }
  // Everything it can change: the registers and the flags.
  static constexpr uc_x86_reg kWatched[] = {
      UC_X86_REG_CX, UC_X86_REG_DI, UC_X86_REG_SI, UC_X86_REG_AX,
      UC_X86_REG_BX, UC_X86_REG_DX, UC_X86_REG_BP, UC_X86_REG_SP,
      UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_EFLAGS};
  static_assert(std::size(kWatched) == std::tuple_size_v<decltype(spin_.registers)>);
  const bool first = spin_.entries == kSpinLook;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    const std::uint32_t now = Reg(kWatched[i]);
    if (first) {
      spin_.registers[i] = now;
    } else if (now != spin_.registers[i]) {
      spin_.entries = kSpinLook;  // it moves on: these are the registers to compare with next
      for (std::size_t j = i; j < std::size(kWatched); ++j) spin_.registers[j] = Reg(kWatched[j]);
      return false;
    }
  }
  if (first) return false;
  spin_ = SpinWatch{};
  ++trace.spins;
  trace.spin_address = address;
  return true;
}

void EmbeddedPc::HookBlock(uc_engine*, std::uint64_t address, std::uint32_t size, void* self) {
  static_cast<EmbeddedPc*>(self)->OnBlock(static_cast<std::uint32_t>(address), size);
}

void EmbeddedPc::OnBlock(std::uint32_t address, std::uint32_t size) {
  if (per_instruction_) return;  // the clock and the limits go by instructions
  stopped_before_block_ = false;
  // the block before ran to its end
  Count(block_pending_);
  block_pending_ = 0;
  block_address_ = address;
  ++run_steps_;
  if (!stop_ && !TakePendingInterrupt(address) && !RunLimitReached(run_steps_) &&
      Spinning(address, size)) {
    if (timer.skip_spin) {
      since_tick_ = 0;
      AdvanceTick();
      if (timer.interrupt) RaiseInterrupt(0x08);
    } else {
      Halt(Stop::kSpin);
    }
  }
  if (!stop_ && !redirect_ && hooks.on_block) hooks.on_block(*this, address, size);
  if (stop_ || redirect_) {
    stopped_before_block_ = true;
    return;
  }
  block_pending_ = BlockInstructions(address, size);
}

void EmbeddedPc::HookInstruction(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  static_cast<EmbeddedPc*>(self)->OnInstruction(static_cast<std::uint32_t>(address));
}

void EmbeddedPc::OnInstruction(std::uint32_t address) {
  if (TakePendingInterrupt(address) || RunLimitReached(++run_steps_)) return;
  if (hooks.on_instruction) hooks.on_instruction(*this, address);
  Count(1);
}

void EmbeddedPc::OnExecute(std::uint32_t linear, std::function<void(EmbeddedPc&)> fn) {
  on_execute_.emplace_back(linear, std::move(fn));
  uc_hook h;
  Check(api_->hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookExecute), this, linear,
                    linear),
        "hook execute");
}

void EmbeddedPc::WatchWrites(std::function<void(EmbeddedPc&, std::uint32_t, int)> fn) {
  const bool first = !on_write_;
  on_write_ = std::move(fn);
  if (!first) return;
  uc_hook h;
  Check(api_->hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&HookWrite), this, 1, 0),
        "hook writes");
}

void EmbeddedPc::HookWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t,
                       void* self) {
  auto* pc = static_cast<EmbeddedPc*>(self);
  if (pc->on_write_) pc->on_write_(*pc, static_cast<std::uint32_t>(address), size);
}

void EmbeddedPc::HookExecute(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  auto* pc = static_cast<EmbeddedPc*>(self);
  if (pc->InterruptFirst(static_cast<std::uint32_t>(address))) return;
  for (auto& [at, fn] : pc->on_execute_)
    if (at == address) fn(*pc);
}

// ---------------------------------------------------------------- ports

std::uint32_t EmbeddedPc::HookIn(uc_engine*, std::uint32_t port, int size, void* self) {
  auto* pc = static_cast<EmbeddedPc*>(self);
  std::uint32_t v = pc->InPort(static_cast<std::uint16_t>(port));
  if (size >= 2) v |= std::uint32_t{pc->InPort(static_cast<std::uint16_t>(port + 1))} << 8;
  return v;
}

void EmbeddedPc::HookOut(uc_engine*, std::uint32_t port, int size, std::uint32_t value, void* self) {
  auto* pc = static_cast<EmbeddedPc*>(self);
  pc->OutPort(static_cast<std::uint16_t>(port), value & 0xFF);
  if (size >= 2) pc->OutPort(static_cast<std::uint16_t>(port + 1), (value >> 8) & 0xFF);
}

// The parallel port (with the plug, or with nothing plugged in) and port
// 61h here; port 60h is the keyboard's, 3C0h-3DAh the VGA's.
std::uint8_t EmbeddedPc::InPort(std::uint16_t port) {
  std::uint8_t v = 0xFF;
  const std::uint16_t lpt = Word(0x408);
  if (plug.attached && port == plug.base) {
    v = lpt_data_;
  } else if (plug.attached && port == plug.base + 1) {
    v = static_cast<std::uint8_t>((plug.lines & 0x0F) << 4 | (lpt_data_ & 1) << 3 | 0x07);
  } else if (lpt != 0 && port == lpt) {
    v = lpt_data_;
  } else if (lpt != 0 && port == lpt + 1) {
    v = 0xDF;  // a port with nothing plugged in
  } else if (port == 0x61) {
    v = port61_;
  } else if (port == 0x60) {
    v = KeyboardDataIn();
  } else {
    v = VgaIn(port);
  }
  trace.io.push_back({false, port, v, InterruptsEnabled()});
  return v;
}

void EmbeddedPc::OutPort(std::uint16_t port, std::uint8_t value) {
  trace.io.push_back({true, port, value, InterruptsEnabled()});
  const std::uint16_t lpt = Word(0x408);
  if ((plug.attached && port == plug.base) || (lpt != 0 && port == lpt)) {
    lpt_data_ = value;
  } else if (port == 0x61) {
    if ((value ^ port61_) & 0x02) ++trace.clicks;
    port61_ = value;
  } else {
    VgaOut(port, value);
  }
}

// ---------------------------------------------------------------- BIOS services

void EmbeddedPc::UnknownCall(std::uint8_t vector, const char* what) {
  char name[48];
  std::snprintf(name, sizeof name, "INT %02Xh AX=%04X%s", vector, R(UC_X86_REG_AX), what);
  trace.unknown_calls.push_back(name);
}

EmbeddedPc::Service EmbeddedPc::Interrupt(std::uint8_t vector) {
  switch (vector) {
    case 0x10: return Handle10();
    case 0x11: SetReg(UC_X86_REG_AX, Word(0x410)); return Service::kDone;
    case 0x12: SetReg(UC_X86_REG_AX, Word(0x413)); return Service::kDone;
    case 0x13: return Handle13();
    case 0x15: Handle15(); return Service::kDone;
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
    default:
      UnknownCall(vector, " (no service)");
      Halt(Stop::kFault);
      return Service::kStop;
  }
}

// INT 1Ah ------------------------------------------------------------------

void EmbeddedPc::Handle1A00() {
  const std::uint32_t t = Ticks();
  SetReg(UC_X86_REG_CX, t >> 16);
  SetReg(UC_X86_REG_DX, t & 0xFFFF);
  SetAL(Byte(0x470));
  SetByte(0x470, 0);
}

void EmbeddedPc::Handle1A01() {
  SetTicks(R(UC_X86_REG_CX) << 16 | R(UC_X86_REG_DX));
  SetByte(0x470, 0);
}

}  // namespace varno::pcemu
