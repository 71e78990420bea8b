// Runs a libFuzzer target without libFuzzer: replays every file of a corpus directory, then a
// fixed number of deterministic random mutations of them. Any compiler builds it, so the
// sanitizer runs of the test suite exercise every parser in seconds.
//
//   <target>_replay <corpus directory> [mutations]
//
// Crash inputs found by real fuzzing belong in the corpus, where every later run replays them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

// An exact-size heap copy, so that AddressSanitizer sees a read one byte past the input.
void Run(const Input& input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size()]);
  if (!input.empty())
    std::memcpy(copy.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

std::vector<Input> LoadCorpus(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file())
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());  // the same order, so the same mutations, every run
  std::vector<Input> corpus;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return corpus;
}

// Values that sit on the parsers' boundaries: lengths, types, markers, text of HEX records.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x04, 0x06, 0x07, 0x10, 0x20,
                                    0x40, 0x60, 0x7F, 0x80, 0xFE, 0xFF, '\n', '\r',
                                    ' ',  ':',  '0',  'F',  'f',  'G',  'D',  0x1A};

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : random_(seed) {}

  Input Mutate(const std::vector<Input>& corpus) {
    Input input = corpus[Below(corpus.size())];
    const size_t steps = 1 + Below(4);
    for (size_t i = 0; i < steps; ++i)
      Step(input, corpus);
    return input;
  }

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }

  void Step(Input& input, const std::vector<Input>& corpus) {
    const size_t at = Below(input.size() + 1);
    switch (Below(8)) {
      case 0:  // flip a bit
        if (!input.empty())
          input[Below(input.size())] ^= static_cast<uint8_t>(1u << Below(8));
        break;
      case 1:  // an interesting byte
        if (!input.empty()) {
          input[Below(input.size())] = kInteresting[Below(std::size(kInteresting))];
        }
        break;
      case 2:  // a random byte
        if (!input.empty())
          input[Below(input.size())] = static_cast<uint8_t>(random_());
        break;
      case 3: {  // insert random bytes
        const size_t n = 1 + Below(16);
        for (size_t i = 0; i < n; ++i) {
          input.insert(input.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random_()));
        }
        break;
      }
      case 4: {  // erase a range
        const size_t n = std::min(input.size() - at, 1 + Below(32));
        input.erase(input.begin() + static_cast<ptrdiff_t>(at),
                    input.begin() + static_cast<ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // repeat a range
        if (input.empty())
          break;
        const size_t from = Below(input.size());
        const size_t n = std::min(input.size() - from, 1 + Below(64));
        const Input piece(input.begin() + static_cast<ptrdiff_t>(from),
                          input.begin() + static_cast<ptrdiff_t>(from + n));
        input.insert(input.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      case 6:  // cut the end off
        input.resize(at);
        break;
      default: {  // splice with another input
        const Input& other = corpus[Below(corpus.size())];
        const size_t from = Below(other.size() + 1);
        input.resize(at);
        input.insert(input.end(), other.begin() + static_cast<ptrdiff_t>(from), other.end());
        break;
      }
    }
  }

  std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus directory> [mutations]\n", argv[0]);
    return 2;
  }
  std::vector<Input> corpus = LoadCorpus(argv[1]);
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5000;
  if (corpus.empty())
    corpus.emplace_back();

  for (const Input& input : corpus)
    Run(input);
  Mutator mutator(0x5EED5EED);
  for (long i = 0; i < mutations; ++i)
    Run(mutator.Mutate(corpus));
  std::printf("%zu corpus inputs and %ld mutations ran\n", corpus.size(), mutations);
  return 0;
}
