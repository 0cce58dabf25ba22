// kxc: compiles a game project into kxbin/. See kxc/kxc.h and docs/script-language.md.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compiler_link.h"
#include "kxc/kxc.h"

namespace {

// The caller picks the stream: --help prints to stdout and returns 0, while a bad command line
// prints to stderr and returns 2.
void Usage(FILE* out) {
  std::fprintf(
      out,
      "usage: kxc [options] PROJECT_DIR [-o OUT_DIR]\n"
      "  PROJECT_DIR   folder holding project.kxp (or the .kxp file itself)\n"
      "  -o OUT_DIR    where the compiled files go (default: PROJECT_DIR/kxbin)\n"
      "  --help        show this text\n"
      "  --version     show the version\n"
      "  kx            (as the only argument) developer-mode handover with a running\n"
      "                engine through shared memory\n"
      "  --install PROJECT_DIR [ENGINE_DIR]  install kxc as ENGINE_DIR/system/KXCom/KXCom\n"
      "                for the project (ENGINE_DIR defaults to PROJECT_DIR)\n"
      "  --list-commands  print the command table (Markdown)\n"
      "  --list-sysvars   print the system variables (Markdown)\n"
      "  --reference      print the reference part of docs/script-language.md\n"
      "exit status: 0 success, 1 compile errors, 2 bad command line\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string project, out;
  // The word counts only as the sole argument; in `kxc kx -o out` the loop below takes it as a
  // project folder.
  if (argc == 2 && std::strcmp(argv[1], "kx") == 0) {
    std::string diag;
    int r = kxc::RunCompilerLink(kxc::LinkNames(), &diag);
    std::fputs(diag.c_str(), stderr);
    return r;
  }
  // This stands before the option loop because the loop does not know --install: with a wrong
  // number of arguments it ends there as an unknown option, status 2.
  if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--install") == 0) {
    std::string diag;
    int r = kxc::InstallDevCompiler(std::filesystem::read_symlink("/proc/self/exe"), argv[2],
                                    argc == 4 ? argv[3] : argv[2], &diag);
    std::fputs(diag.c_str(), stderr);
    return r;
  }
  // Arguments are handled from left to right and the first one that returns wins: `--version
  // --bad` prints the version, `--bad --version` ends with 2.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("%s\n", kxc::Version());
      return 0;
    }
    if (std::strcmp(a, "--list-commands") == 0) {
      std::fputs(kxc::CommandListText().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(a, "--list-sysvars") == 0) {
      std::fputs(kxc::SystemVariableListText().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(a, "--reference") == 0) {
      std::fputs(kxc::ReferenceText().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(a, "-o") == 0) {
      if (i + 1 >= argc || !out.empty()) {
        std::fprintf(stderr, "kxc: -o needs exactly one folder\n");
        Usage(stderr);
        return 2;
      }
      // The extra step of i passes over the folder, so it is not read again as an option or as the
      // project.
      out = argv[++i];
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "kxc: unknown option %s\n", a);
      Usage(stderr);
      return 2;
    } else if (project.empty()) {
      project = a;
    } else {
      std::fprintf(stderr, "kxc: more than one project given\n");
      Usage(stderr);
      return 2;
    }
  }
  if (project.empty()) {
    Usage(stderr);
    return 2;
  }
  // An empty `out` is passed on as it is and selects the default folder.
  std::string diag;
  int errors = kxc::CompileProject(project, out, &diag);
  std::fputs(diag.c_str(), stderr);
  if (errors) {
    std::fprintf(stderr, "kxc: %d error(s); nothing written\n", errors);
    // The count is not used as the exit status: a status keeps only 8 bits, so 256 errors would
    // read as 0, success.
    return 1;
  }
  return 0;
}
