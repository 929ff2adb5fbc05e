// Files written whole or not at all. The text goes to a temporary file
// beside the target, which a rename then puts in the target's place: a
// reader, or a crash, finds the old file or the new one, never part of one.
// A symlink at the target's name is replaced, not followed.
#ifndef VEXLOR_OUTPUT_FILE_H_
#define VEXLOR_OUTPUT_FILE_H_

#include <string>
#include <string_view>

struct OutputFile {
  std::string target;
  std::string temp;  // the temporary name, beside the target
  int fd = -1;       // the temporary file, open for writing
};

// Creates the temporary file of |target|, mode 0666 less the umask, and
// lists it for removal should a signal end the program. Fails before
// creating anything when |target| is a directory (EISDIR) or anything else
// but a plain file or a symlink (kNotRegularFile). Returns 0 or the failure.
int open_output_file(std::string_view target, OutputFile* file);

// Puts the temporary file, which the caller has written and closed, in its
// target's place. Returns 0 or the failure, after which the temporary file
// is gone and the target is as it was.
int commit_output_file(OutputFile* file);

// Removes the temporary file, which the caller has closed; the target
// stays as it was.
void discard_output_file(OutputFile* file);

// Writes |text| to |target| through open_output_file and
// commit_output_file. Returns 0 or the failure; sets |*at_target| when
// the failure was in putting the finished file in the target's place
// rather than in creating or writing it.
int replace_file(std::string_view target, std::string_view text,
                 bool* at_target);

#endif  // VEXLOR_OUTPUT_FILE_H_
