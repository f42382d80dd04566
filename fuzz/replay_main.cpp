// Replays saved fuzz inputs: every regular file in the directories (or the
// files) named on the command line goes once through the target. Finding no
// input at all fails, so that a replay test never passes without running.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size);

static int replayed;

static void replay(std::filesystem::path const &path) {
  replayed++;
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                          std::istreambuf_iterator<char>());
  std::printf("replay %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<uint8_t const *>(bytes.data()),
                         bytes.size());
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (auto const &e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) replay(e.path());
    } else if (std::filesystem::is_regular_file(p, ec)) {
      replay(p);
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no saved inputs to replay\n");
    return 1;
  }
  return 0;
}
