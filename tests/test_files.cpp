// Opening and saving against what a user's machine holds besides plain files: permissions and
// owners to keep, symbolic and hard links, named pipes, sockets and devices under image names,
// saves killed half-way, names at the length limit. Each case makes its own small fixture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "child_process.hpp"
#include "support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FolderContents(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The message of the ImageError the call throws, run in a child process, so that a call that
// would wait for ever fails the test instead of hanging it.
std::string ImageErrorInChild(const std::function<void()>& call) {
  const test::ChildResult child = test::RunInChild([&] { return test::ImageErrorOf(call); });
  return child.exited ? child.report : child.Failure();
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A saved file keeps the permission bits, owner and group of the file it replaces; a new
// file gets 0666 less the umask.
TEST(SaveFile, KeepsModeOwnerAndGroup) {
  test::TempDir dir;
  const bool root = geteuid() == 0;
  const uid_t me = geteuid();
  const gid_t my_group = getegid();
  const Bitmap first = test::NoiseBitmap(5, 4, 1);
  const Bitmap second = test::NoiseBitmap(6, 3, 2);
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
  } cases[] = {
      {"private.bmp", 0600, me, my_group},
      {"group-readable.bmp", 0640, me, my_group},
      {"shared.bmp", 0664, 4242, 4343},       // another user's group-writable file
      {"set-group-id.bmp", 02660, me, 4343},  // a folder's shared group kept on its files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!root && (c.owner != me || c.group != my_group)) continue;  // only root gives files away
    const std::string path = dir.File(c.name);
    EncodeFile(path, FormatCode::kBmp, first);
    ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    EncodeFile(path, FormatCode::kBmp, second);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_TRUE(DecodeFile(path, FormatCode::kBmp) == second);
  }
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const std::string path = dir.File("new-" + std::to_string(mask) + ".png");
    const mode_t previous = umask(mask);
    EncodeFile(path, FormatCode::kPng, first);
    umask(previous);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
  for (const std::string& name : FolderContents(dir.Path())) EXPECT_NE(name[0], '.') << name;
}

// A symbolic link is written through: its final target is replaced and the link stays. A
// loop or an unreachable target is an error naming the file, and changes nothing.
TEST(SaveFile, WritesThroughSymbolicLinks) {
  test::TempDir dir;
  fs::create_directory(dir.File("pics"));
  fs::create_directory(dir.File("other"));
  const Bitmap picture = test::NoiseBitmap(4, 4, 3);
  const struct {
    const char* link;
    std::string target;  // as the link holds it
    const char* saved;   // the file that must receive the picture
  } cases[] = {
      {"relative.bmp", "pics/real.bmp", "pics/real.bmp"},
      {"absolute.bmp", dir.File("pics/real.bmp"), "pics/real.bmp"},
      {"chain.bmp", "relative.bmp", "pics/real.bmp"},
      {"pics/up.bmp", "../other/up.bmp", "other/up.bmp"},          // relative to the link's folder
      {"dangling.bmp", "other/created.bmp", "other/created.bmp"},  // the target is created
  };
  test::WriteBytes(dir.File("pics/real.bmp"),
                   EncodeImage(test::NoiseBitmap(2, 2), FormatCode::kBmp));
  test::WriteBytes(dir.File("other/up.bmp"),
                   EncodeImage(test::NoiseBitmap(2, 2), FormatCode::kBmp));
  for (const auto& c : cases) fs::create_symlink(c.target, dir.File(c.link));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove(dir.File(c.saved));
    if (std::string(c.link) != "dangling.bmp") {
      test::WriteBytes(dir.File(c.saved), EncodeImage(test::NoiseBitmap(2, 2), FormatCode::kBmp));
    }
    EncodeFile(dir.File(c.link), FormatCode::kBmp, picture);
    EXPECT_EQ(TypeOf(dir.File(c.link)), S_IFLNK);
    EXPECT_EQ(fs::read_symlink(dir.File(c.link)).string(), c.target);
    EXPECT_TRUE(DecodeFile(dir.File(c.saved), FormatCode::kBmp) == picture);
  }

  fs::create_symlink("loop-b.bmp", dir.File("loop-a.bmp"));
  fs::create_symlink("loop-a.bmp", dir.File("loop-b.bmp"));
  fs::create_symlink("missing/x.bmp", dir.File("unreachable.bmp"));
  const struct {
    const char* link;
    const char* reason;
  } errors[] = {
      {"loop-a.bmp", "Too many levels of symbolic links"},
      {"unreachable.bmp", "No such file or directory"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.link);
    const std::string path = dir.File(e.link);
    EXPECT_EQ(test::ImageErrorOf([&] { EncodeFile(path, FormatCode::kBmp, picture); }),
              path + ": " + e.reason);
    EXPECT_EQ(TypeOf(path), S_IFLNK);
  }
  EXPECT_FALSE(fs::exists(dir.File("missing")));
  for (const char* folder : {"", "pics", "other"}) {
    for (const std::string& name : FolderContents(dir.File(folder))) {
      EXPECT_NE(name[0], '.') << name;
    }
  }
}

