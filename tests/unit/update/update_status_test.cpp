/*
 * Checks the exact JSON text of an update status message, in which an empty detail is still
 * written as an empty string.
 */
#include "update/update_status.h"

#include <gtest/gtest.h>

namespace fernwalk {
namespace {

TEST(UpdateStatus, BuildsTheMessageWithAStringDetail) {
  EXPECT_EQ(update_status_message("failed", ""), R"({"t":"update","state":"failed","detail":""})");
  EXPECT_EQ(update_status_message("failed", "the site answered 404"),
            R"({"t":"update","state":"failed","detail":"the site answered 404"})");
}

}  // namespace
}  // namespace fernwalk
