// FuzzScratch: the per-process scratch directory of a harness.
//
// Harnesses that need a file write each input into it and remove the file
// when the input is done; the directory itself, and the small agent data file
// the BLOB converter fetches command data from, live until the process ends.
// Each process (libFuzzer's -jobs / -workers start several) has its own
// directory, under /dev/shm when it exists so that inputs never touch a disk.
#ifndef FIXLOG_FUZZ_FUZZ_SCRATCH_H_
#define FIXLOG_FUZZ_FUZZ_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

class FuzzScratch {
 public:
  // The process's scratch directory, created on first use.
  static FuzzScratch& Get();

  FuzzScratch(const FuzzScratch&) = delete;
  FuzzScratch& operator=(const FuzzScratch&) = delete;

  // The directory, with a trailing '/': what a log file's path is set to so
  // that the converter's perfdata path becomes "<dir>/perfdata".
  const std::string& dir() const { return dir_; }

  // Writes `size` bytes to "<dir>/<name>" (replacing it); returns the path.
  // Aborts when the file cannot be written: a harness that silently read
  // nothing would fuzz nothing.
  std::string WriteFile(const std::string& name, const uint8_t* data, std::size_t size);
  // Reads a whole file back; false when it cannot be read.
  static bool ReadFile(const std::string& path, std::string* bytes);
  static void Remove(const std::string& path);

  // Gives the process a message catalog 18 (the event texts) below the
  // scratch directory, compiled with the platform's gencat, and points
  // KOVA_KVHOME at it (LANG unset), so that the text getters look their
  // texts up instead of failing to open a catalog on every call. False, with
  // a note on standard error, when it cannot be built; the texts then come
  // back as the catalog's diagnostics.
  bool InstallEventCatalog();

  // Size of the agent data file of computer 0 ("<dir>/perfdata\d00").
  static constexpr std::size_t kDataFileSize = 4096;

 private:
  FuzzScratch();
  ~FuzzScratch();

  std::string dir_;
  std::string data_file_;
  std::string catalog_source_;
  std::string catalog_file_;
};

}  // namespace fuzzing

#endif  // FIXLOG_FUZZ_FUZZ_SCRATCH_H_
