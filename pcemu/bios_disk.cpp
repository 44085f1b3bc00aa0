#include "pcemu/embedded_pc.h"

namespace varno::pcemu {

namespace {
constexpr std::size_t kSectorsReadKept = 64;
}  // namespace

std::uint64_t SectorDigest(const std::uint8_t* sector) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (int i = 0; i < 512; ++i) h = (h ^ sector[i]) * 0x100000001B3ull;
  return h;
}

std::optional<std::size_t> EmbeddedPc::ReadAtBootAddress() const {
  const std::uint64_t here = SectorDigest(Bytes(0x7C00, 512).data());
  for (auto it = sectors_read_.rbegin(); it != sectors_read_.rend(); ++it)
    if (it->digest == here) return it->call;
  return std::nullopt;
}

EmbeddedPc::Service EmbeddedPc::Handle13() {
  const std::uint8_t drive = R(UC_X86_REG_DX) & 0xFF;
  DiskDrive* disk = drive == 0x80 ? &hard_disk : drive == 0x00 ? &floppy : nullptr;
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
      UnknownCall(0x13);
      DiskResult(call, 0x01);
    }
  }
  return Service::kDone;
}

bool EmbeddedPc::Faulted(DiskCall& call) {
  for (DiskFault& f : disk_bios.faults) {
    if (f.times == 0 || f.drive != call.drive || f.function != call.function) continue;
    if (f.lba && *f.lba != call.lba) continue;
    if (f.times > 0) --f.times;
    DiskResult(call, f.status);
    return true;
  }
  return false;
}

void EmbeddedPc::DiskResult(DiskCall& call, std::uint8_t status) {
  call.status = status;
  call.carry = status != 0;
  SetAH(status);
  if (status != 0 && (call.function == 0x02 || call.function == 0x03)) SetAL(0);
  SetCarry(status != 0);
  trace.disk_calls.push_back(call);
}

void EmbeddedPc::Handle1300(DiskDrive* disk) {
  DiskCall call;
  call.function = 0x00;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  DiskResult(call, disk ? 0x00 : 0x01);
}

void EmbeddedPc::Handle1302(DiskDrive* disk, bool write) {
  DiskCall call;
  call.function = write ? 0x03 : 0x02;
  call.count = AL();
  call.cx = R(UC_X86_REG_CX);
  call.dx = R(UC_X86_REG_DX);
  call.drive = call.dx & 0xFF;
  call.buffer_segment = R(UC_X86_REG_ES);
  call.buffer_offset = R(UC_X86_REG_BX);
  const unsigned c = (call.cx >> 8) | (call.cx & 0xC0) << 2;
  const unsigned s = call.cx & 0x3F;
  const unsigned h = call.dx >> 8;
  if (disk && s >= 1) call.lba = disk->Lba(c, h, s);
  if (Faulted(call)) return;
  if (!disk) return DiskResult(call, 0x01);
  if (!disk->present) return DiskResult(call, 0x80);
  if (call.count == 0) return DiskResult(call, 0x01);
  if (s == 0 || s > disk->sectors || h >= disk->heads || c >= disk->cylinders ||
      call.lba + call.count > disk->SectorCount())
    return DiskResult(call, 0x04);
  if (!Transfer(*disk, call, write)) return DiskResult(call, 0x20);
  DiskResult(call, 0x00);
  SetAL(call.count);
}

void EmbeddedPc::Handle1308(DiskDrive* disk) {
  DiskCall call;
  call.function = 0x08;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  if (!disk) return DiskResult(call, 0x01);
  const unsigned maxc = disk->cylinders - 1;
  SetReg(UC_X86_REG_CX, (maxc & 0xFF) << 8 | (maxc >> 2 & 0xC0) | disk->sectors);
  SetReg(UC_X86_REG_DX, (disk->heads - 1) << 8 | 1);
  if (disk == &floppy) SetReg(UC_X86_REG_BX, 0x0004);
  DiskResult(call, 0x00);
  SetAL(0);
}

void EmbeddedPc::Handle1341(DiskDrive* disk) {
  DiskCall call;
  call.function = 0x41;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  if (disk == &hard_disk && disk_bios.extension_check_broken) {
    DiskResult(call, disk_bios.extension_version);
    SetCarry(false);
    return;
  }
  if (disk == &hard_disk && disk_bios.extensions && R(UC_X86_REG_BX) == 0x55AA) {
    SetReg(UC_X86_REG_BX, 0xAA55);
    SetReg(UC_X86_REG_CX, 0x0001);
    DiskResult(call, disk_bios.extension_version);
    SetCarry(false);
    call.status = disk_bios.extension_version;
    return;
  }
  DiskResult(call, 0x01);
}

void EmbeddedPc::Handle1342(DiskDrive* disk, bool write) {
  DiskCall call;
  call.function = write ? 0x43 : 0x42;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  const std::uint32_t packet = R(UC_X86_REG_DS) * 16u + R(UC_X86_REG_SI);
  call.count = static_cast<std::uint8_t>(Word(packet + 2));
  call.buffer_offset = Word(packet + 4);
  call.buffer_segment = Word(packet + 6);
  call.lba = Dword(packet + 8) | std::uint64_t{Dword(packet + 12)} << 32;
  if (Faulted(call)) return;
  if (disk != &hard_disk || !disk_bios.extensions || Byte(packet) < 0x10)
    return DiskResult(call, 0x01);
  if (call.lba + call.count > disk->SectorCount()) return DiskResult(call, 0x04);
  if (!Transfer(*disk, call, write)) return DiskResult(call, 0x20);
  DiskResult(call, 0x00);
}

bool EmbeddedPc::Transfer(DiskDrive& disk, const DiskCall& call, bool write) {
  const std::uint32_t at = call.buffer_segment * 16u + call.buffer_offset;
  const std::size_t n = std::size_t{call.count} * 512;
  if (write) return disk.Store(call.lba, call.count, Bytes(at, n).data());
  std::vector<std::uint8_t> data(n);
  if (!disk.Load(call.lba, call.count, data.data())) return false;
  Write(at, data);
  // what a jump to 7C00h may hand over to
  sectors_read_.push_back({SectorDigest(data.data()), trace.disk_calls.size()});
  if (sectors_read_.size() > kSectorsReadKept) sectors_read_.pop_front();
  return true;
}

void EmbeddedPc::Handle1348(DiskDrive* disk) {
  DiskCall call;
  call.function = 0x48;
  call.drive = R(UC_X86_REG_DX) & 0xFF;
  if (Faulted(call)) return;
  if (disk != &hard_disk || !disk_bios.extensions) return DiskResult(call, 0x01);
  const std::uint32_t at = R(UC_X86_REG_DS) * 16u + R(UC_X86_REG_SI);
  SetWord(at, 0x1A);
  SetWord(at + 2, 0x0002);
  SetWord(at + 4, disk->cylinders & 0xFFFF);
  SetWord(at + 6, disk->cylinders >> 16);
  SetWord(at + 8, disk->heads);
  SetWord(at + 10, 0);
  SetWord(at + 12, disk->sectors);
  SetWord(at + 14, 0);
  const std::uint64_t total = disk->SectorCount();
  for (int i = 0; i < 4; ++i) SetWord(at + 16 + 2 * i, (total >> (16 * i)) & 0xFFFF);
  SetWord(at + 24, 512);
  DiskResult(call, 0x00);
}

}  // namespace varno::pcemu
