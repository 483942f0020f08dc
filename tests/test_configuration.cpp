#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "TempDir.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

struct ConfigRun {
  TempDir dir;
  Parameters p;
  std::vector<std::string> lines;
  std::filesystem::path file() const { return dir.path() / "Configuration.txt"; }
  void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  Configuration start() {
    Configuration c(p, file(), [this](const std::string& l) { lines.push_back(l); });
    c.start();
    return c;
  }
};

}  // namespace

TEST(Configuration, FirstStartWritesTheThreeDefaults) {
  ConfigRun r;
  r.start();
  EXPECT_EQ(readFile(r.file()), "PORT=COM1 \nFIXEDFONT=FALSE \nDETAILLOG=FALSE \n");
  for (const char* key : {keys::PORT, keys::USER_PORT}) EXPECT_EQ(r.p.Get_Parameter(key).text(), "COM1") << key;
  EXPECT_EQ(r.p.Get_Parameter(keys::DETAILLOG).text(), "FALSE");
  EXPECT_TRUE(r.lines.empty());
}

TEST(Configuration, ReadingRules) {
  struct Case {
    const char* file;
    const char* saved;
    const char* port;  // the store's PORT afterwards
    const char* detail;
  } cases[] = {
      {"PORT = COM7\n", "PORT=COM7 \nFIXEDFONT=FALSE \nDETAILLOG=FALSE \n", "COM7", "FALSE"},
      // A lower-case name is another entry: the default still comes in, after it.
      {"port=COM7\n", "port=COM7 \nPORT=COM1 \nFIXEDFONT=FALSE \nDETAILLOG=FALSE \n", "COM1", "FALSE"},
      {"PORT=/dev/ttyUSB0 \nFIXEDFONT=FALSE \nDETAILLOG = TRUE\r\n", nullptr, "/dev/ttyUSB0", "TRUE"},
      // Only the text between the first and a second "=" is the value.
      {"PORT=COM3=x\nFIXEDFONT=true\nDETAILLOG=FALSE\n", nullptr, "COM3", "FALSE"},
  };
  for (const auto& c : cases) {
    ConfigRun r;
    r.write(c.file);
    r.start();
    EXPECT_EQ(r.p.Get_Parameter(keys::PORT).text(), c.port) << c.file;
    EXPECT_EQ(r.p.Get_Parameter(keys::USER_PORT).text(), c.port) << c.file;
    EXPECT_EQ(r.p.Get_Parameter(keys::DETAILLOG).text(), c.detail) << c.file;
    if (c.saved) {
      EXPECT_EQ(readFile(r.file()), c.saved) << c.file;
    } else {
      EXPECT_EQ(readFile(r.file()), c.file) << "a complete file is not rewritten: " << c.file;
    }
  }
}

TEST(Configuration, LinesThatAreNotSettingsSurviveASaveAndAreToldOnce) {
  ConfigRun r;
  r.write("# lab bench 3\nPORT=COM4\n\njust text\nCOBRITEPASSWORD=abcdefgh\n");
  Configuration c = r.start();
  EXPECT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.p.Get_Parameter(keys::COBRITEPASSWORD).text(), "abcdefgh");
  c.add_config(keys::PORT, "/dev/pts/3");
  ASSERT_TRUE(c.save_config());
  EXPECT_EQ(
      readFile(r.file()),
      "# lab bench 3\nPORT=/dev/pts/3 \n\njust text\nCOBRITEPASSWORD=abcdefgh \nFIXEDFONT=FALSE \nDETAILLOG=FALSE \n");
  // A file that holds the chassis password is kept to its owner. By its mode bits: Windows
  // has none (std::filesystem shows every class the owner's), its folder's ACL decides there.
#ifndef _WIN32
  const auto perms = std::filesystem::status(r.file()).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
#endif
  for (const auto& l : r.lines) EXPECT_EQ(l.find("abcdefgh"), std::string::npos);
}

TEST(Configuration, ASavedFileReadsBackAsItselfInTheNextRun) {
  struct Case {
    const char* file;
    const char* saved;
  } cases[] = {
      // White space before a second "=" would be lost once saved: the value drops it at once.
      {"PORT=COM3\t=x\n", "PORT=COM3 \n"},
      {"PORT=\t\r=x\n", "PORT= \n"},
      // More than one CR at the end of a line that is not a setting: all go.
      {"PORT=COM3\nnote\r\r\n", "PORT=COM3 \nnote\n"},
  };
  EXPECT_EQ(Configuration::parseLine("PORT=COM3\t=x"), std::make_pair(std::string("PORT"), std::string("COM3")));
  for (const auto& c : cases) {
    ConfigRun r;
    r.write(c.file);
    Configuration first(r.p, r.file(), nullptr);
    first.load_config();
    ASSERT_TRUE(first.save_config()) << c.file;
    const std::string saved = readFile(r.file());
    EXPECT_EQ(saved, c.saved) << c.file;
    Parameters p;
    Configuration next(p, r.file(), nullptr);
    next.load_config();
    EXPECT_EQ(next.get_config(keys::PORT), first.get_config(keys::PORT)) << c.file;
    ASSERT_TRUE(next.save_config()) << c.file;
    EXPECT_EQ(readFile(r.file()), saved) << c.file;
  }
}

