// Every test binary runs with a QApplication on the offscreen platform, and
// each test starts with no quit of an earlier one in force, so that the
// tests of a binary pass in one process, in any order.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Support.h"

namespace {

class ClearQuit : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { test::clearQuit(); }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication qt(argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearQuit);
  return RUN_ALL_TESTS();
}
