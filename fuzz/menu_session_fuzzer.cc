// A whole menu session in-process: main_menu reads the input bytes as its
// console (a memfd, so key waits never block and the end of input ends
// the run) in a scratch directory holding a sample template and a
// database from the input. Every command may run, with any answers.
// Properties: the run ends with status 0, or 1 after reporting an error
// (a receipt name too long, say), after the banner; it leaves no
// temporary file of a rewrite behind and no file but the program's own:
// the database, its backup, the table, the template and receipts.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "database.h"
#include "files.h"
#include "fuzz_util.h"
#include "menu.h"
#include "rewrite.h"

namespace {

constexpr std::string_view kTemplate =
    "Receipt of %date\r\n%date\r\nTo the sysop of\r\n%bbsname\r\n%address\r\n"
    "Dear sysop,\r\n%sysopname\r\n\r\n%tableline\r\nThanks,\r\n";

void write_bytes(const char* name, std::string_view bytes) {
  FILE* file = fopen(name, "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(fclose(file) == 0);
}

bool is_program_file(std::string_view name) {
  return name == kDatabaseFile || name == kBackupFile || name == kTableFile ||
         name == kTemplateFile || name.ends_with(".txt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string directory = enter_scratch_directory();
  FuzzedDataProvider input(data, size);
  bool editing = input.ConsumeBool();
  std::string database = input.ConsumeRandomLengthString(1024);
  std::string keys = input.ConsumeRemainingBytesAsString();

  clear_directory();
  write_bytes(kTemplateFile, kTemplate);
  if (!database.empty()) write_bytes(kDatabaseFile, database);

  int fd = memfd_create("keys", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, keys.data(), keys.size()) ==
             static_cast<ssize_t>(keys.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  char* screen = nullptr;
  size_t screen_size = 0;
  FILE* out = open_memstream(&screen, &screen_size);
  FUZZ_CHECK(out != nullptr);
  int status;
  {
    Console console(fd, out, editing);
    status = main_menu(console, Settings{});
  }
  fclose(out);
  close(fd);

  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(std::string_view(screen, screen_size)
                 .starts_with("\n*****************************************"));
  free(screen);
  for (const std::string& name : list_directory()) {
    struct stat st;
    FUZZ_CHECK(lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    FUZZ_CHECK(is_program_file(name));
  }
  return 0;
}
