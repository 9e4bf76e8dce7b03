// Runs a fuzz target without libFuzzer: its seeds as they are, then a fixed number of inputs made
// by mutating them with a seeded generator, so every ctest run exercises the target the same
// short way.
// Long runs use the real libFuzzer build (the "fuzz" preset).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A target may offer seeds that look like its real input; the mutations start from them.
extern "C" __attribute__((weak)) const char* const* fernwalk_fuzz_seeds();

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  std::vector<std::string> pool = {"", "{}", "[]", "\n", "\r\n"};
  if (fernwalk_fuzz_seeds != nullptr) {
    for (const char* const* seed = fernwalk_fuzz_seeds(); *seed != nullptr; ++seed) {
      pool.emplace_back(*seed);
    }
  }
  // The seeds themselves first: each stands for an input the target must always take.
  for (const std::string& seed : pool) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  }
  std::mt19937_64 random(12345);
  for (long run = 0; run < runs; ++run) {
    std::string input = pool[random() % pool.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int edit = 0; edit < edits; ++edit) {
      const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
      switch (random() % 4) {
        case 0:
          input.insert(input.begin() + static_cast<long>(at), static_cast<char>(random()));
          break;
        case 1:
          if (at < input.size()) input.erase(at, 1 + random() % 4);
          break;
        case 2:
          if (at < input.size()) input[at] = static_cast<char>(random());
          break;
        default: {
          const std::string& other = pool[random() % pool.size()];
          input.insert(at, other.substr(0, 1 + random() % 32));
        }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    if (input.size() < 1u << 16) pool.push_back(std::move(input));
    if (pool.size() > 4096) pool.erase(pool.begin() + 5, pool.begin() + 2048);
  }
  return 0;
}
