#pragma once

#include <gtest/gtest.h>

#include "platform/appservices.h"

namespace tumbler::testing {

// The exit sequence marks the whole process as terminating; each test starts
// as a running program again.
class TTerminatedReset : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo &) override { TAppServices::SetTerminated(false); }
};

inline void ResetTerminatedAfterEachTest() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TTerminatedReset);
}

}  // namespace tumbler::testing
