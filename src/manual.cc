// Where the manual is, for --help.

#include "manual.h"

#include "platform.h"

namespace {

// The directory |path| is in; empty for a name at the top.
std::string_view parent(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash);
}

// Whether |path| leads to a file, also through symlinks (a page that a
// package manager links in place counts).
bool is_file(const std::string& path) {
  std::string real;
  FileInfo info;
  return real_path(path.c_str(), &real) == 0 &&
         path_info(real.c_str(), &info) == 0 && info.type == FileType::kRegular;
}

// Whether |inner| is |outer| or lies in it.
bool within(std::string_view inner, std::string_view outer) {
  return inner == outer ||
         (inner.starts_with(outer) && inner[outer.size()] == '/');
}

// |path|, which lies in |base|, as |cwd| is best told it: relative when
// |cwd| lies in |base| too, absolute otherwise.
std::string shown_path(std::string_view path, std::string_view base,
                       std::string_view cwd) {
  if (!within(cwd, base)) return std::string(path);
  // Climb from |cwd| to the nearest directory that holds |path|.
  std::string ups;
  std::string_view common = cwd;
  while (!within(path, common)) {
    common = parent(common);
    ups += "../";
  }
  std::string_view rest = path.substr(common.size() + 1);
  return (ups.empty() ? "./" : ups) + std::string(rest);
}

// The page of |origin|'s checkout, when |executable| was built in its
// build tree: a build outside the checkout has no page above it.
std::string checkout_page(std::string_view executable,
                          const BuildOrigin& origin) {
  std::string build;
  std::string source;
  if (origin.build_dir.empty() || origin.source_dir.empty() ||
      real_path(origin.build_dir.c_str(), &build) != 0 ||
      !within(executable, build) ||
      real_path(origin.source_dir.c_str(), &source) != 0) {
    return "";
  }
  std::string page = source + "/man/vexlor.1";
  return is_file(page) ? page : "";
}

}  // namespace

BuildOrigin this_build() {
#if defined(VEXLOR_BUILD_DIR) && defined(VEXLOR_SOURCE_DIR)
  return {VEXLOR_BUILD_DIR, VEXLOR_SOURCE_DIR};
#else
  return {};
#endif
}

std::string manual_hint(std::string_view executable, std::string_view cwd,
                        const BuildOrigin& origin) {
  std::string_view dir = parent(executable);
  if (is_file(std::string(dir) + "/vexlor.txt")) {
    return "vexlor.txt, beside vexlor.exe";
  }
  std::string_view prefix = parent(dir);
  std::string page = std::string(prefix) + "/share/man/man1/vexlor.1.gz";
  if (is_file(page)) {
    if (prefix == "/usr" || prefix == "/usr/local") return "man vexlor";
    return "man " + shown_path(page, prefix, cwd);
  }
  if (page = checkout_page(executable, origin); !page.empty()) {
    return "man " + shown_path(page, parent(parent(page)), cwd);
  }
  for (std::string_view top = dir; !top.empty(); top = parent(top)) {
    page = std::string(top) + "/man/vexlor.1";
    if (is_file(page)) return "man " + shown_path(page, top, cwd);
  }
  return "";
}