// Replacing keeps the save atomic, so a file with several hard links is replaced under the
// saved name only: the other names keep the old picture.
TEST(SaveFile, HardLinkedFileIsReplacedUnderItsNameOnly) {
  test::TempDir dir;
  const Bitmap old_picture = test::NoiseBitmap(3, 3, 4);
  const Bitmap new_picture = test::NoiseBitmap(3, 3, 5);
  EncodeFile(dir.File("a.bmp"), FormatCode::kBmp, old_picture);
  fs::create_hard_link(dir.File("a.bmp"), dir.File("b.bmp"));
  EncodeFile(dir.File("a.bmp"), FormatCode::kBmp, new_picture);
  EXPECT_TRUE(DecodeFile(dir.File("a.bmp"), FormatCode::kBmp) == new_picture);
  EXPECT_TRUE(DecodeFile(dir.File("b.bmp"), FormatCode::kBmp) == old_picture);
}

// Named pipes, sockets, devices and folders under image names are refused, by Open without
// waiting and by Save without being replaced; also through a symbolic link.
TEST(SpecialFiles, AreRefusedOnOpenAndOnSave) {
  test::TempDir dir;
  const Bitmap picture = test::NoiseBitmap(2, 2);
  ASSERT_EQ(mkfifo(dir.File("pipe.png").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.File("socket.png");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir.File("folder.png"));
  fs::create_symlink("pipe.png", dir.File("link-to-pipe.gif"));
  // A device of its own where the system lets us make one (a copy of /dev/zero); the real one
  // otherwise, which is only opened.
  bool own_device = mknod(dir.File("zero.bmp").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (own_device) {
    // A container may let us make the node but not open it.
    const int fd = open(dir.File("zero.bmp").c_str(), O_RDONLY);
    own_device = fd >= 0;
    if (fd >= 0) close(fd);
  }
  if (!own_device) {
    fs::remove(dir.File("zero.bmp"));
    fs::create_symlink("/dev/zero", dir.File("zero.bmp"));
  }

  const struct {
    const char* name;
    const char* reason;
    bool save;
  } cases[] = {
      {"pipe.png", "it is a named pipe (FIFO), not a file", true},
      {"link-to-pipe.gif", "it is a named pipe (FIFO), not a file", true},
      {"socket.png", "it is a socket, not a file", true},
      {"folder.png", "it is a folder, not a file", true},
      {"zero.bmp", "it is a device, not a file", own_device},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    const mode_t type = TypeOf(path);
    EXPECT_EQ(ImageErrorInChild([&] { DecodeFile(path, FormatCode::kPng); }),
              path + ": " + c.reason);
    if (c.save) {
      EXPECT_EQ(ImageErrorInChild([&] { EncodeFile(path, FormatCode::kPng, picture); }),
                path + ": " + c.reason);
    }
    EXPECT_EQ(TypeOf(path), type);
  }
  close(sock);
  EXPECT_EQ(FolderContents(dir.Path()),
            (std::vector<std::string>{"folder.png", "link-to-pipe.gif", "pipe.png", "socket.png",
                                      "zero.bmp"}));
}

// A save killed at any moment leaves the old picture or the new one, whole, and nothing else
// in the folder: killed while writing (past its file size limit), or by SIGTERM or SIGKILL
// at various moments of a loop of saves.
TEST(SaveFile, KilledSaveLeavesNothingBehind) {
  test::TempDir dir;
  const std::string path = dir.File("out.bmp");
  const Bitmap old_picture = test::NoiseBitmap(8, 8, 6);
  const Bitmap new_picture = test::NoiseBitmap(2000, 1500, 7);  // 9 MB as a BMP
  const struct {
    const char* name;
    int signal;
    int delay_ms;  // before the signal; -1: the child exceeds its file size limit
  } cases[] = {
      {"past the file size limit", SIGXFSZ, -1}, {"SIGTERM early", SIGTERM, 20},
      {"SIGTERM later", SIGTERM, 120},           {"SIGKILL early", SIGKILL, 40},
      {"SIGKILL later", SIGKILL, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeFile(path, FormatCode::kBmp, old_picture);
    const pid_t pid = test::SpawnChild([&] {
      if (c.delay_ms < 0) {
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      for (;;) EncodeFile(path, FormatCode::kBmp, new_picture);
    });
    ASSERT_GT(pid, 0);
    if (c.delay_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
      kill(pid, c.signal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    // The file is written unnamed and linked in only when complete; the one instant left is
    // between that link and the rename over the target. A process killed just then leaves the
    // new picture, whole, under its hidden temporary name; at any other moment nothing.
    std::vector<std::string> names = FolderContents(dir.Path());
    if (c.delay_ms >= 0 && names.size() == 2 && names[0].starts_with(".corvale-")) {
      EXPECT_TRUE(DecodeFile(dir.File(names[0]), FormatCode::kBmp) == new_picture);
      fs::remove(dir.File(names[0]));
      names.erase(names.begin());
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.bmp"});
    const Bitmap now = DecodeFile(path, FormatCode::kBmp);
    if (c.delay_ms < 0) {
      EXPECT_TRUE(now == old_picture);
    } else {
      EXPECT_TRUE(now == old_picture || now == new_picture);
    }
  }
}

// A write that fails while a library encodes (here: past the process's file size limit, with
// its signal ignored, so that the write call fails instead) stops every encoder: the error names
// the file and the system's reason, the old file stays, and nothing is left beside it.
TEST(SaveFile, FailedWriteWhileEncodingKeepsTheOldFile) {
  test::TempDir dir;
  const Bitmap old_picture = test::NoiseBitmap(4, 4, 8);
  // Over twice the write buffer in every format: the first write of the buffer fails, while
  // the encoder is still at work (TIFF's encoder writes only at the end).
  const Bitmap new_picture = test::NoiseBitmap(400, 400, 9);
  const struct {
    const char* name;
    FormatCode code;
  } formats[] = {{"out.bmp", FormatCode::kBmp},
                 {"out.png", FormatCode::kPng},
                 {"out.jpg", FormatCode::kJpeg},
                 {"out.gif", FormatCode::kGif},
                 {"out.tif", FormatCode::kTiff}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(f.name);
    EncodeFile(path, f.code, old_picture);
    const std::vector<std::uint8_t> before = test::ReadBytes(path);
    const std::string error = ImageErrorInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{16 << 10, 16 << 10};
      setrlimit(RLIMIT_FSIZE, &limit);
      EncodeFile(path, f.code, new_picture);
    });
    EXPECT_EQ(error, path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(test::ReadBytes(path), before);
  }
  EXPECT_EQ(FolderContents(dir.Path()),
            (std::vector<std::string>{"out.bmp", "out.gif", "out.jpg", "out.png", "out.tif"}));
}

// The temporary file's name fits wherever the target's name fits: names of 255 bytes, and
// Japanese names of 83 characters (249 bytes), are saved and replaced.
TEST(SaveFile, LongNamesCanBeSaved) {
  test::TempDir dir;
  std::string japanese;
  for (int i = 0; i < 83; ++i) japanese += "\xE7\x94\xBB";  // 画
  const std::string names[] = {std::string(251, 'a') + ".png", std::string(240, 'b') + ".bmp",
                               japanese + ".png"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    const std::string path = dir.File(name);
    const FormatCode code = name.ends_with(".png") ? FormatCode::kPng : FormatCode::kBmp;
    EncodeFile(path, code, test::NoiseBitmap(3, 2, 1));  // new
    const Bitmap second = test::NoiseBitmap(2, 3, 2);
    EncodeFile(path, code, second);  // replacing
    EXPECT_TRUE(DecodeFile(path, code) == second);
    fs::remove(path);
  }
  EXPECT_TRUE(FolderContents(dir.Path()).empty());
}

}  // namespace
}  // namespace corvale
