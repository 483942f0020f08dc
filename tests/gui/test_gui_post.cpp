// Handing changes to the GUI thread: from any number of threads, each change runs on the
// GUI thread, each thread's changes in the order it posted them, and what a change holds
// is let go on the GUI thread too (a worker that has moved on never destroys widgets'
// data behind the GUI thread's back).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GuiPost.h"
#include "GuiTestSupport.h"

using lorvex::gui::postToGui;
using lorvex::testing::waitFor;
using namespace std::chrono_literals;

namespace {

// Records on which thread it was destroyed (under a lock, so that a wrong thread shows
// as a failed expectation rather than as a race of its own).
struct Released {
  std::mutex m;
  std::vector<bool> onGui;
  std::size_t count() {
    std::lock_guard lock(m);
    return onGui.size();
  }
};
struct Held {
  explicit Held(Released* released) : released_(released) {}
  ~Held() {
    std::lock_guard lock(released_->m);
    released_->onGui.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
  }
  Released* released_;
};

TEST(PostToGui, ChangesRunOnTheGuiThreadInEachPostersOrder) {
  struct Case {
    const char* what;
    int posters;  // 0: the GUI thread posts itself
    int changesEach;
  } cases[] = {
      {"the GUI thread alone", 0, 50},
      {"one worker", 1, 200},
      {"several workers at once", 4, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the GUI thread touches these, so the changes need no lock of their own.
    std::map<int, std::vector<int>> seen;
    int offGui = 0;
    const auto post = [&](int poster, int i) {
      postToGui([&, poster, i] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offGui;
        seen[poster].push_back(i);
      });
    };
    if (c.posters == 0) {
      for (int i = 0; i < c.changesEach; ++i) post(0, i);
    } else {
      std::vector<std::thread> threads;
      for (int p = 0; p < c.posters; ++p)
        threads.emplace_back([&, p] {
          for (int i = 0; i < c.changesEach; ++i) post(p, i);
        });
      for (auto& t : threads) t.join();
    }
    const int posters = c.posters == 0 ? 1 : c.posters;
    ASSERT_TRUE(waitFor(
        [&] {
          std::size_t total = 0;
          for (const auto& [p, list] : seen) total += list.size();
          return total == static_cast<std::size_t>(posters * c.changesEach);
        },
        30s));
    EXPECT_EQ(offGui, 0);
    for (const auto& [p, list] : seen) {
      std::vector<int> expected(static_cast<std::size_t>(c.changesEach));
      for (int i = 0; i < c.changesEach; ++i) expected[static_cast<std::size_t>(i)] = i;
      EXPECT_EQ(list, expected) << "poster " << p;
    }
  }
}

TEST(PostToGui, WhatAChangeHoldsIsReleasedOnTheGuiThread) {
  Released released;
  int ran = 0;  // only the GUI thread counts
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      auto held = std::make_shared<Held>(&released);
      postToGui([held, &ran] { ++ran; });
    }
  });
  worker.join();
  ASSERT_TRUE(waitFor([&] { return released.count() == 20; }, 30s));
  EXPECT_EQ(ran, 20);
  std::lock_guard lock(released.m);
  for (bool gui : released.onGui) EXPECT_TRUE(gui);
}

}  // namespace
