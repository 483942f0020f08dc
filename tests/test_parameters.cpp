#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "state/Parameters.h"

using lorvex::IntList;
using lorvex::Parameters;
using lorvex::Value;

TEST(Parameters, KeysIgnoreCaseAndTextsLoseBlanks) {
  Parameters p;
  p.Add_Parameter("serial", "AB 12");
  EXPECT_EQ(p.Get_Parameter("SERIAL"), Value("AB12"));
  p.Add_Parameter("Message", "Closed serial connection");
  EXPECT_EQ(p.Get_Parameter("message").text(), "Closedserialconnection");
  // Only the blank goes: tabs and line ends stay.
  p.Add_Parameter("Release", " a\tb\n ");
  EXPECT_EQ(p.Get_Parameter("RELEASE").text(), "a\tb\n");
  // Keys may hold digits, points and underscores; only a-z are folded.
  p.Add_Parameter("oif1.3", "True");
  EXPECT_EQ(p.Get_Parameter("OIF1.3").text(), "True");
}

TEST(Parameters, NoValueDiffersFromEmptyZeroAndFalse) {
  Parameters p;
  EXPECT_FALSE(p.Get_Parameter("NeverStored").has_value());
  p.Add_Parameter("Blank", "   ");
  EXPECT_TRUE(p.Get_Parameter("Blank").has_value());
  EXPECT_EQ(p.Get_Parameter("Blank").text(), "");
  p.Add_Parameter("Defaulted");
  EXPECT_EQ(p.Get_Parameter("Defaulted"), Value(0));
  p.Add_Parameter("SilkJump_Count", 3);
  p.Add_Parameter("SilkJump_Count", Value());
  EXPECT_FALSE(p.Get_Parameter("silkjump_count").has_value());
  // The text device's limits exist from the start.
  for (const char* key : {"WavelengthMAX", "WavelengthMIN", "PowerMIN", "PowerMAX"})
    EXPECT_EQ(p.Get_Parameter(key), Value(0)) << key;
}

TEST(Parameters, NonTextValuesStoredUnchanged) {
  Parameters p;
  const Value cases[] = {Value(true), Value(false), Value(-12), Value(299792.458), Value(IntList{2026, 9, 2})};
  for (const auto& v : cases) {
    p.Add_Parameter("k", v);
    EXPECT_EQ(p.Get_Parameter("K"), v) << v.toString();
  }
}

TEST(Parameters, ConcurrentWritersCreateOneEntryAndReadersSeeWholeValues) {
  Parameters p;
  const std::string a(200, 'a'), b(200, 'b');
  std::atomic<bool> torn{false};
  std::thread writer1([&] {
    for (int i = 0; i < 20000; ++i) p.Add_Parameter("shared", a);
  });
  std::thread writer2([&] {
    for (int i = 0; i < 20000; ++i) p.Add_Parameter("SHARED", b);
  });
  std::thread reader([&] {
    for (int i = 0; i < 20000; ++i) {
      const auto t = p.Get_Parameter("Shared").text();
      if (!t.empty() && t != a && t != b) torn = true;
    }
  });
  writer1.join();
  writer2.join();
  reader.join();
  EXPECT_FALSE(torn);
  const auto last = p.Get_Parameter("shared").text();
  EXPECT_TRUE(last == a || last == b);
}

// A watcher runs after each write of its key (in any case), sees the new value, and
// may use the store itself; other keys do not call it, and an empty watcher removes it.
TEST(Parameters, AWatcherRunsAfterEveryWriteOfItsKeyOnly) {
  Parameters p;
  int calls = 0;
  Value seen;
  p.onWrite("Shutdown", [&] {
    ++calls;
    seen = p.Get_Parameter("SHUTDOWN");
  });
  p.Add_Parameter("SHUTDOWN", true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, Value(true));
  p.Add_Parameter("shutdown", false);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, Value(false));
  p.Add_Parameter("Connected", true);
  EXPECT_EQ(calls, 2) << "another key";
  p.onWrite("SHUTDOWN", nullptr);
  p.Add_Parameter("SHUTDOWN", true);
  EXPECT_EQ(calls, 2) << "removed";
}
