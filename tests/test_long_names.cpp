// Windows file names longer than the ordinary 260 characters: the extended-length form the
// core's Windows file layer gives them, and (on Windows) opening and saving such a file.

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

TEST(LongNames, ExtendedLengthFormIsTheNameTheOrdinaryFormMeans) {
  const struct {
    const wchar_t* name;
    const wchar_t* current;
    const wchar_t* expected;
  } cases[] = {
      // A drive's absolute name, with mixed slashes, "." and ".." and doubled separators.
      {L"C:\\photos\\a.png", L"D:\\work", L"\\\\?\\C:\\photos\\a.png"},
      {L"c:/photos/./raw/../a.png", L"D:\\work", L"\\\\?\\c:\\photos\\a.png"},
      {L"C:\\photos\\\\x//a.png", L"D:\\work", L"\\\\?\\C:\\photos\\x\\a.png"},
      {L"C:\\..\\..\\a.png", L"D:\\work", L"\\\\?\\C:\\a.png"},
      // Trailing dots and spaces of the last part go, as in the ordinary form.
      {L"C:\\photos\\a.png. .", L"D:\\work", L"\\\\?\\C:\\photos\\a.png"},
      // Network names: ".." stops at the share.
      {L"\\\\server\\share\\dir\\a.png", L"C:\\", L"\\\\?\\UNC\\server\\share\\dir\\a.png"},
      {L"//server/share/dir/../../a.png", L"C:\\", L"\\\\?\\UNC\\server\\share\\a.png"},
      // Relative names, from the current folder (itself on a drive, a share, or extended).
      {L"a.png", L"C:\\work\\pics", L"\\\\?\\C:\\work\\pics\\a.png"},
      {L"../b/./a.png", L"C:\\work\\pics", L"\\\\?\\C:\\work\\b\\a.png"},
      {L"sub/a.png", L"\\\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\dir\\sub\\a.png"},
      {L"a.png", L"\\\\?\\C:\\work", L"\\\\?\\C:\\work\\a.png"},
      {L"a.png", L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share\\a.png"},
      // Rooted on the current folder's drive or share.
      {L"\\top\\a.png", L"C:\\work\\pics", L"\\\\?\\C:\\top\\a.png"},
      {L"\\top\\a.png", L"\\\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\top\\a.png"},
      // A drive and a relative name: from the current folder when it is on that drive.
      {L"c:a.png", L"C:\\work", L"\\\\?\\C:\\work\\a.png"},
      {L"E:a.png", L"C:\\work", L"\\\\?\\E:\\a.png"},
      // Already extended, or a device: taken as it is.
      {L"\\\\?\\C:\\x\\..\\a.png", L"D:\\work", L"\\\\?\\C:\\x\\..\\a.png"},
      {L"\\\\?\\UNC\\server\\share\\a.png", L"D:\\work", L"\\\\?\\UNC\\server\\share\\a.png"},
      {L"\\\\.\\COM1", L"D:\\work", L"\\\\.\\COM1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedLengthName(c.name, c.current), c.expected);
  }
}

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
  const std::wstring wide = ExtendedLengthName(std::filesystem::u8path(path).wstring(), L"");
  EXPECT_TRUE(std::filesystem::remove(wide));
}
#endif

}  // namespace
}  // namespace corvale
