// Where the manual is, for --help: the one that belongs to the program
// that is running, wherever it was installed or built.
#ifndef VEXLOR_MANUAL_H_
#define VEXLOR_MANUAL_H_

#include <string>
#include <string_view>

// The build tree a program was built in and the checkout it was built
// from, both absolute; empty when nobody said.
struct BuildOrigin {
  std::string build_dir;
  std::string source_dir;
};

// This program's, as the build configured it.
BuildOrigin this_build();

// How to read the manual of the program whose executable file is
// |executable|, for a user in the directory |cwd| (both absolute, with "/"
// between names):
// - beside the program, as in the Windows archive: "vexlor.txt, beside
//   vexlor.exe";
// - installed, PREFIX/bin/vexlor with PREFIX/share/man/man1/vexlor.1.gz:
//   "man vexlor" for the prefixes /usr and /usr/local, which man searches,
//   else "man " and the page's path;
// - built from a checkout, the page man/vexlor.1 of |origin|'s checkout
//   when |executable| lies in |origin|'s build tree, wherever that tree
//   is, or else of a directory above the program: "man " and its path,
//   such as "man ./man/vexlor.1".
// A path is relative to |cwd| when |cwd| lies in the prefix or the
// checkout, else absolute. Empty when no manual is there.
std::string manual_hint(std::string_view executable, std::string_view cwd,
                        const BuildOrigin& origin = this_build());

#endif  // VEXLOR_MANUAL_H_
