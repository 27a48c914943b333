// Runs a fuzz target over saved inputs: corrimar_fuzz_replay TARGET PATH..., where each PATH is
// an input file or a directory of them (a corpus). A broken property aborts, as under libFuzzer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& path) {
  std::vector<fs::path> files;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " TARGET PATH...\n";
    return 2;
  }
  const std::string_view name = argv[1];
  const auto target = std::find_if(std::begin(fuzz_targets), std::end(fuzz_targets),
                                   [&](const fuzz_target& t) { return t.name == name; });
  if (target == std::end(fuzz_targets)) {
    std::cerr << "no fuzz target named " << name << "\n";
    return 2;
  }
  std::size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    if (!fs::exists(argv[i])) {
      std::cerr << argv[i] << " does not exist\n";
      return 2;
    }
    for (const fs::path& file : inputs_in(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::cout << "replaying " << file.string() << " (" << bytes.size() << " bytes)" << std::endl;
      // An exact copy, so that the sanitizer sees a read past the input's end.
      const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), copy.get());
      target->run(copy.get(), bytes.size());
      ++count;
    }
  }
  if (count == 0) {
    std::cerr << "no inputs found\n";
    return 1;
  }
  std::cout << count << " inputs replayed through " << name << "\n";
  return 0;
}
