// The kpfpack command line: build, update, list, verify, image, embed, and exit statuses.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/byte_reader.h"
#include "graphics_image/image_fixtures.h"
#include "kpfpack.h"
#include "platform/text_codec.h"
#include "storage/embedded.h"
#include "storage/pack_format.h"
#include "storage/pack_registry.h"
#include "storage/resource_loader.h"
#include "storage_fixture.h"
#include "support/byte_builder.h"
#include "support/faulty_files.h"

namespace talven {
namespace {

using test::AsText;
using test::RecordingReporter;
using test::TempDir;
using test::WriteFile;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector
// rather than a failure, so the checks that follow have to catch it.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool inside the test process, which gives access to its messages. An exception that
// escaped it would surface in the test itself; RunProgram covers the separate program.
RunResult Kpfpack(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = kpfpack::Run(args, out, err);
  return {status, out.str(), err.str()};
}

// Runs the built program through the shell and returns only its exit status, as the output is
// thrown away. The shell splits args at blanks, so paths in it must not contain any. An end that
// is not a normal exit gives -1, which no expected status equals.
int RunProgram(const std::string& args) {
  const std::string command =
      std::string(TALVEN_BUILD_DIR) + "/kpfpack " + args + " >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(KpfpackCliTest, ExitStatuses) {
  TempDir dir;
  WriteFile(dir.path() / "src" / "a.txt", "a");
  const std::string d = dir.path().string();
  // The order matters: the list and verify cases read the x.kpf that an earlier case builds.
  // Status 2 stands for a command line that makes no sense, such as a missing argument or update
  // number 0, and 1 for a sound command that failed on its input.
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"--help", 0},
      {"--version", 0},
      {"", 2},
      {"frobnicate", 2},
      {"build", 2},
      {"build --bogus " + d + "/x.kpf " + d + "/src", 2},
      {"build " + d + "/x.kpf " + d + "/src", 0},
      {"build " + d + "/y.kpf " + d + "/nosuch", 1},
      {"update 0 " + d + " " + d + "/src", 2},
      {"update 3 " + d + " " + d + "/src", 0},
      {"list " + d + "/x.kpf", 0},
      {"verify " + d + "/x.kpf", 0},
      {"verify " + d + "/src/a.txt", 1},
      {"verify", 2},
      {"embed " + d + "/x.kpf", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(RunProgram(c.args), c.status) << c.args;
  // The update number becomes part of the file name, in the folder given as the second argument.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "update3.kpf"));
}

// Inputs kpfpack refuses: each is a message naming the problem and status 1, never an abort
// (the program is run, so an uncaught exception would show as a signal).
TEST(KpfpackCliTest, RefusedInputsAreMessagesWithStatusOne) {
  TempDir dir;
  const std::string d = dir.path().string();
  WriteFile(dir.path() / "src" / "a.txt", "a");
  WriteFile(dir.path() / "notjpeg.jpg", "GIF89a");
  std::filesystem::create_directories(dir.path() / "looped" / "sub");
  WriteFile(dir.path() / "looped" / "b.txt", "b");
  // Two kinds of loop: "up" leads from sub back to the folder that holds it, and "self" names
  // itself and so can never be resolved.
  std::filesystem::create_directory_symlink("..", dir.path() / "looped" / "sub" / "up");
  std::filesystem::create_directory_symlink("self", dir.path() / "looped" / "self");
  // Opening a FIFO for reading blocks until someone writes to it, so the tool has to look at the
  // file type before it opens the path, or this test would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // The two names differ only in case. Lowering makes them equal, and --keep-case must refuse them
  // as well, which is why the messages show a.txt twice in one case and A.TXT in the other.
  WriteFile(dir.path() / "twice.lst", "src/a.txt\ta.txt\nsrc/a.txt\tA.TXT\n");
  WriteFile(dir.path() / "escape.lst", "src/a.txt\t..\\up.txt\n");
  WriteFile(dir.path() / "rooted.lst", "src/a.txt\t\\root.txt\n");
  WriteFile(dir.path() / "fifo.lst", "fifo\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"list", d + "/src"}, "src: it is a folder, not a file"},
      {{"verify", d + "/src"}, "src: it is a folder, not a file"},
      {{"list", d + "/fifo"}, "fifo: it is not a regular file"},
      {{"build", d + "/x.kpf", "--list", d + "/twice.lst"},
       "two files would have the same name in the pack: a.txt and a.txt"},
      {{"build", "--keep-case", d + "/x.kpf", "--list", d + "/twice.lst"},
       "two files would have the same name in the pack: a.txt and A.TXT"},
      {{"build", d + "/x.kpf", "--list", d + "/escape.lst"}, "must not contain \".\" or \"..\""},
      {{"build", d + "/x.kpf", "--list", d + "/rooted.lst"}, "must be relative"},
      {{"build", d + "/x.kpf", "--list", d + "/fifo.lst"}, "fifo: it is not a regular file"},
      {{"build", "--pack-version", "-1", d + "/x.kpf", d + "/src"},
       "pack version -1 is not one the player reads (234 to 473)"},
      {{"build", "--pack-version", "474", d + "/x.kpf", d + "/src"}, "pack version 474"},
      {{"image", d + "/x.kip", d + "/notjpeg.jpg"}, "notjpeg.jpg is not a JPEG file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = Kpfpack(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The refused builds share this target, so one check shows that none of them left a pack.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.kpf"));
  // A folder with link loops is packed without following them (the program, not the library,
  // is what aborted on it).
  EXPECT_EQ(RunProgram("build " + d + "/looped.kpf " + d + "/looped"), 0);
  EXPECT_EQ(RunProgram("list " + d + "/src"), 1);
  const auto listed = Kpfpack({"list", d + "/looped.kpf"});
  // Position 0 means the listing starts with the entry's name; a missing entry would give npos and
  // fail as well.
  EXPECT_EQ(listed.out.find("b.txt"), 0u) << listed.out;
}

// A disk that fills up while a pack, an image pack or a game is written: "cannot write" with the
// reason and status 1, and the file of the same name from before is still whole, with no
// temporary file left beside it.
TEST(KpfpackCliTest, AFullDiskLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string d = dir.path().string();
  // The two source folders differ in content and size, so a new pack cannot be mistaken for the
  // one built from the other folder.
  WriteFile(dir.path() / "src" / "a.txt", std::string(5000, 'a'));
  WriteFile(dir.path() / "src2" / "b.txt", std::string(7000, 'b'));
  const auto jpeg = test::EncodeJpeg(test::TestCard(16, 8), 80);
  test::ByteBuilder().Bytes(jpeg).WriteTo(dir.path() / "frame.jpg");
  // The tool's own executable stands in as the player, since embed needs a program that can carry
  // the data.
  const std::string player = std::string(TALVEN_BUILD_DIR) + "/kpfpack";
  // Built while writing still works, because the embed case needs a whole pack as its input.
  ASSERT_EQ(Kpfpack({"build", d + "/old.kpf", d + "/src"}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {{"build", d + "/out.kpf", d + "/src2"}, "out.kpf"},
      {{"update", "2", d, d + "/src2"}, "update2.kpf"},
      {{"image", d + "/out.kip", d + "/frame.jpg"}, "out.kip"},
      {{"embed", player, d + "/old.kpf", d + "/game"}, "game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto target = dir.path() / c.target;
    WriteFile(target, "the old file");
    // A fresh set of faulty files for each case, handed to Run directly. The failure happens
    // inside the write, after some bytes have gone out, which is when a tool writing straight to
    // the target would already have ruined it.
    test::FaultyFiles full_disk;
    full_disk.fail = test::FaultyFiles::Step::kShortWrite;
    std::ostringstream out, err;
    EXPECT_EQ(kpfpack::Run(c.args, out, err, full_disk), 1);
    EXPECT_NE(err.str().find("cannot write " + target.string() + ": No space left on device"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(AsText(ReadBytes(target)), "the old file");
    // The fragments begin with a dot, so they match the name of a leftover temporary file but not
    // the targets themselves, such as out.kpf or game.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".out"), std::string::npos);
      EXPECT_EQ(entry.path().filename().string().find(".game"), std::string::npos);
      EXPECT_EQ(entry.path().filename().string().find(".update"), std::string::npos);
    }
    // With room on the disk the same command replaces it.
    EXPECT_EQ(Kpfpack(c.args).status, 0);
    EXPECT_NE(AsText(ReadBytes(target)), "the old file");
  }
}

// A folder holding what is not a file: each item is skipped with a warning naming it and what it
// is; a link to a file of the folder is packed as that file; a link that leads outside the folder
// stops the build with an error naming it, whatever it points at.
TEST(KpfpackCliTest, SpecialFilesAreNamedAndLinksOutsideAreRefused) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path src = dir.path() / "src";
  WriteFile(src / "a.txt", "a");
  WriteFile(dir.path() / "secret.txt", "from elsewhere");
  fs::create_directories(src / "sub");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
  // Binding a local socket to a path creates a socket file there, and it stays after the
  // descriptor is closed. The socket is needed only to get that file.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (src / "sock").string();
  // The address holds the path in a small fixed array. A length strictly below its size leaves
  // room for the terminating zero, which the copy includes; a temporary folder with a very long
  // path stops the test here instead of overrunning the array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Relative links resolve from the folder that holds them: ../a.txt in src/sub is src/a.txt,
  // inside the source folder, and .. in the same place is src itself.
  fs::create_symlink("nowhere.txt", src / "dangling");
  fs::create_symlink("loop", src / "loop");
  fs::create_directory_symlink("..", src / "sub" / "up");
  fs::create_symlink("../a.txt", src / "sub" / "alias.txt");
  const std::string pack = (dir.path() / "p.kpf").string();
  const auto r = Kpfpack({"build", pack, src.string()});
  ::close(sock);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& expected :
       {"warning: skipped " + (src / "pipe").string() + ": a FIFO, not a regular file",
        "warning: skipped " + (src / "sock").string() + ": a socket, not a regular file",
        "warning: skipped " + (src / "dangling").string() +
            ": a link to nowhere.txt, which does not exist",
        "warning: skipped " + (src / "loop").string() + ": a link that leads back to itself",
        "warning: skipped " + (src / "sub" / "up").string() + ": a link to a folder"}) {
    EXPECT_NE(r.err.find("kpfpack: " + expected), std::string::npos) << r.err;
  }
  // One line per skipped item and nothing else, so neither a.txt nor the link to it may cause a
  // warning.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
  const auto check = kpfpack::CheckPack(ReadBytes(pack));
  // The link is stored under its own path as a second entry, next to the file it leads to.
  ASSERT_EQ(check.entries.size(), 2u);
  EXPECT_EQ(check.entries[0].name, "a.txt");
  EXPECT_EQ(check.entries[1].name, "sub\\alias.txt");

  // Links out of the folder, to a file or to a folder, absolute or relative.
  fs::create_symlink(dir.path() / "secret.txt", src / "sub" / "secret.txt");
  const auto refused = Kpfpack({"build", pack, src.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find((src / "sub" / "secret.txt").string() + " is a link to " +
                             (dir.path() / "secret.txt").string() + ", outside " + src.string()),
            std::string::npos)
      << refused.err;
  fs::remove(src / "sub" / "secret.txt");
  // From src/sub, two levels up is the parent of src, so this link leaves the folder although its
  // text is relative.
  fs::create_directory_symlink("../..", src / "sub" / "above");
  EXPECT_EQ(Kpfpack({"build", pack, src.string()}).status, 1);
  // An image pack's folder follows the same rules.
  fs::remove(src / "sub" / "above");
  const auto jpeg = test::EncodeJpeg(test::TestCard(8, 8), 80);
  test::ByteBuilder().Bytes(jpeg).WriteTo(dir.path() / "frames" / "0.jpg");
  // The name looks like a frame, so only the file type can rule it out. With 0.jpg beside it the
  // pack still has one frame and the run succeeds.
  ASSERT_EQ(::mkfifo((dir.path() / "frames" / "1.jpg").c_str(), 0600), 0);
  const auto image =
      Kpfpack({"image", (dir.path() / "f.kip").string(), (dir.path() / "frames").string()});
  EXPECT_EQ(image.status, 0) << image.err;
  EXPECT_NE(image.err.find("1.jpg: a FIFO, not a regular file"), std::string::npos) << image.err;
}

TEST(KpfpackCliTest, BuildFromAFolderLowersNamesAndTheEngineReadsThem) {
  TempDir dir;
  WriteFile(dir.path() / "src" / "BG" / "Title.PNG", "png bytes");
  WriteFile(dir.path() / "src" / "kxbin" / "kxcfg.kbn", "config");
  WriteFile(dir.path() / "src" / "画像" / "顔.bmp", "face");
  const auto r = Kpfpack(
      {"build", (dir.path() / "game" / "data.kpf").string(), (dir.path() / "src").string()});
  // The tool does not create the folder of its output file. The same command succeeds once the
  // folder is there.
  ASSERT_EQ(r.status, 1) << "the game folder does not exist yet";
  std::filesystem::create_directories(dir.path() / "game");
  ASSERT_EQ(
      Kpfpack({"build", (dir.path() / "game" / "data.kpf").string(), (dir.path() / "src").string()})
          .status,
      0);
  // Names are listed in lower case with backslashes between folders, whatever the source folder
  // looked like, and come out as UTF-8.
  const auto list = Kpfpack({"list", (dir.path() / "game" / "data.kpf").string()});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("bg\\title.png\t2\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("画像\\顔.bmp\t1\t"), std::string::npos) << list.out;
  RecordingReporter reporter;
  PackRegistry registry(&reporter);
  ResourceLoader loader(&reporter);
  loader.SetCurrentFolder(dir.path() / "game");
  loader.SetPackSource(&registry);
  ASSERT_TRUE(registry.Build(dir.path() / "game"));
  EXPECT_TRUE(registry.packed_mode());
  ResourceRecord record;
  // The request differs from the stored bg\title.png in case and separator and has no extension;
  // the media kind lets the loader find the file anyway.
  ASSERT_EQ(loader.FindMedia(&record, "BG/TITLE", MediaKind::kImage), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(loader.Load(&record, "BG/TITLE", true, false, &out), 0);
  EXPECT_EQ(AsText(out), "png bytes");
  std::string face;
  // The loader takes names in code page 932, so the UTF-8 literal has to be converted before the
  // lookup.
  ASSERT_TRUE(Utf8ToCp932("画像\\顔", face));
  ASSERT_EQ(loader.FindMedia(&record, face, MediaKind::kImage), 0);
  EXPECT_EQ(record.file_type, kFileBmp);
}

TEST(KpfpackCliTest, BuildFromAListAndOptions) {
  TempDir dir;
  // 3000 equal bytes would shrink well, so finding this entry uncompressed later shows that
  // --store was obeyed.
  WriteFile(dir.path() / "files" / "one.txt", std::string(3000, 'x'));
  WriteFile(dir.path() / "files" / "two.txt", "two");
  // Each line names a source file and, after a tab, optionally its name in the pack. The sources
  // are found beside the list, as the test never changes its working folder. Comments and blank
  // lines are skipped.
  WriteFile(dir.path() / "list.txt",
            "# a comment\n\nfiles/one.txt\nfiles/two.txt\tKXBIN/Renamed.KBN\n");
  const std::string pack = (dir.path() / "l.kpf").string();
  // 234 is the lowest version the tool accepts, so this also tests the lower edge of the range.
  ASSERT_EQ(Kpfpack({"build", "--store", "--no-recovery", "--pack-version", "234", pack, "--list",
                     (dir.path() / "list.txt").string()})
                .status,
            0);
  const auto bytes = ReadBytes(pack);
  const auto check = kpfpack::CheckPack(bytes);
  ASSERT_TRUE(check.readable);
  EXPECT_EQ(check.version, 234);
  ASSERT_EQ(check.entries.size(), 2u);
  EXPECT_EQ(check.entries[0].name, "files\\one.txt");
  EXPECT_EQ(check.entries[0].compression, 0);
  EXPECT_EQ(check.entries[1].name, "kxbin\\renamed.kbn");
  // Writes over the pack of the first build from the same list, so any difference in the entries
  // comes from the options.
  ASSERT_EQ(Kpfpack({"build", "--zlib", "--keep-case", pack, "--list",
                     (dir.path() / "list.txt").string()})
                .status,
            0);
  const auto check2 = kpfpack::CheckPack(ReadBytes(pack));
  EXPECT_EQ(check2.entries[1].name, "KXBIN\\Renamed.KBN");
  EXPECT_EQ(check2.entries[1].compression, 1);
}

TEST(KpfpackCliTest, VerifyReportsRepairableAndDamagedEntries) {
  TempDir dir;
  std::vector<kpfpack::InputFile> files;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> bytes(3000);
    // The file number shifts the pattern, so the three files differ in every byte and cannot be
    // taken for one another.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + i);
    files.push_back({"f" + std::to_string(i), bytes});
  }
  kpfpack::PackOptions options;
  // Stored data keeps each file byte at a known place, so a flipped bit damages exactly the
  // intended block. The recovery option stays at its default, and the repairable verdict depends
  // on it.
  options.compression = kpfpack::Compression::kStore;
  std::vector<uint8_t> pack;
  std::string error;
  ASSERT_TRUE(kpfpack::WritePack(files, options, &pack, &error));
  std::vector<PackIndexEntry> entries;
  // The index starts right after the 32-byte header, whose field at offset 12 gives the index
  // length. Parsing it yields the data offsets where the damage goes.
  ASSERT_TRUE(ParsePackIndex(std::span(pack).subspan(32, LoadU32(pack.data() + 12)), 3, &entries));
  pack[entries[1].data_offset + 10] ^= 1;  // one block: repairable
  pack[entries[2].data_offset + 10] ^= 1;  // two blocks: damaged
  pack[entries[2].data_offset + 1030] ^= 1;
  const auto path = dir.path() / "v.kpf";
  test::ByteBuilder().Bytes(pack).WriteTo(path);
  const auto r = Kpfpack({"verify", path.string()});
  // The damaged entry makes verification fail, yet the report keeps the two kinds apart and counts
  // them separately. Intact entries are not mentioned, which is why f0 must be absent.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("repairable: f1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("damaged: f2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("f0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 damaged, 1 repairable"), std::string::npos) << r.out;
}

// What the player would refuse is refused by the tool, with the limit in the message: more files
// than the player reads, a name longer than an entry holds. A pack beyond the entry limit (written
// by the library, as a damaged pack would be) fails verification with the same limit.
TEST(KpfpackCliTest, WhatThePlayerRefusesIsRefusedWithItsLimit) {
  // One file more than allowed. The files are empty, so the test's cost is in the index alone.
  std::vector<kpfpack::InputFile> files(kMaxPackEntries + 1);
  // The names must differ, or the inputs would be refused as duplicates before the limit mattered.
  for (size_t i = 0; i < files.size(); ++i) files[i].name = "f" + std::to_string(i);
  kpfpack::PackOptions options;
  options.compression = kpfpack::Compression::kStore;
  options.recovery = false;
  std::string error;
  // The limit is enforced by this check and not by WritePack, which writes the same list below.
  // That makes it possible to produce an oversized pack for verification.
  EXPECT_FALSE(kpfpack::CheckPackInputs(files, options, &error));
  EXPECT_EQ(error, "100001 files: the player reads at most 100000 files in all its packs together");
  std::vector<uint8_t> pack;
  ASSERT_TRUE(kpfpack::WritePack(files, options, &pack, &error)) << error;
  TempDir dir;
  test::ByteBuilder().Bytes(pack).WriteTo(dir.path() / "many.kpf");
  const auto verified = Kpfpack({"verify", (dir.path() / "many.kpf").string()});
  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.err.find("100001 entries: the player reads at most 100000"), std::string::npos)
      << verified.err;
  // At exactly 100000 files the check passes, so the limit itself is still allowed.
  files.pop_back();
  EXPECT_TRUE(kpfpack::CheckPackInputs(files, options, &error)) << error;

  WriteFile(dir.path() / "a.txt", "a");
  // 256 bytes is one more than the longest name an entry can hold.
  WriteFile(dir.path() / "long.lst", "a.txt\t" + std::string(256, 'n') + "\n");
  const auto long_name = Kpfpack(
      {"build", (dir.path() / "x.kpf").string(), "--list", (dir.path() / "long.lst").string()});
  EXPECT_EQ(long_name.status, 1);
  EXPECT_NE(long_name.err.find("a name must be 1 to 255 bytes long (256 here)"), std::string::npos)
      << long_name.err;
}

// Verification costs what the stored bytes can produce, never what an entry claims: a claim past
// what zlib can make of them, or past what the player reads, is damage found without expanding;
// any other claim is checked while expanding in small pieces.
TEST(KpfpackCliTest, VerifyIsBoundedByTheDataReallyThere) {
  // The content has to be incompressible, so that the stored stream stays about this long. Deflate
  // expands at most about 1032 to 1, and 4.5 MiB times that is just over 4.5 GiB, so a claim near
  // 4 GiB is not ruled out by the ratio.
  std::vector<uint8_t> noise(9 << 19);  // 4.5 MiB: enough for zlib to make 4 GiB of
  uint32_t seed = 1;
  // A simple generator with a fixed start value gives the same bytes in every run. The bits above
  // the low 16 are used because the low bits of such a generator repeat after short periods.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 214013u + 2531011u) >> 16);
  // The claims walk through the checks in turn. 640 KiB of zeros packs into far too little data
  // for a 4 GiB claim; the noise passes that check but exceeds the player's limit; the limit
  // itself, 0x7FFFFFFF, passes both and fails only when expanded. The true size, 655360, is
  // intact, and one byte less or more is damage.
  const struct {
    std::vector<uint8_t> content;
    uint32_t claimed;
    std::string problem;  // "" when intact
  } cases[] = {
      {std::vector<uint8_t>(640 << 10), 0xFFFFFFF0u, "is more than its"},
      {noise, 0xFFFFFFF0u, "is more than the player reads (2147483647)"},
      {noise, 0x7FFFFFFFu, "zlib stream does not expand to 2147483647 bytes"},
      {std::vector<uint8_t>(640 << 10), 640 << 10, ""},
      {std::vector<uint8_t>(640 << 10), (640 << 10) - 1, "does not expand to"},
      {std::vector<uint8_t>(640 << 10), (640 << 10) + 1, "does not expand to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claimed);
    kpfpack::PackOptions options;
    options.compression = kpfpack::Compression::kZlib;
    // The fastest level is enough, since only the claimed size matters and the noise does not
    // shrink anyway.
    options.level = 1;
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_TRUE(kpfpack::WritePack({{"big.bin", c.content}}, options, &pack, &error)) << error;
    // The expanded size of the first entry lies after its hash, length code, name, type and
    // compression bytes.
    StoreU32(pack.data() + kPackHeaderSize + 4 + 1 + 7 + 2, c.claimed);
    // The patched position holds only for the seven-letter name big.bin: 4 + 1 + 7 + 2 puts the
    // size field 14 bytes after the pack header.
    const kpfpack::PackCheck check = kpfpack::CheckPack(pack);
    // A false size must not make the whole pack unreadable; it is the entry that gets the verdict,
    // and its claimed size is reported as found.
    ASSERT_TRUE(check.readable) << check.problem;
    ASSERT_EQ(check.entries.size(), 1u);
    EXPECT_EQ(check.entries[0].expanded_size, c.claimed);
    if (c.problem.empty()) {
      EXPECT_TRUE(check.all_intact()) << check.entries[0].problem;
    } else {
      EXPECT_EQ(check.entries[0].state, kpfpack::EntryCheck::State::kDamaged);
      EXPECT_NE(check.entries[0].problem.find(c.problem), std::string::npos)
          << check.entries[0].problem;
    }
  }
}

TEST(KpfpackCliTest, ImagePackLayoutAndPattern) {
  TempDir dir;
  // Frames must be JPEG files; each is a different picture so the streams differ.
  auto jpeg = [](uint32_t colour, bool grey) {
    // The low three bits of the colour would widen the picture. All four values used below are
    // multiples of 8, so every picture is 8 x 8 and each alpha stream matches the size of its
    // frame.
    const auto bytes = test::EncodeJpeg(
        test::MakePicture(8 + (colour & 7), 8, [=](int x, int) { return colour + x; }), 90, grey);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string colours[] = {jpeg(0x204060, false), jpeg(0x806040, false)};
  const std::string alphas[] = {jpeg(0x20, true), jpeg(0x70, true)};
  WriteFile(dir.path() / "c0.jpg", colours[0]);
  WriteFile(dir.path() / "a0.jpg", alphas[0]);
  WriteFile(dir.path() / "c1.jpg", colours[1]);
  WriteFile(dir.path() / "a1.jpg", alphas[1]);
  const auto out = dir.path() / "anim.kip";
  // With --alpha the files come in pairs, first the colour stream and then its alpha stream.
  const auto written =
      Kpfpack({"image", "--alpha", "--values", "10,-20,30", out.string(),
               (dir.path() / "c0.jpg").string(), (dir.path() / "a0.jpg").string(),
               (dir.path() / "c1.jpg").string(), (dir.path() / "a1.jpg").string()});
  ASSERT_EQ(written.status, 0) << written.err;
  auto bytes = ReadBytes(out);
  ByteReader r(bytes);
  // Header fields from offset 8 on: the frame count, the alpha flag, then the three signed numbers
  // given with --values, at offsets 16, 20 and 24.
  r.Seek(8);
  const uint32_t n = r.U32();
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(r.U32(), 1u);
  EXPECT_EQ(r.I32(), 10);
  EXPECT_EQ(r.I32(), -20);
  EXPECT_EQ(r.I32(), 30);
  for (uint32_t i = 0; i < n; ++i) {
    // Three tables of n 32-bit numbers follow each other from offset 32: stream offsets, colour
    // lengths, alpha lengths. For the second of two frames they are read at 36, 44 and 52.
    const uint32_t offset = LoadU32(bytes.data() + 32 + 4 * i);
    const uint32_t colour_len = LoadU32(bytes.data() + 32 + 4 * n + 4 * i);
    const uint32_t alpha_len = LoadU32(bytes.data() + 32 + 8 * n + 4 * i);
    // The sum is made in 64 bits, since a wrapped 32-bit sum could pass the check and let the
    // loops below read past the buffer.
    ASSERT_LE(uint64_t{offset} + colour_len + alpha_len, bytes.size());
    std::string colour, alpha;
    // The array has a 17th byte, the terminating zero; the remainder by 16 keeps it out of the
    // pattern.
    static const char kPattern[] = "TALVEN-IMAGEPACK";
    for (uint32_t j = 0; j < colour_len; ++j)
      colour.push_back(bytes[offset + j] ^ kPattern[j % 16]);
    for (uint32_t j = 0; j < alpha_len; ++j) {
      // The alpha bytes follow the colour bytes directly, but the pattern starts again from its
      // first character.
      alpha.push_back(bytes[offset + colour_len + j] ^ kPattern[j % 16]);
    }
    EXPECT_EQ(colour, colours[i]);
    EXPECT_EQ(alpha, alphas[i]);
  }
  // A single file cannot form a pair, so this counts as a wrong command line with status 2, not as
  // a refused input.
  EXPECT_EQ(Kpfpack({"image", "--alpha", out.string(), (dir.path() / "c0.jpg").string()}).status,
            2);
}

TEST(EmbeddedTest, ThisProgramCarriesTheNoDataValue) {
  // The test program was never given any data, so its section must still hold the value that means
  // none.
  EXPECT_EQ(EmbeddedResourceValue(), kNoEmbeddedData);
  const EmbeddedProbe probe = ProbeEmbeddedData();
  EXPECT_FALSE(probe.embedded);
  EXPECT_FALSE(probe.show_fs_box);
  // Zero is a different case from the no-data value: for the same program file it asks for the box
  // that the default probe does not.
  EXPECT_TRUE(ProbeEmbeddedData("/proc/self/exe", 0).show_fs_box);
}

TEST(EmbeddedTest, EmbedMakesASelfContainedGameThatTheProbeAndRegistryRead) {
  TempDir dir;
  WriteFile(dir.path() / "src" / "kxbin" / "kxcfg.kbn", "embedded config");
  WriteFile(dir.path() / "src" / "bg" / "01.png", "embedded png");
  WriteFile(dir.path() / "preview.bmp", "BMpreview");
  const auto pack = (dir.path() / "game.kpf").string();
  ASSERT_EQ(Kpfpack({"build", pack, (dir.path() / "src").string()}).status, 0);
  const std::string player = std::string(TALVEN_BUILD_DIR) + "/kpfpack";  // any player build
  const auto game = dir.path() / "game";
  const auto r = Kpfpack(
      {"embed", "--preview", (dir.path() / "preview.bmp").string(), player, pack, game.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The window backend module beside the player goes beside the game program too.
  EXPECT_EQ(std::filesystem::exists(dir.path() / "talven-sdl.so"),
            std::filesystem::exists(std::string(TALVEN_BUILD_DIR) + "/talven-sdl.so"));
  // A program that already carries data is refused as a player, so a second pack cannot be put on
  // top of the first.
  EXPECT_EQ(Kpfpack({"embed", game.string(), pack, (dir.path() / "again").string()}).status, 1);

  const auto bytes = ReadBytes(game);
  uint64_t offset = 0, size = 0;
  // The section holds a 32-bit number, the file offset at which the embedded data starts. The test
  // reads it from the file because the running process is a different program.
  ASSERT_TRUE(FindElfSection(bytes, kEmbeddedSectionName, &offset, &size));
  const uint32_t value = LoadU32(bytes.data() + offset);
  EXPECT_NE(value, kNoEmbeddedData);
  const EmbeddedProbe probe = ProbeEmbeddedData(game, value);
  ASSERT_TRUE(probe.embedded);
  EXPECT_EQ(probe.data_offset, value);
  EXPECT_EQ(probe.preview_size, 9u);
  EXPECT_EQ(AsText(probe.preview), "BMpreview");
  // The data is a 16-byte header, the preview and then the pack. With 9 bytes of "BMpreview" the
  // pack starts 25 bytes after the value.
  EXPECT_EQ(probe.pack_base, value + 16 + 9);
  // The executable is still the player it was copied from.
  EXPECT_EQ(std::filesystem::status(game).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);

  RecordingReporter reporter;
  PackRegistry registry(&reporter);
  ResourceLoader loader(&reporter);
  loader.SetCurrentFolder(dir.path());
  loader.SetPackSource(&registry);
  loader.SetEmbeddedMode(true);
  // The pack lies in the middle of the executable, so the registry needs its base to find the
  // entries.
  ASSERT_TRUE(registry.BuildEmbedded(game, probe.pack_base));
  EXPECT_TRUE(registry.packed_mode());
  // A loose file with the same name but other text. In embedded mode the load below must still
  // return the embedded one.
  WriteFile(dir.path() / "kxbin" / "kxcfg.kbn", "loose config");
  std::vector<uint8_t> out;
  ASSERT_EQ(loader.LoadFile("kxbin\\kxcfg.kbn", true, &out), 0);
  EXPECT_EQ(AsText(out), "embedded config");
  ASSERT_EQ(loader.LoadFile("bg\\01.png", true, &out), 0);
  EXPECT_EQ(AsText(out), "embedded png");
  EXPECT_TRUE(reporter.reports.empty());

  // Probe refusals: a value equal to the file size, beyond it, or not pointing at "KXER".
  const uint64_t file_size = bytes.size();
  EXPECT_FALSE(ProbeEmbeddedData(game, static_cast<uint32_t>(file_size)).embedded);
  EXPECT_FALSE(ProbeEmbeddedData(game, static_cast<uint32_t>(file_size + 100)).embedded);
  // One byte further the data begins with "XER", so the mark at its start no longer matches.
  EXPECT_FALSE(ProbeEmbeddedData(game, value + 1).embedded);
  EXPECT_FALSE(ProbeEmbeddedData(game, kNoEmbeddedData).embedded);
}

// Inputs that get a little further each time: nothing at all, a correct start that ends after six
// bytes, and a header of full length that points nowhere.
TEST(EmbeddedTest, FindElfSectionRefusesGarbage) {
  uint64_t offset = 0, size = 0;
  EXPECT_FALSE(FindElfSection({}, ".talven_res", &offset, &size));
  EXPECT_FALSE(FindElfSection({'\x7F', 'E', 'L', 'F', 2, 1}, ".talven_res", &offset, &size));
  // 64 bytes is exactly the header of a 64-bit ELF file. The fields below make it 64-bit and
  // little-endian, so it passes as a header and fails only on what it points to.
  std::vector<uint8_t> elf(64, 0);
  elf[0] = 0x7F;
  elf[1] = 'E';
  elf[2] = 'L';
  elf[3] = 'F';
  elf[4] = 2;
  elf[5] = 1;
  // This sets the low half of a 64-bit offset whose high half stays zero. The result, 4294967040,
  // lies far beyond the 64 bytes present. The section count of 3 and the name table index of 1 are
  // plausible, so the offset is what must be refused.
  StoreU32(elf.data() + 0x28, 0xFFFFFF00u);  // section headers far outside
  elf[0x3C] = 3;                             // shnum
  elf[0x3E] = 1;                             // shstrndx
  EXPECT_FALSE(FindElfSection(elf, ".talven_res", &offset, &size));
}

}  // namespace
}  // namespace talven
