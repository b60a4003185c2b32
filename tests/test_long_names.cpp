// Windows file names longer than the ordinary 260 characters: the extended-length form the
// core's Windows file layer gives them, and (on Windows) the full name the system makes of a
// name first, and opening and saving such a file.

#include <gtest/gtest.h>

#include <string>

#include "core/codec/file_io.hpp"

#ifdef _WIN32
#include <filesystem>

#include "core/codec/codec.hpp"
#include "support.hpp"
#endif

namespace corvale {
namespace {

TEST(LongNames, ExtendedLengthPrefixFitsTheKindOfName) {
  const struct {
    const wchar_t* full_name;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\photos\\a.png", L"\\\\?\\C:\\photos\\a.png"},
      {L"\\\\server\\share\\dir\\a.png", L"\\\\?\\UNC\\server\\share\\dir\\a.png"},
      // Already extended, or a device: taken as it is.
      {L"\\\\?\\C:\\x\\..\\a.png", L"\\\\?\\C:\\x\\..\\a.png"},
      {L"\\\\?\\UNC\\server\\share\\a.png", L"\\\\?\\UNC\\server\\share\\a.png"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtendedLengthPrefix(c.full_name), c.expected);
}

#ifdef _WIN32
// The extended form names what the ordinary form names, by the system's own rules.
TEST(LongNames, ExtendedLengthFormIsTheNameTheSystemMeans) {
  test::TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::create_directory(std::filesystem::u8path(dir.File("pics")));
  std::filesystem::current_path(std::filesystem::u8path(dir.File("pics")));
  const std::wstring current = std::filesystem::current_path().wstring();  // "C:\\...\\pics"
  const std::wstring parent = current.substr(0, current.find_last_of(L'\\'));
  const std::wstring drive = current.substr(0, 2);  // "C:"
  // A drive other than the current one, whose own current folder nobody set: its root.
  const std::wstring other = (drive[0] | 0x20) == L'q' ? L"R:" : L"Q:";
  const std::wstring x = L"\\\\?\\";
  const struct {
    std::wstring name;
    std::wstring expected;
  } cases[] = {
      // A drive's absolute name, with forward slashes, "." and "..".
      {L"C:\\photos\\a.png", x + L"C:\\photos\\a.png"},
      {L"C:/photos/./raw/../a.png", x + L"C:\\photos\\a.png"},
      {L"C:\\..\\..\\a.png", x + L"C:\\a.png"},
      // Trailing dots and spaces of the last part go, as in the ordinary form.
      {L"C:\\photos\\a.png. .", x + L"C:\\photos\\a.png"},
      // Network names: ".." stops at the share.
      {L"//server/share/dir/../../a.png", x + L"UNC\\server\\share\\a.png"},
      // Relative names, from the current folder.
      {L"a.png", x + current + L"\\a.png"},
      {L"../b/./a.png", x + parent + L"\\b\\a.png"},
      // Rooted on the current folder's drive.
      {L"\\top\\a.png", x + drive + L"\\top\\a.png"},
      // A drive and a relative name: from that drive's current folder.
      {drive + L"a.png", x + current + L"\\a.png"},
      {other + L"a.png", x + other + L"\\a.png"},
      // Already extended, or a device: taken as it is.
      {L"\\\\?\\C:\\x\\..\\a.png", L"\\\\?\\C:\\x\\..\\a.png"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtendedLengthName(c.name), c.expected);
  std::filesystem::current_path(before);
}
#endif

#ifdef _WIN32
// A picture saved and opened under a name of about 400 characters, absolute and relative.
TEST(LongNames, OpenAndSaveBeyondTheOrdinaryLength) {
  test::TempDir dir;
  const std::string folder = dir.File(std::string(200, 'f'));
  std::filesystem::create_directory(std::filesystem::u8path(folder));
  const std::string leaf = std::string(190, 'n') + "-画像.png";
  const std::string path = folder + "/" + leaf;
  ASSERT_GT(path.size(), 400u);
  const Bitmap image = test::NoiseBitmap(9, 5);
  EncodeFile(path, FormatCode::kPng, image);
  EncodeFile(path, FormatCode::kPng, image);  // replacing an existing file too
  EXPECT_TRUE(DecodeFile(path, FormatCode::kPng) == image);

  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::u8path(folder));
  EXPECT_TRUE(DecodeFile(leaf, FormatCode::kPng) == image);
  EXPECT_TRUE(DecodeFile("./../" + std::string(200, 'f') + "/" + leaf, FormatCode::kPng) == image);
  std::filesystem::current_path(before);

  // Gone again, so that the folder can be removed.
  const std::wstring wide = ExtendedLengthName(std::filesystem::u8path(path).wstring());
  EXPECT_TRUE(std::filesystem::remove(wide));
}
#endif

}  // namespace
}  // namespace corvale