TEST(Configuration, ServerSettingsComeFromTheFileOrDefaults) {
  ConfigRun r;
  r.write("PORT=COM1\nUPDATESERVER=https://127.0.0.1:8443/\n");
  Configuration c = r.start();
  EXPECT_EQ(c.setting("UPDATESERVER", "https://default/"), "https://127.0.0.1:8443/");
  EXPECT_EQ(c.setting("CABUNDLE", "system"), "system");
  // Not added to the file by a start.
  EXPECT_EQ(readFile(r.file()).find("CABUNDLE"), std::string::npos);
}

TEST(Configuration, UnreadableOrUnwritableFileStillStarts) {
  // Root reads and writes anything, and Windows has no mode bits that stop a reader; a
  // directory in the file's place fails for everyone.
#ifdef _WIN32
  const bool permissionsStopNobody = true;
#else
  const bool permissionsStopNobody = geteuid() == 0;
#endif
  if (permissionsStopNobody) {
    ConfigRun r;
    std::filesystem::create_directory(r.file());
    r.start();
    EXPECT_EQ(r.p.Get_Parameter(keys::PORT).text(), "COM1");
    EXPECT_FALSE(r.lines.empty());
    EXPECT_TRUE(std::filesystem::is_directory(r.file()));
  }
  ConfigRun r;
  Configuration c(r.p, r.dir.path() / "missing-folder" / "Configuration.txt",
                  [&r](const std::string& l) { r.lines.push_back(l); });
  c.start();
  EXPECT_EQ(r.p.Get_Parameter(keys::PORT).text(), "COM1");
  EXPECT_EQ(r.lines.size(), 1u);  // told once, not for every save
  EXPECT_FALSE(c.save_config());
  EXPECT_EQ(r.lines.size(), 1u);
}

// Written out, a line break in a value would become settings of their own (a port
// name could bring in UPDATESERVER, CABUNDLE or COBRITEPASSWORD): nothing with a
// control character is entered, so no save can write one.
TEST(Configuration, NoNameOrValueWithAControlCharacterReachesTheFile) {
  using namespace std::string_literals;
  struct Case {
    std::string name, value;
  } cases[] = {
      {keys::PORT, "/dev/x\nUPDATESERVER=https:/127.0.0.1:7\nCOBRITEPASSWORD=injected"},
      {keys::PORT, "COM3\rCABUNDLE=/tmp/evil.pem"},
      {keys::PORT, "COM3\tx"},
      {keys::PORT, "COM3\x1b[2J"},
      {keys::PORT, "COM3\x7f"},
      {keys::PORT, "COM3\0CABUNDLE=x"s},
      {"PORT\nCABUNDLE", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    ConfigRun r;
    Configuration config = r.start();
    const std::string before = readFile(r.file());
    EXPECT_FALSE(config.add_config(c.name, c.value));
    EXPECT_TRUE(config.save_config());
    EXPECT_EQ(readFile(r.file()), before);
    EXPECT_EQ(config.get_config(keys::PORT), "COM1");
    EXPECT_EQ(r.p.Get_Parameter(keys::USER_PORT).text(), "COM1");
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find("control character"), std::string::npos) << r.lines[0];
    EXPECT_EQ(r.lines[0].find("injected"), std::string::npos) << r.lines[0];
    // And the next run finds the settings it had.
    Parameters next;
    Configuration again(next, r.file(), nullptr);
    again.load_config();
    for (const char* key : {"UPDATESERVER", "CABUNDLE", "COBRITEPASSWORD"}) EXPECT_FALSE(again.get_config(key)) << key;
  }
  // Plain text is entered as before, blanks, UTF-8 and "=" included.
  ConfigRun r;
  Configuration config = r.start();
  EXPECT_TRUE(config.add_config(keys::PORT, "/dev/serial/by-id/usb-Lorvex_\xc3\xa9=1"));
  EXPECT_TRUE(r.lines.empty());
}

TEST(Configuration, AFileLineWithAControlCharacterInASettingIsKeptButNotUsed) {
  ConfigRun r;
  r.write("PORT=COM7\nCABUNDLE=/etc/a\tb.pem\nDETAILLOG=FALSE\nFIXEDFONT=FALSE\n");
  Configuration c = r.start();
  EXPECT_FALSE(c.get_config("CABUNDLE"));
  EXPECT_FALSE(r.p.Get_Parameter("CABUNDLE").has_value());
  EXPECT_EQ(r.p.Get_Parameter(keys::PORT).text(), "COM7");
  EXPECT_EQ(r.lines.size(), 1u);
  c.add_config(keys::PORT, "COM8");
  ASSERT_TRUE(c.save_config());
  EXPECT_EQ(readFile(r.file()), "PORT=COM8 \nCABUNDLE=/etc/a\tb.pem\nDETAILLOG=FALSE \nFIXEDFONT=FALSE \n");
}
