#include "fuzz/fuzz_scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fuzzing {

FuzzScratch& FuzzScratch::Get() {
  // Destroyed at exit, which removes the directory of a run that ends normally.
  static FuzzScratch scratch;
  return scratch;
}

FuzzScratch::FuzzScratch() {
  struct stat st;
  const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode);
  std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/fixlog-fuzz-XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) {
    std::perror("fixlog fuzz: mkdtemp");
    std::abort();
  }
  dir_ = pattern + "/";
  // The data file of computer 0: "%s\d%02d" of the perfdata path, with a
  // literal backslash in the name. Bytes 0..255 over and over, with a zero
  // byte every 61st byte, so that fetched data holds texts of many lengths.
  std::string data(kDataFileSize, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = i % 61 == 60 ? '\0' : static_cast<char>('A' + i % 26);
  }
  data_file_ =
      WriteFile("perfdata\\d00", reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

FuzzScratch::~FuzzScratch() {
  Remove(data_file_);
  if (!catalog_file_.empty()) {
    Remove(catalog_file_);
    Remove(catalog_source_);
    ::rmdir((dir_ + "home/msg/C").c_str());
    ::rmdir((dir_ + "home/msg").c_str());
    ::rmdir((dir_ + "home").c_str());
  }
  ::rmdir(dir_.c_str());
}

bool FuzzScratch::InstallEventCatalog() {
  if (!catalog_file_.empty()) return true;
  const std::string home = dir_ + "home";
  for (const std::string& d : {home, home + "/msg", home + "/msg/C"}) {
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // A few texts of each set; one longer than the harness's text buffers.
  const std::string source =
      "$set 1\n1 Default category\n2 Second category\n"
      "$set 2\n1 Undefined type\n3 Log start\n13 User start\n14 User end\n"
      "$set 3\n1 Failed\n2 Passed\n"
      "$set 4\n1 No reason\n6 A failure reason whose text is longer than the sixty-four "
      "bytes a text buffer of the harness holds\n"
      "$set 5\n1 No VP\n3 Text VP\n";
  catalog_source_ =
      WriteFile("texts.msg", reinterpret_cast<const uint8_t*>(source.data()), source.size());
  const std::string catalog = home + "/msg/C/KOVA_logevent.dat";
  const std::string command =
      "/usr/bin/gencat '" + catalog + "' '" + catalog_source_ + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "fixlog fuzz: gencat failed; event texts stay diagnostics\n");
    Remove(catalog_source_);
    return false;
  }
  catalog_file_ = catalog;
  ::setenv("KOVA_KVHOME", home.c_str(), 1);
  ::unsetenv("LANG");
  return true;
}

std::string FuzzScratch::WriteFile(const std::string& name, const uint8_t* data, std::size_t size) {
  const std::string path = dir_ + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror(("fixlog fuzz: writing " + path).c_str());
    std::abort();
  }
  return path;
}

bool FuzzScratch::ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void FuzzScratch::Remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace fuzzing
