// The pages' demonstration data (site/app/dev-fixture.json, replayed by "?demo") is recorded
// from the program by tools/capture-fixture.py. Here every message and reply in it is held
// against what the program writes now, member for member, so a member added to a message (or
// taken out) fails until the data is recorded again. Values are the recording's own and are
// not compared, nor is a member that is null on either side.
//
// Posix only: the fixture is read from the source tree, which a test under wine does not see
// at its Linux path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/commands.h"
#include "bridge/host_object.h"
#include "bridge/replies.h"
#include "foundation/files.h"
#include "foundation/json.h"
#include "gameconfig/backups.h"
#include "support/app_fixture.h"
#include "tracking/log_line.h"
#include "tracking/session.h"
#include "tracking/session_messages.h"

namespace fernwalk {
namespace {

using testing::AppFixture;

JsonValue parsed(const std::string& text) {
  JsonValue value;
  EXPECT_TRUE(parse_json(text, value)) << text;
  return value;
}

// Where `recorded` and `written` differ in their members, one line per difference.
void compare(const JsonValue& recorded, const JsonValue& written, const std::string& path,
             std::vector<std::string>& differences) {
  // Null on one side: a value not known there (no position yet, no error), nothing to compare.
  if (recorded.kind == JsonKind::Null || written.kind == JsonKind::Null) return;
  if (recorded.kind != written.kind) {
    differences.push_back(path + ": recorded and written are of different kinds");
    return;
  }
  if (recorded.kind == JsonKind::Object) {
    for (const auto& [key, value] : recorded.members) {
      const auto found = written.members.find(key);
      if (found == written.members.end()) {
        differences.push_back(path + "." + key + ": the program no longer writes it");
      } else {
        compare(value, found->second, path + "." + key, differences);
      }
    }
    for (const auto& [key, value] : written.members) {
      if (!recorded.members.contains(key)) {
        differences.push_back(path + "." + key + ": missing from the recording");
      }
    }
  } else if (recorded.kind == JsonKind::Array && !written.items.empty()) {
    for (std::size_t i = 0; i < recorded.items.size(); ++i) {
      compare(recorded.items[i], written.items.front(), path + "[" + std::to_string(i) + "]",
              differences);
    }
  }
}

class DemoFixture : public AppFixture {
 protected:
  DemoFixture() {
    std::string text;
    EXPECT_TRUE(read_file(FERNWALK_SOURCE_DIR "/site/app/dev-fixture.json", text));
    fixture = parsed(text);
  }

  // A player who joined a server and walked, so the position and the trail are written.
  void walk() {
    const std::string stamp = "[2024.05.01-18.22.03:045][123]";
    for (const std::string& line :
         {stamp + "LogNet: Welcomed by server (Level: /Game/Maps/Gateway/Gateway)",
          stamp + "LogNetPlayerMovement: VeryVerbose: ClientMove Time 1.0 Acceleration X=0.0 "
                  "Y=0.0 Z=0.0 Velocity X=1.0 Y=2.0 Z=0.0 Position X=0.0 Y=0.0 Z=0.0 Rotation "
                  "R(P=0.0 Y=45.0 R=0.0) Mode Walking",
          stamp + "LogNetPlayerMovement: VeryVerbose: ClientMove Time 2.0 Acceleration X=0.0 "
                  "Y=0.0 Z=0.0 Velocity X=1.0 Y=2.0 Z=0.0 Position X=500.0 Y=0.0 Z=0.0 Rotation "
                  "R(P=0.0 Y=45.0 R=0.0) Mode Walking"}) {
      apply_event(session, parse_log_line(line));
    }
    ASSERT_TRUE(session.hasPosition);
  }

  // What the program writes for a pushed message of this type, or nothing for a type it does
  // not push to the app page.
  std::string written_push(const std::string& type) {
    if (type == "host") return host_object(context);
    if (type == "session") return session_message(session, true);
    if (type == "pos") return pos_message(session, true);
    if (type == "trail") return trail_message(session);
    if (type == "snapshot") return snapshot_message(context);
    return {};
  }

