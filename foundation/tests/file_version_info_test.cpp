/*
 * Checks how version information is loaded for a file and read through a chosen translation.
 * Setting the file name starts the loading; the current translation then supplies the language and
 * code page that form the key for texts such as the company name. Three sources are compared: the
 * running program, whose version comes from the build, a plain file with no resource, and a
 * made-up resource handed in by a helper class.
 */
#include "foundation/file_version_info.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include "platform/os.h"
#include "platform/version.h"

namespace {

// Supplies a resource of its own, as a file with one would have.
class TResourceVersionInfo : public TFileVersionInfo {
  ZARVO_CLASS(TResourceVersionInfo, TFileVersionInfo)
  TResourceVersionInfo(TVersionResource Res) : TFileVersionInfo(nullptr), FRes(std::move(Res)) {}
  // Setting a name makes the base class call LoadVersionResource, and the override ignores which
  // name it was. This has to wait until construction is over: inside the base constructor the
  // override would not be in effect and FRes not yet filled.
  void Read() { SetFileName("some.dll"); }

 protected:
  bool LoadVersionResource(const std::string&, TVersionResource& Resource) override {
    Resource = FRes;
    return true;
  }

 private:
  TVersionResource FRes;
};

}  // namespace

TEST(FileVersionInfo, ProgramVersionFromTheBuild) {
  TFileVersionInfo& info = ProgramVersionInfo();
  // Each call returns the same shared object.
  EXPECT_EQ(&info, &ProgramVersionInfo());
  EXPECT_TRUE(info.HaveInfo());
  EXPECT_EQ(info.FileName(), ParamStr(0));
  EXPECT_EQ(info.ProductVersionNumberStr(), ZARVO_VERSION_TEXT);
  EXPECT_EQ(info.FileVersionNumberStr(), ZARVO_VERSION_TEXT);
  EXPECT_EQ(info.ProductVersion(), ZARVO_VERSION_TEXT);
  EXPECT_EQ(info.NumTranslations(), 1);
  EXPECT_EQ(info.CurrentTranslation(), 0);
  EXPECT_EQ(info.LanguageCode(), 0x0419);
  EXPECT_EQ(info.CharSetCode(), 1251);
  EXPECT_EQ(info.Language(), "Russian");
  EXPECT_EQ(info.CharSet(), "1251 (ANSI - Cyrillic)");
  EXPECT_EQ(info.InternalName(), "ridovar");
  EXPECT_EQ(info.SpecialBuild(), "");
}

TEST(FileVersionInfo, FileWithoutResource) {
  TFileVersionInfo info(nullptr);
  // An ordinary text file exists but carries no version resource. The readers then give zeros and
  // empty texts, and the translation index is -1.
  info.SetFileName("/etc/hostname");
  EXPECT_FALSE(info.HaveInfo());
  EXPECT_EQ(info.CurrentTranslation(), -1);
  EXPECT_EQ(info.FileVersionNumberStr(), "0.0.0.0");
  EXPECT_EQ(info.ProductName(), "");
  EXPECT_EQ(info.Language(), "");
  EXPECT_EQ(info.CharSet(), "");
  EXPECT_EQ(info.LanguageCode(), 0);
  info.SetFileName("");  // the program's own file again
  EXPECT_TRUE(info.HaveInfo());
}

TEST(FileVersionInfo, ValuesUnderTheTranslationKey) {
  TVersionResource res;
  // Each 32-bit field packs two 16-bit numbers, the high half first, so these two make
  // 2.7.65535.12. The largest value, 65535, sets the top bit and shows that the halves are read as
  // unsigned.
  res.Fixed.dwFileVersionMS = (2u << 16) | 7;
  res.Fixed.dwFileVersionLS = (65535u << 16) | 12;
  res.Fixed.dwFileFlags = 3;
  res.Translations = {{0x0419, 1251}, {0x0409, 1200}, {0x0409, 4711}};
  // The key holds language and code page as four lower-case hexadecimal digits each: 1251 is 04e3
  // and 1200 is 04b0. The lookup respects letter case, so the ProductName entry under 041904E3 is
  // not found.
  res.Values["\\StringFileInfo\\041904e3\\CompanyName"] = "first";
  res.Values["\\StringFileInfo\\040904b0\\CompanyName"] = "second";
  res.Values["\\StringFileInfo\\041904E3\\ProductName"] = "upper-case digits do not match";
  TResourceVersionInfo info(res);
  info.Read();
  EXPECT_EQ(info.FileVersionNumberStr(), "2.7.65535.12");
  EXPECT_EQ(info.FileFlags(), 3u);
  EXPECT_EQ(info.NumTranslations(), 3);
  EXPECT_EQ(info.CompanyName(), "first");
  EXPECT_EQ(info.ProductName(), "");
  info.SetCurrentTranslation(1);
  EXPECT_EQ(info.CompanyName(), "second");
  EXPECT_EQ(info.CharSet(), "1200 (Unicode UTF-16 LE)");
  EXPECT_EQ(info.Language(), "English (United States)");
  info.SetCurrentTranslation(2);
  // A code page without a known name still shows its number.
  EXPECT_EQ(info.CharSet(), "4711 (Unknown Code Page)");
  // Three translations have the indexes 0 to 2. An index past them clears the choice to -1 instead
  // of keeping the last one, and the texts read as empty.
  info.SetCurrentTranslation(3);
  EXPECT_EQ(info.CurrentTranslation(), -1);
  EXPECT_EQ(info.CompanyName(), "");
  EXPECT_EQ(info.LanguageCode(), 0);

  TResourceVersionInfo none(TVersionResource{});
  none.Read();
  // Having a resource and having a translation are separate: an empty resource still counts as
  // information.
  EXPECT_TRUE(none.HaveInfo());
  EXPECT_EQ(none.CurrentTranslation(), -1);  // no translations
}
