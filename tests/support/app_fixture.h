// The program's records for one test (support/test_app.h), as a GoogleTest fixture.
#pragma once

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace fernwalk::testing {

class AppFixture : public ::testing::Test, public TestApp {};

}  // namespace fernwalk::testing