  // The reply form the recorded reply has, as the program writes it now.
  std::string written_reply(const JsonValue& recorded) {
    if (!get_bool(recorded, "ok", false)) return reply_error("refused");
    if (get_member(recorded, "host")) return reply_host(context);
    if (get_member(recorded, "backups")) {
      std::string error;
      game.write_ini("[A]\r\nx=1\r\n");
      EXPECT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
      return handle_command(context, R"(["listBackups"])");
    }
    return reply_ok();
  }

  std::vector<std::string> differences;
  JsonValue fixture;
};

TEST_F(DemoFixture, RecordedSnapshotsHaveTheMembersTheProgramWrites) {
  const JsonValue* before = get_member(fixture, "helloBefore");
  const JsonValue* hello = get_member(fixture, "hello");
  ASSERT_TRUE(before && hello);
  compare(*before, parsed(snapshot_message(context)), "helloBefore", differences);
  walk();
  compare(*hello, parsed(snapshot_message(context)), "hello", differences);
  // The walk is what the demo shows: the recording must carry a position and a trail.
  const JsonValue* pos = get_member(*hello, "pos");
  ASSERT_TRUE(pos);
  const JsonValue* position = get_member(*pos, "pos");
  EXPECT_TRUE(position && position->kind == JsonKind::Object);
  const JsonValue* trail = get_member(*hello, "trail");
  ASSERT_TRUE(trail);
  const JsonValue* segments = get_member(*trail, "segments");
  EXPECT_TRUE(segments && !segments->items.empty());
  EXPECT_EQ(differences, std::vector<std::string>{});
}

TEST_F(DemoFixture, RecordedPushesHaveTheMembersTheProgramWrites) {
  walk();
  const JsonValue* pushes = get_member(fixture, "pushes");
  ASSERT_TRUE(pushes && !pushes->items.empty());
  for (std::size_t i = 0; i < pushes->items.size(); ++i) {
    const JsonValue* messages = get_member(pushes->items[i], "messages");
    ASSERT_TRUE(messages) << "push " << i;
    for (const JsonValue& message : messages->items) {
      const std::string type = get_string(message, "t", "");
      const std::string written = written_push(type);
      if (written.empty()) {
        differences.push_back("pushes[" + std::to_string(i) + "]: \"" + type +
                              "\" is not a message the program pushes");
        continue;
      }
      compare(message, parsed(written), "pushes[" + std::to_string(i) + "]." + type, differences);
    }
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

TEST_F(DemoFixture, RecordedRepliesHaveTheMembersTheProgramWrites) {
  const JsonValue* replies = get_member(fixture, "replies");
  ASSERT_TRUE(replies && !replies->members.empty());
  for (const auto& [command, reply] : replies->members) {
    compare(reply, parsed(written_reply(reply)), "replies." + command, differences);
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// The comparison itself: a member more or less on either side, at any depth, is found.
TEST(DemoFixtureCompare, FindsAMemberMissingOnEitherSide) {
  const auto differences_of = [](const char* recorded, const char* written) {
    std::vector<std::string> found;
    compare(parsed(recorded), parsed(written), "m", found);
    return found;
  };
  EXPECT_EQ(differences_of(R"({"a":1,"b":{"c":null}})", R"({"a":2,"b":{"c":"x"}})"),
            std::vector<std::string>{});
  EXPECT_EQ(differences_of(R"({"pos":null})", R"({"pos":{"x":1}})"), std::vector<std::string>{});
  EXPECT_EQ(differences_of(R"({"a":1})", R"({"a":1,"keysSeen":true})"),
            std::vector<std::string>{"m.keysSeen: missing from the recording"});
  EXPECT_EQ(differences_of(R"({"b":{"old":1}})", R"({"b":{}})"),
            std::vector<std::string>{"m.b.old: the program no longer writes it"});
  EXPECT_EQ(differences_of(R"({"s":[[1,2],{"x":1}]})", R"({"s":[[3,4]]})"),
            std::vector<std::string>{"m.s[1]: recorded and written are of different kinds"});
  EXPECT_EQ(differences_of(R"({"b":[{"n":1},{"n":2,"z":0}]})", R"({"b":[{"n":5}]})"),
            std::vector<std::string>{"m.b[1].z: the program no longer writes it"});
}

}  // namespace
}  // namespace fernwalk
