// Runs every harness over its seeds and over the stored crashers
// (CRASHERS/<Harness>/*), so a crash once found stays fixed; built with the
// ordinary compiler, without libFuzzer. With --seeds NAME DIR it writes the
// seeds of one harness into DIR, as the start corpus of tools/fuzz.sh.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_support.h"
#include "seeds.h"

namespace fs = std::filesystem;
using varno::fuzz::Bytes;

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--seeds") {
    int n = 0;
    for (const Bytes& seed : varno::fuzz::Seeds(argv[2])) {
      std::ofstream out(fs::path(argv[3]) / ("seed-" + std::to_string(n++)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::printf("%d seeds for %s\n", n, argv[2]);
    return n > 0 ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CRASHERS_DIR | --seeds NAME DIR\n", argv[0]);
    return 2;
  }
  for (const auto& [name, target] : varno::fuzz::Targets()) {
    int seeds = 0, crashers = 0;
    for (const Bytes& seed : varno::fuzz::Seeds(name)) {
      target(seed.data(), seed.size());
      ++seeds;
    }
    const fs::path dir = fs::path(argv[1]) / name;
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s: %s\n", name.c_str(), e.path().filename().c_str());
        std::fflush(stdout);
        target(bytes.data(), bytes.size());
        ++crashers;
      }
    std::printf("%s: %d seeds, %d stored crashers, all clean\n", name.c_str(), seeds, crashers);
  }
  return 0;
}
