// What the configuration, user-management and login tests share: a disk
// with the boot manager installed in sector 1 and the program over it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "bootmgr/images.h"
#include "bootmgr/sector_view.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno::test {

using Sector = std::array<std::uint8_t, 512>;

// Sector 1 as the installer leaves it over an MBR whose bytes are a
// pattern: the template, the kept bytes and a partition table of the
// pattern.
inline Sector InstalledSector() {
  Sector s;
  for (int i = 0; i < 512; ++i) s[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const auto t = bootmgr::MbrTemplateImage();
  std::memcpy(s.data(), t.data(), t.size());
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

struct ConfigRig : ProgramRig<> {
  ConfigRig() : ProgramRig(FakeDisk(519, 128, 63)) { SetSector(InstalledSector()); }

  Sector sector() const { return disk.Mbr(); }
  void SetSector(const Sector& s) { disk.SetMbr(s); }
  bootmgr::SectorView view() { return bootmgr::SectorView(disk.Sector(0)); }
  // Writes a user straight into sector 1 (rights byte as given).
  void PutUser(int u, const std::string& name, const std::string& password, std::uint8_t rights) {
    view().SetUser(u, name, password, rights);
  }
  // Scripts the next modal form of that name.
  void Script(const std::string& form, ScriptedUi::Script s) {
    ui.modalScripts[form].push_back(std::move(s));
  }
  int modals(const std::string& form) const {
    int n = 0;
    for (const std::string& e : ui.events) n += e == "modal:" + form;
    return n;
  }
};

// The bytes that differ between two sectors, as offsets.
inline std::vector<int> ChangedBytes(const Sector& a, const Sector& b) {
  std::vector<int> out;
  for (int i = 0; i < 512; ++i)
    if (a[i] != b[i]) out.push_back(i);
  return out;
}

}  // namespace varno::test
